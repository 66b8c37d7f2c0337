#pragma once
// The scheduler check: runs the earliest due active session of the backup
// window's list and advances its times. The desktop program calls it from
// its worker thread, the command line from `check` and `daemon`; keep one
// checker for the life of the program, since it remembers failed runs.

#include <map>
#include <mutex>
#include <string>

#include "common/progress.h"
#include "sessions/backup_window.h"

namespace pellmar {

struct ScheduleCheckResult {
    enum class Status {
        NotAllowed,  // stop requested, a run going on, the editor open, another check running
        NothingDue,  // no active session is due
        Ran,         // a session was chosen; see run
    };
    Status status = Status::NotAllowed;
    RunResult run;          // the chosen session's run (also when its file failed to load)
    bool advanced = false;  // its last and next execution were saved
    std::string error;      // a failure after the run (saving, the next run, the list)
    // The chosen session's scheduled run before this one failed as well: it
    // is tried at every check until it succeeds, so this run starts without
    // the start balloon.
    bool retry = false;
    // This run failed with the same message as that one, which the user has
    // been told of already: a disk left unplugged is announced once, not at
    // every check.
    bool sameFailure = false;
};

class ScheduleChecker {
  public:
    explicit ScheduleChecker(BackupWindowModel& window) : window_(window) {}

    // One check, on the calling thread; runs at most one session and returns
    // when its run has ended. Never throws for a failed run: the result says
    // what happened.
    //
    // The session due earliest goes first, ties to the earlier row; a session
    // whose run failed goes behind every other due session until it succeeds,
    // so one broken session cannot keep the others from running, and stays due.
    // A run that failed after long work is not tried again before ten times
    // its length has passed (an hour at most); a quick failure (a disk not
    // plugged in) is tried at the next check.
    ScheduleCheckResult CheckSchedule(ProgressObserver& observer);

    // The failure memory as text ("number order [retry-after]" lines, the
    // last in milliseconds of the clock's local time), so one-shot checks
    // (cron, the command line) keep the same turns across processes; text
    // that does not read is ignored.
    std::string SaveFailureMemory();
    void LoadFailureMemory(const std::string& text);

  private:
    void Advance(ScheduleCheckResult& result, const std::string& scheduled);
    void MarkFailed(const std::string& number);
    // The session failed after long work and its wait has not passed.
    bool Waiting(const std::string& number, long long nowMs) const;
    // Marks the chosen session failed and tells whether it failed as before.
    void NoteFailure(ScheduleCheckResult& result);

    BackupWindowModel& window_;
    std::mutex checkMutex_;  // one check at a time; guards the failure memory
    std::map<std::string, unsigned long long> failedAt_;
    unsigned long long failures_ = 0;
    std::map<std::string, std::string> lastFailure_;  // this process's last message per session
    std::map<std::string, long long> retryAfterMs_;   // not tried again before this time
};

}  // namespace pellmar
