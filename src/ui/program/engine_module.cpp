/*
 * Builds the engine module in dependency order: paths, clock and engine first, then the runner,
 * the session model on that runner and the engine's stop flag, and the schedule checker on the
 * sessions.
 */
#include "ui/program/engine_module.h"

namespace pellmar::ui {

namespace {
RunOptions DesktopRunOptions() {
    RunOptions options;
    options.cacheFolder = DefaultCacheFolder();
    return options;
}
}  // namespace

// engine_ receives clock_ after the move into clock_; this works because clock_ is declared before
// engine_.
TDM::TDM(AppPaths paths, std::shared_ptr<const Clock> clock, BackupRunner* runner)
    : paths_(std::move(paths)), clock_(std::move(clock)), engine_(clock_), lock_(paths_.home) {
    // Without a caller's runner, the module owns an EngineRunner on its own engine. engineRunner_
    // keeps it alive while runner_ points to it.
    if (!runner) {
        engineRunner_ = std::make_unique<EngineRunner>(engine_, DesktopRunOptions(), paths_.logs);
        // Manual and scheduled runs alike pack as the settings dialog last saved.
        engineRunner_->FollowSettings(paths_.settingsFile);
        runner = engineRunner_.get();
    }
    runner_ = runner;
    sessions_ = std::make_unique<BackupWindowModel>(SessionStore(paths_.sessions), clock_, *runner_,
                                                    Stop());
    checker_ = std::make_unique<ScheduleChecker>(*sessions_);
    systemTexts_.SeparateChar = std::string(1, '\0');
}

void TDM::ReleaseStop() {
    // The stop flag stays set while the sessions' stop toggle is down.
    if (!sessions_->StopToggle())
        Stop().Clear();
}

bool TDM::IsBusy() const {
    // Busy when any one of the engine, the runner or the session model reports busy.
    return engine_.IsBusy() || runner_->IsBusy() || sessions_->IsBusy();
}

}  // namespace pellmar::ui
