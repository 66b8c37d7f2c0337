#pragma once
// What the notification area says about the backups: which sessions need
// the user's attention (a scheduled backup that failed, a session whose
// backups are overdue, any further warning a session carries), the icon's
// state, the tool tip's lines and the notifications to send. Plain values
// in and out, judged at the injected clock's "now": the desktop program
// shows what this decides.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/clock.h"
#include "sessions/backup_window.h"
#include "sessions/schedule_check.h"
#include "shell/run_history.h"

namespace pellmar {

enum class TrayState {
    Healthy,    // nothing to tell
    Running,    // a backup is running
    Attention,  // something the user has not looked at yet
};

struct HealthNotice {
    std::string title;
    std::string text;
};

// A warning about a session beside its runs' own outcome. It raises the
// attention like a failed backup and is announced once a day while it lasts.
struct SessionWarning {
    std::string kind;  // one announcement a day per session and kind
    std::string text;  // the notification's text
};

// One session of the list as the health judges it.
struct SessionFacts {
    std::string number;
    std::string description;
    bool active = false;
    std::string lastExecute;              // the list's last execution; empty when none
    std::optional<SessionRecord> record;  // its file; nullopt when it does not load
    std::vector<SessionWarning> warnings;
    // Whether the session has a mirror, and its lines of the run history
    // (oldest first) from which the mirror's state is judged.
    bool hasMirror = false;
    std::vector<RunHistoryEntry> history;
};

struct HealthFacts {
    std::vector<SessionFacts> sessions;           // in list order
    std::map<std::string, SessionRunState> runs;  // from the run history, per number
};

// The facts as they stand: the list the model holds, the run history of
// `logsFolder` and each active session's file. Reads files: not for the
// user-interface thread. Never throws for a file that does not read.
HealthFacts ReadHealthFacts(const BackupWindowModel& sessions, const std::string& logsFolder);

class HealthMonitor {
  public:
    static constexpr const char* kOverdue = "overdue";
    static constexpr const char* kMirrorBehind = "mirror";

    explicit HealthMonitor(std::shared_ptr<const Clock> clock);

    // Whether failures and warnings are announced (the Notify setting);
    // the icon says so either way.
    void SetNotify(bool on) { notify_ = on; }

    // A backup run starts, scheduled or by hand.
    void RunStarting();
    // A run started by hand ended (however it ended).
    void ManualRunEnded(const RunResult& run);
    // A scheduler check that chose a session ended. A failure is announced
    // unless it repeats the one the user was told of already.
    void ScheduledRunEnded(const ScheduleCheckResult& check);
    // The user has looked at the runs: what needed attention is seen. An
    // overdue session or a warning is announced again the next day.
    void Seen();
    // Judges the facts at the clock's now: the tool tip, overdue sessions,
    // mirrors more than a day behind, the sessions' warnings.
    void Update(const HealthFacts& facts);

    TrayState State() const;
    // One line per active session: its last success (or last execution, or
    // that it never ran), what that success left out, and whether its
    // mirror is up to date or behind since when.
    const std::vector<std::string>& ToolTipLines() const { return toolTip_; }
    // The sessions that need attention, not yet seen.
    const std::set<std::string>& NeedingAttention() const { return attention_; }
    // The notifications to send since the last call.
    std::vector<HealthNotice> TakeNotices();

  private:
    void Announce(const std::string& text);
    // Whether the warning of that kind was announced for the session today;
    // marks it announced when not.
    bool AnnouncedToday(const std::string& number, const std::string& kind);

    std::shared_ptr<const Clock> clock_;
    bool notify_ = true;
    bool running_ = false;
    std::set<std::string> attention_;
    std::vector<std::string> toolTip_;
    std::vector<HealthNotice> notices_;
    std::map<std::pair<std::string, std::string>, long> announcedOn_;  // (number, kind) -> day
};

}  // namespace pellmar
