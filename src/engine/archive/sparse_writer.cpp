/*
 * Writes a stream of bytes to a file and leaves holes where whole blocks are zero. Write gathers
 * bytes into full blocks, keeping a partial block in pending_ between calls. WholeBlocks writes
 * each run of non-zero blocks with one pwrite and only advances offset_ over zero blocks. Finish
 * must come last: it writes the partial tail and sets the file's length.
 */
#include "engine/archive/sparse_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "engine/archive/unix_file.h"

namespace pellmar::archive {

// Byte i matching byte i+1 for every i makes all bytes equal to the first, which is zero.
bool AllZero(const unsigned char* data, std::size_t size) {
    // Data that is not zero usually shows it in its first bytes.
    return size == 0 || (data[0] == 0 && std::memcmp(data, data + 1, size - 1) == 0);
}

// size must be a whole number of blocks; both callers pass only that.
bool SparseWriter::WholeBlocks(const unsigned char* data, std::size_t size) {
    const unsigned char* run = data;
    std::size_t runSize = 0;
    std::uint64_t runOffset = offset_;
    for (std::size_t at = 0; at < size; at += kBlock, offset_ += kBlock) {
        if (AllZero(data + at, kBlock)) {
            // A zero block ends the current run, so the run is written before the offset moves
            // past the hole.
            if (runSize > 0 && !PwriteFull(fd_, run, runSize, runOffset))
                return false;
            runSize = 0;
            endsInHole_ = true;
            continue;
        }
        if (runSize == 0) {
            run = data + at;
            runOffset = offset_;
        }
        runSize += kBlock;
        endsInHole_ = false;
    }
    return runSize == 0 || PwriteFull(fd_, run, runSize, runOffset);
}

bool SparseWriter::Write(const unsigned char* data, std::size_t size) {
    if (pendingSize_ > 0) {
        const std::size_t take = std::min(size, kBlock - pendingSize_);
        std::memcpy(pending_ + pendingSize_, data, take);
        pendingSize_ += take;
        data += take;
        size -= take;
        // The input was used up before the block filled, so nothing else is left to write.
        if (pendingSize_ < kBlock)
            return true;
        pendingSize_ = 0;
        if (!WholeBlocks(pending_, kBlock))
            return false;
    }
    const std::size_t whole = size - size % kBlock;
    if (!WholeBlocks(data, whole))
        return false;
    pendingSize_ = size - whole;
    std::memcpy(pending_, data + whole, pendingSize_);
    return true;
}

bool SparseWriter::Finish() {
    if (pendingSize_ > 0) {
        if (!PwriteFull(fd_, pending_, pendingSize_, offset_))
            return false;
        offset_ += pendingSize_;
        pendingSize_ = 0;
        endsInHole_ = false;
    }
    // A trailing hole was never written, so ftruncate extends the file to its full length.
    return !endsInHole_ || ::ftruncate(fd_, static_cast<off_t>(offset_)) == 0;
}

}  // namespace pellmar::archive
