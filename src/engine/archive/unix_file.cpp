/*
 * Wraps the POSIX calls the archive code uses so that callers see whole transfers. Each read and
 * write loop retries on EINTR and continues after a short transfer. Reads stop early only at end
 * of file, and writes report a zero-byte write as ENOSPC. Error texts come from errno, with a note
 * added for EFBIG, and the umask is read from /proc when that works.
 */
#include "engine/archive/unix_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "common/messages.h"

namespace pellmar::archive {

std::string ErrnoText(int err) {
    char buffer[256];
    // GNU strerror_r returns the text, which may not be in the buffer.
    return ::strerror_r(err, buffer, sizeof buffer);
}

std::string WriteErrnoText(int err) {
    std::string text = ErrnoText(err);
    if (err == EFBIG)
        text += " " + Text(Msg::FileTooLargeForDisk);
    return text;
}

ssize_t ReadFull(int fd, void* buffer, std::size_t size) {
    auto* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // End of file returns the count so far, so a caller spots a short file by comparing the
        // result with size.
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

ssize_t PreadFull(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    auto* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        // The offset advances with what is already read, so a short pread resumes where it
        // stopped, and the descriptor's file position is never moved.
        ssize_t n = ::pread(fd, p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool WriteFull(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write that takes nothing would make this loop spin forever, so it is reported as a
        // full disk instead.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool PwriteFull(int fd, const void* data, std::size_t size, std::uint64_t offset) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

mode_t CurrentUmask() {
    // umask() can only be read by setting it, which races with other threads
    // creating files; the kernel reports it in /proc without side effects.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    // Without a readable /proc or a Umask line, this falls back to the racy set-and-restore read
    // that the comment above avoids.
    mode_t old = ::umask(022);
    ::umask(old);
    return old;
}

}  // namespace pellmar::archive
