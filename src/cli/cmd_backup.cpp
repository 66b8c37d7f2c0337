// run, check, daemon, status

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

#include "cli/cli_app.h"
#include "cli/console_observer.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "engine/compression_level.h"
#include "sessions/backup_window.h"
#include "sessions/schedule_check.h"
#include "shell/engine_runner.h"
#include "shell/mirror_health.h"
#include "shell/run_history.h"
#include "shell/scheduler_lock.h"
#include "shell/settings.h"

namespace pellmar::cli {

namespace {

struct BackupArgs {
    std::string number;
    bool reread = false;
    std::optional<std::string> compression;  // none: the setting
};

// Exit status of a finished run attempt.
int ExitOf(const RunResult& r, CliContext& ctx) {
    switch (r.status) {
        case RunResult::Status::Inactive:
        case RunResult::Status::NotStarted:
            if (!r.error.empty())
                ctx.err << r.error << "\n";
            return kRefused;
        case RunResult::Status::LoadFailed:
            ctx.err << r.error << "\n";
            return kUsage;
        case RunResult::Status::Ran:
            break;
    }
    switch (r.outcome) {
        case RunOutcome::Succeeded:
            return kDone;
        case RunOutcome::Stopped:
            return StopOnSignals::Requested() ? kInterrupted : kRefused;
        case RunOutcome::Refused:
            if (!r.error.empty())
                ctx.err << r.error << "\n";
            return kRefused;
        case RunOutcome::Failed:
            if (!r.error.empty())
                ctx.err << r.error << "\n";
            return StopOnSignals::Requested() ? kInterrupted : kFailed;
    }
    return kFailed;
}

// The compression typed for this run, else the setting's; a value that
// does not read is bad input before anything starts.
RunOptions OptionsOf(const CliContext& ctx, bool reread,
                     const std::optional<std::string>& compression = std::nullopt) {
    RunOptions o;
    o.reread = reread;
    o.cacheFolder = DefaultCacheFolder();
    o.level = DeflateLevelOf(compression ? ParseCompression(*compression)
                                         : LoadCompressionSetting(ctx.paths.settingsFile));
    return o;
}

int RunCommand(CliContext& ctx, const BackupArgs& a) {
    const RunOptions options = OptionsOf(ctx, a.reread, a.compression);
    StopOnSignals signals;
    BackupEngine engine(ctx.clock);
    EngineRunner runner(engine, options, ctx.paths.logs);
    BackupWindowModel window(SessionStore(ctx.paths.sessions), ctx.clock, runner, engine.Stop());
    ConsoleObserver observer(ctx.out, ctx.err, ::isatty(2) == 1, *ctx.clock);
    RunResult r = window.RunSession(SessionNumber(ctx, a.number), observer);
    observer.Flush();
    return ExitOf(r, ctx);
}

// One scheduler check. With `daemon`, a failed run is said as one line on
// stderr naming the session and the failed phase, for the journal.
int CheckOnce(CliContext& ctx, BackupWindowModel& window, ScheduleChecker& checker,
              ConsoleObserver& observer, const EngineRunner* daemon = nullptr) {
    try {
        window.ReloadSessionList();
    } catch (const InputError& e) {
        ctx.err << e.what() << "\n";  // a broken file is named; the others are still checked
    }
    ScheduleCheckResult result = checker.CheckSchedule(observer);
    observer.Flush();
    if (result.status != ScheduleCheckResult::Status::Ran)
        return kDone;
    if (!result.error.empty())
        ctx.err << result.error << "\n";
    const RunResult& run = result.run;
    if (daemon && run.status == RunResult::Status::Ran && run.outcome == RunOutcome::Failed &&
        !StopOnSignals::Requested()) {
        std::string detail = daemon->LastEntry().detail;
        ctx.err << Message(Msg::DaemonRunFailed, {run.number, detail.empty() ? run.error : detail})
                << std::endl;
        return kFailed;
    }
    return ExitOf(run, ctx);
}

int CheckCommand(CliContext& ctx, bool reread) {
    const RunOptions options = OptionsOf(ctx, reread);
    // A one-shot check never runs beside the desktop program's or a
    // daemon's scheduler: two checks could start the same due session.
    SchedulerLock lock(ctx.paths.home);
    lock.SetHolder(SchedulerLock::ThisProcess("pellmar-cli check"));
    if (!lock.TryAcquire()) {
        ctx.err << Message(Msg::SchedulerHeldRefused,
                           {ctx.paths.home, SchedulerLock::DescribeHolder(ctx.paths.home)})
                << "\n";
        return kRefused;
    }
    StopOnSignals signals;
    BackupEngine engine(ctx.clock);
    EngineRunner runner(engine, options, ctx.paths.logs);
    BackupWindowModel window(SessionStore(ctx.paths.sessions), ctx.clock, runner, engine.Stop());
    ScheduleChecker checker(window);
    // One-shot checks keep the failing sessions' turns and waits in the
    // cache folder, so a broken session cannot starve the others under cron
    // either; one file per application folder, whose session numbers are
    // its own.
    const std::string cache = DefaultCacheFolder();
    std::string memory;
    try {
        if (!cache.empty())
            memory = JoinPath(cache, "failed-sessions-" + FolderTag(AbsolutePath(ctx.paths.home)));
    } catch (const Error&) {
        // No working folder to place a relative home by: no memory this time.
    }
    if (!memory.empty() && FileExists(memory)) {
        try {
            checker.LoadFailureMemory(ReadWholeFile(memory));
        } catch (const Error&) {
            // Losing the memory only changes the order of the next check.
        }
    }
    ConsoleObserver observer(ctx.out, ctx.err, false, *ctx.clock);
    int code = CheckOnce(ctx, window, checker, observer);
    if (!memory.empty()) {
        try {
            ForceDirectories(cache);
            WriteFileAtomic(memory, checker.SaveFailureMemory());
        } catch (const Error& e) {
            ctx.err << e.what() << "\n";
        }
    }
    return code;
}

// Takes the scheduler of the application folder for the daemon's life,
// waiting (said once on stderr) while another process holds it. False when
// stopped by a signal first.
bool TakeScheduler(CliContext& ctx, SchedulerLock& lock) {
    if (lock.TryAcquire())
        return true;
    ctx.err << Message(Msg::SchedulerHeldWaiting,
                       {ctx.paths.home, SchedulerLock::DescribeHolder(ctx.paths.home)})
            << "\n";
    do {
        for (int i = 0; i < 10; ++i) {
            if (StopOnSignals::Requested())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    } while (!lock.TryAcquire());
    ctx.err << Message(Msg::SchedulerTaken, {ctx.paths.home}) << "\n";
    return true;
}

int DaemonCommand(CliContext& ctx, bool reread) {
    // Checked at start, so a typing error is said at once rather than at
    // the first due run; later changes of the file count from the next run.
    const RunOptions options = OptionsOf(ctx, reread);
    StopOnSignals signals;
    SchedulerLock lock(ctx.paths.home);
    lock.SetHolder(SchedulerLock::ThisProcess("pellmar-cli daemon"));
    if (!TakeScheduler(ctx, lock))
        return kDone;
    BackupEngine engine(ctx.clock);
    EngineRunner runner(engine, options, ctx.paths.logs);
    runner.FollowSettings(ctx.paths.settingsFile);
    BackupWindowModel window(SessionStore(ctx.paths.sessions), ctx.clock, runner, engine.Stop());
    ScheduleChecker checker(window);  // one checker, so failing sessions take turns
    ConsoleObserver observer(ctx.out, ctx.err, false, *ctx.clock);
    while (!StopOnSignals::Requested()) {
        CheckOnce(ctx, window, checker, observer, &runner);
        for (int i = 0; i < 400 && !StopOnSignals::Requested(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return kDone;
}

// Columns as wide as their widest cell, counted in characters: descriptions
// are UTF-8.
void PrintAligned(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
    auto width = [](const std::string& text) {
        std::size_t n = 0;
        for (unsigned char c : text)
            n += (c & 0xC0) != 0x80;
        return n;
    };
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], width(row[i]));
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size())
                line += std::string(widths[i] - width(row[i]) + 2, ' ');
        }
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << "\n";
    }
}

// A cell of one line without TABs, so a description cannot shift the columns.
std::string Cell(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return text;
}

// One line per session: whether its backups are kept, for people and for
// monitoring. Exit 1 when an active session failed its last run or is
// overdue, or when a session's mirror is more than a day behind.
int StatusCommand(CliContext& ctx, const std::string& only) {
    SessionStore store(ctx.paths.sessions);
    std::vector<std::string> numbers;
    if (!only.empty()) {
        const std::string number = SessionNumber(ctx, only);
        store.LoadSession(number);  // an unknown session is bad input
        numbers.push_back(number);
    } else {
        for (const auto& s : store.ListSessions())
            if (!s.number.empty())
                numbers.push_back(s.number);
    }
    RunHistory history = ReadRunHistory(ctx.paths.logs);
    for (const auto& w : history.warnings)
        ctx.err << w << "\n";  // a damaged history is read as far as it goes
    const auto runs = LastRuns(history.entries);
    const auto bySession = EntriesBySession(history.entries);
    const DateTime now = ctx.clock->Now();

    std::vector<std::vector<std::string>> rows;
    bool unhealthy = false, unreadable = false;
    for (const auto& number : numbers) {
        SessionRecord r;
        try {
            r = store.LoadSession(number);
        } catch (const Error& e) {
            ctx.err << e.what() << "\n";
            unreadable = true;
            continue;
        }
        SessionRunState state;
        if (auto it = runs.find(number); it != runs.end())
            state = it->second;
        std::string outcome;
        if (state.last) {
            outcome = OutcomeWord(state.last->outcome);
            if ((state.last->outcome == RunHistoryOutcome::Failed ||
                 state.last->outcome == RunHistoryOutcome::Success) &&
                !state.last->detail.empty())
                outcome += ": " + state.last->detail;
        }
        const bool overdue = IsOverdue(r, state, now);
        unhealthy = unhealthy || NeedsAttention(r, state, now);
        // A mirror more than a day behind is as unhealthy as an overdue backup.
        SessionExtras extras;
        try {
            extras = store.LoadExtras(number);
        } catch (const Error& e) {
            ctx.err << e.what() << "\n";
            unreadable = true;
        }
        const auto own = bySession.find(number);
        const MirrorHealth mirror = MirrorHealthOf(
            number, !extras.mirror.empty(),
            own == bySession.end() ? std::vector<RunHistoryEntry>{} : own->second, now);
        unhealthy = unhealthy || mirror.needsAttention;
        std::string health = overdue ? "overdue" : "";
        if (mirror.needsAttention)
            health += std::string(health.empty() ? "" : ", ") + "mirror behind since " +
                      mirror.behindSince;
        rows.push_back({r.number, Cell(r.EDescript),
                        state.lastSuccess ? state.lastSuccess->time : "", outcome, r.ENextExecute,
                        health});
    }
    // Aligned with a header for people at a terminal; TSV for pipes and scripts.
    if (ctx.outIsTerminal) {
        std::vector<std::string> header;
        std::istringstream titles(Text(Msg::StatusHeader));
        for (std::string t; std::getline(titles, t, '\t');)
            header.push_back(t);
        rows.insert(rows.begin(), header);
        PrintAligned(ctx.out, rows);
    } else {
        for (const auto& row : rows) {
            for (std::size_t i = 0; i < row.size(); ++i)
                ctx.out << (i ? "\t" : "") << row[i];
            ctx.out << "\n";
        }
    }
    if (unreadable)
        return kUsage;
    return unhealthy ? kFailed : kDone;
}

}  // namespace

void AddBackupCommands(CLI::App& app, Handler& selected) {
    auto args = std::make_shared<BackupArgs>();
    auto* run = app.add_subcommand("run", "one backup run of a session");
    run->add_option("N", args->number, "session number (1, 01 or 0001)")->required();
    run->add_flag("--reread", args->reread, "read every file again instead of using the CRC cache");
    run->add_option("--compression", args->compression,
                    "fast, normal or small: this run's trade of speed against archive size, "
                    "instead of the Compression setting")
        ->type_name("LEVEL");
    run->callback([&selected, args] {
        selected = [args](CliContext& ctx) { return RunCommand(ctx, *args); };
    });

    auto checkReread = std::make_shared<bool>(false);
    auto* check =
        app.add_subcommand("check", "run the earliest due active session, then advance its times");
    check->add_flag("--reread", *checkReread,
                    "read every file again instead of using the CRC cache");
    check->callback([&selected, checkReread] {
        selected = [checkReread](CliContext& ctx) { return CheckCommand(ctx, *checkReread); };
    });

    auto daemonReread = std::make_shared<bool>(false);
    auto* daemon =
        app.add_subcommand("daemon", "run the scheduler check every 40 seconds until stopped");
    daemon->add_flag("--reread", *daemonReread,
                     "read every file again instead of using the CRC cache");
    daemon->callback([&selected, daemonReread] {
        selected = [daemonReread](CliContext& ctx) { return DaemonCommand(ctx, *daemonReread); };
    });

    auto statusNumber = std::make_shared<std::string>();
    auto* status = app.add_subcommand(
        "status", "each session's last success, last outcome, next run and whether it is overdue");
    status->add_option("N", *statusNumber, "only this session (1, 01 or 0001)");
    status->callback([&selected, statusNumber] {
        selected = [statusNumber](CliContext& ctx) { return StatusCommand(ctx, *statusNumber); };
    });
}

}  // namespace pellmar::cli
