#include "engine/archive/codecs.h"

#include <libdeflate.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>

namespace pellmar::archive {

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
    return libdeflate_crc32(crc, data, size);
}

std::uint32_t Crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lengthB) {
    return static_cast<std::uint32_t>(
        ::crc32_combine64(crcA, crcB, static_cast<z_off64_t>(lengthB)));
}

std::size_t CompressorFootprint(int level) {
    return level >= 10 ? std::size_t{10} << 20 : std::size_t{1} << 20;
}

BufferCompressor::BufferCompressor(int level) : compressor_(libdeflate_alloc_compressor(level)) {
    if (compressor_ == nullptr)
        throw std::bad_alloc();
}

BufferCompressor::~BufferCompressor() {
    libdeflate_free_compressor(compressor_);
}

std::size_t BufferCompressor::Bound(std::size_t size) const {
    return libdeflate_deflate_compress_bound(compressor_, size);
}

std::size_t BufferCompressor::Compress(const void* in, std::size_t size, void* out,
                                       std::size_t capacity) {
    return libdeflate_deflate_compress(compressor_, in, size, out, capacity);
}

BufferDecompressor::BufferDecompressor() : decompressor_(libdeflate_alloc_decompressor()) {
    if (decompressor_ == nullptr)
        throw std::bad_alloc();
}

BufferDecompressor::~BufferDecompressor() {
    libdeflate_free_decompressor(decompressor_);
}

bool BufferDecompressor::Decompress(const void* in, std::size_t inSize, void* out,
                                    std::size_t outSize) {
    std::size_t consumed = 0, produced = 0;
    auto result = libdeflate_deflate_decompress_ex(decompressor_, in, inSize, out, outSize,
                                                   &consumed, &produced);
    return result == LIBDEFLATE_SUCCESS && produced == outSize && consumed == inSize;
}

namespace {

// zlib counts in uInt; the chunks of this code stay far below that.
uInt ZSize(std::size_t n) {
    if (n > UINT_MAX)
        throw std::length_error("chunk too large for zlib");
    return static_cast<uInt>(n);
}

class DeflateStream {
  public:
    explicit DeflateStream(int level) {
        if (deflateInit2(&stream_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
    }
    ~DeflateStream() { deflateEnd(&stream_); }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;
    z_stream* operator->() { return &stream_; }
    z_stream* get() { return &stream_; }

  private:
    z_stream stream_{};
};

}  // namespace

void DeflateChunk(int level, std::string_view dictionary, std::string_view data,
                  std::vector<unsigned char>& out) {
    // libdeflate's levels go up to 12, zlib's to 9: a higher one would be
    // refused by zlib and fail the member.
    DeflateStream z(std::clamp(level, 1, Z_BEST_COMPRESSION));
    if (!dictionary.empty())
        deflateSetDictionary(z.get(), reinterpret_cast<const Bytef*>(dictionary.data()),
                             ZSize(dictionary.size()));
    // The bound covers the data; the sync flush marker and a few block
    // headers fit in the slack.
    out.resize(deflateBound(z.get(), ZSize(data.size())) + 64);
    z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z->avail_in = ZSize(data.size());
    std::size_t produced = 0;
    while (true) {
        if (produced == out.size())
            out.resize(out.size() * 2);
        z->next_out = out.data() + produced;
        z->avail_out = ZSize(out.size() - produced);
        int rc = deflate(z.get(), Z_SYNC_FLUSH);
        produced = out.size() - z->avail_out;
        if (rc == Z_STREAM_ERROR)
            throw std::runtime_error("deflate failed");
        if (z->avail_in == 0 && z->avail_out != 0)
            break;
    }
    out.resize(produced);
}

namespace {

// Room after deflate's own bound for the empty stored block and the header
// bits that miss the padding (at most five bytes).
constexpr std::size_t kUnendedTail = 8;

}  // namespace

std::size_t ChunkUnendedRoom(const BufferCompressor& compressor, std::size_t size) {
    return compressor.Bound(size) + kUnendedTail;
}

bool DeflateChunkUnended(BufferCompressor& compressor, std::string_view data,
                         std::vector<unsigned char>& out) {
    if (data.empty() || data.size() > UINT_MAX / 2)
        return false;
    out.resize(ChunkUnendedRoom(compressor, data.size()));
    const std::size_t n = DeflateChunkUnended(compressor, data, out.data(), out.size());
    out.resize(n);
    return n > 0;
}

std::size_t DeflateChunkUnended(BufferCompressor& compressor, std::string_view data,
                                unsigned char* out, std::size_t capacity) {
    if (data.empty() || data.size() > UINT_MAX / 2 ||
        capacity < ChunkUnendedRoom(compressor, data.size()))
        return 0;
    const std::size_t n =
        compressor.Compress(data.data(), data.size(), out, capacity - kUnendedTail);
    if (n == 0)
        return 0;

    // Inflated block by block: at each block boundary zlib tells how many
    // bits of the last byte it took are still unread, which places the
    // next block's header to the bit. The output is compared with `data`
    // piece by piece, so the check holds no copy of the chunk.
    constexpr std::size_t kPiece = 64u << 10;
    thread_local std::vector<unsigned char> piece(kPiece);
    StreamInflater inflater;
    z_stream* z = inflater.Raw();
    z->next_in = out;
    z->avail_in = static_cast<uInt>(n);
    std::size_t checked = 0;
    // With Z_BLOCK zlib stops after every block (data_type bit 128, fewer
    // than 8 unread bits then); bit 64 says the block just ended was the
    // final one. The stream starts with a block header at bit 0.
    std::uint64_t finalHeaderBit = 0, endBit = 0;
    bool ended = false;
    while (!ended) {
        z->next_out = piece.data();
        z->avail_out = static_cast<uInt>(kPiece);
        const int rc = inflate(z, Z_BLOCK);
        const std::size_t made = kPiece - z->avail_out;
        if (rc != Z_OK || made > data.size() - checked ||
            std::memcmp(piece.data(), data.data() + checked, made) != 0)
            return 0;
        checked += made;
        if (!(z->data_type & 128)) {
            if (z->avail_out == 0)
                continue;  // stopped for room, inside a block
            return 0;      // the input ended inside a block
        }
        const std::uint64_t at = static_cast<std::uint64_t>(z->total_in) * 8 - (z->data_type & 7);
        if (z->data_type & 64) {
            endBit = at;
            ended = true;
        } else {
            finalHeaderBit = at;
        }
    }
    if (z->total_in != n || (endBit + 7) / 8 != n || checked != data.size())
        return 0;
    const unsigned unusedBits = static_cast<unsigned>((8 - endBit % 8) % 8);
    unsigned char& header = out[finalHeaderBit / 8];
    const unsigned char finalBit = static_cast<unsigned char>(1u << (finalHeaderBit % 8));
    if (!(header & finalBit))
        return 0;
    header &= static_cast<unsigned char>(~finalBit);

    // After the last block: zero padding bits, then the empty stored block
    // (3 zero header bits, alignment, LEN 0, NLEN 0xFFFF).
    std::size_t end = n;
    if (unusedBits > 0)
        out[end - 1] &= static_cast<unsigned char>((1u << (8 - unusedBits)) - 1);
    if (unusedBits < 3)
        out[end++] = 0x00;  // the header bits that do not fit in the padding
    for (unsigned char b : {0x00, 0x00, 0xFF, 0xFF})
        out[end++] = b;
    return end;
}

StreamInflater::StreamInflater() {
    if (inflateInit2(&stream_, -15) != Z_OK)
        throw std::bad_alloc();
}

StreamInflater::~StreamInflater() {
    inflateEnd(&stream_);
}

StreamInflater::Status StreamInflater::Step(const unsigned char* in, std::size_t inSize,
                                            std::size_t& consumed, unsigned char* out,
                                            std::size_t outSize, std::size_t& produced) {
    stream_.next_in = const_cast<Bytef*>(in);
    stream_.avail_in = ZSize(inSize);
    stream_.next_out = out;
    stream_.avail_out = ZSize(outSize);
    int rc = inflate(&stream_, Z_NO_FLUSH);
    consumed = inSize - stream_.avail_in;
    produced = outSize - stream_.avail_out;
    if (rc == Z_STREAM_END)
        return Status::End;
    if (rc == Z_OK)
        return Status::Ok;
    // No progress with input and room given, or a data error: damaged.
    if (rc == Z_BUF_ERROR && (consumed > 0 || produced > 0))
        return Status::Ok;
    return Status::Bad;
}

}  // namespace pellmar::archive
