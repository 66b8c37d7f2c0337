// The run history file: lines that round-trip, damaged and newer files read
// as far as they go, rotation, a full disk, and the overdue rule.

#include "shell/run_history.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/errors.h"
#include "support/temp_dir.h"

namespace pellmar {
namespace {

namespace fs = std::filesystem;

RunHistoryEntry Entry(const std::string& number, RunHistoryOutcome outcome,
                      const std::string& time = "2024.03.05 14:09:07") {
    RunHistoryEntry e;
    e.time = time;
    e.number = number;
    e.outcome = outcome;
    return e;
}

void ExpectSame(const RunHistoryEntry& a, const RunHistoryEntry& b) {
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.number, b.number);
    EXPECT_EQ(a.outcome, b.outcome);
    EXPECT_EQ(a.detail, b.detail);
    EXPECT_EQ(a.filesPacked, b.filesPacked);
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(a.seconds, b.seconds);
    EXPECT_EQ(a.archive, b.archive);
}

TEST(RunHistory, EveryOutcomeRoundTripsAsOneLineEach) {
    testing::TempDir dir;
    RunHistoryEntry ok = Entry("0001", RunHistoryOutcome::Success);
    ok.filesPacked = 12;
    ok.bytes = 5000000000ull;  // beyond 32 bits
    ok.seconds = 61;
    ok.archive = "/dest/2024/0001/Data/20240305_1409.prt";
    RunHistoryEntry phase = Entry("0002", RunHistoryOutcome::Failed);
    phase.detail = "Könyvtárszerkezet fényképezése...";
    RunHistoryEntry prep = Entry("0003", RunHistoryOutcome::Failed);
    prep.detail = "Cannot create\tfolder\n\"/x\"";  // a message with a TAB and a line break
    RunHistoryEntry stopped = Entry("0004", RunHistoryOutcome::Stopped);
    RunHistoryEntry refused = Entry("0005", RunHistoryOutcome::Refused);
    refused.detail = "A run of \"/dest/2024/0005\" is already going on";
    const std::vector<RunHistoryEntry> all = {ok, phase, prep, stopped, refused};
    for (const auto& e : all)
        AppendRunHistory(dir.path(), e);

    RunHistory h = ReadRunHistory(dir.path());
    EXPECT_TRUE(h.warnings.empty()) << h.warnings.front();
    ASSERT_EQ(h.entries.size(), all.size());
    prep.detail = "Cannot create folder \"/x\"";
    const std::vector<RunHistoryEntry> expected = {ok, phase, prep, stopped, refused};
    for (std::size_t i = 0; i < expected.size(); ++i)
        ExpectSame(h.entries[i], expected[i]);
    std::string text = testing::ReadFile(RunHistoryPath(dir.path()));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
    EXPECT_EQ(text.rfind("1\t2024.03.05 14:09:07\t0001\tsuccess\t\t12\t5000000000\t61\t/dest/", 0),
              0u)
        << text;
}

TEST(RunHistory, DamagedTornAndNewerLinesAreSkippedOrReadWithAWarning) {
    testing::TempDir dir;
    const std::string good = FormatRunHistoryLine(Entry("0001", RunHistoryOutcome::Success));
    const std::string path = dir.Write(
        "history.tsv",
        good +                                                                       // 1 reads
            std::string("\x00\xff\x01garbage\n", 11) +                               // 2 binary
            "1\t2024.03.05 14:09:07\t0001\tsuccess\t\t1\t2\n" +                      // 3 too short
            "1\t2024.03.05 14:09:07\t0001\texploded\t\t1\t2\t3\t\n" +                // 4 outcome
            "1\t2024.13.05 14:09:07\t0001\tsuccess\t\t1\t2\t3\t\n" +                 // 5 month 13
            "1\t2024.03.05 14:09:07\t0001\tsuccess\t\t-1\t2\t3\t\n" +                // 6 negative
            "1\t2024.03.05 14:09:07\t0001\tsuccess\t\t1\t2\t3\ta\textra\n" +         // 7 v1 extra
            "3\t2024.03.06 14:09:07\t0002\tfailed\tphase\t1\t2\t3\ta\trun\tnew\n" +  // 8 newer
            "3\t2024.03.07 14:09:07\t0002\tsuccess\t\t1\t2\t3\ta\trun\tnew\n" +      // 9 newer
            "1\t2024.03.08 14:09:07\t0003\tsucc");                                   // torn
    RunHistory h = ReadRunHistory(dir.path());
    ASSERT_EQ(h.entries.size(), 3u);
    EXPECT_EQ(h.entries[0].number, "0001");
    EXPECT_EQ(h.entries[1].detail, "phase");
    EXPECT_EQ(h.entries[2].time, "2024.03.07 14:09:07");
    std::vector<std::string> expected;
    for (int line : {2, 3, 4, 5, 6, 7})
        expected.push_back("The run history \"" + path + "\": line " + std::to_string(line) +
                           " does not read and is skipped");
    expected.push_back("The run history \"" + path +
                       "\" was written by a newer version: only the fields this version knows "
                       "are read");
    expected.push_back("The run history \"" + path +
                       "\": its last line is incomplete and is skipped");
    EXPECT_EQ(h.warnings, expected);

    // The next append ends the torn line first instead of joining it.
    AppendRunHistory(dir.path(), Entry("0004", RunHistoryOutcome::Stopped));
    h = ReadRunHistory(dir.path());
    ASSERT_EQ(h.entries.size(), 4u);
    EXPECT_EQ(h.entries.back().number, "0004");
    EXPECT_EQ(h.warnings.back(),
              "The run history \"" + path + "\": line 10 does not read and is skipped");

    // Missing files are an empty history.
    testing::TempDir empty;
    h = ReadRunHistory(empty.path());
    EXPECT_TRUE(h.entries.empty());
    EXPECT_TRUE(h.warnings.empty());
}

TEST(RunHistory, RotatesAtTheLimitKeepingTheNewestRunsInOrder) {
    testing::TempDir dir;
    const std::uint64_t line =
        FormatRunHistoryLine(Entry("0000", RunHistoryOutcome::Success)).size();
    const std::uint64_t limit = 3 * line;  // three lines a file
    for (int i = 0; i < 10; ++i)
        AppendRunHistory(dir.path(),
                         Entry("00" + std::to_string(10 + i), RunHistoryOutcome::Success), limit);
    EXPECT_LE(fs::file_size(RunHistoryPath(dir.path())), limit);
    EXPECT_LE(fs::file_size(RunHistoryRotatedPath(dir.path())), limit);
    RunHistory h = ReadRunHistory(dir.path());
    EXPECT_TRUE(h.warnings.empty());
    std::vector<std::string> numbers;
    for (const auto& e : h.entries)
        numbers.push_back(e.number);
    // 10 runs, 3 a file: the last file holds the 10th alone, the rotated one 7 to 9.
    EXPECT_EQ(numbers, (std::vector<std::string>{"0016", "0017", "0018", "0019"}));
}

TEST(RunHistory, AFullDiskThrowsNamingTheFileAndLeavesNoPartOfTheLine) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    testing::TempDir dir;
    fs::create_symlink("/dev/full", RunHistoryPath(dir.path()));
    try {
        AppendRunHistory(dir.path(), Entry("0001", RunHistoryOutcome::Success));
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(RunHistoryPath(dir.path())), std::string::npos)
            << e.what();
    }
}

TEST(RunHistory, LastRunsKeepsTheLatestRunAndTheLatestSuccessPerSession) {
    std::vector<RunHistoryEntry> entries = {
        Entry("0001", RunHistoryOutcome::Success, "2024.03.01 10:00:00"),
        Entry("0002", RunHistoryOutcome::Failed, "2024.03.01 11:00:00"),
        Entry("0001", RunHistoryOutcome::Success, "2024.03.02 10:00:00"),
        Entry("0001", RunHistoryOutcome::Failed, "2024.03.03 10:00:00"),
    };
    auto runs = LastRuns(entries);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs["0001"].last->outcome, RunHistoryOutcome::Failed);
    EXPECT_EQ(runs["0001"].lastSuccess->time, "2024.03.02 10:00:00");
    EXPECT_EQ(runs["0002"].last->outcome, RunHistoryOutcome::Failed);
    EXPECT_FALSE(runs["0002"].lastSuccess);

    // The last success the backup window shows, in minutes: keep and mirror
    // steps that succeeded after a failed run make no backup of it.
    for (RunHistoryStep step : {RunHistoryStep::Keep, RunHistoryStep::Mirror}) {
        entries.push_back(Entry("0002", RunHistoryOutcome::Success, "2024.03.01 11:00:09"));
        entries.back().step = step;
    }
    const std::map<std::string, std::string> expected{{"0001", "2024.03.02 10:00"}};
    EXPECT_EQ(LastSuccessTimes(LastRuns(entries)), expected);
    EXPECT_TRUE(LastSuccessTimes(LastRuns(entries, RunHistoryStep::Mirror)).empty());
}

// The keep and mirror steps after a run are lines of their own that never
// count as runs, and a backup run's line stays as the first version wrote it.
TEST(RunHistory, StepLinesRoundTripAndAreNotRuns) {
    testing::TempDir dir;
    RunHistoryEntry run = Entry("0001", RunHistoryOutcome::Success, "2024.03.01 10:00:00");
    RunHistoryEntry keep = Entry("0001", RunHistoryOutcome::Success, "2024.03.01 10:00:05");
    keep.step = RunHistoryStep::Keep;
    keep.filesPacked = 3;
    keep.bytes = 123456;
    RunHistoryEntry mirror = Entry("0001", RunHistoryOutcome::Failed, "2024.03.01 10:00:09");
    mirror.step = RunHistoryStep::Mirror;
    mirror.detail = "offsite: unreachable";
    for (const auto& e : {run, keep, mirror})
        AppendRunHistory(dir.path(), e);
    EXPECT_EQ(FormatRunHistoryLine(run), "1\t2024.03.01 10:00:00\t0001\tsuccess\t\t0\t0\t0\t\n");
    EXPECT_EQ(FormatRunHistoryLine(mirror),
              "2\t2024.03.01 10:00:09\t0001\tfailed\toffsite: unreachable\t0\t0\t0\t\tmirror\n");

    RunHistory h = ReadRunHistory(dir.path());
    EXPECT_TRUE(h.warnings.empty());
    ASSERT_EQ(h.entries.size(), 3u);
    EXPECT_EQ(h.entries[1].step, RunHistoryStep::Keep);
    EXPECT_EQ(h.entries[1].bytes, 123456u);
    EXPECT_EQ(h.entries[2].step, RunHistoryStep::Mirror);
    auto runs = LastRuns(h.entries);
    EXPECT_EQ(runs["0001"].last->time, "2024.03.01 10:00:00");
    EXPECT_EQ(runs["0001"].last->outcome, RunHistoryOutcome::Success);
    auto mirrors = LastRuns(h.entries, RunHistoryStep::Mirror);
    EXPECT_EQ(mirrors["0001"].last->outcome, RunHistoryOutcome::Failed);
    EXPECT_FALSE(mirrors["0001"].lastSuccess);

    // A step line of this version with a step it does not know does not read.
    testing::TempDir bad;
    bad.Write("history.tsv", "2\t2024.03.01 10:00:00\t0001\tsuccess\t\t0\t0\t0\t\tprune\n");
    EXPECT_TRUE(ReadRunHistory(bad.path()).entries.empty());
}

DateTime At(const std::string& text) {
    return *ParseScheduleTime(text);
}

// A session whose schedule row is 10:00 with the given step, period and weekdays.
SessionRecord Scheduled(const std::string& step, const std::string& weeks,
                        const std::string& weekdays) {
    SessionRecord r;
    r.number = "0001";
    r.ChBactive = true;
    r.FRMGridSessTimeSt = {{"10:00", step, weeks, weekdays, "0"}};
    r.ENextExecute = "2024.03.04 10:00";
    return r;
}

TEST(RunHistory, OverdueAfterTheSecondMissedDueTimeOfTheScheduleItself) {
    SessionRunState mondayRun;
    mondayRun.lastSuccess = Entry("0001", RunHistoryOutcome::Success, "2024.03.04 10:02:00");
    SessionRunState never;
    struct Case {
        const char* name;
        SessionRecord session;
        SessionRunState state;
        std::string now;
        bool overdue;
    } cases[] = {
        // Daily (every weekday, step 0): due Tue 10:00 and Wed 10:00.
        {"daily, one missed", Scheduled("0", "1", "127"), mondayRun, "2024.03.06 10:00", false},
        {"daily, two missed", Scheduled("0", "1", "127"), mondayRun, "2024.03.06 10:01", true},
        // Mondays only: the week's gap is no missed run.
        {"weekly, next week", Scheduled("0", "1", "1"), mondayRun, "2024.03.18 10:00", false},
        {"weekly, two missed", Scheduled("0", "1", "1"), mondayRun, "2024.03.18 10:01", true},
        // Every second Monday: due 18th and 1st of April.
        {"fortnightly", Scheduled("0", "2", "1"), mondayRun, "2024.03.31 12:00", false},
        {"fortnightly, missed", Scheduled("0", "2", "1"), mondayRun, "2024.04.01 10:01", true},
        // Every 3 hours: due 13:00 and 16:00.
        {"hourly", Scheduled("3", "1", "127"), mondayRun, "2024.03.04 16:00", false},
        {"hourly, missed", Scheduled("3", "1", "127"), mondayRun, "2024.03.04 16:01", true},
        // No success yet: a day after the first due time.
        {"never, a day", Scheduled("0", "1", "127"), never, "2024.03.05 10:00", false},
        {"never, later", Scheduled("0", "1", "127"), never, "2024.03.05 10:01", true},
        // A schedule that never fires, a bad cell: nothing to miss.
        {"never fires", Scheduled("0", "1", "0"), mondayRun, "2025.01.01 00:00", false},
        {"bad cell", Scheduled("x", "1", "127"), mondayRun, "2025.01.01 00:00", false},
    };
    for (auto& c : cases) {
        EXPECT_EQ(IsOverdue(c.session, c.state, At(c.now)), c.overdue) << c.name;
        EXPECT_EQ(NeedsAttention(c.session, c.state, At(c.now)), c.overdue) << c.name;
        c.session.ChBactive = false;
        EXPECT_FALSE(IsOverdue(c.session, c.state, At(c.now))) << c.name << " inactive";
    }

    // A failed last run needs attention even when the schedule is kept.
    SessionRunState failed = mondayRun;
    failed.last = Entry("0001", RunHistoryOutcome::Failed, "2024.03.04 12:00:00");
    SessionRecord daily = Scheduled("0", "1", "127");
    EXPECT_FALSE(IsOverdue(daily, failed, At("2024.03.04 12:01")));
    EXPECT_TRUE(NeedsAttention(daily, failed, At("2024.03.04 12:01")));
    daily.ChBactive = false;
    EXPECT_FALSE(NeedsAttention(daily, failed, At("2024.03.04 12:01")));
}

}  // namespace
}  // namespace pellmar
