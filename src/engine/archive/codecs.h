#pragma once
// The compression engines wrapped once: libdeflate for whole buffers (fast,
// used for every member that fits in memory and for the chunks of big
// ones), zlib for streams (chunks that need a dictionary, piecewise inflate,
// and checking the chunks libdeflate wrote).

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

struct libdeflate_compressor;
struct libdeflate_decompressor;

namespace pellmar::archive {

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size);
// The CRC of A followed by B, from the CRCs of A and B and B's length.
std::uint32_t Crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lengthB);

// What one compressor of `level` holds once it has deflated a chunk, with
// room to spare: the greedy and lazy levels keep about half a MB of hash
// tables; near-optimal parsing (10 to 12) also keeps a match cache and the
// nodes of a whole block, about 8 MB. Packing counts it against its memory
// budget.
std::size_t CompressorFootprint(int level);

// Whole-buffer raw deflate.
class BufferCompressor {
  public:
    explicit BufferCompressor(int level);
    ~BufferCompressor();
    BufferCompressor(const BufferCompressor&) = delete;
    BufferCompressor& operator=(const BufferCompressor&) = delete;

    std::size_t Bound(std::size_t size) const;
    // Compressed size, or 0 when it does not fit in `capacity`.
    std::size_t Compress(const void* in, std::size_t size, void* out, std::size_t capacity);

  private:
    libdeflate_compressor* compressor_;
};

// Whole-buffer raw inflate.
class BufferDecompressor {
  public:
    BufferDecompressor();
    ~BufferDecompressor();
    BufferDecompressor(const BufferDecompressor&) = delete;
    BufferDecompressor& operator=(const BufferDecompressor&) = delete;

    // True when `in` holds exactly one deflate stream that inflates to
    // exactly `outSize` bytes.
    bool Decompress(const void* in, std::size_t inSize, void* out, std::size_t outSize);

  private:
    libdeflate_decompressor* decompressor_;
};

// One chunk of a big member: raw deflate primed with the previous chunk's
// last 32 KiB, ended with a sync flush so chunks concatenate into one stream;
// the stream is closed by kFinalEmptyBlock after the last chunk. Levels
// above zlib's 9 pack at 9.
void DeflateChunk(int level, std::string_view dictionary, std::string_view data,
                  std::vector<unsigned char>& out);
inline constexpr unsigned char kFinalEmptyBlock[2] = {0x03, 0x00};

// The same shape from libdeflate, which is several times faster than zlib
// but only writes whole streams: the chunk is deflated on its own (no
// dictionary), inflated once by zlib to find where its final block starts
// and to check that it gives back exactly `data`, then that block is made
// non-final and an empty stored block aligns the end to a byte, as a sync
// flush would. False (and `out` unspecified) when the output is not of the
// expected shape; the caller then uses DeflateChunk.
bool DeflateChunkUnended(BufferCompressor& compressor, std::string_view data,
                         std::vector<unsigned char>& out);
// The same into a caller's buffer of at least ChunkUnendedRoom bytes (the
// packing threads reuse theirs, so no chunk zeroes and faults in fresh
// pages); the bytes written, 0 where the bool form answers false.
std::size_t ChunkUnendedRoom(const BufferCompressor& compressor, std::size_t size);
std::size_t DeflateChunkUnended(BufferCompressor& compressor, std::string_view data,
                                unsigned char* out, std::size_t capacity);
inline constexpr std::size_t kDeflateWindow = 32768;

// Streaming raw inflate.
class StreamInflater {
  public:
    StreamInflater();
    ~StreamInflater();
    StreamInflater(const StreamInflater&) = delete;
    StreamInflater& operator=(const StreamInflater&) = delete;

    enum class Status { Ok, End, Bad };
    // Feeds input (may be empty at the end) and returns what was produced in
    // `out` through `produced`; `consumed` tells how much input was taken.
    Status Step(const unsigned char* in, std::size_t inSize, std::size_t& consumed,
                unsigned char* out, std::size_t outSize, std::size_t& produced);
    // The zlib stream itself, for work at the level of deflate blocks.
    z_stream* Raw() { return &stream_; }

  private:
    z_stream stream_{};
};

}  // namespace pellmar::archive
