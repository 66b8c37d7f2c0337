#pragma once
// The mirror step: after each successful run (and for `pellmar-cli mirror
// N`), what the session's mirror lacks goes there. Its lines go to the run
// log, its progress to the observer, and it leaves one line of its own in
// the run history (STEP mirror). A mirror failure never fails the run: the
// next run sends whatever is still missing.

#include <exception>
#include <functional>
#include <string>

#include "common/clock.h"
#include "common/progress.h"
#include "mirror/mirror_send.h"
#include "sessions/session_record.h"
#include "shell/run_history.h"

namespace pellmar {

struct MirrorRun {
    RunHistoryEntry entry;       // the history line (written or not)
    MirrorOutcome outcome;       // what was sent and found
    std::string failure;         // the message of a failure that ended it
    bool refused = false;        // another mirror of the session was going on
    bool stopped = false;        // the user's stop ended it
    bool historyFailed = false;  // its history line could not be written
};

// Sends, and records the step in the run history of `logsFolder` (none
// when empty). Every line (sent archives, problems, the summary or the
// failure) goes to onLine as well. Never throws.
MirrorRun RunMirror(const MirrorJob& job, const Clock& clock, const std::string& logsFolder,
                    ProgressObserver& observer, const MirrorLineSink& onLine);

// The step after a run, for the engine runner: the session's mirror as its
// keep and mirror settings in the application folder name it.
class MirrorStep {
  public:
    // `home` holds sessions/ (the settings) and the mirror's state; the
    // history goes to `logsFolder`.
    MirrorStep(std::string home, std::string sessionsFolder, std::string logsFolder)
        : home_(std::move(home)),
          sessions_(std::move(sessionsFolder)),
          logs_(std::move(logsFolder)) {}

    // After a successful run of `session`: nothing when it has no mirror.
    // Lines go to the observer's run log with the clock's time stamp; the
    // stop flag (besides the observer) stops it. Never throws.
    void AfterRun(const SessionRecord& session, const Clock& clock, ProgressObserver& observer,
                  const StopFlag& stop);

    // For tests: rclone's limits.
    void SetLimits(RcloneLimits limits) { limits_ = std::move(limits); }

  private:
    std::string home_, sessions_, logs_;
    RcloneLimits limits_;
};

}  // namespace pellmar
