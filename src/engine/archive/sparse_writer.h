#pragma once
// Writes a file's bytes front to back and leaves every whole block of zeros
// as a hole, so a sparse file (a disk image, a database) takes no more room
// restored than it took in the source, and a long run of zeros costs no
// writes. A disk that has no holes (FAT) fills them with zeros itself, so
// the bytes read back are the same everywhere.

#include <cstddef>
#include <cstdint>

namespace pellmar::archive {

class SparseWriter {
  public:
    explicit SparseWriter(int fd) : fd_(fd) {}

    // The next bytes of the file; false on error (errno set).
    bool Write(const unsigned char* data, std::size_t size);
    // Gives the file its whole length when it ends in a hole; false on
    // error (errno set).
    bool Finish();

    // The unit of a hole: the page and block size of the common file
    // systems. Only whole blocks at block boundaries of the file are left
    // out; zeros in part of a block are written.
    static constexpr std::size_t kBlock = 4096;

  private:
    // Writes the whole blocks at `data` from offset_ on, leaving the zero
    // ones out, with one write for each run of the others.
    bool WholeBlocks(const unsigned char* data, std::size_t size);

    int fd_;
    std::uint64_t offset_ = 0;  // where the next block goes: a block boundary
    bool endsInHole_ = false;
    // The start of a block that the bytes so far did not fill, kept until
    // the next bytes do, so pieces of any size leave the same holes.
    unsigned char pending_[kBlock];
    std::size_t pendingSize_ = 0;
};

// True when the bytes are all zero.
bool AllZero(const unsigned char* data, std::size_t size);

}  // namespace pellmar::archive
