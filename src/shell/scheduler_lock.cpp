#include "shell/scheduler_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/text.h"

namespace pellmar {

namespace {

constexpr std::chrono::milliseconds kPoll{100};
constexpr std::size_t kMaxHolderText = 200;

// Opens the lock file, creating it when missing. A folder the user may not
// write (a shared installation) still allows locking an existing file
// through a read-only descriptor; only the holder text is lost then.
int OpenLockFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Error(Message(Msg::SchedulerLockFailed, {path, std::strerror(errno)}));
    return fd;
}

}  // namespace

SchedulerLock::SchedulerLock(std::string home) : path_(LockFilePath(home)) {}

SchedulerLock::~SchedulerLock() {
    Release();
}

std::string SchedulerLock::LockFilePath(const std::string& home) {
    return JoinPath(home, "scheduler.lock");
}

bool SchedulerLock::TryAcquire() {
    if (Held())
        return true;
    const int fd = OpenLockFile(path_);
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK)
            return false;
        throw Error(Message(Msg::SchedulerLockFailed, {path_, std::strerror(e)}));
    }
    fd_ = fd;
    WriteHolder();
    return true;
}

bool SchedulerLock::AcquireWithin(std::chrono::milliseconds wait,
                                  const std::function<bool()>& stopRequested) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        if (Held())
            return true;
        if (stopRequested && stopRequested())
            return false;
        if (TryAcquire())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kPoll, deadline - now));
    }
}

void SchedulerLock::Release() {
    if (!Held())
        return;
    // Cleared while still held, so no reader takes a stale description for
    // the next holder's.
    if (::ftruncate(fd_, 0) != 0) {
        // A read-only descriptor: there was no description to clear.
    }
    ::close(fd_);  // closing the only descriptor of the open file frees the lock
    fd_ = -1;
}

void SchedulerLock::SetHolder(const std::string& what) {
    holder_ = what.substr(0, kMaxHolderText);
    WriteHolder();
}

void SchedulerLock::WriteHolder() {
    if (!Held())
        return;
    // New text first, then the length: a reader never sees an empty file
    // between two descriptions.
    const bool written = holder_.empty() || ::pwrite(fd_, holder_.data(), holder_.size(), 0) ==
                                                static_cast<ssize_t>(holder_.size());
    if (written && ::ftruncate(fd_, static_cast<off_t>(holder_.size())) == 0)
        return;
    // A read-only descriptor or a full disk: the lock stands without its
    // description, which only serves messages.
}

std::string SchedulerLock::ReadHolder(const std::string& home) {
    const std::string path = LockFilePath(home);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buf[kMaxHolderText];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    ::close(fd);
    if (n <= 0)
        return {};
    std::string text(buf, static_cast<std::size_t>(n));
    return Trim(text.substr(0, text.find_first_of("\r\n")));
}

std::string SchedulerLock::DescribeHolder(const std::string& home) {
    std::string holder = ReadHolder(home);
    return holder.empty() ? Text(Msg::SchedulerHolderUnknown) : holder;
}

std::string SchedulerLock::ThisProcess(const std::string& program) {
    return program + " " + std::to_string(::getpid());
}

}  // namespace pellmar
