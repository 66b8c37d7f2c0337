#pragma once
// The few POSIX I/O loops the archive code needs (short reads and EINTR
// handled here, not at every call site); the descriptor they work on is
// owned by a UniqueFd.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/unique_fd.h"

namespace pellmar::archive {

using pellmar::UniqueFd;

// The text of an errno value.
std::string ErrnoText(int err);
// The same for a failed write: a file grown past what its file system takes
// also says which disks have such a limit (FAT's 4 GiB ends many a first
// backup onto a USB stick).
std::string WriteErrnoText(int err);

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
