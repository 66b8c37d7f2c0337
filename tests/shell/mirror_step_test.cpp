// The mirror step as the engine runner takes it after a run: the road of
// the desktop program, the scheduler and the daemon alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/clock.h"
#include "common/datetime.h"
#include "sessions/session_store.h"
#include "shell/engine_runner.h"
#include "shell/run_history.h"
#include "support/rclone_server.h"
#include "support/temp_dir.h"

namespace pellmar {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Keeps the log lines; asks to stop once a line with `stopAt` arrived.
class Recorder : public ProgressObserver {
  public:
    // An empty stopAt never requests a stop.
    explicit Recorder(std::string stopAt = {}) : stopAt_(std::move(stopAt)) {}
    // An appended piece is joined onto the previous line, so Has can find text that arrived in two
    // calls.
    void LogLine(const std::string& text, bool append) override {
        if (append && !lines.empty())
            lines.back() += text;
        else
            lines.push_back(text);
        // The stop is requested when the marker line arrives, so the engine sees it at its next
        // StopRequested check.
        if (!stopAt_.empty() && text.find(stopAt_) != std::string::npos)
            stop_ = true;
    }
    void ShowPhase(const std::string& text) override { phases.push_back(text); }
    bool StopRequested() override { return stop_; }
    bool Has(const std::string& part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> lines, phases;

  private:
    std::string stopAt_;
    bool stop_ = false;
};

class MirrorStepTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each run points rclone at an empty config file and a cache folder inside the temp home
        // through its RCLONE_CONFIG and RCLONE_CACHE_DIR variables.
        if (!testing::HaveRclone())
            GTEST_SKIP() << "rclone is not installed";
        std::ofstream(home_ / "rclone.conf").flush();
        env_.Set("RCLONE_CONFIG", home_ / "rclone.conf");
        env_.Set("RCLONE_CACHE_DIR", home_ / "rclone-cache");
        home_.Write("src/a.txt", "a\n");
        session_.number = "0001";
        session_.ESourceDir = home_ / "src";
        session_.EDestDir = home_ / "dest";
        fs::create_directories(home_ / "sessions");
    }
    // The mirror target is stored in session 0001's extras, where the runner reads it after a
    // successful backup.
    void MirrorTo(const std::string& mirror) {
        SessionExtras extras;
        extras.mirror = mirror;
        SessionStore(home_ / "sessions").SaveExtras("0001", extras);
    }
    std::vector<RunHistoryEntry> History() { return ReadRunHistory(home_ / "logs").entries; }

    TempDir home_;
    testing::EnvironmentVars env_;
    SessionRecord session_;
    // The fixed clock gives 2026-03-05 10:00, which is why the first archive is named
    // 20260305_1000.prt under 2026/0001/Data.
    std::shared_ptr<FixedClock> clock_ =
        std::make_shared<FixedClock>(EncodeDate(2026, 3, 5) + EncodeTime(10, 0));
};

TEST_F(MirrorStepTest, FollowsEachSuccessfulRunWithALineOfItsOwn) {
    MirrorTo(home_ / "mirror");
    BackupEngine engine(clock_);
    EngineRunner runner(engine, RunOptions{}, home_ / "logs");
    Recorder log;
    ASSERT_EQ(runner.RunBackup(session_, log), RunOutcome::Succeeded);
    const auto history = History();
    // One backup line followed by one mirror line; the mirror's bytes must equal the size of the
    // archive the backup line names.
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].step, RunHistoryStep::Backup);
    EXPECT_EQ(history[1].step, RunHistoryStep::Mirror);
    EXPECT_EQ(history[1].outcome, RunHistoryOutcome::Success) << history[1].detail;
    EXPECT_EQ(history[1].filesPacked, 1u);
    EXPECT_EQ(history[1].bytes, fs::file_size(history[0].archive));
    EXPECT_TRUE(log.Has("Mirroring to"));
    EXPECT_TRUE(log.Has("2026/0001/Data/20260305_1000.prt sent"));
    // Its phase shows in the backup window's phase line, and is cleared after.
    EXPECT_NE(std::find(log.phases.begin(), log.phases.end(), " Mirroring"), log.phases.end());
    EXPECT_EQ(log.phases.back(), "");
    EXPECT_TRUE(fs::exists(home_ / "mirror/2026/0001/Data/20260305_1000.prt"));
    EXPECT_TRUE(fs::exists(home_ / "mirror/2026/0001/filenames.dda"));
    // A session without a mirror has no step and no line.
    session_.number = "0002";
    ASSERT_EQ(runner.RunBackup(session_, log), RunOutcome::Succeeded);
    EXPECT_EQ(History().size(), 3u);
}

TEST_F(MirrorStepTest, AStoppedOrFailedMirrorLeavesTheRunSucceeded) {
    BackupEngine engine(clock_);
    EngineRunner runner(engine, RunOptions{}, home_ / "logs");
    MirrorTo(home_ / "mirror");
    // The stop comes on the "Mirroring to" line, before anything is sent. The mirror step is
    // recorded as Stopped, no Data folder appears, and the run still counts as succeeded.
    Recorder stopping("Mirroring to");
    EXPECT_EQ(runner.RunBackup(session_, stopping), RunOutcome::Succeeded);
    EXPECT_EQ(History().back().step, RunHistoryStep::Mirror);
    EXPECT_EQ(History().back().outcome, RunHistoryOutcome::Stopped);
    EXPECT_FALSE(fs::exists(home_ / "mirror/2026/0001/Data"));

    // A remote missing from the empty config makes the mirror fail, while the backup itself
    // succeeds.
    MirrorTo("unknownremote:x");
    // The clock moves one hour (1/24 of a day) so the archive gets a new name, and b.txt gives the
    // backup something new to pack.
    clock_->Set(clock_->Now() + 1.0 / 24);
    home_.Write("src/b.txt", "b\n");
    Recorder log;
    EXPECT_EQ(runner.RunBackup(session_, log), RunOutcome::Succeeded);
    EXPECT_EQ(History().back().outcome, RunHistoryOutcome::Failed);
    EXPECT_TRUE(log.Has("Mirror failed: The rclone remote \"unknownremote\""));

    // The next run with a working mirror sends both archives.
    MirrorTo(home_ / "mirror");
    clock_->Set(clock_->Now() + 1.0 / 24);
    EXPECT_EQ(runner.RunBackup(session_, log), RunOutcome::Succeeded);
    EXPECT_EQ(History().back().outcome, RunHistoryOutcome::Success);
    EXPECT_EQ(History().back().filesPacked, 3u);
}

}  // namespace
}  // namespace pellmar
