/*
 * Runs the mirror step and records it. RunMirror sends through SendToMirror, maps its outcome or
 * exception to one history entry, clears the observer's display and appends the entry to the run
 * history. MirrorStep::AfterRun finds the session's settings file, loads the mirror target and
 * calls RunMirror through StopAware, so the run's stop flag also ends the sending. Lines go
 * through wrappers that swallow their own exceptions, so neither function throws for a log.
 */
#include "shell/mirror_step.h"

#include <chrono>

#include "common/datetime.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "sessions/session_store.h"

namespace pellmar {

namespace {

constexpr const char* kStampPattern = "YYYY.MM.DD hh:nn:ss";

// Adds the run's stop flag to the observer's own check.
class StopAware final : public ProgressObserver {
  public:
    StopAware(ProgressObserver& inner, const StopFlag& stop) : inner_(inner), stop_(stop) {}
    void LogLine(const std::string& text, bool append) override { inner_.LogLine(text, append); }
    void ShowPhase(const std::string& text) override { inner_.ShowPhase(text); }
    void ShowStatus(const std::string& text) override { inner_.ShowStatus(text); }
    void ShowProgress(int maximum, int position) override {
        inner_.ShowProgress(maximum, position);
    }
    // Either the run's flag or the observer's own check stops it.
    bool StopRequested() override { return stop_.IsSet() || inner_.StopRequested(); }

  private:
    // Both are references: a StopAware lives only as long as AfterRun's locals.
    ProgressObserver& inner_;
    const StopFlag& stop_;
};

}  // namespace

MirrorRun RunMirror(const MirrorJob& job, const Clock& clock, const std::string& logsFolder,
                    ProgressObserver& observer, const MirrorLineSink& onLine) {
    MirrorRun run;
    const auto started = std::chrono::steady_clock::now();
    run.entry.step = RunHistoryStep::Mirror;
    // The time stamp is taken from the clock at the step's start.
    run.entry.time = FormatDateTime(kStampPattern, clock.LogTime());
    run.entry.number = job.number;
    auto say = [&](const std::string& line) {
        try {
            onLine(line);
        } catch (...) {
            // Saying it must not end the step.
        }
    };
    try {
        run.outcome = SendToMirror(job, observer, say);
        run.entry.outcome =
            run.outcome.Clean() ? RunHistoryOutcome::Success : RunHistoryOutcome::Failed;
        // Two problems make the step Failed with the first one as its detail.
        if (!run.outcome.Clean())
            run.entry.detail = run.outcome.problems.front();
        // The summary is said whether or not the sending was clean.
        say(Message(Msg::MirrorSummary,
                    {job.mirror, std::to_string(run.outcome.sent), SizeText(run.outcome.bytesSent),
                     std::to_string(run.outcome.alreadyThere),
                     std::to_string(run.outcome.problems.size())}));
    } catch (const SilentStop&) {
        run.stopped = true;
        run.entry.outcome = RunHistoryOutcome::Stopped;
        say(Text(Msg::MirrorStopped));
    } catch (const RefusedError& e) {
        run.refused = true;
        run.failure = e.what();
        run.entry.outcome = RunHistoryOutcome::Refused;
        run.entry.detail = e.what();
        say(Message(Msg::MirrorFailed, {e.what()}));
    } catch (const std::exception& e) {
        run.failure = e.what();
        run.entry.outcome = RunHistoryOutcome::Failed;
        run.entry.detail = e.what();
        say(Message(Msg::MirrorFailed, {e.what()}));
    }
    // The phase, status and progress are cleared whatever the outcome.
    observer.ShowPhase({});
    observer.ShowStatus({});
    observer.ShowProgress(-1, 0);
    // Counts come from run.outcome, which keeps its default values when SendToMirror threw.
    run.entry.filesPacked = run.outcome.sent;
    run.entry.bytes = run.outcome.bytesSent;
    run.entry.seconds = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
            .count());
    // An empty logs folder writes no history line.
    if (!logsFolder.empty()) {
        try {
            AppendRunHistory(logsFolder, run.entry);
        } catch (const std::exception& e) {
            // A history line that could not be written leaves the step's outcome as it was.
            run.historyFailed = true;
            say(Message(Msg::HistoryNotRecorded, {e.what()}));
        }
    }
    return run;
}

void MirrorStep::AfterRun(const SessionRecord& session, const Clock& clock,
                          ProgressObserver& observer, const StopFlag& stop) {
    StopAware watched(observer, stop);
    auto log = [&](const std::string& line) {
        try {
            // Each line gets the clock's time stamp; a log that throws is ignored.
            watched.LogLine(FormatDateTime(kStampPattern, clock.LogTime()) + " " + line, false);
        } catch (...) {
            // The run stands whatever its log does.
        }
    };
    std::string path;
    try {
        // A number no settings file can belong to makes ExtrasPathOf throw, and the step is
        // skipped.
        path = SessionStore(sessions_).ExtrasPathOf(session.number);
    } catch (const std::exception&) {
        return;  // a number no settings file can belong to
    }
    // No settings file: no mirror.
    if (!FileExists(path))
        return;
    SessionExtras extras;
    try {
        extras = LoadSessionExtras(path);
    } catch (const std::exception& e) {
        // A damaged settings file is said; the run itself stands.
        log(Message(Msg::MirrorFailed, {e.what()}));
        return;
    }
    // A settings file naming no mirror: nothing to send.
    if (extras.mirror.empty())
        return;
    MirrorJob job;
    job.number = session.number;
    job.destination = session.EDestDir;
    job.mirror = extras.mirror;
    job.home = home_;
    job.limits = limits_;
    log(Message(Msg::MirrorStart, {job.mirror}));
    // The result is not needed here: RunMirror has already logged and recorded it.
    RunMirror(job, clock, logs_, watched, log);
}

}  // namespace pellmar
