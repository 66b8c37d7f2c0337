#include "engine/archive/pack_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "common/messages.h"
#include "engine/archive/codecs.h"

namespace pellmar::archive {

namespace {

// Enough bytes to tell compressed data from the rest; the trial of big
// files compresses this much.
constexpr std::size_t kSampleSize = 16u << 10;
constexpr std::size_t kTrialSize = 64u << 10;

std::string ReadError(const std::string& path, int err) {
    return Message(Msg::CannotReadFile, {path, ErrnoText(err)});
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool HasStoreSuffix(std::string_view name) {
    static constexpr std::array<std::string_view, 11> kSuffixes = {
        ".gif", ".png", ".z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".taz", ".tgz", ".lha"};
    for (auto suffix : kSuffixes) {
        if (name.size() < suffix.size())
            continue;
        auto tail = name.substr(name.size() - suffix.size());
        bool same = true;
        for (std::size_t i = 0; i < suffix.size() && same; ++i) {
            char c = tail[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            same = c == suffix[i];
        }
        if (same)
            return true;
    }
    return false;
}

bool LooksCompressible(const unsigned char* data, std::size_t size) {
    const std::size_t n = std::min(size, kSampleSize);
    // Too few bytes to judge: let the compressor decide.
    if (n < 4096)
        return true;
    std::array<std::array<std::uint32_t, 256>, 4> counts{};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        ++counts[0][data[i]];
        ++counts[1][data[i + 1]];
        ++counts[2][data[i + 2]];
        ++counts[3][data[i + 3]];
    }
    for (; i < n; ++i)
        ++counts[0][data[i]];
    double entropy = 0;
    const double total = static_cast<double>(n);
    for (int b = 0; b < 256; ++b) {
        std::uint32_t c = counts[0][b] + counts[1][b] + counts[2][b] + counts[3][b];
        if (c == 0)
            continue;
        double p = c / total;
        entropy -= p * std::log2(p);
    }
    // A sample of random bytes measures slightly under 8 bits per byte; data
    // that close to it has nothing for Huffman coding to gain, and files of
    // that kind (compressed media, archives) rarely repeat strings either.
    const double randomEntropy = 8.0 - 255.0 / (2.0 * total * std::log(2.0));
    return entropy < randomEntropy - 0.1;
}

namespace {

// Where the looks at a file's bytes begin: the start, and 30%, 55% and 80%
// in, at block boundaries. Not at the quarters: files built of
// power-of-two parts (disk images) put their boundaries there.
std::array<std::uint64_t, 4> SampleSpots(std::uint64_t size) {
    constexpr std::array<std::uint64_t, 4> kTwentieths = {0, 6, 11, 16};
    std::array<std::uint64_t, 4> spots{};
    for (std::size_t q = 0; q < spots.size(); ++q)
        spots[q] = size / 20 * kTwentieths[q] / 4096 * 4096;
    return spots;
}

}  // namespace

bool LooksCompressibleAnywhere(const unsigned char* data, std::size_t size) {
    if (size <= kSampleSize)
        return LooksCompressible(data, size);
    for (std::uint64_t at : SampleSpots(size)) {
        const auto spot = static_cast<std::size_t>(at);
        // A short tail is no sample: LooksCompressible would pass it.
        if (size - spot >= kSampleSize && LooksCompressible(data + spot, size - spot))
            return true;
    }
    return false;
}

std::string OpenSource(const std::string& path, bool listedAsFile, UniqueFd& fd, struct stat& st) {
    // Look before opening: opening a device could act on it. A path the
    // caller listed as a regular file skips the look (a FIFO put there since
    // is refused below without blocking, thanks to O_NONBLOCK).
    if (!listedAsFile) {
        if (::stat(path.c_str(), &st) != 0)
            return ReadError(path, errno);
        if (!S_ISREG(st.st_mode))
            return Message(Msg::SourceNotRegularFile, {path});
    }
    fd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.Valid())
        return ReadError(path, errno);
    if (::fstat(fd.Get(), &st) != 0)
        return ReadError(path, errno);
    if (!S_ISREG(st.st_mode))
        return Message(Msg::SourceNotRegularFile, {path});
    return {};
}

void RunWholeJob(Job& job, const PackItem& item, const PackSettings& settings,
                 BufferCompressor& compressor, BufferPool& pool) {
    job.stored = true;
    if (item.kind == PackItem::Kind::Directory) {
        job.mtime = item.mtime;
        job.mode = item.mode;
        return;
    }
    if (item.kind == PackItem::Kind::Bytes) {
        job.content = reinterpret_cast<const unsigned char*>(item.bytes.data());
        job.contentSize = item.bytes.size();
        job.mtime = item.mtime;
        job.mode = item.mode;
    } else {
        UniqueFd fd;
        struct stat st {};
        job.error = OpenSource(item.source, item.sizeHint >= 0, fd, st);
        if (!job.error.empty())
            return;
        const std::uint64_t expected = static_cast<std::uint64_t>(st.st_size);
        // A file listed as small that grew meanwhile is packed as read, up
        // to this many bytes, so one member never holds unbounded memory.
        const std::size_t cap = 2 * settings.bigFileThreshold;
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(expected, cap)) + 1;
        job.input = pool.Take(want);
        std::size_t got = 0;
        while (true) {
            // One read normally brings the whole file: asking for one byte
            // more than its size, a regular file answers with exactly its
            // size at its end; the fstat below catches any later growth.
            ssize_t n = ::read(fd.Get(), job.input.data.get() + got, want - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                job.error = ReadError(item.source, errno);
                return;
            }
            got += static_cast<std::size_t>(n);
            if (n == 0 || got == expected)
                break;
            if (got < want)
                continue;
            if (want > cap)
                break;
            // Still more: the file grew while it was read.
            std::size_t bigger = std::min(cap + 1, want * 2);
            Buffer grown = pool.Take(bigger);
            std::memcpy(grown.data.get(), job.input.data.get(), got);
            pool.Give(std::move(job.input));
            job.input = std::move(grown);
            want = bigger;
        }
        const bool beyondCap = got > cap;
        if (beyondCap)
            got = cap;
        struct stat after {};
        bool statOk = ::fstat(fd.Get(), &after) == 0;
        job.changed = beyondCap || got != expected || !statOk || after.st_size != st.st_size ||
                      !SameTime(after.st_mtim, st.st_mtim);
        job.content = job.input.data.get();
        job.contentSize = got;
        job.mtime = st.st_mtim.tv_sec;
        job.mode = st.st_mode & 07777;
    }
    job.crc = Crc32(0, job.content, job.contentSize);
    if (job.contentSize == 0 || HasStoreSuffix(item.member) ||
        !LooksCompressibleAnywhere(job.content, job.contentSize))
        return;
    // Deflated bytes are kept only when fewer than the content: room for
    // that many is enough (the compressor answers 0 when they do not fit).
    const std::size_t room = job.contentSize - 1;
    job.output = pool.Take(room);
    std::size_t n = compressor.Compress(job.content, job.contentSize, job.output.data.get(), room);
    if (n == 0 || n >= job.contentSize) {
        pool.Give(std::move(job.output));
        job.output = {};
        return;
    }
    job.stored = false;
    job.outputSize = n;
}

void RunChunkJob(Job& job, const PackSettings& settings, BufferCompressor& compressor,
                 BufferPool& pool) {
    BigFile& big = *job.big;
    const bool last = job.chunk + 1 == job.chunkCount;
    const std::size_t prefix =
        job.chunk > 0
            ? static_cast<std::size_t>(std::min<std::uint64_t>(kDeflateWindow, job.offset))
            : 0;
    const std::size_t want = prefix + static_cast<std::size_t>(job.length) + (last ? 1 : 0);
    job.input = pool.Take(want);
    ssize_t n = PreadFull(big.fd.Get(), job.input.data.get(), want, job.offset - prefix);
    if (n < 0) {
        job.error = ReadError(big.path, errno);
        return;
    }
    std::size_t got = static_cast<std::size_t>(n);
    job.prefix = std::min(prefix, got);
    std::size_t content = got - job.prefix;
    if (content > job.length) {
        job.changed = true;  // the file grew past the size it had when opened
        content = static_cast<std::size_t>(job.length);
    }
    if (content < job.length)
        job.truncated = job.changed = true;
    job.content = job.input.data.get() + job.prefix;
    job.contentSize = content;
    job.crc = Crc32(0, job.content, content);
    job.stored = big.store;
    if (big.store || content == 0)
        return;
    const std::string_view bytes(reinterpret_cast<const char*>(job.content), content);
    // The bytes before the chunk are read all the same: the writer compares
    // them with what it packed to see whether the file changed between reads.
    job.output = pool.Take(ChunkUnendedRoom(compressor, content));
    job.outputSize = DeflateChunkUnended(compressor, bytes, job.output.get(), job.output.capacity);
    job.usesDictionary = job.outputSize == 0;
    if (!job.usesDictionary)
        return;
    pool.Give(std::move(job.output));
    job.output = {};
    DeflateChunk(settings.level,
                 std::string_view(reinterpret_cast<const char*>(job.input.data.get()), job.prefix),
                 bytes, job.chunkOutput);
    // The chunk waits for its turn to be written holding what deflate made,
    // not the worst-case room it was given.
    job.chunkOutput.shrink_to_fit();
}

std::shared_ptr<BigFile> OpenBigFile(const PackItem& item) {
    auto big = std::make_shared<BigFile>();
    big->path = item.source;
    big->error = OpenSource(item.source, item.sizeHint >= 0, big->fd, big->opened);
    if (!big->error.empty())
        return big;
    big->planned = static_cast<std::uint64_t>(big->opened.st_size);
    if (HasStoreSuffix(item.member)) {
        big->store = true;
        return big;
    }
    // Quick looks at a few spots decide for the whole file: it is stored
    // only when none of them shrinks, so a file whose start is packed data
    // still has the rest deflated.
    std::vector<unsigned char> sample(kTrialSize);
    std::unique_ptr<BufferCompressor> trial;
    std::vector<unsigned char> out;
    for (std::uint64_t spot : SampleSpots(big->planned)) {
        const ssize_t n = PreadFull(big->fd.Get(), sample.data(), sample.size(), spot);
        if (n <= 0)
            return big;  // nothing to judge by: read errors surface in the chunks
        const auto size = static_cast<std::size_t>(n);
        if (!LooksCompressible(sample.data(), size))
            continue;
        if (!trial) {
            trial = std::make_unique<BufferCompressor>(1);
            out.resize(trial->Bound(kTrialSize));
        }
        const std::size_t packed = trial->Compress(sample.data(), size, out.data(), out.size());
        if (packed != 0 && packed * 100 <= size * 98)
            return big;
    }
    big->store = true;
    return big;
}

}  // namespace pellmar::archive
