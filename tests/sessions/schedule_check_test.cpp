/*
 * These tests drive a ScheduleChecker over a BackupWindowModel. The model lists session files from
 * a scratch folder through a SessionStore, reads the time from a FixedClock and starts runs
 * through a RecordingRunner, which records each started number and can be given a behaviour that
 * succeeds, fails, throws or presses stop. One CheckSchedule call runs at most one due session:
 * the earliest next time wins, and ties go to the earlier row. A success stores the scheduled
 * minute as the last execution and moves the next one on. Store, clock, runner and stop flag are
 * shared by the fixture, window and checker, so tests change files or time between calls and call
 * Reload to rebuild the grid. Failure turns, back-off waits, balloons and the window's manual
 * actions are checked through the same objects.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "common/errors.h"
#include "common/files.h"
#include "sessions/backup_window.h"
#include "sessions/schedule_check.h"
#include "sessions/session_file.h"
#include "test_support.h"

namespace pellmar {
namespace {

using test::At;
using test::ClockAt;
using test::RecordingRunner;
using test::ScheduledRecord;
using test::ScratchFolder;
using test::WriteBytes;

// A schedule row holds start time, hour step, period, weekday mask and month-day mask. Weekday
// mask 31 sets the first five day checks, so with step 0 and period 1 the session is due at 21:30
// on each of those days.
const GridRow kWorkdays{"21:30", "0", "1", "31", "0"};
// The same days as kWorkdays but half an hour earlier, so a session on this row is due before one
// on kWorkdays whenever both are due.
const GridRow kNineOClock{"21:00", "0", "1", "31", "0"};

// Members initialise in declaration order, and each later member takes earlier ones. The order is
// folder, then store, clock, runner and stop flag, then window, then checker; reordering them
// would hand out members that are not yet built.
class SchedulerTest : public ::testing::Test {
  protected:
    // Writes the session file only; the window's grid does not show it until Reload.
    void Save(const std::string& number, const GridRow& schedule, const std::string& next,
              bool active = true) {
        store.SaveSession(ScheduledRecord(number, schedule, next, active));
    }
    // The window was built with this same clock object, so the time set here is the time the check
    // sees.
    ScheduleCheckResult Check(const std::string& now) {
        clock->Set(At(now));
        return checker.CheckSchedule(NullObserver());
    }
    void Reload() { window.ReloadSessionList(); }
    SessionRecord Load(const std::string& number) { return store.LoadSession(number); }

    ScratchFolder dir;
    SessionStore store{dir.Path()};
    // 12:00 is before every 21:00 or 21:30 run in these tests, so nothing is due until a Check
    // moves the clock.
    std::shared_ptr<FixedClock> clock = ClockAt("2012.01.31 12:00");
    RecordingRunner runner;
    StopFlag stop;
    BackupWindowModel window{store, clock, runner, stop};
    ScheduleChecker checker{window};
};

// Two sessions are due in the same minute. The first check starts only row 1's 0001, the second
// starts 0002, and the third finds nothing because both next times have moved on.
TEST_F(SchedulerTest, TiesGoToTheEarlierRowOneSessionPerCheck) {
    Save("0001", kWorkdays, "2012.01.31 21:30");
    Save("0002", kWorkdays, "2012.01.31 21:30");
    Reload();
    auto first = Check("2012.01.31 21:30");
    EXPECT_EQ(first.status, ScheduleCheckResult::Status::Ran);
    EXPECT_EQ(first.run.outcome, RunOutcome::Succeeded);
    EXPECT_TRUE(first.advanced);
    EXPECT_EQ(runner.runs, std::vector<std::string>{"0001"});
    Check("2012.01.31 21:30");
    EXPECT_EQ(runner.runs, (std::vector<std::string>{"0001", "0002"}));
    EXPECT_EQ(Check("2012.01.31 21:30").status, ScheduleCheckResult::Status::NothingDue);
}

// 0002 sits in row 2, but its 21:00 is earlier than 0001's 21:30, so at 21:40 it runs first; the
// row order only breaks ties.
TEST_F(SchedulerTest, EarliestDueRunsFirstWhateverItsRow) {
    Save("0001", kWorkdays, "2012.01.31 21:30");
    Save("0002", kNineOClock, "2012.01.31 21:00");
    Reload();
    Check("2012.01.31 21:40");
    Check("2012.01.31 21:40");
    EXPECT_EQ(runner.runs, (std::vector<std::string>{"0002", "0001"}));
}

// The check at 23:05 stores the scheduled 21:30, not 23:05, as the last execution. The next
// execution is the following workday at 21:30, and the grid's last and next columns show the same
// texts.
TEST_F(SchedulerTest, AdvancesTheTimesFromTheScheduledMinute) {
    Save("0001", kWorkdays, "2012.01.31 21:30");
    Reload();
    Check("2012.01.31 23:05");
    SessionRecord r = Load("0001");
    EXPECT_EQ(r.ELastExecute, "2012.01.31 21:30");
    EXPECT_EQ(r.ENextExecute, "2012.02.01 21:30");
    // Row 0 of the grid holds the titles, so the first session is row 1.
    GridModel grid = window.Grid();
    EXPECT_EQ(grid.Cell(1, kColLast), "2012.01.31 21:30");
    EXPECT_EQ(grid.Cell(1, kColNext), "2012.02.01 21:30");
}

// The last success is the run history's word and a column of its own: a
// scheduled run moves the schedule's last execution, never the success,
// and a rebuild of the list keeps the successes it was given.
TEST_F(SchedulerTest, TheLastSuccessColumnIsKeptApartFromTheLastExecution) {
    Save("0001", kWorkdays, "2012.01.31 21:30");
    Save("0002", kWorkdays, "2012.01.31 21:30");
    Reload();
    // Successes are keyed by session number. 0009 has no row, so it shows nowhere, and 0001 has no
    // entry, so its cell stays blank.
    window.SetLastSuccesses({{"0002", "2012.01.30 08:15"}, {"0009", "2012.01.29 08:00"}});
    GridModel grid = window.Grid();
    EXPECT_EQ(grid.Cell(1, kColLastSuccess), "");
    EXPECT_EQ(grid.Cell(2, kColLastSuccess), "2012.01.30 08:15");
    EXPECT_EQ(grid.Cell(2, kColLast), "");

    // Only 0001 runs in this check. Its last execution moves while its last-success cell stays
    // blank, and 0002's given success survives the grid update.
    Check("2012.01.31 23:05");
    grid = window.Grid();
    EXPECT_EQ(grid.Cell(1, kColLast), "2012.01.31 21:30");
    EXPECT_EQ(grid.Cell(1, kColLastSuccess), "");
    EXPECT_EQ(grid.Cell(2, kColLastSuccess), "2012.01.30 08:15");

    // The blank row of an empty list never shows another session's success.
    store.DeleteSession("0001");
    store.DeleteSession("0002");
    Reload();
    // An entry keyed by the empty number must not match the blank row's empty number cell; if it
    // did, the grid would report data.
    window.SetLastSuccesses({{"", "2012.01.30 08:15"}});
    EXPECT_FALSE(window.Grid().HasData());
}

TEST_F(SchedulerTest, MissedRunsRunOnceAndAreNotRepeated) {
    Save("0001", kWorkdays, "2012.01.27 21:30");
    Reload();
    Check("2012.01.31 08:00");
    EXPECT_EQ(Load("0001").ENextExecute, "2012.01.31 21:30");
    EXPECT_EQ(Check("2012.01.31 08:00").status, ScheduleCheckResult::Status::NothingDue);
    EXPECT_EQ(runner.runs.size(), 1u);
}

// Mask 127 selects every day. A run on its exact minute sets the next time to tomorrow's 21:30, so
// a second check in that minute is NothingDue.
TEST_F(SchedulerTest, ARunOnItsExactMinuteIsNotRepeatedInThatMinute) {
    Save("0001", {"21:30", "0", "1", "127", "0"}, "2012.01.31 21:30");
    Reload();
    Check("2012.01.31 21:30");
    EXPECT_EQ(Load("0001").ENextExecute, "2012.02.01 21:30");
    EXPECT_EQ(Check("2012.01.31 21:30").status, ScheduleCheckResult::Status::NothingDue);
}

// At takes seconds. One second before the scheduled minute nothing runs; at 21:30:00 the session
// runs.
TEST_F(SchedulerTest, DueFromTheFirstSecondOfItsMinute) {
    Save("0001", kWorkdays, "2012.01.31 21:30");
    Reload();
    EXPECT_EQ(Check("2012.01.31 21:29:59").status, ScheduleCheckResult::Status::NothingDue);
    EXPECT_TRUE(runner.runs.empty());
    EXPECT_EQ(Check("2012.01.31 21:30:00").status, ScheduleCheckResult::Status::Ran);
}

// An inactive session is not started even days after its next time, and neither is one with a
// blank next time. The inactive one's file keeps the same bytes, so the check does not rewrite it.
TEST_F(SchedulerTest, InactiveAndUnscheduledSessionsAreNeverStarted) {
    Save("0001", kWorkdays, "2012.01.31 21:30", false);
    Save("0002", kWorkdays, "");
    Reload();
    const std::string before = test::ReadBytes(dir.File("sess0001.sss"));
    EXPECT_EQ(Check("2012.02.05 10:00").status, ScheduleCheckResult::Status::NothingDue);
    EXPECT_TRUE(runner.runs.empty());
    EXPECT_EQ(test::ReadBytes(dir.File("sess0001.sss")), before);
}

// An open editor, a set stop toggle and a busy runner each give NotAllowed, not NothingDue. Once
// all three are cleared, the same overdue session runs.
TEST_F(SchedulerTest, NothingRunsWhileTheEditorIsOpenStoppedOrBusy) {
    Save("0001", kWorkdays, "2012.01.31 21:30");
    Reload();
    window.SetEditorOpen(true);
    EXPECT_EQ(Check("2012.01.31 22:00").status, ScheduleCheckResult::Status::NotAllowed);
    window.SetEditorOpen(false);
    window.SetStopToggle(true);
    EXPECT_EQ(Check("2012.01.31 22:00").status, ScheduleCheckResult::Status::NotAllowed);
    window.SetStopToggle(false);
    runner.busy = true;
    EXPECT_EQ(Check("2012.01.31 22:00").status, ScheduleCheckResult::Status::NotAllowed);
    runner.busy = false;
    EXPECT_TRUE(runner.runs.empty());
    EXPECT_EQ(Check("2012.01.31 22:00").status, ScheduleCheckResult::Status::Ran);
}

// The behaviour returns Succeeded, but the stop toggle is set during the run. The result is
// therefore Stopped and not advanced, and the next time stays at 21:30. While the toggle is set,
// checks are NotAllowed; after release, the check at 21:31 runs the session again and advances it,
// making two runs in all.
TEST_F(SchedulerTest, StoppedRunKeepsItsTimesAndRunsAfterRelease) {
    Save("0001", kWorkdays, "2012.01.31 21:30");
    Reload();
    runner.behaviour = [&](const SessionRecord&) {
        window.SetStopToggle(true);  // the user presses stop during the run
        return RunOutcome::Succeeded;
    };
    auto result = Check("2012.01.31 21:30");
    EXPECT_EQ(result.run.outcome, RunOutcome::Stopped);
    EXPECT_FALSE(result.advanced);
    EXPECT_EQ(Load("0001").ENextExecute, "2012.01.31 21:30");
    EXPECT_EQ(Check("2012.01.31 21:31").status, ScheduleCheckResult::Status::NotAllowed);
    runner.behaviour = nullptr;
    window.SetStopToggle(false);
    EXPECT_TRUE(Check("2012.01.31 21:31").advanced);
    EXPECT_EQ(runner.runs.size(), 2u);
}

TEST_F(SchedulerTest, FailedRunStaysDueWithoutStarvingTheOthers) {
    // The comment on this line is literal: every attempt of 0001 throws, first an Error and then a
    // SilentStop, in turn.
    Save("0001", kNineOClock, "2012.01.31 21:00");  // earliest, always fails
    Save("0002", kWorkdays, "2012.01.31 21:30");
    Save("0003", kWorkdays, "2012.01.31 21:30");
    Reload();
    int attempt = 0;
    // attempt counts only 0001's runs. ++attempt % 2 is 1 on attempts 1 and 3, which throw Error,
    // and 0 on attempt 2, which throws SilentStop; both count as failures.
    runner.behaviour = [&](const SessionRecord& s) -> RunOutcome {
        if (s.number != "0001")
            return RunOutcome::Succeeded;
        if (++attempt % 2)
            throw Error("disk full");
        throw SilentStop();
    };
    // The thrown Error's text comes back as the run's error.
    auto failed = Check("2012.01.31 21:45");
    EXPECT_EQ(failed.run.outcome, RunOutcome::Failed);
    EXPECT_EQ(failed.run.error, "disk full");
    for (int i = 0; i < 4; ++i)
        Check("2012.01.31 21:45");
    // After 0001 fails, the other due sessions 0002 and 0003 get their turns first. Once they have
    // advanced to tomorrow, only 0001 is due, so it is retried at each check. The failures leave
    // its next time at 21:00 and its last execution blank.
    EXPECT_EQ(runner.runs, (std::vector<std::string>{"0001", "0002", "0003", "0001", "0001"}));
    SessionRecord r = Load("0001");
    EXPECT_EQ(r.ENextExecute, "2012.01.31 21:00");
    EXPECT_EQ(r.ELastExecute, "");

    // Once it succeeds it takes its normal place again.
    runner.behaviour = nullptr;
    // The first success advances 0001 to tomorrow's 21:00 like any other run.
    EXPECT_TRUE(Check("2012.01.31 21:45").advanced);
    EXPECT_EQ(Load("0001").ENextExecute, "2012.02.01 21:00");
}

TEST_F(SchedulerTest, ARunThatKeepsFailingIsTriedQuietlyAndItsFailureToldOnce) {
    // A backup disk left unplugged: the session is tried at every check, and
    // the user hears of it once, not with a balloon every 20 seconds.
    Save("0001", kNineOClock, "2012.01.31 21:00");
    Reload();
    std::vector<std::string> balloons;
    std::size_t starts = 0;
    // The callback gets a title, a text and an announce flag. starts counts every call, while
    // balloons keeps only the announced texts.
    window.onRunStarting = [&](const std::string&, const std::string& text, bool announce) {
        ++starts;
        if (announce)
            balloons.push_back(text);
    };
    std::string failure = "is its disk connected?";
    runner.behaviour = [&](const SessionRecord&) -> RunOutcome {
        if (failure.empty())
            return RunOutcome::Succeeded;
        throw Error(failure);
    };
    struct Step {
        std::string failure;  // "" succeeds
        bool retry, sameFailure;
        std::size_t balloons;
    };
    // Each step checks at the same 21:45. retry marks an attempt that follows a failure of this
    // session; sameFailure marks an error equal to the previous one. The balloon count grows only
    // when a start is announced: on the first failing attempt and on the first attempt after a
    // success. A changed error such as the full disk is reported through sameFailure false, not
    // through a start balloon.
    const Step steps[] = {
        {"is its disk connected?", false, false, 1},  // the first failure is told
        {"is its disk connected?", true, true, 1},    // tried again, quietly
        {"is its disk connected?", true, true, 1},
        {"the disk is full", true, false, 1},         // another failure is told
        {"", true, false, 1},                         // the success that ends it
        {"is its disk connected?", false, false, 2},  // a later failure is new again
    };
    for (const Step& step : steps) {
        failure = step.failure;
        auto result = Check("2012.01.31 21:45");
        SCOPED_TRACE(step.failure);
        EXPECT_EQ(result.status, ScheduleCheckResult::Status::Ran);
        EXPECT_EQ(result.retry, step.retry);
        EXPECT_EQ(result.sameFailure, step.sameFailure);
        EXPECT_EQ(balloons.size(), step.balloons);
        if (step.failure.empty()) {
            EXPECT_TRUE(result.advanced);
            // The success moved the next time to tomorrow, so the file is rewritten due at 21:00
            // and reloaded, which gives the next step something to run.
            Save("0001", kNineOClock, "2012.01.31 21:00");  // due again
            Reload();
        }
    }
    // Every run is told as a run going on, with a balloon or without.
    EXPECT_EQ(starts, std::size(steps));
    // A manual run always shows its balloon.
    window.SetCurrentRow(1);
    // A manual run announces its start even though this session has been failing, taking the
    // balloons from 2 to 3.
    window.RunSelected(NullObserver());
    EXPECT_EQ(balloons.size(), 3u);
}

TEST_F(SchedulerTest, ARunThatFailedAfterLongWorkWaitsBeforeItIsTriedAgain) {
    // A full backup disk: every attempt packs until the disk is full. Back
    // to back, the attempts would keep the machine and the disk busy for as
    // long as the disk stays full.
    Save("0001", kNineOClock, "2012.01.31 21:00");
    Reload();
    std::string endsAt;  // "" fails at once
    bool fails = true;
    // Moving the clock to endsAt inside the run makes the checker see the run's end time after the
    // runner returns, which is how the run's length is set.
    runner.behaviour = [&](const SessionRecord&) -> RunOutcome {
        if (!endsAt.empty())
            clock->Set(At(endsAt));
        if (fails)
            throw Error("No space left on device");
        return RunOutcome::Succeeded;
    };
    struct Step {
        const char* now;
        const char* endsAt;  // the run's end, "" for at once
        bool fails;
        bool runs;
    };
    // Trace: a 2-minute failure ending at 21:47 blocks checks until 22:07 (21:48 and 22:06:59 do
    // nothing). Quick failures at 22:07 and 22:07:20 are retried at once. A 3-hour failure ending
    // 01:08 blocks until 02:08. A 2-minute failure ending 02:10 would block until 02:30, but a
    // clock set back to 01:00, earlier than that failure's end, removes the wait.
    const Step steps[] = {
        {"2012.01.31 21:45:00", "2012.01.31 21:47:00", true, true},  // 2 minutes: waits 20
        {"2012.01.31 21:48:00", "", true, false},
        {"2012.01.31 22:06:59", "", true, false},
        {"2012.01.31 22:07:00", "", true, true},                     // a quick failure
        {"2012.01.31 22:07:20", "", true, true},                     // is tried at the next check
        {"2012.01.31 22:08:00", "2012.02.01 01:08:00", true, true},  // 3 hours: waits 1
        {"2012.02.01 02:07:59", "", true, false},
        {"2012.02.01 02:08:00", "2012.02.01 02:10:00", true, true},  // waits until 02:30
        {"2012.02.01 01:00:00", "", true, true},  // the clock set back: no wait then
        {"2012.02.01 01:00:20", "2012.02.01 01:01:00", false, true},  // success ends it
    };
    std::size_t runs = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.now);
        endsAt = step.endsAt;
        fails = step.fails;
        auto result = Check(step.now);
        runs += step.runs;
        EXPECT_EQ(runner.runs.size(), runs);
        EXPECT_EQ(result.status, step.runs ? ScheduleCheckResult::Status::Ran
                                           : ScheduleCheckResult::Status::NothingDue);
    }
    // The final success at 01:00:20 of the next day stores the scheduled minute 21:00 of 01.31,
    // not the check time.
    EXPECT_EQ(Load("0001").ELastExecute, "2012.01.31 21:00");

    // One-shot checks keep the wait through the failure memory.
    Save("0001", kNineOClock, "2012.02.01 21:00");
    Reload();
    fails = true;
    endsAt = "2012.02.01 21:31:00";
    // This run fails at 21:31 after one minute. A fresh checker that loads the saved memory text
    // still waits at 21:40 and runs at 21:41, so the wait is carried in that text.
    Check("2012.02.01 21:30:00");
    ScheduleChecker fresh(window);
    fresh.LoadFailureMemory(checker.SaveFailureMemory());
    endsAt.clear();
    clock->Set(At("2012.02.01 21:40:00"));
    EXPECT_EQ(fresh.CheckSchedule(NullObserver()).status, ScheduleCheckResult::Status::NothingDue);
    clock->Set(At("2012.02.01 21:41:00"));
    EXPECT_EQ(fresh.CheckSchedule(NullObserver()).status, ScheduleCheckResult::Status::Ran);
}

// Both sessions fail at every run, and they alternate instead of the earlier 0001 being retried
// alone at every check.
TEST_F(SchedulerTest, TwoFailingSessionsTakeTurns) {
    Save("0001", kNineOClock, "2012.01.31 21:00");
    Save("0002", kWorkdays, "2012.01.31 21:30");
    Reload();
    // This behaviour returns Failed instead of throwing, and that also counts as a failure for the
    // turns.
    runner.behaviour = [](const SessionRecord&) { return RunOutcome::Failed; };
    for (int i = 0; i < 4; ++i)
        Check("2012.01.31 21:45");
    EXPECT_EQ(runner.runs, (std::vector<std::string>{"0001", "0002", "0001", "0002"}));
}

// The memory text from one checker is loaded into a fresh one with an unparsable line appended.
// The fresh checker still gives 0002 its turn after 0001's failure, so the extra line does not
// discard the valid entries.
TEST_F(SchedulerTest, FailureTurnsSurviveAFreshCheckerThroughTheirText) {
    Save("0001", kNineOClock, "2012.01.31 21:00");
    Save("0002", kWorkdays, "2012.01.31 21:30");
    Reload();
    runner.behaviour = [](const SessionRecord&) { return RunOutcome::Failed; };
    Check("2012.01.31 21:45");  // 0001 fails
    std::string memory = checker.SaveFailureMemory();
    ScheduleChecker fresh(window);  // as the next one-shot check would start
    fresh.LoadFailureMemory(memory + "garbage line\n");
    fresh.CheckSchedule(NullObserver());
    EXPECT_EQ(runner.runs, (std::vector<std::string>{"0001", "0002"}));
}

TEST_F(SchedulerTest, ANameWithoutNumberDoesNotStopTheScheduler) {
    Save("0001", kWorkdays, "2012.01.31 21:30");
    // sessabc has no number in its name. Its file gives a row with a blank number cell, and the
    // check still runs 0001.
    WriteBytes(dir.File("sessabc.sss"), "[General]\r\n");  // listed last: a blank last row
    Reload();
    GridModel grid = window.Grid();
    // DataRowCount counts rows below the title row; here those are 0001 and the nameless file.
    ASSERT_EQ(grid.DataRowCount(), 2);
    EXPECT_TRUE(grid.Cell(2, kColNumber).empty());
    EXPECT_TRUE(Check("2012.01.31 21:30").advanced);
    EXPECT_EQ(runner.runs, std::vector<std::string>{"0001"});
}

TEST_F(SchedulerTest, ABrokenSessionFileIsNamedAndTheOthersStillRun) {
    // SEFilterSize is not an integer in this file. Reload throws InputError with the file's path
    // in front of the message, yet the list is still built. The broken row shows its number,
    // carries the message as its description and is inactive, and 0002 still runs.
    WriteBytes(dir.File("sess0001.sss"), "[General]\r\nSEFilterSize = many\r\n");
    Save("0002", kWorkdays, "2012.01.31 21:30");
    try {
        Reload();
        ADD_FAILURE() << "the broken file was not reported";
    } catch (const InputError& e) {
        EXPECT_EQ(std::string(e.what()),
                  dir.File("sess0001.sss") + ": 'many' is not a valid integer value");
    }
    GridModel grid = window.Grid();
    EXPECT_EQ(grid.Cell(1, kColNumber), "0001");
    EXPECT_EQ(grid.Cell(1, kColDescription),
              dir.File("sess0001.sss") + ": 'many' is not a valid integer value");
    EXPECT_FALSE(SessionRowIsActive(grid.Cell(1, kColActive)));
    EXPECT_EQ(grid.Cell(2, kColNumber), "0002");
    Check("2012.01.31 21:30");
    EXPECT_EQ(runner.runs, std::vector<std::string>{"0002"});
}

TEST_F(SchedulerTest, ASessionFileGoneSinceTheListWasBuiltIsNotRun) {
    Save("0001", kWorkdays, "2012.01.31 21:30");
    Save("0002", kWorkdays, "2012.01.31 21:30");
    Reload();
    store.DeleteSession("0002");
    Reload();
    GridModel grid = window.Grid();
    // Once the file is deleted, a reload drops its row. With every file gone, one blank row of
    // kSessionGridColumns empty cells remains. After 0001 is saved again, only it runs, once, and
    // no file for 0002 reappears.
    ASSERT_EQ(grid.DataRowCount(), 1);  // a gone file's row would look runnable
    EXPECT_EQ(grid.Cell(1, kColNumber), "0001");
    store.DeleteSession("0001");
    Reload();
    grid = window.Grid();
    ASSERT_EQ(grid.DataRowCount(), 1);
    EXPECT_EQ(grid.Row(1), std::vector<std::string>(kSessionGridColumns));
    Save("0001", kWorkdays, "2012.01.31 21:30");
    Reload();
    Check("2012.01.31 21:30");
    EXPECT_EQ(Check("2012.01.31 21:30").status, ScheduleCheckResult::Status::NothingDue);
    EXPECT_EQ(runner.runs, std::vector<std::string>{"0001"});
    EXPECT_FALSE(FileExists(dir.File("sess0002.sss")));
}

TEST_F(SchedulerTest, ChangesMadeDuringTheRunAreKept) {
    Save("0001", kWorkdays, "2012.01.31 21:30");
    Save("0002", kWorkdays, "2012.01.31 21:30");
    Reload();
    // During its run, 0001's file gets a new description and 0002's run deletes its own file.
    // Writing the times back keeps the new description, and it does not recreate the deleted file.
    runner.behaviour = [&](const SessionRecord& s) {
        if (s.number == "0001") {
            SessionRecord edited = Load("0001");
            edited.EDescript = "renamed meanwhile";
            store.SaveSession(edited);
        } else {
            store.DeleteSession("0002");
        }
        return RunOutcome::Succeeded;
    };
    Check("2012.01.31 21:30");
    SessionRecord r = Load("0001");
    EXPECT_EQ(r.EDescript, "renamed meanwhile");
    EXPECT_EQ(r.ELastExecute, "2012.01.31 21:30");
    Check("2012.01.31 21:30");
    EXPECT_FALSE(FileExists(dir.File("sess0002.sss")));  // not written back
}

TEST_F(SchedulerTest, UnreadableScheduleAfterARunDoesNotRunItAgainAndAgain) {
    // The month-day mask "many" cannot be read when the next time is computed after the run. The
    // result carries the parse message but still counts as advanced: the last execution is set and
    // the next time is blank. A much later check therefore finds nothing due instead of running
    // the session at every check.
    SessionRecord r = ScheduledRecord("0001", {"21:30", "0", "1", "many", "0"}, "2012.01.31 21:30");
    store.SaveSession(r);
    Reload();
    auto result = Check("2012.01.31 21:30");
    EXPECT_EQ(result.error, "'many' is not a valid integer value");
    EXPECT_TRUE(result.advanced);
    EXPECT_EQ(Load("0001").ELastExecute, "2012.01.31 21:30");
    EXPECT_EQ(Load("0001").ENextExecute, "");
    EXPECT_EQ(Check("2012.02.05 21:30").status, ScheduleCheckResult::Status::NothingDue);
}

// --- the backup window's actions ---

TEST_F(SchedulerTest, ListShowsEverySessionFile) {
    // Row 1's columns are a blank first cell, the active flag "#0", number, description, source,
    // destination, last, next and last success. The empty sessabc file gives a row of nine empty
    // cells, and row 0 holds the default titles.
    Save("0001", kWorkdays, "2012.01.31 21:30", false);
    WriteBytes(dir.File("sessabc.sss"), "");
    Reload();
    GridModel grid = window.Grid();
    ASSERT_EQ(grid.DataRowCount(), 2);
    EXPECT_EQ(grid.Row(1), (std::vector<std::string>{"", "#0", "0001", "Session 0001", "/src/0001",
                                                     "/dest", "", "2012.01.31 21:30", ""}));
    EXPECT_EQ(grid.Row(2), std::vector<std::string>(9));
    EXPECT_EQ(grid.Row(0), (std::vector<std::string>{
                               "", "Aktív", "Szám", "Leírás", "Forrás könyvtár", "Cél könyvtár",
                               "Utolsó mentés", "Következő mentés", "Utolsó sikeres mentés"}));
    // The text is split at '|' into fields for columns 0 onward, giving "", "#", "Nr", "" and
    // "Src". Column 1 becomes "#" and column 4 "Src", while the blank field for column 3 keeps its
    // old title.
    window.ApplyGridTitles({"|#|Nr||Src"});
    grid = window.Grid();
    EXPECT_EQ(grid.Cell(0, 1), "#");
    EXPECT_EQ(grid.Cell(0, 3), "Leírás");  // a blank field leaves the cell
    EXPECT_EQ(grid.Cell(0, 4), "Src");
}

// DeleteSelected returns the deleted number and removes both file and row. After the last session
// goes, the blank row remains, and deleting it returns "" without touching any file.
TEST_F(SchedulerTest, DeleteRemovesTheRowAndTheFile) {
    Save("0001", kWorkdays, "");
    Save("0002", kWorkdays, "");
    Reload();
    window.SetCurrentRow(1);
    EXPECT_EQ(window.DeleteSelected(), "0001");
    EXPECT_FALSE(FileExists(dir.File("sess0001.sss")));
    EXPECT_EQ(window.Grid().DataRowCount(), 1);
    EXPECT_EQ(window.DeleteSelected(), "0002");
    GridModel grid = window.Grid();
    EXPECT_EQ(grid.DataRowCount(), 1);
    EXPECT_EQ(grid.Row(1), std::vector<std::string>(kSessionGridColumns));
    EXPECT_EQ(window.DeleteSelected(), "");  // a blank row deletes no file
}

// While the runner is busy, every action refuses and the file stays. Afterwards BeginEdit returns
// the selected number and opens the editor, BeginClone returns it with a '+' in front, and
// BeginNew returns an empty text; each is closed by EndEditor, and none of them starts a run.
TEST_F(SchedulerTest, ActionsDoNothingWhileARunIsInProgress) {
    Save("0001", kWorkdays, "");
    Reload();
    runner.busy = true;
    EXPECT_FALSE(window.BeginNew());
    EXPECT_FALSE(window.BeginEdit());
    EXPECT_FALSE(window.BeginClone());
    EXPECT_EQ(window.DeleteSelected(), "");
    EXPECT_EQ(window.RunSelected(NullObserver()).status, RunResult::Status::NotStarted);
    EXPECT_TRUE(FileExists(dir.File("sess0001.sss")));
    runner.busy = false;
    EXPECT_EQ(window.BeginEdit(), std::optional<std::string>("0001"));
    EXPECT_TRUE(window.EditorOpen());
    window.EndEditor(false);
    EXPECT_EQ(window.BeginClone(), std::optional<std::string>("+0001"));
    window.EndEditor(true);
    EXPECT_EQ(window.BeginNew(), std::optional<std::string>(""));
    window.EndEditor(false);
    EXPECT_TRUE(runner.runs.empty());
}

// A manual run of an inactive row returns Inactive and starts nothing. The active row runs and
// announces its start with a title and text. RunSession by number also refuses the inactive
// session and gives LoadFailed for a number without a file. A manual run leaves the last execution
// blank, unlike a scheduled run.
TEST_F(SchedulerTest, ManualRunShowsTheBalloonAndRefusesInactiveSessions) {
    Save("0001", kWorkdays, "", false);
    Save("0002", kWorkdays, "");
    Reload();
    std::vector<std::string> balloons;
    window.onRunStarting = [&](const std::string& title, const std::string& text, bool announce) {
        EXPECT_TRUE(announce);
        balloons.push_back(title + ": " + text);
    };
    window.SetCurrentRow(1);
    EXPECT_EQ(window.RunSelected(NullObserver()).status, RunResult::Status::Inactive);
    window.SetCurrentRow(2);
    RunResult run = window.RunSelected(NullObserver());
    EXPECT_EQ(run.status, RunResult::Status::Ran);
    EXPECT_EQ(run.outcome, RunOutcome::Succeeded);
    EXPECT_EQ(runner.runs, std::vector<std::string>{"0002"});
    EXPECT_EQ(balloons,
              std::vector<std::string>{"Futtatás: \"0002\" folyamat futtatásának kezdése."});
    EXPECT_EQ(window.RunSession("0001", NullObserver()).status, RunResult::Status::Inactive);
    EXPECT_EQ(window.RunSession("0009", NullObserver()).status, RunResult::Status::LoadFailed);
    EXPECT_EQ(Load("0002").ELastExecute, "");  // a manual run does not move the schedule
}

// The result names what went wrong from what the run threw, never from its log.
TEST_F(SchedulerTest, TheResultNamesTheFailedPhaseOrTheFailure) {
    Save("0001", kWorkdays, "");
    Reload();
    window.SetCurrentRow(1);
    // The outcome comes from what was thrown. PhaseFailure gives Failed and names the phase, or
    // Stopped with no phase if stop was requested during the run. Error gives its text as the
    // error. SilentStop gives Failed with neither a phase nor an error.
    struct Case {
        const char* name;
        std::function<RunOutcome()> run;
        bool stopSet;
        RunOutcome outcome;
        std::string phase, error;
    } cases[] = {
        {"a failed phase", []() -> RunOutcome { throw PhaseFailure("Csomagolás"); }, false,
         RunOutcome::Failed, "Csomagolás", ""},
        {"a phase stopped inside", []() -> RunOutcome { throw PhaseFailure("Csomagolás"); }, true,
         RunOutcome::Stopped, "", ""},
        {"a failed preparation", []() -> RunOutcome { throw Error("no disk"); }, false,
         RunOutcome::Failed, "", "no disk"},
        {"a silent stop without a phase", []() -> RunOutcome { throw SilentStop(); }, false,
         RunOutcome::Failed, "", ""},
        {"a success", [] { return RunOutcome::Succeeded; }, false, RunOutcome::Succeeded, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool stopSet = c.stopSet;
        // c is captured by reference, which works because RunSelected calls the lambda within the
        // same loop pass. stop.Clear after each run lets the next case start with no stop
        // requested.
        runner.behaviour = [&c, stopSet, this](const SessionRecord&) {
            if (stopSet)
                stop.Request();  // the user's stop during the run
            return c.run();
        };
        const RunResult run = window.RunSelected(NullObserver());
        stop.Clear();
        EXPECT_EQ(run.outcome, c.outcome);
        EXPECT_EQ(run.failedPhase, c.phase);
        EXPECT_EQ(run.error, c.error);
    }
}

TEST_F(SchedulerTest, TheListStaysUsableWhileACheckRunsOnAnotherThread) {
    Save("0001", kWorkdays, "2012.01.31 21:30");
    Reload();
    // The worker calls CheckSchedule directly, without the Check helper, so the clock is set here.
    clock->Set(At("2012.01.31 21:30"));
    std::promise<void> started, release;
    auto releaseFuture = release.get_future();
    // The run signals that it has started and then blocks until release is set, keeping the window
    // busy while the main thread probes it.
    runner.behaviour = [&](const SessionRecord&) {
        started.set_value();
        releaseFuture.wait();
        return RunOutcome::Succeeded;
    };
    auto worker =
        std::async(std::launch::async, [&] { return checker.CheckSchedule(NullObserver()); });
    started.get_future().wait();
    // The run is going on: the list can be read, and nothing else may start.
    EXPECT_EQ(window.Grid().Cell(1, kColNumber), "0001");
    EXPECT_TRUE(window.IsBusy());
    EXPECT_FALSE(window.BeginEdit());
    EXPECT_EQ(window.RunSelected(NullObserver()).status, RunResult::Status::NotStarted);
    EXPECT_EQ(checker.CheckSchedule(NullObserver()).status,
              ScheduleCheckResult::Status::NotAllowed);
    release.set_value();
    EXPECT_TRUE(worker.get().advanced);
    EXPECT_FALSE(window.IsBusy());
    EXPECT_EQ(runner.runs, std::vector<std::string>{"0001"});
}

}  // namespace
}  // namespace pellmar
