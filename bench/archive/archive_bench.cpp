// Benchmark driver of the archive component.
//
//   archive_bench gen <folder> <total MiB> <files> [seed]   a corpus: half text-like, half
//   incompressible archive_bench pack <folder> <archive> [level] [threads]  walks the folder and
//   packs it archive_bench extract <archive> <folder> [threads]      full extraction
//
// Prints one line "seconds=<s> ..." per command; run.sh compares it with zip/unzip.

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/errors.h"
#include "engine/archive/extract.h"
#include "engine/archive/member_path.h"
#include "engine/archive/zip_reader.h"
#include "engine/archive/zip_writer.h"

using namespace pellmar::archive;
namespace fs = std::filesystem;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Text with the statistics of prose and code: words drawn with a Zipf-like
// law from a fixed vocabulary, lines with indentation and numbers.
class TextMaker {
  public:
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
        pick_ = std::discrete_distribution<int>(weights_.begin(), weights_.end());
    }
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
        out.resize(size);
    }

  private:
    std::mt19937 rng_;
    std::vector<std::string> words_;
    std::vector<double> weights_;
    std::discrete_distribution<int> pick_;
};

void FillRandom(std::string& out, std::size_t size, std::uint64_t& state) {
    out.resize(size);
    for (std::size_t i = 0; i < size; i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::memcpy(out.data() + i, &state, std::min<std::size_t>(8, size - i));
    }
}

int Generate(const std::string& folder, double totalMiB, long files, std::uint32_t seed) {
    std::mt19937 rng(seed);
    // Log-normal sizes: many small files, a few large ones.
    std::lognormal_distribution<double> sizes(0.0, 1.6);
    std::vector<double> raw(static_cast<std::size_t>(files));
    double sum = 0;
    for (auto& s : raw)
        sum += (s = sizes(rng));
    const double scale = totalMiB * 1048576.0 / sum;
    TextMaker text(seed);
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
        std::ofstream(dir + "/f" + std::to_string(i) + (incompressible ? ".bin" : ".txt"),
                      std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
        written += size;
    }
    std::printf("files=%ld bytes=%llu\n", files, static_cast<unsigned long long>(written));
    return 0;
}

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
        if (::lstat((root + "/" + rel).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            writer.AddDirectory(rel + "/", st.st_mtim.tv_sec, st.st_mode & 07777);
            Walk(root, rel, writer);
        } else if (S_ISREG(st.st_mode)) {
            writer.AddFile(rel, root + "/" + rel, st.st_size);
        }
    }
}

int Pack(const std::string& folder, const std::string& archive, int level, unsigned threads) {
    auto start = std::chrono::steady_clock::now();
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
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(
        stderr,
        "usage: archive_bench gen <folder> <MiB> <files> [seed] | pack <folder> <archive> [level] "
        "[threads] | extract <archive> <folder> [threads]\n");
    return 2;
}
