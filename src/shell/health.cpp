/*
 * Turns the run history and the sessions grid into tray state, tooltip lines and notifications.
 * ReadHealthFacts gathers what is known about each session. HealthMonitor::Update turns those
 * facts into one tooltip line per active session and into warnings, each announced at most once
 * per session, kind and day. The run-end methods keep a running flag and the set of sessions that
 * need attention, and State reads both. Notices are queued only while notify_ is set, and
 * TakeNotices hands the queue over and empties it.
 */
#include "shell/health.h"

#include <cmath>
#include <utility>

#include "common/errors.h"
#include "common/messages.h"
#include "shell/mirror_health.h"

namespace pellmar {

HealthFacts ReadHealthFacts(const BackupWindowModel& sessions, const std::string& logsFolder) {
    HealthFacts facts;
    const std::vector<RunHistoryEntry> history = ReadRunHistory(logsFolder).entries;
    facts.runs = LastRuns(history);
    std::map<std::string, std::vector<RunHistoryEntry>> bySession = EntriesBySession(history);
    const GridModel grid = sessions.Grid();
    // Grid data rows are counted from 1, and a row without a number is skipped entirely.
    for (int row = 1; row <= grid.DataRowCount(); ++row) {
        SessionFacts s;
        s.number = grid.Cell(row, kColNumber);
        if (s.number.empty())
            continue;
        s.description = grid.Cell(row, kColDescription);
        s.active = SessionRowIsActive(grid.Cell(row, kColActive));
        s.lastExecute = grid.Cell(row, kColLast);
        // Only active sessions have their record and extras loaded. A load failure leaves that
        // fact unset rather than stopping the other sessions.
        if (s.active) {
            try {
                s.record = sessions.Store().LoadSession(s.number);
            } catch (const Error&) {
                // A file that does not load is named in the backup window's list.
            }
            try {
                s.hasMirror = !sessions.Store().LoadExtras(s.number).mirror.empty();
            } catch (const Error&) {
                // Its runs say so in their log and history.
            }
            // Each session's entries are moved out of bySession, since each session is read only
            // once. Only backup and mirror steps feed the mirror judgement.
            if (s.hasMirror)
                for (RunHistoryEntry& e : bySession[s.number])
                    if (e.step == RunHistoryStep::Backup || e.step == RunHistoryStep::Mirror)
                        s.history.push_back(std::move(e));
        }
        facts.sessions.push_back(std::move(s));
    }
    return facts;
}

HealthMonitor::HealthMonitor(std::shared_ptr<const Clock> clock)
    : clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()) {}

void HealthMonitor::RunStarting() {
    running_ = true;
}

void HealthMonitor::ManualRunEnded(const RunResult& run) {
    running_ = false;
    // A run by hand is started in the backup window, where its log shows:
    // its failure needs no notification. Its success clears the session.
    if (run.status == RunResult::Status::Ran && run.outcome == RunOutcome::Succeeded)
        attention_.erase(run.number);
}

void HealthMonitor::ScheduledRunEnded(const ScheduleCheckResult& check) {
    running_ = false;
    const RunResult& run = check.run;
    // A load failure, or a run that failed or was refused, counts as a failure. A stopped run is
    // neither a failure nor a success, so it changes nothing below.
    const bool failed = run.status == RunResult::Status::LoadFailed ||
                        (run.status == RunResult::Status::Ran &&
                         (run.outcome == RunOutcome::Failed || run.outcome == RunOutcome::Refused));
    if (run.status == RunResult::Status::Ran && run.outcome == RunOutcome::Succeeded) {
        attention_.erase(run.number);
        return;
    }
    if (!failed)
        return;  // stopped: the times stay, and so does what the icon says
    // A run without a number marks no session, but it can still be announced.
    if (!run.number.empty())
        attention_.insert(run.number);
    // The same failure at every retry was told the first time; the icon
    // keeps saying so.
    if (check.sameFailure)
        return;
    // The failed phase is preferred over the error text when both are set.
    const std::string what = !run.failedPhase.empty() ? run.failedPhase : run.error;
    Announce(Message(Msg::UiRunFailed, {run.number, run.session.EDescript, what}));
}

void HealthMonitor::Seen() {
    attention_.clear();
}

void HealthMonitor::Update(const HealthFacts& facts) {
    const DateTime now = clock_->Now();
    toolTip_.clear();
    for (const SessionFacts& s : facts.sessions) {
        if (!s.active)
            continue;
        const auto found = facts.runs.find(s.number);
        const SessionRunState state = found == facts.runs.end() ? SessionRunState{} : found->second;
        // The history time is cut to 16 characters, which drops the seconds of a "YYYY.MM.DD
        // hh:nn:ss" stamp. It falls back to the grid's last execution and then to the never-run
        // text.
        std::string last =
            state.lastSuccess ? state.lastSuccess->time.substr(0, 16) : s.lastExecute;
        if (last.empty())
            last = Text(Msg::UiNeverRun);
        std::string line = Message(Msg::UiLastSuccess, {s.number, s.description, last});
        // What the last success left out (its own text, in the run's language).
        if (state.last && state.last->outcome == RunHistoryOutcome::Success &&
            !state.last->detail.empty())
            line += "; " + state.last->detail;

        std::vector<SessionWarning> warnings;
        // Overdue can only be judged when the session's record loaded.
        if (s.record && IsOverdue(*s.record, state, now))
            warnings.push_back(
                {kOverdue, Message(Msg::UiOverdue, {s.number, s.record->EDescript, last})});
        if (s.hasMirror) {
            // As `status` judges it: more than a day behind needs attention.
            const MirrorHealth mirror = MirrorHealthOf(s.number, true, s.history, now);
            const std::string since = mirror.behindSince.substr(0, 16);
            line += "; " + (mirror.InStep() ? Text(Msg::UiMirrorInStep)
                                            : Message(Msg::UiMirrorBehind, {since}));
            if (mirror.needsAttention) {
                std::string text =
                    Message(Msg::UiMirrorBehindWarning, {s.number, s.description, since});
                if (!mirror.lastError.empty())
                    text += ": " + mirror.lastError;
                warnings.push_back({kMirrorBehind, std::move(text)});
            }
        }
        toolTip_.push_back(std::move(line));
        // Warnings supplied with the facts are appended after the overdue and mirror warnings
        // built here.
        warnings.insert(warnings.end(), s.warnings.begin(), s.warnings.end());
        for (const SessionWarning& warning : warnings) {
            // A warning already told today neither marks the session again nor repeats its notice.
            if (AnnouncedToday(s.number, warning.kind))
                continue;
            attention_.insert(s.number);
            Announce(warning.text);
        }
    }
}

bool HealthMonitor::AnnouncedToday(const std::string& number, const std::string& kind) {
    // Now() counts days, with the time of day as a fraction, so its floor identifies the day. A
    // first sighting inserts today and reports false; a later one on the same day reports true; on
    // a new day the stored day is updated and false is returned.
    const long today = static_cast<long>(std::floor(clock_->Now()));
    auto [at, first] = announcedOn_.try_emplace({number, kind}, today);
    if (!first && at->second == today)
        return true;
    at->second = today;
    return false;
}

void HealthMonitor::Announce(const std::string& text) {
    // With notifications off, nothing is queued, but the session's attention mark set by the
    // caller still stands.
    if (notify_)
        notices_.push_back({Text(Msg::UiRunFailedTitle), text});
}

TrayState HealthMonitor::State() const {
    // A failure waiting to be seen outranks a run going on.
    if (!attention_.empty())
        return TrayState::Attention;
    return running_ ? TrayState::Running : TrayState::Healthy;
}

std::vector<HealthNotice> HealthMonitor::TakeNotices() {
    // The caller takes the pending notices, and the queue starts empty again.
    return std::exchange(notices_, {});
}

}  // namespace pellmar
