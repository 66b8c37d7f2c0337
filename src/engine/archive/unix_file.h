#pragma once
// A file descriptor owned once, and the few POSIX I/O loops the archive code
// needs (short reads and EINTR handled here, not at every call site).

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace pellmar::archive {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release();
    void Reset(int fd = -1);
    // close() with its result, for writes whose errors surface only there.
    int Close();

  private:
    int fd_ = -1;
};

// The text of an errno value.
std::string ErrnoText(int err);

// Reads until `size` bytes or end of file; returns the count, -1 on error
// (errno set).
ssize_t ReadFull(int fd, void* buffer, std::size_t size);
ssize_t PreadFull(int fd, void* buffer, std::size_t size, std::uint64_t offset);

// Writes everything; false on error (errno set).
bool WriteFull(int fd, const void* data, std::size_t size);
bool PwriteFull(int fd, const void* data, std::size_t size, std::uint64_t offset);

// The process umask, read without changing it (callers read it once per
// operation: it costs a read of /proc).
mode_t CurrentUmask();

}  // namespace pellmar::archive
