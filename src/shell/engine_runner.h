#pragma once
// Hands the sessions logic's runs to the backup engine; the desktop program
// and the command line start runs through it alike.

#include <memory>
#include <string>

#include "engine/backup_engine.h"
#include "sessions/backup_runner.h"

namespace pellmar {

// The run request of a session record: its folders and its filters, with
// the case boxes meaning what they say.
RunRequest RequestOf(const SessionRecord& session);

// The CRC cache folder: $XDG_CACHE_HOME/pellmar, else ~/.cache/pellmar.
std::string DefaultCacheFolder();

class EngineRunner final : public BackupRunner {
  public:
    EngineRunner(BackupEngine& engine, RunOptions options)
        : engine_(engine), options_(std::move(options)) {}
    bool IsBusy() const override { return engine_.IsBusy(); }
    RunOutcome RunBackup(SessionRecord& session, ProgressObserver& observer) override;
    const RunSummary& LastSummary() const { return last_; }

  private:
    BackupEngine& engine_;
    RunOptions options_;
    RunSummary last_;
};

}  // namespace pellmar
