#pragma once
// Hands the sessions logic's runs to the backup engine; the desktop program
// and the command line start runs through it alike.

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "common/datetime.h"
#include "engine/backup_engine.h"
#include "sessions/backup_runner.h"
#include "sessions/session_extras.h"
#include "shell/mirror_step.h"
#include "shell/run_history.h"

namespace pellmar {

// The run request of a session record: its folders and its filters, with
// the case boxes meaning what they say.
RunRequest RequestOf(const SessionRecord& session);

// The CRC cache folder: $XDG_CACHE_HOME/pellmar, else ~/.cache/pellmar.
std::string DefaultCacheFolder();

// Every run that reaches the engine is recorded in the run history of
// `logsFolder` (none when empty); recording never fails a run. With a logs
// folder, a successful run is followed by the mirror step of its session
// (the application folder holds logs/ and sessions/ side by side).
class EngineRunner final : public BackupRunner {
  public:
    // Each session's keep policy, free-space floor and mirror (sess<N>.extra)
    // are read from the sessions folder beside `logsFolder` (the application
    // folder holds both); without a logs folder nothing is kept, dropped or
    // mirrored.
    EngineRunner(BackupEngine& engine, RunOptions options, std::string logsFolder = {});
    // Each run from now on packs at the Compression of this settings file
    // as it reads when the run starts (so a changed setting counts from the
    // next run); a value that does not read fails the run with its message.
    void FollowSettings(std::string iniPath) { settingsFile_ = std::move(iniPath); }
    bool IsBusy() const override { return engine_.IsBusy(); }
    RunOutcome RunBackup(SessionRecord& session, ProgressObserver& observer) override;
    const RunSummary& LastSummary() const { return last_; }
    // The history entry of the last run (also when it could not be written).
    const RunHistoryEntry& LastEntry() const { return lastEntry_; }
    // The mirror step after each successful run; nullptr without a logs folder.
    MirrorStep* Mirror() { return mirror_.get(); }

  private:
    void Record(ProgressObserver& observer);
    // A step's own history line (keep, mirror); failing to write it is said
    // once, like the run's own line.
    void RecordStep(const RunHistoryEntry& entry, ProgressObserver& observer);
    void WarnHistory(const std::exception& e, ProgressObserver& observer);
    // The steps after a successful run, in order, each logged and recorded
    // on its own; none of them fails the run.
    void AfterSuccessfulRun(const SessionRecord& session, const SessionExtras& extras,
                            const std::string& extrasProblem, ProgressObserver& observer);
    void LogStamped(ProgressObserver& observer, const std::string& text);
    // A failure that repeats the session's last recorded one within the
    // hour: the scheduler retries a failing session at every check, and a
    // line each time would push every other session's runs out of the
    // history within a day or two.
    bool RepeatsRecentFailure() const;

    BackupEngine& engine_;
    RunOptions options_;
    std::string logsFolder_;
    std::string settingsFile_;
    std::string sessionsFolder_;
    RunSummary last_;
    RunHistoryEntry lastEntry_;
    bool historyWarned_ = false;
    struct RecordedFailure {
        RunHistoryOutcome outcome;
        std::string detail;
        DateTime at;  // when it was last written
    };
    std::map<std::string, RecordedFailure> recordedFailures_;  // per session number
    std::unique_ptr<MirrorStep> mirror_;
};

}  // namespace pellmar
