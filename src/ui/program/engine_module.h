#pragma once
// The program's engine module: the application folder, the clock, the
// backup engine and its busy and stop flags, the session list shared by
// the backup window and the scheduler, the scheduler lock and the
// language's system texts. One exists for the life of the program.

#include <memory>
#include <string>

#include "common/app_paths.h"
#include "common/clock.h"
#include "common/string_holder.h"
#include "engine/backup_engine.h"
#include "sessions/backup_window.h"
#include "sessions/schedule_check.h"
#include "shell/engine_runner.h"
#include "shell/scheduler_lock.h"

namespace pellmar::ui {

class TDM {
  public:
    // `runner` replaces the engine's runner (tests); the module keeps using
    // the engine's stop flag either way.
    TDM(AppPaths paths, std::shared_ptr<const Clock> clock, BackupRunner* runner = nullptr);
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    const AppPaths& Paths() const { return paths_; }
    const std::shared_ptr<const Clock>& ClockRef() const { return clock_; }
    BackupEngine& Engine() { return engine_; }
    BackupRunner& Runner() { return *runner_; }
    StopFlag& Stop() { return engine_.Stop(); }
    BackupWindowModel& Sessions() { return *sessions_; }
    ScheduleChecker& Checker() { return *checker_; }
    SchedulerLock& Lock() { return lock_; }
    TStringHolder& SHSystem() { return systemTexts_; }

    // Ends a stop that was requested for one run (the exit question's),
    // unless the user's stop toggle is down and keeps runs from starting.
    void ReleaseStop();

    // A backup run is going on (the engine's or the runner's busy flag).
    bool IsBusy() const;

    // The chosen language's help file (empty when it has none).
    std::string helpFile;

  private:
    AppPaths paths_;
    std::shared_ptr<const Clock> clock_;
    BackupEngine engine_;
    std::unique_ptr<EngineRunner> engineRunner_;
    BackupRunner* runner_;
    std::unique_ptr<BackupWindowModel> sessions_;
    std::unique_ptr<ScheduleChecker> checker_;
    SchedulerLock lock_;
    TStringHolder systemTexts_;
};

}  // namespace pellmar::ui
