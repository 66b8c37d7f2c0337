#pragma once
// A backup repository written by the real engine, run after run, with a
// copy of the source tree as it was at every point, so restores can be
// compared byte for byte with what was backed up.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/datetime.h"
#include "common/progress.h"
#include "engine/backup_engine.h"
#include "support/temp_dir.h"

namespace pellmar::testing {

namespace fs = std::filesystem;

// Every folder ("rel/") and file ("rel" -> content) below a folder.
inline std::map<std::string, std::string> TreeOf(const std::string& root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root))
        return out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        std::string rel = fs::relative(it->path(), root).string();
        if (it->is_directory())
            out[rel + "/"] = "";
        else
            out[rel] = ReadFile(it->path().string());
    }
    return out;
}

// Only the files of a tree listing.
inline std::map<std::string, std::string> FilesOf(const std::map<std::string, std::string>& tree) {
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : tree)
        if (k.back() != '/')
            out[k] = v;
    return out;
}

// Records what an operation reports.
class RecordingObserver : public ProgressObserver {
  public:
    std::vector<std::string> lines;
    int progressCalls = 0;
    int stopAfter = -1;  // StopRequested turns true after this many questions
    int asked = 0;
    void LogLine(const std::string& text, bool) override { lines.push_back(text); }
    void ShowProgress(int, int) override { ++progressCalls; }
    bool StopRequested() override { return stopAfter >= 0 && ++asked > stopAfter; }
    bool Logged(const std::string& text) const {
        for (const auto& l : lines)
            if (l == text)
                return true;
        return false;
    }
    bool LoggedPart(const std::string& part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
};

class BackupChain {
  public:
    BackupChain() : clock_(std::make_shared<FixedClock>(EncodeDate(2024, 3, 5))) {
        fs::create_directories(Source());
    }

    std::string Source() const { return dir_ / "src"; }
    std::string Dest() const { return dir_ / "dst"; }
    std::string Path(const std::string& name) const { return dir_ / name; }

    void Write(const std::string& rel, const std::string& bytes) {
        dir_.Write("src/" + rel, bytes);
    }
    void Remove(const std::string& rel) { fs::remove_all(Source() + "/" + rel); }
    void Rename(const std::string& from, const std::string& to) {
        fs::rename(Source() + "/" + from, Source() + "/" + to);
    }
    void MakeDir(const std::string& rel) { fs::create_directories(Source() + "/" + rel); }

    // One run of session 0001 at the given minute of 5 March 2024; keeps a
    // copy of the source as the point holds it.
    std::string Run(int hour, int minute, const RunRequest* custom = nullptr) {
        clock_->Set(EncodeDate(2024, 3, 5) + EncodeTime(hour, minute));
        BackupEngine engine(clock_);
        RunRequest request;
        if (custom)
            request = *custom;
        request.number = "0001";
        request.sourceDir = Source();
        request.destDir = Dest();
        RunOptions options;
        options.threads = 2;
        RunSummary summary = engine.RunBackup(request, NullObserver(), options);
        EXPECT_FALSE(summary.archivePath.empty());
        std::string copy = dir_ / ("points/" + std::to_string(archives.size()));
        fs::create_directories(copy);
        fs::copy(Source(), copy, fs::copy_options::recursive);
        archives.push_back(summary.archivePath);
        snapshots.push_back(copy);
        return summary.archivePath;
    }

    std::string SessionFolder() const { return Dest() + "/2024/0001"; }
    std::string DataFolder() const { return SessionFolder() + "/Data"; }

    std::vector<std::string> archives;
    std::vector<std::string> snapshots;

  private:
    TempDir dir_;
    std::shared_ptr<FixedClock> clock_;
};

// Source bytes that deflate well, so flipped bytes land in compressed data.
inline std::string Lines(const std::string& seed, std::size_t lines = 40) {
    std::string s;
    for (std::size_t i = 0; i < lines; ++i)
        s += seed + " line " + std::to_string(i) + "\n";
    return s;
}

}  // namespace pellmar::testing
