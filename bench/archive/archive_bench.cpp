// Benchmark driver of the archive component.
//
//   archive_bench gen <folder> <total MiB> <files> [seed]   a corpus: half text-like, half
//       incompressible
//   archive_bench pack <folder> <archive> [level] [threads]  walks the folder and packs it
//   archive_bench extract <archive> <folder> [threads]      full extraction
//   archive_bench levels <folder> [--threads N] [--no-zlib] [level ...]
//       what deflating costs, on one core or on N at once
//
// Prints one line "seconds=<s> ..." per command (levels: one line per
// compressor); run.sh and compression_floor.sh compare them with zip.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <time.h>
#include <zlib.h>

#include "common/errors.h"
#include "engine/archive/codecs.h"
#include "engine/archive/extract.h"
#include "engine/archive/member_path.h"
#include "engine/archive/pack_job.h"
#include "engine/archive/zip_reader.h"
#include "engine/archive/zip_writer.h"

using namespace pellmar::archive;
namespace fs = std::filesystem;

namespace {

// Wall-clock seconds since `since`, read from the steady clock so that changes to the system time
// cannot skew a measurement.
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Text with the statistics of prose and code: words drawn with a Zipf-like
// law from a fixed vocabulary, lines with indentation and numbers.
class TextMaker {
  public:
    // Builds a vocabulary of 8000 lowercase words of 2 to 11 letters each, and gives the word at
    // rank i the weight 1/i. Word 1 is therefore twice as likely as word 2 and 8000 times as
    // likely as word 8000. The same seed always yields the same vocabulary and the same text.
    explicit TextMaker(std::uint32_t seed) : rng_(seed) {
        std::uniform_int_distribution<int> len(2, 11), letter(0, 25);
        for (int i = 0; i < 8000; ++i) {
            std::string w;
            for (int n = len(rng_); n > 0; --n)
                w += static_cast<char>('a' + letter(rng_));
            words_.push_back(w);
        }
        for (int i = 1; i <= 8000; ++i)
            weights_.push_back(1.0 / i);
        // discrete_distribution normalises the weights itself, so weights_ need not sum to one.
        pick_ = std::discrete_distribution<int>(weights_.begin(), weights_.end());
    }
    // Replaces `out` with exactly `size` bytes of lines. Each line has 0 to 16 spaces of indent in
    // steps of 4 and 3 to 14 words; about one word in ten is followed by a number in parentheses.
    // A request of 0 gives an empty string.
    void Fill(std::string& out, std::size_t size) {
        out.clear();
        std::uniform_int_distribution<int> lineWords(3, 14), indent(0, 4), coin(0, 9);
        while (out.size() < size) {
            out.append(static_cast<std::size_t>(indent(rng_)) * 4, ' ');
            for (int n = lineWords(rng_); n > 0; --n) {
                out += words_[static_cast<std::size_t>(pick_(rng_))];
                if (coin(rng_) == 0)
                    out += "(" + std::to_string(rng_() % 1000) + ")";
                out += ' ';
            }
            out += coin(rng_) < 3 ? ";\n" : "\n";
        }
        // Whole lines overshoot the requested size, so the last line is cut, possibly in the
        // middle of a word.
        out.resize(size);
    }

  private:
    std::mt19937 rng_;
    std::vector<std::string> words_;
    std::vector<double> weights_;
    std::discrete_distribution<int> pick_;
};

// Fills `out` from a xorshift generator (shifts 13, 7, 17), eight bytes of state per step. The
// final step copies only what is left: for size 10, the second step copies 2 bytes. `state` is
// passed by reference, so successive files continue the stream rather than repeating it.
void FillRandom(std::string& out, std::size_t size, std::uint64_t& state) {
    out.resize(size);
    for (std::size_t i = 0; i < size; i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::memcpy(out.data() + i, &state, std::min<std::size_t>(8, size - i));
    }
}

// Draws one log-normal weight per file and scales the weights so that they add up to totalMiB.
// Each size is truncated to whole bytes, so the printed total can fall slightly short.
// Even-numbered files get text (.txt) and odd-numbered files get random bytes (.bin). Files are
// spread as d<i/2000>/s<i/100 % 20>: file 4321 lands in d2/s3 (4321/100 = 43, and 43 % 20 = 3).
// That puts 100 files per s folder and 20 s folders per d folder.
int Generate(const std::string& folder, double totalMiB, long files, std::uint32_t seed) {
    std::mt19937 rng(seed);
    // Log-normal sizes: many small files, a few large ones.
    std::lognormal_distribution<double> sizes(0.0, 1.6);
    std::vector<double> raw(static_cast<std::size_t>(files));
    double sum = 0;
    for (auto& s : raw)
        sum += (s = sizes(rng));
    // Bytes per unit of weight: with totalMiB 1 and a weight sum of 50, scale is 20971.52.
    const double scale = totalMiB * 1048576.0 / sum;
    TextMaker text(seed);
    // seed and the constant are both 32-bit unsigned, so the product wraps in 32 bits before it is
    // widened and 1 is added.
    std::uint64_t state = seed * 2654435761u + 1;
    std::string content;
    std::uint64_t written = 0;
    for (long i = 0; i < files; ++i) {
        std::string dir =
            folder + "/d" + std::to_string(i / 2000) + "/s" + std::to_string(i / 100 % 20);
        fs::create_directories(dir);
        auto size = static_cast<std::size_t>(raw[static_cast<std::size_t>(i)] * scale);
        const bool incompressible = i % 2 == 1;
        if (incompressible)
            FillRandom(content, size, state);
        else
            text.Fill(content, size);
        // The temporary stream is flushed and closed at the end of this statement. Binary mode
        // writes the bytes without newline translation.
        std::ofstream(dir + "/f" + std::to_string(i) + (incompressible ? ".bin" : ".txt"),
                      std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
        written += size;
    }
    std::printf("files=%ld bytes=%llu\n", files, static_cast<unsigned long long>(written));
    return 0;
}

// Queues every directory and regular file below root/relative into `writer`, depth first, in
// readdir order (unsorted). The names are collected and the directory is closed before recursing,
// so at most one DIR handle is open at a time. A folder that cannot be opened, or an entry that
// fails lstat, is skipped silently.
void Walk(const std::string& root, const std::string& relative, ZipWriter& writer) {
    std::string folder = relative.empty() ? root : root + "/" + relative;
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr)
        return;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(d);
    for (const auto& name : names) {
        std::string rel = relative.empty() ? name : relative + "/" + name;
        struct stat st {};
        // lstat does not follow symbolic links, so a link is neither S_ISDIR nor S_ISREG and is
        // left out, as are devices, fifos and sockets.
        if (::lstat((root + "/" + rel).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // The member name ends in "/", and the directory is added before its contents. The
            // mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the
            // file-type bits.
            writer.AddDirectory(rel + "/", st.st_mtim.tv_sec, st.st_mode & 07777);
            Walk(root, rel, writer);
        } else if (S_ISREG(st.st_mode)) {
            writer.AddFile(rel, root + "/" + rel, st.st_size);
        }
    }
}

// Times three phases in order: Walk only queues members, Pack() compresses them, and Commit()
// finishes the archive. The printed figures come from cumulative readings: walk, then packed -
// walked, then total - packed. Any existing archive is removed first. The size is read after
// Commit, and the exit code is 1 when any member was left out.
int Pack(const std::string& folder, const std::string& archive, int level, unsigned threads) {
    auto start = std::chrono::steady_clock::now();
    // fs::remove returns false rather than throwing when the archive does not exist.
    fs::remove(archive);
    ZipWriterOptions options;
    options.level = level;
    options.threads = threads;
    ZipWriter writer(archive, options);
    Walk(folder, "", writer);
    const double walked = Seconds(start);
    auto results = writer.Pack();
    const double packed = Seconds(start);
    writer.Commit();
    std::size_t stored = 0, failed = 0;
    for (const auto& r : results) {
        stored += r.stored;
        // The comparison yields a bool, which adds 0 or 1.
        failed += r.status == PackStatus::LeftOut;
    }
    std::printf(
        "seconds=%.3f members=%zu stored=%zu failed=%zu size=%llu (walk %.3f, pack %.3f, commit "
        "%.3f)\n",
        Seconds(start), results.size(), stored, failed,
        static_cast<unsigned long long>(fs::file_size(archive)), walked, packed - walked,
        Seconds(start) - packed);
    return failed == 0 ? 0 : 1;
}

// Builds one task per member whose disk name passes SafeMemberPath. Rejected members are dropped
// without being counted in `members` or in `failed`. Each task holds pointers to `reader` and to
// one of its members, so `reader` must stay alive until ExtractMany returns.
int Extract(const std::string& archive, const std::string& folder, unsigned threads) {
    auto start = std::chrono::steady_clock::now();
    ZipReader reader(archive);
    std::vector<ExtractTask> tasks;
    tasks.reserve(reader.Members().size());
    for (const auto& m : reader.Members()) {
        auto rel = SafeMemberPath(DiskName(m));
        if (rel)
            tasks.push_back({&reader, &m, folder + "/" + *rel});
    }
    ExtractOptions options;
    options.threads = threads;
    auto outcomes = ExtractMany(tasks, options);
    std::size_t failed = 0;
    for (const auto& o : outcomes)
        failed += !o.ok;
    std::printf("seconds=%.3f members=%zu failed=%zu\n", Seconds(start), tasks.size(), failed);
    return failed == 0 ? 0 : 1;
}

}  // namespace

// CPU time consumed by the calling thread alone, so time spent waiting and work done by other
// threads do not count.
double ThreadSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Raw deflate as zip -6 makes it (zlib, window 15, memory level 8).
std::size_t ZlibDeflate(int level, const unsigned char* in, std::size_t size,
                        std::vector<unsigned char>& out) {
    // The output is sized to deflateBound, so a single deflate call with Z_FINISH finishes the
    // stream. The result is the compressed size, or 0 if the stream did not end. The uInt casts
    // hold because callers pass pieces of at most 4 MiB. A negative window size makes the output
    // raw deflate, with no zlib header or trailer.
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    out.resize(deflateBound(&z, static_cast<uLong>(size)));
    z.next_in = const_cast<unsigned char*>(in);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    const std::size_t n = z.total_out;
    deflateEnd(&z);
    return rc == Z_STREAM_END ? n : 0;
}

// Deflates every file of a folder as the packer judges it (store suffixes
// and byte statistics decide what is tried), in pieces of at most 4 MiB,
// with libdeflate at each level and, unless `zlib` is false, with zlib at
// level 6 like zip -6. `threads` threads share the files and compress at
// the same time, so what one core costs while the others work too (shared
// caches and memory) is in the figures. Prints the member data size and the
// processor time of each, summed over the threads: what compression alone
// costs a first run of that folder.
int Levels(const std::string& folder, std::vector<int> levels, unsigned threads, bool zlib) {
    // Without levels on the command line, the default set of libdeflate levels is used.
    if (levels.empty())
        levels = {1, 4, 5, 6, 7};
    // A thread count of 0 is raised to 1.
    threads = std::max(1u, threads);
    struct Row {
        std::string name;
        int level;
        bool zlib;
        std::uint64_t size = 0;
        double cpu = 0;
    };
    std::vector<Row> rows;
    for (int level : levels)
        rows.push_back({"libdeflate-" + std::to_string(level), level, false});
    if (zlib)
        rows.push_back({"zlib-6", 6, true});
    std::vector<std::string> paths;
    // The iterator does not descend into directory symlinks by default. is_regular_file follows
    // links, so the is_symlink test is what excludes links to files.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && !entry.is_symlink())
            paths.push_back(entry.path().string());
    struct Share {
        std::vector<Row> rows;
        std::uint64_t bytes = 0, tried = 0;
    };
    // Each thread works on its own copy of the rows, so no locking is needed; the copies are
    // summed after the join.
    std::vector<Share> shares(threads, Share{rows});
    // Thread t takes files t, t+threads, t+2*threads and so on: with 3 threads, thread 1 gets
    // files 1, 4, 7.
    auto work = [&](unsigned t) {
        Share& share = shares[t];
        std::vector<std::unique_ptr<BufferCompressor>> compressors;
        // The zlib row gets a null entry, so compressors[r] stays aligned with share.rows[r].
        for (const auto& row : share.rows)
            compressors.push_back(row.zlib ? nullptr
                                           : std::make_unique<BufferCompressor>(row.level));
        constexpr std::size_t kPiece = 4u << 20;
        std::vector<unsigned char> data(kPiece), out;
        for (std::size_t f = t; f < paths.size(); f += threads) {
            std::ifstream in(paths[f], std::ios::binary);
            bool first = true, store = HasStoreSuffix(fs::path(paths[f]).filename().string());
            // A short final read sets failbit and ends the loop after that piece is processed; a
            // read of 0 bytes breaks at once.
            while (in) {
                in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(kPiece));
                const auto n = static_cast<std::size_t>(in.gcount());
                if (n == 0)
                    break;
                share.bytes += n;
                // Only the first piece is tested, and its verdict applies to the whole file.
                if (first)
                    store = store || !LooksCompressible(data.data(), n);
                first = false;
                // A stored piece adds its raw size to every row and no CPU time.
                if (store) {
                    for (auto& row : share.rows)
                        row.size += n;
                    continue;
                }
                share.tried += n;
                for (std::size_t r = 0; r < share.rows.size(); ++r) {
                    Row& row = share.rows[r];
                    const double t0 = ThreadSeconds();
                    std::size_t packed;
                    if (row.zlib) {
                        packed = ZlibDeflate(row.level, data.data(), n, out);
                    } else {
                        out.resize(compressors[r]->Bound(n));
                        packed = compressors[r]->Compress(data.data(), n, out.data(), out.size());
                    }
                    row.cpu += ThreadSeconds() - t0;
                    // A failed result (0), or one no smaller than the input, counts as stored: a 4
                    // MiB piece that deflates to 4.1 MiB adds 4 MiB.
                    row.size += packed == 0 || packed >= n ? n : packed;
                }
            }
        }
    };
    // The main thread runs share 0 itself, so only threads - 1 extra threads are started.
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(work, t);
    work(0);
    for (auto& th : pool)
        th.join();
    std::uint64_t bytes = 0, tried = 0;
    for (const auto& share : shares) {
        bytes += share.bytes;
        tried += share.tried;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            rows[r].size += share.rows[r].size;
            rows[r].cpu += share.rows[r].cpu;
        }
    }
    std::printf("files=%zu bytes=%llu deflated=%llu threads=%u\n", paths.size(),
                static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(tried),
                threads);
    // Sizes are given against zlib 6 when it ran, else against the first row.
    const double reference = static_cast<double>(zlib ? rows.back().size : rows.front().size);
    for (const auto& row : rows)
        std::printf("compressor=%s size=%llu vs_%s=%+.2f%% cpu=%.2f\n", row.name.c_str(),
                    static_cast<unsigned long long>(row.size), zlib ? "zlib6" : "first",
                    (static_cast<double>(row.size) / reference - 1) * 100, row.cpu);
    return 0;
}

// Dispatches on the first argument. Numbers are parsed with atof, atol and atoi, so text that is
// not a number becomes 0. Defaults are seed 1, level 4 and threads 0, and that 0 is handed
// unchanged to the writer or extractor options. An unknown command or too few arguments prints the
// usage and returns 2; an exception prints its message and returns 1.
int main(int argc, char** argv) {
    try {
        std::string cmd = argc > 1 ? argv[1] : "";
        if (cmd == "gen" && argc >= 5)
            return Generate(argv[2], std::atof(argv[3]), std::atol(argv[4]),
                            argc > 5 ? static_cast<std::uint32_t>(std::atol(argv[5])) : 1);
        if (cmd == "pack" && argc >= 4)
            return Pack(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 4,
                        argc > 5 ? static_cast<unsigned>(std::atoi(argv[5])) : 0);
        if (cmd == "extract" && argc >= 4)
            return Extract(argv[2], argv[3],
                           argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 0);
        if (cmd == "levels" && argc >= 3) {
            std::vector<int> levels;
            unsigned threads = 1;
            bool zlib = true;
            // The options after the folder may come in any order, and every other argument is read
            // as a level.
            for (int i = 3; i < argc; ++i) {
                const std::string arg = argv[i];
                if (arg == "--threads" && i + 1 < argc)
                    threads = static_cast<unsigned>(std::atoi(argv[++i]));
                else if (arg == "--no-zlib")
                    zlib = false;
                else
                    levels.push_back(std::atoi(arg.c_str()));
            }
            return Levels(argv[2], levels, threads, zlib);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(
        stderr,
        "usage: archive_bench gen <folder> <MiB> <files> [seed] | pack <folder> <archive> [level] "
        "[threads] | extract <archive> <folder> [threads] | levels <folder> [--threads N] "
        "[--no-zlib] [level ...]\n");
    return 2;
}
