#pragma once
// Shared helpers of the sessions tests: a scratch sessions folder, a clock
// fixed at a given minute, and a backup runner that records its calls.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/datetime.h"
#include "sessions/backup_runner.h"
#include "sessions/session_record.h"
#include "sessions/session_store.h"

namespace pellmar::test {

// A folder of its own below the system's temporary folder, removed afterwards.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const;

  private:
    std::string path_;
};

// "YYYY.MM.DD hh:nn" or "YYYY.MM.DD hh:nn:ss" as a date-time value.
DateTime At(const std::string& text);

std::shared_ptr<FixedClock> ClockAt(const std::string& text);

// A record with a description, folders and the given schedule row cells.
SessionRecord ScheduledRecord(const std::string& number, const GridRow& schedule,
                              const std::string& next = "", bool active = true);

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);

// Records every run; the outcome of a run comes from `behaviour` (default:
// success), which may also throw.
class RecordingRunner final : public BackupRunner {
  public:
    bool IsBusy() const override { return busy; }
    RunOutcome RunBackup(SessionRecord& session, ProgressObserver& observer) override;

    bool busy = false;
    std::vector<std::string> runs;  // session numbers in run order
    std::function<RunOutcome(const SessionRecord&)> behaviour;
};

}  // namespace pellmar::test
