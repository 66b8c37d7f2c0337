#include "sessions/schedule_check.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "common/errors.h"
#include "common/files.h"
#include "common/text.h"
#include "sessions/schedule.h"
#include "sessions/session_file.h"

namespace pellmar {

namespace {

long long ToMs(DateTime value) {
    return std::llround(value * 86400000.0);
}

// A failed run is tried again at the next check, so a disk plugged in again
// is used at once. A run that failed after long work (a full backup disk, a
// file system that cannot take the archive) would redo that work back to
// back for as long as the cause stays, keeping the machine and the disk
// busy; it waits ten times as long as it took, an hour at most.
constexpr long long kRetryWaitFactor = 10;
constexpr long long kMaxRetryWaitMs = 3600LL * 1000;

// A next execution is due from the first millisecond of its minute on.
bool IsDue(const std::string& next, long long nowMs, long long* nextMs) {
    auto parsed = ParseScheduleTime(next);
    if (!parsed)
        return false;
    long long ms = ToMs(*parsed);
    if (nextMs)
        *nextMs = ms;
    return ms <= nowMs;
}

}  // namespace

ScheduleCheckResult ScheduleChecker::CheckSchedule(ProgressObserver& observer) {
    ScheduleCheckResult result;
    std::unique_lock check(checkMutex_, std::try_to_lock);
    if (!check.owns_lock())
        return result;

    std::string scheduled;
    {
        std::lock_guard lock(window_.mutex_);
        if (window_.stopToggle_ || window_.stopFlag_.IsSet() || window_.IsBusyLocked() ||
            window_.editorOpen_)
            return result;
        result.status = ScheduleCheckResult::Status::NothingDue;

        const GridModel& grid = window_.grid_;
        const long long now = ToMs(window_.clock_->Now());
        // Only rows the last rebuild filled from files: a row left over from
        // a deleted file is shown but never started.
        const int rows = std::min(window_.listedRows_, grid.DataRowCount());
        int bestRow = 0;
        std::tuple<unsigned long long, long long, int> bestKey{};
        for (int r = 1; r <= rows; ++r) {
            const std::string& number = grid.Cell(r, kColNumber);
            long long nextMs = 0;
            if (IsBlank(number) || !SessionRowIsActive(grid.Cell(r, kColActive)) ||
                !IsDue(grid.Cell(r, kColNext), now, &nextMs) || Waiting(number, now))
                continue;
            auto failed = failedAt_.find(number);
            std::tuple key{failed == failedAt_.end() ? 0ULL : failed->second, nextMs, r};
            if (bestRow == 0 || key < bestKey) {
                bestRow = r;
                bestKey = key;
            }
        }
        if (bestRow == 0)
            return result;

        window_.grid_.SetCurrentRow(bestRow);
        result.retry = failedAt_.contains(grid.Cell(bestRow, kColNumber));
        result.run = window_.PrepareRunLocked(bestRow, {});
        if (result.run.status == RunResult::Status::LoadFailed) {
            result.status = ScheduleCheckResult::Status::Ran;
            NoteFailure(result);
            return result;
        }
        if (result.run.status != RunResult::Status::Ran ||
            !IsDue(result.run.session.ENextExecute, now, nullptr)) {
            // The file changed since the list was built (made inactive, or
            // given another time): nothing is due; show the file as it is.
            if (result.run.status == RunResult::Status::Ran)
                window_.running_ = false;
            result.run.status = RunResult::Status::NotStarted;
            try {
                window_.ReloadSessionListLocked();
            } catch (const Error& e) {
                result.error = e.what();
            }
            return result;
        }
        result.status = ScheduleCheckResult::Status::Ran;
        scheduled = result.run.session.ENextExecute;
    }

    const long long startedMs = ToMs(window_.clock_->Now());
    window_.ExecuteRun(result.run, observer, !result.retry);
    switch (result.run.outcome) {
        case RunOutcome::Succeeded:
            Advance(result, scheduled);
            break;
        case RunOutcome::Stopped:
            break;  // the times stay; it runs again once the stop is released
        case RunOutcome::Failed:
        case RunOutcome::Refused: {
            NoteFailure(result);
            const long long endedMs = ToMs(window_.clock_->Now());
            const long long tookMs = endedMs - startedMs;
            if (tookMs > 0)
                retryAfterMs_[result.run.number] =
                    endedMs + std::min(tookMs * kRetryWaitFactor, kMaxRetryWaitMs);
            break;
        }
    }
    return result;
}

void ScheduleChecker::Advance(ScheduleCheckResult& result, const std::string& scheduled) {
    const std::string& number = result.run.number;
    failedAt_.erase(number);
    lastFailure_.erase(number);
    retryAfterMs_.erase(number);
    std::lock_guard lock(window_.mutex_);
    const SessionStore& store = window_.store_;
    try {
        // Read the file again: what was changed during the run is kept, and a
        // session deleted during its run is not written back.
        if (!FileExists(store.PathOf(number))) {
            window_.ReloadSessionListLocked();
            return;
        }
        SessionRecord record = store.LoadSession(number);
        record.ELastExecute = scheduled;
        try {
            record.ENextExecute = ComputeNextRun(record, window_.clock_->Now());
        } catch (const Error& e) {
            // Without a next time the session is not run again and again.
            record.ENextExecute.clear();
            result.error = e.what();
        }
        store.SaveSession(record);
        result.advanced = true;
        window_.ReloadSessionListLocked();
    } catch (const Error& e) {
        if (result.error.empty())
            result.error = e.what();
    }
}

bool ScheduleChecker::Waiting(const std::string& number, long long nowMs) const {
    auto wait = retryAfterMs_.find(number);
    // A wait longer than any this check sets means the clock was set back.
    return wait != retryAfterMs_.end() && wait->second > nowMs &&
           wait->second - nowMs <= kMaxRetryWaitMs;
}

void ScheduleChecker::MarkFailed(const std::string& number) {
    if (!number.empty())
        failedAt_[number] = ++failures_;
}

void ScheduleChecker::NoteFailure(ScheduleCheckResult& result) {
    const std::string& number = result.run.number;
    if (number.empty())
        return;
    const auto [last, first] = lastFailure_.try_emplace(number, result.run.error);
    result.sameFailure = result.retry && !first && last->second == result.run.error;
    last->second = result.run.error;
    MarkFailed(number);
}

std::string ScheduleChecker::SaveFailureMemory() {
    std::lock_guard lock(checkMutex_);
    std::string out;
    for (const auto& [number, order] : failedAt_) {
        out += number + " " + std::to_string(order);
        if (auto wait = retryAfterMs_.find(number); wait != retryAfterMs_.end())
            out += " " + std::to_string(wait->second);
        out += "\n";
    }
    return out;
}

void ScheduleChecker::LoadFailureMemory(const std::string& text) {
    std::lock_guard lock(checkMutex_);
    failedAt_.clear();
    retryAfterMs_.clear();
    failures_ = 0;
    for (const auto& line : SplitAll(text, "\n")) {
        std::string number = SplitField(line, " ", 0);
        long long order = 0;
        if (number.empty() || !TryParseInt(SplitField(line, " ", 1), order) || order < 0)
            continue;
        failedAt_[number] = static_cast<unsigned long long>(order);
        failures_ = std::max(failures_, static_cast<unsigned long long>(order));
        long long retryAfter = 0;
        if (TryParseInt(SplitField(line, " ", 2), retryAfter) && retryAfter > 0)
            retryAfterMs_[number] = retryAfter;
    }
}

}  // namespace pellmar
