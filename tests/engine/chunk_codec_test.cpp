// Chunks of a big member deflated by libdeflate and made non-final must
// join into one deflate stream that every inflater reads back exactly.

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "archive_test_support.h"
#include "engine/archive/codecs.h"
#include "engine/compression_level.h"

namespace pellmar::archive {
namespace {

// Inflates a raw deflate stream with zlib; "" and ok false when it is not one
// whole stream.
std::string ZlibInflate(const std::vector<unsigned char>& in, bool& ok) {
    z_stream z{};
    ok = false;
    if (inflateInit2(&z, -15) != Z_OK)
        return {};
    std::string out;
    std::vector<unsigned char> piece(1 << 16);
    z.next_in = const_cast<unsigned char*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = piece.data();
        z.avail_out = static_cast<uInt>(piece.size());
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(reinterpret_cast<char*>(piece.data()), piece.size() - z.avail_out);
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            break;
    }
    ok = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return out;
}

TEST(ChunkCodec, UnendedChunksJoinIntoOneStreamThatInflatesExactly) {
    struct Case {
        const char* name;
        std::string content;
        std::size_t chunk;
    } cases[] = {
        // Many deflate blocks per chunk, and a last chunk shorter than the rest.
        {"text", test::TextBytes(3'000'000, 1), 700'000},
        // Incompressible: libdeflate writes stored blocks, which end on a byte.
        {"random", test::RandomBytes(900'000, 2), 300'000},
        {"text and random", test::TextBytes(200'000, 3) + test::RandomBytes(200'000, 4), 128'000},
        {"one byte per chunk", "abc", 1},
        {"runs", std::string(500'000, 'a') + std::string(500'000, '\0'), 250'000},
    };
    for (int level : {1, 6, 12}) {
        BufferCompressor compressor(level);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level));
            std::vector<unsigned char> stream;
            for (std::size_t at = 0; at < c.content.size(); at += c.chunk) {
                const std::string_view piece = std::string_view(c.content).substr(at, c.chunk);
                std::vector<unsigned char> out;
                ASSERT_TRUE(DeflateChunkUnended(compressor, piece, out));
                stream.insert(stream.end(), out.begin(), out.end());
            }
            stream.insert(stream.end(), std::begin(kFinalEmptyBlock), std::end(kFinalEmptyBlock));

            bool ok = false;
            EXPECT_EQ(ZlibInflate(stream, ok), c.content);
            EXPECT_TRUE(ok);
            std::string viaLibdeflate(c.content.size(), '\0');
            EXPECT_TRUE(BufferDecompressor().Decompress(
                stream.data(), stream.size(), viaLibdeflate.data(), viaLibdeflate.size()));
            EXPECT_EQ(viaLibdeflate, c.content);
        }
    }
}

TEST(ChunkCodec, UnendedChunksMixWithDictionaryChunks) {
    // A chunk that falls back to zlib with the bytes before it as dictionary
    // continues a stream begun by libdeflate chunks.
    const std::string content = test::TextBytes(600'000, 9);
    BufferCompressor compressor(6);
    std::vector<unsigned char> stream, out;
    ASSERT_TRUE(DeflateChunkUnended(compressor, std::string_view(content).substr(0, 300'000), out));
    stream.insert(stream.end(), out.begin(), out.end());
    DeflateChunk(6, std::string_view(content).substr(300'000 - kDeflateWindow, kDeflateWindow),
                 std::string_view(content).substr(300'000), out);
    stream.insert(stream.end(), out.begin(), out.end());
    stream.insert(stream.end(), std::begin(kFinalEmptyBlock), std::end(kFinalEmptyBlock));
    bool ok = false;
    EXPECT_EQ(ZlibInflate(stream, ok), content);
    EXPECT_TRUE(ok);
}

TEST(ChunkCodec, DictionaryChunksTakeTheLevelOfEveryCompressionChoice) {
    // zlib stops at level 9 while libdeflate's go to 12: the fallback of a
    // chunk packed at a high level must still give a stream, not fail.
    const std::string content = test::TextBytes(400'000, 10);
    const std::size_t half = 200'000;
    for (CompressionLevel choice :
         {CompressionLevel::Fast, CompressionLevel::Normal, CompressionLevel::Small}) {
        SCOPED_TRACE(FormatCompression(choice));
        std::vector<unsigned char> stream, out;
        DeflateChunk(DeflateLevelOf(choice), {}, std::string_view(content).substr(0, half), out);
        stream.insert(stream.end(), out.begin(), out.end());
        DeflateChunk(DeflateLevelOf(choice),
                     std::string_view(content).substr(half - kDeflateWindow, kDeflateWindow),
                     std::string_view(content).substr(half), out);
        stream.insert(stream.end(), out.begin(), out.end());
        stream.insert(stream.end(), std::begin(kFinalEmptyBlock), std::end(kFinalEmptyBlock));
        bool ok = false;
        EXPECT_EQ(ZlibInflate(stream, ok), content);
        EXPECT_TRUE(ok);
    }
}

// Resident bytes of this process.
std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t total = 0, resident = 0;
    statm >> total >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Packing counts each compressor against its memory budget by
// CompressorFootprint; a compressor that holds more (a thorough level, a
// newer libdeflate) would carry a run past its memory limit unseen.
TEST(ChunkCodec, ACompressorHoldsNoMoreThanItsFootprint) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory is in the resident bytes";
#endif
    const std::size_t chunk = 4u << 20;
    const std::string content = test::TextBytes(chunk, 11);
    // The measure itself: touching a fresh chunk must show. Memory that
    // earlier tests freed goes back first, so it is not reused unseen.
    {
        ::malloc_trim(0);
        const std::size_t before = ResidentBytes();
        std::vector<unsigned char> fresh(chunk);
        std::memset(fresh.data(), 1, fresh.size());
        ASSERT_GE(ResidentBytes(), before + chunk * 7 / 8);
    }
    for (CompressionLevel choice :
         {CompressionLevel::Fast, CompressionLevel::Normal, CompressionLevel::Small}) {
        const int level = DeflateLevelOf(choice);
        std::vector<unsigned char> out(chunk + chunk / 8);
        std::memset(out.data(), 0, out.size());
        ::malloc_trim(0);
        const std::size_t before = ResidentBytes();
        {
            BufferCompressor compressor(level);
            ASSERT_GT(compressor.Compress(content.data(), content.size(), out.data(), out.size()),
                      0u);
            const std::size_t now = ResidentBytes();
            const std::size_t held = now > before ? now - before : 0;
            EXPECT_LE(held, CompressorFootprint(level)) << "level " << level;
        }
    }
}

TEST(ChunkCodec, EmptyInputIsLeftToTheCaller) {
    BufferCompressor compressor(6);
    std::vector<unsigned char> out;
    EXPECT_FALSE(DeflateChunkUnended(compressor, std::string_view(), out));
}

}  // namespace
}  // namespace pellmar::archive
