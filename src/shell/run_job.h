#pragma once
// One piece of the desktop program's long work (a backup run by hand, a
// scheduler check, a restore job) as its run controller runs it: the work
// takes its parameters in and gives one result out, and whatever escapes it
// becomes that result too, logged, never dropped.

#include <functional>
#include <string>

#include "common/progress.h"
#include "sessions/backup_window.h"

namespace pellmar {

enum class JobOutcome {
    Succeeded,
    Failed,      // see failedPhase and error
    Stopped,     // the user's stop (or the program's end) ended it
    Refused,     // not done: another run holds what it needs
    NotStarted,  // nothing to do: a stop requested, busy, no session, inactive
};

struct JobResult {
    JobOutcome outcome = JobOutcome::Succeeded;
    std::string failedPhase;  // a backup's failed phase, as its log line names it
    std::string error;        // the failure's message; empty when there is none
    bool Stopped() const { return outcome == JobOutcome::Stopped; }
};

using Job = std::function<JobResult(ProgressObserver& observer)>;

// How a backup run ended, as a job's result.
JobResult JobResultOf(const RunResult& run);

// Runs the job on the calling thread and never throws. A PhaseFailure or a
// silent stop ends it as stopped when the observer asks to stop, else as
// failed (naming the phase when there is one); RefusedError as refused;
// any other exception as failed with its message (an exception that is no
// std::exception with "unknown failure"). A success that ends after a stop
// was asked for counts as stopped. The result's error, whether the job
// returned it or threw it, is logged as a line of its own through the
// observer, so no failure ends unseen.
JobResult RunJob(const Job& job, ProgressObserver& observer);

}  // namespace pellmar
