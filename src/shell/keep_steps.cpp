/*
 * Builds the run-history lines of the two keep steps around a backup run. KeepFloorBeforeRun hands
 * the session's free-space floor to KeepFreeSpaceFloor and returns a line only when chains were
 * dropped; its exceptions reach the caller. KeepAfterRun runs Forget with the session's keep
 * policy and turns its result, or any exception it throws, into the line's outcome and detail.
 * Both lines start from KeepEntry and carry the seconds measured on the steady clock from the
 * step's own start.
 */
#include "shell/keep_steps.h"

#include <chrono>
#include <exception>

#include "common/errors.h"
#include "common/messages.h"
#include "keep/forget.h"
#include "keep/free_space_floor.h"

namespace pellmar {

namespace {

// The bare line both steps fill in: only the session's number and step Keep are set here; counts,
// detail, outcome and seconds come from the caller.
RunHistoryEntry KeepEntry(const SessionRecord& session) {
    RunHistoryEntry e;
    e.number = session.number;
    e.step = RunHistoryStep::Keep;
    return e;
}

// Whole seconds on the steady clock, truncated by duration_cast: a step of 2.9 s records 2.
std::uint64_t SecondsSince(std::chrono::steady_clock::time_point started) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
            .count());
}

}  // namespace

std::optional<RunHistoryEntry> KeepFloorBeforeRun(const SessionRecord& session,
                                                  const SessionExtras& extras, int currentYear,
                                                  const LogLineFn& logLine) {
    // No floor set: no request is made and nothing is recorded.
    if (!extras.keep.minFree.IsSet())
        return std::nullopt;
    const auto started = std::chrono::steady_clock::now();
    FloorRequest request;
    request.destination = session.EDestDir;
    request.number = session.number;
    request.floor = extras.keep.minFree;
    request.currentYear = currentYear;
    std::string lines;
    // Each floor line goes on to the caller's log at once and is also gathered into one
    // space-separated detail: lines "a" then "b" give "a b". The lambda holds `lines` by
    // reference, so it is only used during KeepFreeSpaceFloor.
    request.logLine = [&](const std::string& line) {
        lines += (lines.empty() ? "" : " ") + line;
        logLine(line);
    };
    // Not caught here: a floor that cannot be met or a held chain throws to the caller, and no
    // line is returned.
    const FloorOutcome outcome = KeepFreeSpaceFloor(request);
    // A floor already met leaves no history line.
    if (outcome.chainsDropped == 0)
        return std::nullopt;
    RunHistoryEntry e = KeepEntry(session);
    // The backup line's fields are reused: filesPacked holds the points dropped, bytes the space
    // freed.
    e.filesPacked = outcome.pointsDropped;
    e.bytes = outcome.bytesFreed;
    e.detail = lines;
    e.seconds = SecondsSince(started);
    return e;
}

std::optional<RunHistoryEntry> KeepAfterRun(const SessionRecord& session,
                                            const SessionExtras& extras, ProgressObserver& observer,
                                            const LogLineFn& logLine) {
    // No keep rule: Forget is not called and nothing is recorded.
    if (!extras.keep.HasRules())
        return std::nullopt;
    const auto started = std::chrono::steady_clock::now();
    RunHistoryEntry e = KeepEntry(session);
    try {
        ForgetRequest request;
        request.destination = session.EDestDir;
        request.number = session.number;
        request.policy = extras.keep;
        const ForgetResult result = Forget(request, observer);
        // A policy that drops nothing says nothing: most runs drop nothing.
        if (result.dropped.empty() && result.left.empty())
            return std::nullopt;
        // The drop lines come first, then each line of what was left.
        for (const std::string& line : result.LogLines())
            logLine(line);
        for (const std::string& line : result.left)
            logLine(line);
        e.filesPacked = result.dropped.size();
        e.bytes = result.bytesFreed;
        e.detail = result.Summary();
        // Anything left makes the step Failed with the first left line as its detail in place of
        // the summary: 3 dropped and 1 left gives filesPacked 3, outcome Failed.
        if (!result.left.empty()) {
            e.outcome = RunHistoryOutcome::Failed;
            e.detail = result.left.front();
        }
    } catch (const RefusedError& ex) {
        e.outcome = RunHistoryOutcome::Refused;
        e.detail = Message(Msg::KeepStepFailed, {ex.what()});
        logLine(e.detail);
    } catch (const SilentStop&) {
        // A stop records its outcome with no detail and logs nothing.
        e.outcome = RunHistoryOutcome::Stopped;
    } catch (const std::exception& ex) {
        e.outcome = RunHistoryOutcome::Failed;
        e.detail = Message(Msg::KeepStepFailed, {ex.what()});
        logLine(e.detail);
    }
    // Reached by every outcome, the caught failures included, so each returned line has its
    // duration.
    e.seconds = SecondsSince(started);
    return e;
}

}  // namespace pellmar
