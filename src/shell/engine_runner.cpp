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
        const std::string home = FolderOf(logsFolder_);
        mirror_ = std::make_unique<MirrorStep>(home, JoinPath(home, "sessions"), logsFolder_);
    }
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
    try {
        RunOptions options = options_;
        if (!settingsFile_.empty())
            options.level = DeflateLevelOf(LoadCompressionSetting(settingsFile_));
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
    // The steps after a successful run: the keep policy first, then the mirror.
    if (lastEntry_.outcome == RunHistoryOutcome::Success && mirror_)
        mirror_->AfterRun(session, engine_.ClockRef(), observer, engine_.Stop());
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
        // The run and its archive stand; only its history line is lost. Said
        // once until the history works again, so a full disk does not repeat it
        // after every scheduled run.
        if (!historyWarned_) {
            historyWarned_ = true;
            try {
                observer.LogLine(FormatDateTime(kStampPattern, engine_.ClockRef().LogTime()) + " " +
                                     Message(Msg::HistoryNotRecorded, {e.what()}),
                                 false);
            } catch (...) {
                // Saying it must not fail the run either.
            }
        }
    }
}

}  // namespace pellmar
