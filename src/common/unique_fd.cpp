/*
 * Owns one descriptor: Release hands it over unclosed, Reset closes the held one before taking
 * another, and Close returns close's result.
 */
#include "common/unique_fd.h"

#include <unistd.h>

namespace pellmar {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other)
        Reset(other.Release());
    return *this;
}

int UniqueFd::Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::Reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

int UniqueFd::Close() {
    int fd = Release();
    return fd >= 0 ? ::close(fd) : 0;
}

}  // namespace pellmar
