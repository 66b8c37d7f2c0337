// The keep steps of the shared run path: the free-space floor before a run
// and the keep policy after a successful one, for every front end alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "common/clock.h"
#include "common/datetime.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "restore/backup_browser.h"
#include "sessions/session_extras.h"
#include "shell/engine_runner.h"
#include "shell/run_history.h"
#include "support/scratch_mount.h"
#include "support/temp_dir.h"

namespace pellmar {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Collects the log lines a run reports. A line with append set continues the last one. Any other
// line loses its first 20 characters, the time stamp, unless it is 20 characters or shorter, in
// which case it is kept whole.
class Lines : public ProgressObserver {
  public:
    std::vector<std::string> texts;  // without their time stamps
    void LogLine(const std::string& text, bool append) override {
        if (append && !texts.empty())
            texts.back() += text;
        else
            texts.push_back(text.size() > 20 ? text.substr(20) : text);
    }
    // True when any collected line contains part, so tests can match a message without its time
    // stamp.
    bool Has(const std::string& part) const {
        return std::any_of(texts.begin(), texts.end(),
                           [&](const std::string& t) { return t.find(part) != std::string::npos; });
    }
};

// Fills size bytes with the top byte of each step of a generator seeded by seed. The same seed
// always gives the same bytes, and they barely pack, so the archive takes about as much room as
// the data.
std::string Incompressible(std::size_t size, std::uint32_t seed) {
    std::string out(size, '\0');
    for (char& c : out) {
        seed = seed * 1103515245 + 12345;
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

// A session 0001 in an application folder (sessions and logs side by side)
// backing up a source into a destination, run by the shared runner.
struct App {
    // An empty dest puts the destination in the application folder. Otherwise it is used as given,
    // as with the mounted disk below.
    explicit App(const std::string& dest = {}) {
        dir.Write("src/a.txt", "a");
        session.number = "0001";
        session.ESourceDir = dir / "src";
        session.EDestDir = dest.empty() ? dir / "dest" : dest;
        fs::create_directories(dir / "home/sessions");
    }
    void Keep(const std::string& extrasText) {
        dir.Write("home/sessions/sess0001.extra", extrasText);
    }
    // Every run is at 10:00, which is where point names such as 20240301_1000 come from.
    RunOutcome RunAt(int y, int m, int d, Lines& lines) {
        clock->Set(EncodeDate(y, m, d) + EncodeTime(10, 0));
        return runner.RunBackup(session, lines);
    }
    std::vector<RunHistoryEntry> History() const {
        return ReadRunHistory(dir / "home/logs").entries;
    }
    // The number of restore points ListPoints finds in the destination.
    std::size_t Points() const { return ListPoints(session.EDestDir).size(); }

    // Members are built in declaration order. The engine needs the clock, and the runner needs the
    // engine and dir, so this order has to stay.
    TempDir dir;
    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(EncodeDate(2024, 1, 1));
    BackupEngine engine{clock};
    EngineRunner runner{engine, RunOptions{}, dir / "home/logs"};
    SessionRecord session;
};

TEST(EngineRunnerKeep, AfterASuccessfulRunThePolicyDropsWhatItDoesNotKeepAndSaysSo) {
    App app;
    app.Keep("[Keep]\r\nLast = 2\r\n");
    Lines first;
    ASSERT_EQ(app.RunAt(2024, 3, 1, first), RunOutcome::Succeeded);
    Lines second;
    ASSERT_EQ(app.RunAt(2024, 3, 2, second), RunOutcome::Succeeded);
    // With only two points, Last = 2 drops nothing, so no line names the first point.
    EXPECT_FALSE(second.Has("2024.03.01"));
    // The history holds the two backup lines only; a keep line appears only when the policy
    // dropped something.
    EXPECT_EQ(app.History().size(), 2u) << "nothing went: no keep line";

    app.dir.Write("src/a.txt", "changed");
    Lines third;
    ASSERT_EQ(app.RunAt(2024, 3, 3, third), RunOutcome::Succeeded);
    // Three points with Last = 2 leave two: the oldest, 2024.03.01, goes.
    EXPECT_EQ(app.Points(), 2u);
    const std::string dropped = app.session.EDestDir + "/2024/0001/Data/20240301_1000.prt";
    EXPECT_FALSE(FileExists(dropped));
    // The dropped point is logged with its date and time and its archive path.
    EXPECT_TRUE(third.Has(Message(Msg::KeepPointDropped, {"2024.03.01 10:00", dropped})));
    const auto history = app.History();
    ASSERT_EQ(history.size(), 4u);
    EXPECT_EQ(history[2].step, RunHistoryStep::Backup);
    const RunHistoryEntry& keep = history[3];
    EXPECT_EQ(keep.step, RunHistoryStep::Keep);
    EXPECT_EQ(keep.outcome, RunHistoryOutcome::Success);
    EXPECT_EQ(keep.number, "0001");
    // The keep line takes the time of the backup it followed.
    EXPECT_EQ(keep.time, history[2].time);
    // On a keep line filesPacked holds the one dropped point, and bytes holds what it freed.
    EXPECT_EQ(keep.filesPacked, 1u);
    EXPECT_GT(keep.bytes, 0u);
    // The summary line carries this case's 2 and 1 and the same byte count as the keep line.
    EXPECT_TRUE(third.Has(Message(Msg::ForgetSummary, {"2", "1", std::to_string(keep.bytes)})));
    // Keep lines never count as runs.
    EXPECT_EQ(LastRuns(history).at("0001").last->archive, history[2].archive);
}

// Last = 0 does not read as a keep setting. Each run still succeeds and names the file in its log.
// Both points stay, and each backup line is followed by a failed keep line.
TEST(EngineRunnerKeep, AKeepFileThatDoesNotReadNeverStopsTheBackupAndIsNamed) {
    App app;
    app.Keep("[Keep]\r\nLast = 0\r\n");
    const std::string file = app.dir / "home/sessions/sess0001.extra";
    Lines lines;
    ASSERT_EQ(app.RunAt(2024, 3, 1, lines), RunOutcome::Succeeded);
    EXPECT_TRUE(lines.Has(file));
    ASSERT_EQ(app.RunAt(2024, 3, 2, lines), RunOutcome::Succeeded);
    EXPECT_EQ(app.Points(), 2u);
    const auto history = app.History();
    ASSERT_EQ(history.size(), 4u);
    EXPECT_EQ(history[1].step, RunHistoryStep::Keep);
    EXPECT_EQ(history[1].outcome, RunHistoryOutcome::Failed);
    EXPECT_NE(history[1].detail.find(file), std::string::npos) << history[1].detail;
    // A failed keep line is not a run, so the session's last run is still the successful backup.
    EXPECT_EQ(LastRuns(history).at("0001").last->outcome, RunHistoryOutcome::Success);
}

// The second point's archive is cut 40 bytes short. The keep step for Last = 1 has to read it,
// fails, and is recorded as failed. The backup stays a success, and all three points remain.
TEST(EngineRunnerKeep, AChainThatCannotBeWorkedThroughFailsTheKeepStepNotTheRun) {
    App app;
    Lines lines;
    ASSERT_EQ(app.RunAt(2024, 3, 1, lines), RunOutcome::Succeeded);
    ASSERT_EQ(app.RunAt(2024, 3, 2, lines), RunOutcome::Succeeded);
    // The kept point's archive cut short.
    const std::string kept = app.session.EDestDir + "/2024/0001/Data/20240302_1000.prt";
    fs::resize_file(kept, fs::file_size(kept) - 40);
    app.Keep("[Keep]\r\nLast = 1\r\n");
    Lines third;
    EXPECT_EQ(app.RunAt(2024, 3, 3, third), RunOutcome::Succeeded);
    EXPECT_TRUE(third.Has(kept));
    const auto history = app.History();
    EXPECT_EQ(history.back().step, RunHistoryStep::Keep);
    EXPECT_EQ(history.back().outcome, RunHistoryOutcome::Failed);
    EXPECT_EQ(app.Points(), 3u);
}

// A small disk for the destination; skipped where mounting is not allowed.
TEST(EngineRunnerKeep, TheFloorDropsPastYearsOrRefusesTheRunBeforeAnythingIsWritten) {
    TempDir disk;
    // An 8 MiB tmpfs, so a 4 MiB archive takes about half the disk.
    testing::ScratchMount mount("tmpfs", disk.path(), "tmpfs", 0, "size=8m");
    if (!mount.Mounted())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    App app(disk.path());
    // Incompressible data keeps the 2022 archive near 4 MiB.
    app.dir.Write("src/big.bin", Incompressible(4 << 20, 1));
    Lines lines;
    ASSERT_EQ(app.RunAt(2022, 6, 1, lines), RunOutcome::Succeeded);
    fs::remove(app.dir / "src/big.bin");
    // The 2023 point holds only a few hundred KiB, which is far less than the 2022 one.
    app.dir.Write("src/mid.bin", Incompressible(300 << 10, 2));
    ASSERT_EQ(app.RunAt(2023, 6, 1, lines), RunOutcome::Succeeded);

    // Even without 2022 the disk keeps less than 99% free: nothing goes.
    app.Keep("[Keep]\r\nMinFree = 99%\r\n");
    // 99% free cannot be reached even after dropping 2022. The run must be refused before anything
    // is dropped or written, so 2022 stays and no 2024 folder appears.
    Lines refused;
    try {
        app.RunAt(2024, 6, 1, refused);
        FAIL() << "not refused";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("99"), std::string::npos);
    }
    EXPECT_TRUE(DirectoryExists(disk / "2022/0001"));
    EXPECT_FALSE(fs::exists(disk / "2024"));
    const auto afterRefusal = app.History();
    EXPECT_EQ(afterRefusal.back().step, RunHistoryStep::Backup);
    EXPECT_EQ(afterRefusal.back().outcome, RunHistoryOutcome::Failed);
    // Only the message's first 20 characters are compared, so the check does not depend on the
    // filled-in values.
    EXPECT_NE(
        afterRefusal.back().detail.find(Message(Msg::FloorRefused, {"", "", ""}).substr(0, 20)),
        std::string::npos)
        << afterRefusal.back().detail;

    // 60% is met once 2022 is gone; 2023, the last chain before this year's, stays.
    app.Keep("[Keep]\r\nMinFree = 60%\r\n");
    Lines dropped;
    // Dropping 2022 frees over 4 MiB of the 8, which meets 60%. The run then goes ahead.
    ASSERT_EQ(app.RunAt(2024, 6, 2, dropped), RunOutcome::Succeeded);
    EXPECT_FALSE(DirectoryExists(disk / "2022/0001"));
    EXPECT_TRUE(DirectoryExists(disk / "2023/0001"));
    EXPECT_TRUE(dropped.Has(disk / "2022/0001"));
    const auto history = app.History();
    ASSERT_GE(history.size(), 2u);
    // The floor's keep line comes before the backup line, because the floor acts before the run.
    const RunHistoryEntry& keep = history[history.size() - 2];
    EXPECT_EQ(keep.step, RunHistoryStep::Keep);
    EXPECT_EQ(keep.filesPacked, 1u);
    // The freed bytes exceed the 4 MiB of incompressible data that the 2022 archive held.
    EXPECT_GT(keep.bytes, 4u << 20);
    EXPECT_EQ(history.back().step, RunHistoryStep::Backup);
    EXPECT_EQ(history.back().outcome, RunHistoryOutcome::Success);
}

}  // namespace
}  // namespace pellmar
