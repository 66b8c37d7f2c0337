#pragma once
// How the sessions logic starts a backup run without knowing the engine:
// the program hands in an implementation that drives the run driver.

#include "common/progress.h"
#include "sessions/session_record.h"

namespace pellmar {

enum class RunOutcome {
    Succeeded,  // the run ended normally
    Stopped,    // the user's stop ended it (the times stay)
    Failed,     // a phase or the preparation failed (the session stays due)
    Refused,    // not started: another run is going on, or a stop is requested
};

class BackupRunner {
  public:
    virtual ~BackupRunner() = default;

    // Whether a backup run is in progress (the engine's busy flag).
    virtual bool IsBusy() const = 0;

    // One whole backup run of the session; returns when it has ended. May
    // also throw: an Error counts as a failed run, SilentStop as a failed or
    // stopped phase (PhaseFailure names the phase).
    virtual RunOutcome RunBackup(SessionRecord& session, ProgressObserver& observer) = 0;
};

}  // namespace pellmar
