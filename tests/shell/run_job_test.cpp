// A job of the run controller: whatever the work throws becomes its result
// and a line of its log, and a stop asked for makes a stopped result.

#include "shell/run_job.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/messages.h"

namespace pellmar {
namespace {

// An observer that collects every logged line. It answers stop requests from a flag that the work
// itself sets while it runs.
struct Recorder : ProgressObserver {
    void LogLine(const std::string& text, bool) override { lines.push_back(text); }
    bool StopRequested() override { return stop; }
    std::vector<std::string> lines;
    bool stop = false;
};

// Traced mappings: with a stop requested, a success or a phase failure becomes Stopped and drops
// the phase. A SilentStop is Stopped only when a stop was asked for, and otherwise a Failed with
// no message. An exception that is not a std::exception gets the JobFailedUnknown text.
TEST(RunJob, WhatTheJobThrowsOrReturnsBecomesTheResultAndALogLine) {
    struct Case {
        const char* name;
        std::function<JobResult()> work;
        bool stop;  // the user asked to stop meanwhile
        JobOutcome outcome;
        std::string phase, error;
    } cases[] = {
        {"a success", [] { return JobResult{}; }, false, JobOutcome::Succeeded, "", ""},
        {"a success after the stop came", [] { return JobResult{}; }, true, JobOutcome::Stopped, "",
         ""},
        {"a failed phase", []() -> JobResult { throw PhaseFailure("Csomagolás"); }, false,
         JobOutcome::Failed, "Csomagolás", ""},
        {"a phase stopped inside", []() -> JobResult { throw PhaseFailure("Csomagolás"); }, true,
         JobOutcome::Stopped, "", ""},
        {"a cancel", []() -> JobResult { throw SilentStop(); }, true, JobOutcome::Stopped, "", ""},
        {"a silent stop nobody asked for", []() -> JobResult { throw SilentStop(); }, false,
         JobOutcome::Failed, "", ""},
        {"refused", []() -> JobResult { throw RefusedError("held by another run"); }, false,
         JobOutcome::Refused, "", "held by another run"},
        {"an error", []() -> JobResult { throw InputError("not a backup folder"); }, false,
         JobOutcome::Failed, "", "not a backup folder"},
        {"a library's exception", []() -> JobResult { throw std::bad_alloc(); }, false,
         JobOutcome::Failed, "", std::bad_alloc().what()},
        {"something that is no exception", []() -> JobResult { throw 42; }, false,
         JobOutcome::Failed, "", Text(Msg::JobFailedUnknown)},
        {"a failure the job returns",
         [] {
             return JobResult{JobOutcome::Failed, "", "the disk is full"};
         },
         false, JobOutcome::Failed, "", "the disk is full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder observer;
        // The flag is set through the observer from inside the work, so the stop arrives during
        // the job rather than before it. The cast relies on RunJob handing the work this same
        // Recorder.
        const bool stop = c.stop;
        const JobResult result = RunJob(
            [&](ProgressObserver& o) {
                static_cast<Recorder&>(o).stop = stop;
                return c.work();
            },
            observer);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.Stopped(), c.outcome == JobOutcome::Stopped);
        EXPECT_EQ(result.failedPhase, c.phase);
        EXPECT_EQ(result.error, c.error);
        // Every failure with a message is in the log; nothing else is added.
        EXPECT_EQ(observer.lines,
                  c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
    }
}

// JobResultOf maps a backup run's RunResult. A default or Inactive status means NotStarted,
// LoadFailed means Failed with the load error, and Ran maps each outcome one to one and keeps the
// failed phase.
TEST(RunJob, ABackupRunsResultKeepsItsPhaseAndItsError) {
    RunResult run;
    EXPECT_EQ(JobResultOf(run).outcome, JobOutcome::NotStarted);
    run.status = RunResult::Status::Inactive;
    EXPECT_EQ(JobResultOf(run).outcome, JobOutcome::NotStarted);
    run.status = RunResult::Status::LoadFailed;
    run.error = "sess0001.sss: bad";
    EXPECT_EQ(JobResultOf(run).outcome, JobOutcome::Failed);
    EXPECT_EQ(JobResultOf(run).error, run.error);
    run.status = RunResult::Status::Ran;
    // Cleared so that the Ran cases are seen with only a phase and no leftover load error.
    run.error.clear();
    run.outcome = RunOutcome::Failed;
    run.failedPhase = "Csomagolás";
    EXPECT_EQ(JobResultOf(run).failedPhase, "Csomagolás");
    for (auto [outcome, expected] : {std::pair{RunOutcome::Succeeded, JobOutcome::Succeeded},
                                     std::pair{RunOutcome::Stopped, JobOutcome::Stopped},
                                     std::pair{RunOutcome::Refused, JobOutcome::Refused}}) {
        run.outcome = outcome;
        EXPECT_EQ(JobResultOf(run).outcome, expected);
    }
}

}  // namespace
}  // namespace pellmar
