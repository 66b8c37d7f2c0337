/*
 * Provides three byte stores behind one read/write interface: FileStorage over a locked POSIX
 * file, MemoryStorage over a growable byte vector, and ForwardStorage over a pull callback that
 * can only move forward. Reads return the number of bytes read, which falls short at the end.
 * Failures come back as negative errno values, so callers check the sign.
 */
#include "store/dda_storage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pellmar {

// Failure is reported through *error and a null result. Creating always opens read-write with an
// exclusive lock; otherwise readOnly picks the access mode and exclusive picks the lock kind.
std::unique_ptr<FileStorage> FileStorage::Open(const std::string& path, Mode mode, bool readOnly,
                                               bool exclusive, int* error) {
    int flags = O_CLOEXEC | O_NONBLOCK;  // non-blocking so a FIFO never hangs the open
    if (mode == Mode::kCreate) {
        flags |= O_RDWR | O_CREAT;
        readOnly = false;
        exclusive = true;
    } else {
        flags |= readOnly ? O_RDONLY : O_RDWR;
    }
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    auto fail = [&](int e) -> std::unique_ptr<FileStorage> {
        ::close(fd);
        *error = e;
        return nullptr;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    // Anything other than a regular file is refused: a directory gives EISDIR, and devices, FIFOs
    // or sockets give EINVAL.
    if (!S_ISREG(st.st_mode))
        return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    // Clearing O_NONBLOCK after the open lets later reads and writes block normally.
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    // With LOCK_NB, a lock held through another open file fails at once with EWOULDBLOCK instead
    // of waiting.
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
        return fail(errno);
    // Emptied only once the lock is held, so a table open elsewhere is never cut.
    if (mode == Mode::kCreate && ::ftruncate(fd, 0) != 0)
        return fail(errno);
    return std::unique_ptr<FileStorage>(new FileStorage(fd, path, exclusive));
}

FileStorage::~FileStorage() {
    ::close(fd_);
}

// pread leaves the file position alone. The loop retries on EINTR and continues after partial
// reads, stopping early only at end of file, so a short count means the file ended.
long long FileStorage::ReadAt(uint64_t offset, void* buffer, std::size_t size) {
    std::size_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (done < size) {
        ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(done);
}

int FileStorage::WriteAt(uint64_t offset, const void* buffer, std::size_t size) {
    std::size_t done = 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (done < size) {
        ssize_t n = ::pwrite(fd_, in + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        // A write that makes no progress would loop forever, so it is reported as ENOSPC.
        if (n == 0)
            return -ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

long long FileStorage::Size() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return -errno;
    return static_cast<long long>(st.st_size);
}

int FileStorage::Sync() {
    return ::fdatasync(fd_) == 0 ? 0 : -errno;
}

// Upgrades the shared lock to exclusive without waiting. Once held, the lock is remembered, so
// later calls return 0 straight away.
int FileStorage::LockForWriting() {
    if (exclusiveLock_)
        return 0;
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        exclusiveLock_ = true;
        return 0;
    }
    int e = errno;
    // A failed conversion may have dropped the shared lock: take it back.
    ::flock(fd_, LOCK_SH | LOCK_NB);
    return -e;
}

long long MemoryStorage::ReadAt(uint64_t offset, void* buffer, std::size_t size) {
    // Reading at or past the end gives 0 bytes, and a read that crosses the end is cut short, as
    // with a file.
    if (offset >= bytes_.size())
        return 0;
    std::size_t n = std::min<std::size_t>(size, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, n);
    return static_cast<long long>(n);
}

int MemoryStorage::WriteAt(uint64_t offset, const void* buffer, std::size_t size) {
    // Writing past the end grows the vector, which zero-fills any gap between the old end and
    // offset.
    if (offset + size > bytes_.size())
        bytes_.resize(offset + size);
    std::memcpy(bytes_.data() + offset, buffer, size);
    return 0;
}

long long ForwardStorage::ReadAt(uint64_t offset, void* buffer, std::size_t size) {
    // After a short read the table ends there: the part of a record cut off
    // at the end is asked for again, and there is nothing more to give.
    if (ended_)
        return 0;
    // A one-way source cannot go back to an earlier offset, so that fails with ESPIPE.
    if (offset < position_)
        return -ESPIPE;
    auto* out = static_cast<uint8_t*>(buffer);
    // A gap before the offset is read into the caller's buffer and dropped.
    while (position_ < offset) {
        // Gap chunks are at most size bytes so they fit the caller's buffer. At position 100 with
        // offset 150 and size 32, it pulls up to 32 and then 18 bytes before reading the 32
        // wanted.
        std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(offset - position_, size));
        if (want == 0)
            break;
        std::size_t got = pull_(out, want);
        if (got == 0) {
            ended_ = true;
            return 0;
        }
        position_ += got;
    }
    std::size_t done = 0;
    while (done < size) {
        std::size_t got = pull_(out + done, size - done);
        if (got == 0) {
            ended_ = true;
            break;
        }
        done += got;
    }
    position_ += done;
    return static_cast<long long>(done);
}

int ForwardStorage::WriteAt(uint64_t, const void*, std::size_t) {
    return -EROFS;
}

int ForwardStorage::LockForWriting() {
    return -EROFS;
}

}  // namespace pellmar
