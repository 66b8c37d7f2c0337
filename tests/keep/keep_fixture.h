#pragma once
// A session's history written by the real engine, run after run at any
// date, with what the source held at every point, so that after a forget
// every point that is still there can be restored and compared byte for
// byte with what was backed up.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/datetime.h"
#include "common/progress.h"
#include "engine/backup_engine.h"
#include "restore/chain_archives.h"
#include "restore/loaded_point.h"
#include "restore/restore_fixture.h"
#include "restore/restore_ops.h"
#include "support/temp_dir.h"

namespace pellmar::testing {

namespace fs = std::filesystem;

// Path -> size and modification time of everything below a folder: two
// equal fingerprints mean nothing was written, renamed or removed there.
inline std::map<std::string, std::string> Fingerprint(const std::string& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        out[it->path().string()] = std::to_string(st.st_size) + "/" +
                                   std::to_string(st.st_mtim.tv_sec) + "." +
                                   std::to_string(st.st_mtim.tv_nsec);
    }
    return out;
}

// The bytes of the regular files below a folder.
inline std::uint64_t FileBytes(const std::string& root) {
    std::uint64_t total = 0;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            total += e.file_size();
    return total;
}

class KeepHistory {
  public:
    explicit KeepHistory(std::string number = "0001")
        : number_(std::move(number)), clock_(std::make_shared<FixedClock>(EncodeDate(2024, 1, 1))) {
        fs::create_directories(Source());
    }

    std::string Source() const { return dir_ / "src"; }
    std::string Dest() const { return dir_ / "dst"; }
    std::string Scratch(const std::string& name) const { return dir_ / name; }
    const std::string& Number() const { return number_; }
    std::string ChainFolder(int year) const {
        return Dest() + "/" + std::to_string(year) + "/" + number_;
    }

    void Write(const std::string& rel, const std::string& bytes) {
        dir_.Write("src/" + rel, bytes);
    }
    void Remove(const std::string& rel) { fs::remove_all(Source() + "/" + rel); }
    void MakeDir(const std::string& rel) { fs::create_directories(Source() + "/" + rel); }

    // One run at the given local time; remembers the source as its point holds it.
    std::string RunAt(int y, int mo, int d, int h = 10, int mi = 0) {
        clock_->Set(EncodeDate(y, mo, d) + EncodeTime(h, mi));
        BackupEngine engine(clock_);
        RunRequest request;
        request.number = number_;
        request.sourceDir = Source();
        request.destDir = Dest();
        RunOptions options;
        options.threads = 2;
        const RunSummary summary = engine.RunBackup(request, NullObserver(), options);
        EXPECT_FALSE(summary.archivePath.empty());
        expected[summary.archivePath] = TreeOf(Source());
        return summary.archivePath;
    }

    // The point archives below the destination, by path.
    std::vector<std::string> Archives() const {
        std::vector<std::string> out;
        if (!fs::exists(Dest()))
            return out;
        for (auto it = fs::recursive_directory_iterator(Dest());
             it != fs::recursive_directory_iterator(); ++it) {
            // A chain set aside to be removed is no reader's any more.
            if (it->is_directory() && it->path().extension() == ".forgotten")
                it.disable_recursion_pending();
            else if (it->is_regular_file() && it->path().extension() == ".prt")
                out.push_back(it->path().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // The point's structure restore and a restore of each of its files one
    // by one, against what the source held: the differences, none when equal.
    std::vector<std::string> CheckPoint(const std::string& archive) {
        std::vector<std::string> problems;
        const auto& want = expected.at(archive);
        const std::string target = dir_ / "restored";
        fs::remove_all(target);
        ChainArchives chain(archive);
        LoadedPoint point = LoadedPoint::FromArchive(archive);
        RestoreRequest request;
        request.target = target;
        request.threads = 2;
        const RestoreOutcome outcome = RestoreStructure(point, chain, request);
        if (!outcome.Complete())
            problems.push_back(archive + ": the restore is not complete");
        const auto got = TreeOf(target);
        for (const auto& [rel, bytes] : want) {
            auto it = got.find(rel);
            if (it == got.end())
                problems.push_back(archive + ": " + rel + " is missing");
            else if (it->second != bytes)
                problems.push_back(archive + ": " + rel + " has other bytes");
        }
        for (const auto& [rel, bytes] : got)
            if (!want.count(rel))
                problems.push_back(archive + ": " + rel + " is not in the point");
        for (const auto& [rel, bytes] : want) {
            if (rel.back() == '/')
                continue;
            const std::string single = dir_ / "single";
            fs::remove_all(single);
            const FileRestoreResult r = RestorePointFile(single, chain, point, rel);
            if (!r.restored || ReadFile(single + "/" + rel) != bytes)
                problems.push_back(archive + ": " + rel + " alone: " + r.message);
        }
        fs::remove_all(target);
        return problems;
    }

    // Every point still below the destination restores as backed up.
    std::vector<std::string> CheckAll() {
        std::vector<std::string> problems;
        for (const auto& a : Archives()) {
            auto p = CheckPoint(a);
            problems.insert(problems.end(), p.begin(), p.end());
        }
        return problems;
    }

    std::map<std::string, std::map<std::string, std::string>> expected;

  private:
    TempDir dir_;
    std::string number_;
    std::shared_ptr<FixedClock> clock_;
};

}  // namespace pellmar::testing
