// forget

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <ostream>

#include "cli/cli_app.h"
#include "cli/console_observer.h"
#include "common/errors.h"
#include "keep/forget.h"
#include "sessions/session_store.h"

namespace pellmar::cli {

namespace {

struct ForgetArgs {
    std::string number;
    bool dryRun = false;
};

// The request is built from the session's destination folder and the keep policy in its extras, so
// an unknown session fails at the load before Forget starts.
int ForgetCommand(CliContext& ctx, const ForgetArgs& a) {
    SessionStore store(ctx.paths.sessions);
    const std::string number = SessionNumber(ctx, a.number);
    const SessionRecord session = store.LoadSession(number);  // an unknown session is bad input
    ForgetRequest request;
    request.destination = session.EDestDir;
    request.number = number;
    request.policy = store.LoadExtras(number).keep;
    request.dryRun = a.dryRun;
    StopOnSignals signals;
    // On a terminal, the archive being read or written shows on stderr.
    const bool progress = ::isatty(2) == 1;
    ConsoleObserver console(ctx.out, ctx.err, progress, *ctx.clock);
    try {
        const ForgetResult result = Forget(request, console);
        // "\r\033[K" moves to the start of the line and clears it, so the last progress line does
        // not run into the results.
        if (progress)
            ctx.err << "\r\033[K" << std::flush;
        for (const std::string& line : result.Lines())
            ctx.out << line << "\n";
        for (const std::string& line : result.left)
            ctx.err << line << "\n";
        // Each line in result.left is reported on stderr, and any such line makes the exit 1.
        return result.left.empty() ? kDone : kFailed;
    } catch (const SilentStop&) {
        // A stop caused by a signal gives 130; any other SilentStop gives 1.
        return StopOnSignals::Requested() ? kInterrupted : kFailed;
    }
}

}  // namespace

void AddKeepCommands(CLI::App& app, Handler& selected) {
    auto args = std::make_shared<ForgetArgs>();
    auto* forget = app.add_subcommand(
        "forget",
        "apply a session's keep policy: drop the points it does not keep (every kept point "
        "restores exactly as before)");
    forget->add_option("N", args->number, "session number (1, 01 or 0001)")->required();
    forget->add_flag("--dry-run", args->dryRun, "print what would go and change nothing");
    // The callback runs only when forget was parsed. The shared_ptr keeps the parsed values alive
    // after this function returns.
    forget->callback([&selected, args] {
        selected = [args](CliContext& ctx) { return ForgetCommand(ctx, *args); };
    });
}

}  // namespace pellmar::cli
