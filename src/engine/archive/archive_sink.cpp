#include "engine/archive/archive_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "engine/archive/unix_file.h"

namespace pellmar::archive {

namespace {

constexpr std::size_t kBufferSize = 1 << 20;
// Write-back is started every this many bytes, so the final fsync does not
// have the whole archive to push out at once.
constexpr std::uint64_t kWritebackStep = 64ull << 20;

[[noreturn]] void ThrowErrno() {
    throw std::system_error(errno, std::generic_category());
}

}  // namespace

FileSink::FileSink(int fd) : fd_(fd) {
    buffer_.reserve(kBufferSize);
    off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0)
        ThrowErrno();
    position_ = flushed_ = writebackFrom_ = dropFrom_ = static_cast<std::uint64_t>(end);
}

void FileSink::WriteOut(const void* data, std::size_t size) {
    if (!WriteFull(fd_, data, size))
        ThrowErrno();
    flushed_ += size;
    if (flushed_ - writebackFrom_ >= kWritebackStep) {
        // Only a hint to the kernel; errors surface at the final fsync.
        ::sync_file_range(fd_, static_cast<off_t>(writebackFrom_),
                          static_cast<off_t>(flushed_ - writebackFrom_), SYNC_FILE_RANGE_WRITE);
        // The step before has had a whole step's time to reach the disk:
        // once it has, its pages leave the cache. An archive is not read
        // back soon, and the user's own files keep the cache instead.
        if (dropBehind_ && dropFrom_ < writebackFrom_)
            DropBehind(dropFrom_, writebackFrom_);
        dropFrom_ = writebackFrom_;
        writebackFrom_ = flushed_;
    }
}

void FileSink::DropBehind(std::uint64_t from, std::uint64_t to) {
    const auto offset = static_cast<off_t>(from), length = static_cast<off_t>(to - from);
    if (::sync_file_range(fd_, offset, length,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                              SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
        if (errno == EINVAL || errno == ENOSYS || errno == ESPIPE || errno == EOPNOTSUPP) {
            dropBehind_ = false;  // not for this file system: the final fsync does it all
            return;
        }
        if (errno == ENOMEM)
            return;  // write-back could not start; nothing was waited for or taken
        // Waiting took the write-back error: the final fsync would no
        // longer report it, so it is the archive's error now.
        ThrowErrno();
    }
    ::posix_fadvise(fd_, offset, length, POSIX_FADV_DONTNEED);
}

void FileSink::Flush() {
    if (buffer_.empty())
        return;
    WriteOut(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void FileSink::Write(const void* data, std::size_t size) {
    if (buffer_.size() + size <= kBufferSize) {
        const auto* p = static_cast<const unsigned char*>(data);
        buffer_.insert(buffer_.end(), p, p + size);
    } else {
        Flush();
        if (size < kBufferSize) {
            const auto* p = static_cast<const unsigned char*>(data);
            buffer_.insert(buffer_.end(), p, p + size);
        } else {
            WriteOut(data, size);
        }
    }
    position_ += size;
}

void FileSink::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
    Flush();
    if (!PwriteFull(fd_, data, size, offset))
        ThrowErrno();
}

void FileSink::Truncate(std::uint64_t size) {
    Flush();
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
        ThrowErrno();
    if (::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0)
        ThrowErrno();
    position_ = flushed_ = size;
    writebackFrom_ = std::min(writebackFrom_, size);
    dropFrom_ = std::min(dropFrom_, size);
}

void FileSink::CopyFrom(int fd, std::uint64_t offset, std::uint64_t length) {
    Flush();
    auto in = static_cast<off64_t>(offset);
    while (length > 0) {
        std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(length, 1ull << 30));
        ssize_t n = ::copy_file_range(fd, &in, fd_, nullptr, step, 0);
        if (n < 0 &&
            (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            // Not supported between these files: copy through a buffer.
            std::vector<unsigned char> piece(std::min<std::size_t>(step, 4 << 20));
            ssize_t got = PreadFull(fd, piece.data(), piece.size(), static_cast<std::uint64_t>(in));
            if (got < 0)
                ThrowErrno();
            if (got == 0) {
                errno = EIO;
                ThrowErrno();
            }
            WriteOut(piece.data(), static_cast<std::size_t>(got));
            in += got;
            n = got;
        } else if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno();
        } else if (n == 0) {
            errno = EIO;  // the source ended before the promised length
            ThrowErrno();
        } else {
            flushed_ += static_cast<std::uint64_t>(n);
        }
        length -= static_cast<std::uint64_t>(n);
        position_ += static_cast<std::uint64_t>(n);
    }
}

void FileSink::Sync() {
    Flush();
    if (::fsync(fd_) != 0)
        ThrowErrno();
}

void FailingSink::Check(std::uint64_t size) {
    if (written_ + size > limit_) {
        errno = ENOSPC;
        ThrowErrno();
    }
    written_ += size;
}

void FailingSink::Write(const void* data, std::size_t size) {
    Check(size);
    inner_->Write(data, size);
}

void FailingSink::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
    Check(size);
    inner_->WriteAt(offset, data, size);
}

void FailingSink::CopyFrom(int fd, std::uint64_t offset, std::uint64_t length) {
    Check(length);
    inner_->CopyFrom(fd, offset, length);
}

}  // namespace pellmar::archive
