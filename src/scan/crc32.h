#pragma once
// CRC-32 of ISO-HDLC (the zip one) over buffers and open files, through
// libdeflate's folded implementation.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pellmar {

// Continues a CRC-32 over more bytes; start with 0.
uint32_t Crc32(uint32_t crc, const void* data, std::size_t size);

// The block size of the CRC progress count: one event per 65521 bytes, as
// if the file were read in blocks of that size.
constexpr std::size_t kCrcProgressBlock = 65521;

// The CRC-32 of a regular file read whole, through a CrcFileReader; false
// with the errno when it cannot be opened or read (EINVAL: not a regular file).
bool Crc32OfFile(const std::string& path, uint32_t& crc, int& error);

// Reads open files to their end in large blocks, keeping one buffer.
class CrcFileReader {
  public:
    explicit CrcFileReader(std::size_t bufferSize = 1 << 20);
    ~CrcFileReader();

    struct Result {
        uint32_t crc = 0;
        uint64_t bytes = 0;
        int error = 0;  // errno of a failed read (the CRC covers the bytes before it), else 0
    };

    // onBlock gets the progress count: 1 for each whole 65521-byte block,
    // then 1 for a last partial block, then 1 for the final empty read (an
    // empty file gives one call). The count is 16-bit and wraps after 65535.
    // An exception from onBlock ends the reading and goes to the caller.
    // sizeHint: the file's size when known, so small files skip the
    // read-ahead advice.
    Result Read(int fd, const std::function<void(uint16_t)>& onBlock,
                uint64_t sizeHint = UINT64_MAX);

  private:
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t size_;
};

}  // namespace pellmar
