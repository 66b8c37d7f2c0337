#include "engine/archive/codecs.h"

#include <libdeflate.h>

#include <climits>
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
    DeflateStream z(level);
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
