/*
 * Computes CRC-32 through libdeflate, over buffers or over a file's whole content. Crc32OfFile
 * opens the path, checks on the open descriptor that it is a regular file, then hands it to a
 * CrcFileReader. That reader reuses its one buffer for every read, and its Read reports progress
 * in counts of 65521-byte blocks.
 */
#include "scan/crc32.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/unique_fd.h"

namespace pellmar {

uint32_t Crc32(uint32_t crc, const void* data, std::size_t size) {
    return libdeflate_crc32(crc, data, size);
}

bool Crc32OfFile(const std::string& path, uint32_t& crc, int& error) {
    // O_NONBLOCK: a FIFO put where a file was must not hang the caller.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.Valid()) {
        error = errno;
        return false;
    }
    struct stat st {};
    const bool stated = ::fstat(fd.Get(), &st) == 0;
    // Checked on the descriptor, so the test applies to what was opened; a non-regular file
    // reports EINVAL, a failed fstat its own errno.
    if (!stated || !S_ISREG(st.st_mode)) {
        error = stated ? EINVAL : errno;
        return false;
    }
    CrcFileReader reader;
    const CrcFileReader::Result r = reader.Read(fd.Get(), {}, static_cast<uint64_t>(st.st_size));
    if (r.error) {
        error = r.error;
        return false;
    }
    crc = r.crc;
    return true;
}

CrcFileReader::CrcFileReader(std::size_t bufferSize)
    : buffer_(std::make_unique<unsigned char[]>(bufferSize)), size_(bufferSize) {}

CrcFileReader::~CrcFileReader() = default;

CrcFileReader::Result CrcFileReader::Read(int fd, const std::function<void(uint16_t)>& onBlock,
                                          uint64_t sizeHint) {
    Result result;
    uint16_t count = 0;
    uint64_t reported = 0;  // bytes covered by the counts fired so far
    auto fire = [&] {
        ++count;
        if (onBlock)
            onBlock(count);
    };
    // Sequential read-ahead is advised only for files bigger than one buffer; the default hint
    // always advises.
    if (sizeHint > size_)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    for (;;) {
        ssize_t n = ::read(fd, buffer_.get(), size_);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.error = errno;
            return result;
        }
        if (n == 0)
            break;
        result.crc = Crc32(result.crc, buffer_.get(), static_cast<std::size_t>(n));
        result.bytes += static_cast<uint64_t>(n);
        // One read can span many blocks: a full 1 MiB read fires 16 counts and leaves 240 bytes
        // for the next.
        while (result.bytes - reported >= kCrcProgressBlock) {
            reported += kCrcProgressBlock;
            fire();
        }
    }
    // A 100-byte file fires a partial count and then the final one; a file of exactly 65521 bytes
    // fires one whole-block count and the final one.
    if (result.bytes > reported)
        fire();  // the last, partial block
    fire();      // the final read that found the end
    return result;
}

}  // namespace pellmar
