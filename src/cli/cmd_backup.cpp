// run, check, daemon

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <ostream>
#include <thread>

#include "cli/cli_app.h"
#include "cli/console_observer.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "sessions/backup_window.h"
#include "sessions/schedule_check.h"
#include "shell/engine_runner.h"
#include "shell/scheduler_lock.h"

namespace pellmar::cli {

namespace {

struct BackupArgs {
    std::string number;
    bool reread = false;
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

RunOptions OptionsOf(bool reread) {
    RunOptions o;
    o.reread = reread;
    o.cacheFolder = DefaultCacheFolder();
    return o;
}

int RunCommand(CliContext& ctx, const BackupArgs& a) {
    StopOnSignals signals;
    BackupEngine engine(ctx.clock);
    EngineRunner runner(engine, OptionsOf(a.reread));
    BackupWindowModel window(SessionStore(ctx.paths.sessions), ctx.clock, runner, engine.Stop());
    ConsoleObserver observer(ctx.out, ctx.err, ::isatty(2) == 1, *ctx.clock);
    RunResult r = window.RunSession(a.number, observer);
    observer.Flush();
    return ExitOf(r, ctx);
}

int CheckOnce(CliContext& ctx, BackupWindowModel& window, ScheduleChecker& checker,
              ConsoleObserver& observer) {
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
    return ExitOf(result.run, ctx);
}

int CheckCommand(CliContext& ctx, bool reread) {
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
    EngineRunner runner(engine, OptionsOf(reread));
    BackupWindowModel window(SessionStore(ctx.paths.sessions), ctx.clock, runner, engine.Stop());
    ScheduleChecker checker(window);
    // One-shot checks keep the failing sessions' turns in the cache folder,
    // so a broken session cannot starve the others under cron either.
    const std::string cache = DefaultCacheFolder();
    const std::string memory = cache.empty() ? std::string() : JoinPath(cache, "failed-sessions");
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
    StopOnSignals signals;
    SchedulerLock lock(ctx.paths.home);
    lock.SetHolder(SchedulerLock::ThisProcess("pellmar-cli daemon"));
    if (!TakeScheduler(ctx, lock))
        return kDone;
    BackupEngine engine(ctx.clock);
    EngineRunner runner(engine, OptionsOf(reread));
    BackupWindowModel window(SessionStore(ctx.paths.sessions), ctx.clock, runner, engine.Stop());
    ScheduleChecker checker(window);  // one checker, so failing sessions take turns
    ConsoleObserver observer(ctx.out, ctx.err, false, *ctx.clock);
    while (!StopOnSignals::Requested()) {
        CheckOnce(ctx, window, checker, observer);
        for (int i = 0; i < 400 && !StopOnSignals::Requested(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return kDone;
}

}  // namespace

void AddBackupCommands(CLI::App& app, Handler& selected) {
    auto args = std::make_shared<BackupArgs>();
    auto* run = app.add_subcommand("run", "one backup run of a session");
    run->add_option("N", args->number, "session number")->required();
    run->add_flag("--reread", args->reread, "read every file again instead of using the CRC cache");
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
}

}  // namespace pellmar::cli
