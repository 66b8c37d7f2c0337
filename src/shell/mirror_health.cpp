/*
 * Derives a session's mirror state from its history lines in two passes: the first finds the last
 * successful mirror step, the second scans the session's lines after it for backups not yet
 * mirrored, failed mirror steps and the last mirror step's error. The oldest of those sets
 * behindSince, and attention follows when it lies more than kDay before `now`.
 */
#include "shell/mirror_health.h"

#include <optional>

#include "sessions/session_store.h"

namespace pellmar {

namespace {

constexpr double kDay = 1.0;

std::optional<DateTime> TimeOf(const std::string& stamp) {
    // "YYYY.MM.DD hh:nn:ss": the minute is precise enough for a day's limit.
    return ParseScheduleTime(std::string_view(stamp).substr(0, 16));
}

}  // namespace

MirrorHealth MirrorHealthOf(const std::string& number, bool hasMirror,
                            const std::vector<RunHistoryEntry>& entries, DateTime now) {
    MirrorHealth h;
    h.configured = hasMirror;
    if (!hasMirror)
        return h;
    // The last good mirror step, then what came after it.
    std::size_t after = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (e.number == number && e.step == RunHistoryStep::Mirror &&
            e.outcome == RunHistoryOutcome::Success) {
            h.lastSuccess = e.time;
            after = i + 1;
        }
    }
    for (std::size_t i = after; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (e.number != number)
            continue;
        const bool unsentBackup =
            e.step == RunHistoryStep::Backup && e.outcome == RunHistoryOutcome::Success;
        const bool failedMirror =
            e.step == RunHistoryStep::Mirror && e.outcome == RunHistoryOutcome::Failed;
        // Each later mirror step replaces lastError: a failed or refused one sets its detail, any
        // other clears it.
        if (e.step == RunHistoryStep::Mirror)
            h.lastError = failedMirror || e.outcome == RunHistoryOutcome::Refused ? e.detail : "";
        // Only the first match is kept, so it is the oldest: a backup at 10:00 then a failed
        // mirror at 11:00 give 10:00. A refused step never sets it.
        if (h.behindSince.empty() && (unsentBackup || failedMirror))
            h.behindSince = e.time;
    }
    if (!h.behindSince.empty()) {
        const auto since = TimeOf(h.behindSince);
        // A stamp that does not parse never needs attention.
        h.needsAttention = since && now - *since > kDay;
    }
    return h;
}

}  // namespace pellmar
