#include "shell/engine_runner.h"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>

#include "common/datetime.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/text.h"
#include "sessions/session_store.h"
#include "shell/keep_steps.h"
#include "shell/settings.h"

namespace pellmar {

RunRequest RequestOf(const SessionRecord& s) {
    RunRequest r;
    r.number = s.number;
    r.sourceDir = s.ESourceDir;
    r.destDir = s.EDestDir;
    r.dirInclude = s.LBDirFilterCont;
    r.dirExclude = s.LBDirFilterInCont;
    r.fileInclude = s.LBFileFilterCont;
    r.fileExclude = s.LBFileFilterInCont;
    r.sizeConditions = s.LBFilterSize;
    r.dirIgnoreCase = s.ChBDirFilterCharC;
    r.fileIgnoreCase = s.ChBFileFilterCharC;
    return r;
}

std::string DefaultCacheFolder() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/')
        return JoinPath(xdg, "pellmar");
    const char* home = std::getenv("HOME");
    if (home && *home)
        return JoinPath(home, ".cache/pellmar");
    return {};
}

namespace {

constexpr const char* kStampPattern = "YYYY.MM.DD hh:nn:ss";

// Passes everything on and notes whether the run logged a line: a silent
// stop before the first line is a run that never began.
class LineWatch final : public ProgressObserver {
  public:
    explicit LineWatch(ProgressObserver& inner) : inner_(inner) {}

    void LogLine(const std::string& text, bool append) override {
        seenLine_ = true;
        inner_.LogLine(text, append);
    }
    void ShowPhase(const std::string& text) override { inner_.ShowPhase(text); }
    void ShowStatus(const std::string& text) override { inner_.ShowStatus(text); }
    void ShowProgress(int maximum, int position) override {
        inner_.ShowProgress(maximum, position);
    }
    bool StopRequested() override { return inner_.StopRequested(); }

    bool SeenLine() const { return seenLine_; }

  private:
    ProgressObserver& inner_;
    bool seenLine_ = false;
};

std::uint64_t FileSize(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size)
                                                           : 0;
}

}  // namespace

EngineRunner::EngineRunner(BackupEngine& engine, RunOptions options, std::string logsFolder)
    : engine_(engine), options_(std::move(options)), logsFolder_(std::move(logsFolder)) {
    if (!logsFolder_.empty()) {
        const std::string home = FolderOf(StripTrailing(logsFolder_, "/"));
        sessionsFolder_ = JoinPath(home, "sessions");
        mirror_ = std::make_unique<MirrorStep>(home, sessionsFolder_, logsFolder_);
    }
}

void EngineRunner::LogStamped(ProgressObserver& observer, const std::string& text) {
    observer.LogLine(FormatDateTime(kStampPattern, engine_.ClockRef().LogTime()) + " " + text,
                     false);
}

RunOutcome EngineRunner::RunBackup(SessionRecord& session, ProgressObserver& observer) {
    LineWatch watch(observer);
    const auto started = std::chrono::steady_clock::now();
    lastEntry_ = {};
    // The engine's clock, so the history's time agrees with the archive's name.
    lastEntry_.time = FormatDateTime(kStampPattern, engine_.ClockRef().LogTime());
    lastEntry_.number = session.number;
    last_ = {};
    std::exception_ptr failure;
    // The session's keep policy and floor. A file that does not read keeps
    // nothing and is said in the log; it never stops the backup itself.
    SessionExtras extras;
    std::string extrasProblem;
    if (!sessionsFolder_.empty()) {
        try {
            extras = SessionStore(sessionsFolder_).LoadExtras(session.number);
        } catch (const Error& e) {
            extrasProblem = e.what();
        }
    }
    try {
        RunOptions options = options_;
        if (!settingsFile_.empty())
            options.level = DeflateLevelOf(LoadCompressionSetting(settingsFile_));
        options.beforeWriting = [&](const std::function<void(const std::string&)>& logLine) {
            if (!extrasProblem.empty())
                logLine(Message(Msg::KeepStepFailed, {extrasProblem}));
            auto dropped = KeepFloorBeforeRun(
                session, extras, DecodeDateTime(engine_.ClockRef().Now()).year, logLine);
            if (dropped) {
                dropped->time = lastEntry_.time;
                RecordStep(*dropped, watch);
            }
        };
        last_ = engine_.RunBackup(RequestOf(session), watch, options);
        // As the backup window counts it: a run that returned after the user's stop was stopped.
        lastEntry_.outcome = last_.stopped || engine_.Stop().IsSet() ? RunHistoryOutcome::Stopped
                                                                     : RunHistoryOutcome::Success;
        // A success may still have left unreadable or unstorable files out:
        // the history says so, so that it is seen beyond the run's own log.
        if (lastEntry_.outcome == RunHistoryOutcome::Success && last_.problems > 0)
            lastEntry_.detail = Message(Msg::RunLeftThingsOut, {std::to_string(last_.problems)});
    } catch (const SilentStop& e) {
        failure = std::current_exception();
        if (!watch.SeenLine())
            lastEntry_.outcome = RunHistoryOutcome::Refused;  // busy or stopped before it began
        else if (engine_.Stop().IsSet() || observer.StopRequested())
            lastEntry_.outcome = RunHistoryOutcome::Stopped;
        else {
            lastEntry_.outcome = RunHistoryOutcome::Failed;
            if (const auto* phase = dynamic_cast<const PhaseFailure*>(&e))
                lastEntry_.detail = phase->Phase();
        }
    } catch (const RefusedError& e) {
        failure = std::current_exception();
        lastEntry_.outcome = RunHistoryOutcome::Refused;
        lastEntry_.detail = e.what();
    } catch (const std::exception& e) {
        failure = std::current_exception();
        lastEntry_.outcome = RunHistoryOutcome::Failed;
        lastEntry_.detail = e.what();
    }
    lastEntry_.filesPacked = last_.filesPacked;
    lastEntry_.archive = last_.archivePath;
    lastEntry_.bytes = FileSize(last_.archivePath);
    lastEntry_.seconds = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
            .count());
    Record(observer);
    if (failure)
        std::rethrow_exception(failure);
    if (lastEntry_.outcome == RunHistoryOutcome::Success)
        AfterSuccessfulRun(session, extras, extrasProblem, watch);
    return last_.stopped ? RunOutcome::Stopped : RunOutcome::Succeeded;
}

bool EngineRunner::RepeatsRecentFailure() const {
    const auto found = recordedFailures_.find(lastEntry_.number);
    if (found == recordedFailures_.end() || found->second.outcome != lastEntry_.outcome ||
        found->second.detail != lastEntry_.detail)
        return false;
    // In whole seconds: day fractions do not add up to an exact hour.
    return std::llround((engine_.ClockRef().Now() - found->second.at) * 86400.0) < 3600;
}

void EngineRunner::Record(ProgressObserver& observer) {
    if (logsFolder_.empty())
        return;
    const bool failed = lastEntry_.outcome == RunHistoryOutcome::Failed ||
                        lastEntry_.outcome == RunHistoryOutcome::Refused;
    if (failed && RepeatsRecentFailure())
        return;
    try {
        AppendRunHistory(logsFolder_, lastEntry_);
        if (failed)
            recordedFailures_[lastEntry_.number] = {lastEntry_.outcome, lastEntry_.detail,
                                                    engine_.ClockRef().Now()};
        else
            recordedFailures_.erase(lastEntry_.number);
        historyWarned_ = false;
    } catch (const std::exception& e) {
        WarnHistory(e, observer);
    }
}

void EngineRunner::WarnHistory(const std::exception& e, ProgressObserver& observer) {
    // The run and its archive stand; only its history line is lost. Said
    // once until the history works again, so a full disk does not repeat it
    // after every scheduled run.
    if (historyWarned_)
        return;
    historyWarned_ = true;
    try {
        LogStamped(observer, Message(Msg::HistoryNotRecorded, {e.what()}));
    } catch (...) {
        // Saying it must not fail the run either.
    }
}

void EngineRunner::RecordStep(const RunHistoryEntry& entry, ProgressObserver& observer) {
    if (logsFolder_.empty())
        return;
    try {
        AppendRunHistory(logsFolder_, entry);
        historyWarned_ = false;
    } catch (const std::exception& e) {
        WarnHistory(e, observer);
    }
}

void EngineRunner::AfterSuccessfulRun(const SessionRecord& session, const SessionExtras& extras,
                                      const std::string& extrasProblem,
                                      ProgressObserver& observer) {
    auto log = [&](const std::string& line) {
        try {
            LogStamped(observer, line);
        } catch (...) {
            // A failing display must not end the steps.
        }
    };
    // 1. Keeping: the session's policy drops what it does not keep.
    std::optional<RunHistoryEntry> kept;
    if (!extrasProblem.empty()) {
        kept = RunHistoryEntry{};
        kept->number = session.number;
        kept->step = RunHistoryStep::Keep;
        kept->outcome = RunHistoryOutcome::Failed;
        kept->detail = Message(Msg::KeepStepFailed, {extrasProblem});
    } else {
        kept = KeepAfterRun(session, extras, observer, log);
    }
    if (kept) {
        kept->time = lastEntry_.time;
        RecordStep(*kept, observer);
    }
    // 2. The mirror: what it lacks goes there, after the keeping, so a point
    // dropped now is not sent first.
    if (mirror_)
        mirror_->AfterRun(session, engine_.ClockRef(), observer, engine_.Stop());
}

}  // namespace pellmar
