// What the run history records of a session that keeps failing: the
// scheduler tries it at every check, and the history must still hold the
// other sessions' runs days later.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/clock.h"
#include "common/datetime.h"
#include "common/errors.h"
#include "common/messages.h"
#include "shell/engine_runner.h"
#include "shell/run_history.h"
#include "support/temp_dir.h"

namespace pellmar {
namespace {

using testing::TempDir;

TEST(EngineRunnerHistory, AFailureRepeatedWithinTheHourIsRecordedOnce) {
    TempDir dir;
    dir.Write("src/a.txt", "a");
    auto clock = std::make_shared<FixedClock>(EncodeDate(2024, 3, 5) + EncodeTime(10, 0));
    BackupEngine engine(clock);
    EngineRunner runner(engine, RunOptions{}, dir / "logs");
    SessionRecord session;
    session.number = "0001";
    session.ESourceDir = dir / "src";
    ProgressObserver quiet;
    const std::string unplugged = dir / "unplugged/backup";

    struct Step {
        int minute, second;
        std::string dest;  // the destination of this run
        bool succeeds;
        std::size_t lines;  // history lines after it
    };
    const Step steps[] = {
        {0, 0, unplugged, false, 1},   // the first failure
        {0, 20, unplugged, false, 1},  // the scheduler's retries
        {0, 40, unplugged, false, 1},   {59, 40, unplugged, false, 1},
        {60, 0, unplugged, false, 2},    // an hour on: recorded again
        {60, 20, "relative", false, 3},  // another failure
        {60, 40, unplugged, false, 4},   // and back: it is not the last one recorded
        {61, 0, dir / "dest", true, 5},  // the success
        {61, 20, unplugged, false, 6},   // a failure after it is new again
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.dest + " at minute " + std::to_string(step.minute));
        clock->Set(EncodeDate(2024, 3, 5) + EncodeTime(10, 0) + step.minute / 1440.0 +
                   step.second / 86400.0);
        session.EDestDir = step.dest;
        if (step.succeeds) {
            EXPECT_EQ(runner.RunBackup(session, quiet), RunOutcome::Succeeded);
        } else {
            EXPECT_THROW(runner.RunBackup(session, quiet), Error);
        }
        // The runner still says what this very run did.
        EXPECT_EQ(runner.LastEntry().outcome,
                  step.succeeds ? RunHistoryOutcome::Success : RunHistoryOutcome::Failed);
        EXPECT_EQ(ReadRunHistory(dir / "logs").entries.size(), step.lines);
    }
    const RunHistory history = ReadRunHistory(dir / "logs");
    EXPECT_EQ(history.entries[0].time.substr(11, 5), "10:00");
    EXPECT_EQ(history.entries[1].time.substr(11, 5), "11:00");
}

// A failed phase is recorded by its name, as the run's result gives it.
TEST(EngineRunnerHistory, AFailedPhaseIsRecordedByItsName) {
    TempDir dir;
    auto clock = std::make_shared<FixedClock>(EncodeDate(2024, 3, 5) + EncodeTime(10, 0));
    BackupEngine engine(clock);
    EngineRunner runner(engine, RunOptions{}, dir / "logs");
    SessionRecord session;
    session.number = "0001";
    session.ESourceDir = dir / "gone";  // the snapshot cannot list it
    session.EDestDir = dir / "dest";
    ProgressObserver quiet;
    try {
        runner.RunBackup(session, quiet);
        FAIL() << "a run without its source succeeded";
    } catch (const PhaseFailure& e) {
        EXPECT_EQ(e.Phase(), Text(Msg::LogSnapshot));
    }
    const RunHistory history = ReadRunHistory(dir / "logs");
    ASSERT_EQ(history.entries.size(), 1u);
    EXPECT_EQ(history.entries[0].outcome, RunHistoryOutcome::Failed);
    EXPECT_EQ(history.entries[0].detail, Text(Msg::LogSnapshot));
}

}  // namespace
}  // namespace pellmar
