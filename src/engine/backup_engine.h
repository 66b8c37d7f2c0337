#pragma once
// The backup run driver: one run of a session photographs its source tree,
// compares it with the base catalogue, packs the new and changed files into
// the dated archive and makes the run's catalogue the new base.

#include <atomic>
#include <memory>

#include "common/clock.h"
#include "common/progress.h"
#include "engine/run_request.h"

namespace pellmar {

class BackupEngine {
  public:
    explicit BackupEngine(std::shared_ptr<const Clock> clock);

    // The busy flag: a run is in progress.
    bool IsBusy() const { return busy_.load(); }
    // The stop flag: set by the user's stop; RunBackup reads it and never clears it.
    StopFlag& Stop() { return stop_; }
    // The clock that names the archives.
    const Clock& ClockRef() const { return *clock_; }

    // One run. Returns after a successful run and after a stop noticed between
    // phases (summary.stopped). Throws SilentStop when the engine is busy or
    // the stop flag is set at the start; PhaseFailure (a SilentStop naming
    // the phase) when a phase failed or was stopped inside; RefusedError
    // when another run holds the session-year folder;
    // Error when the preparation failed (only the start line is logged).
    RunSummary RunBackup(const RunRequest& request, ProgressObserver& observer,
                         const RunOptions& options = {});

  private:
    std::shared_ptr<const Clock> clock_;
    std::atomic<bool> busy_{false};
    StopFlag stop_;
};

}  // namespace pellmar
