#include "cli/cli_app.h"

#include <CLI/CLI.hpp>
#include <ostream>

#include "common/datetime.h"
#include "common/errors.h"
#include "common/messages.h"

namespace pellmar::cli {

namespace {

// The first word that stands where a command should but names none, so a
// typo is reported as such rather than as a missing command.
std::string UnknownCommand(CLI::App& app, const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--home" || a == "--now") {
            ++i;
            continue;
        }
        if (!a.empty() && a[0] == '-')
            continue;
        for (const CLI::App* sub : app.get_subcommands({}))
            if (sub->get_name() == a)
                return {};
        return a;
    }
    return {};
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app{
        "Pellmar backup & restore: back up, schedule, browse and restore without a display.",
        "pellmar-cli"};
    app.set_version_flag("--version", std::string("pellmar-cli ") + PELLMAR_VERSION);
    app.require_subcommand(1);
    app.fallthrough();

    std::string home, now;
    app.add_option("--home", home, "the application folder (sessions, logs, settings, languages)")
        ->type_name("DIR");
    app.add_option("--now", now, "take this local time as \"now\" (\"YYYY.MM.DD hh:nn\")")
        ->type_name("T");

    Handler selected;
    AddSessionCommands(app, selected);
    AddBackupCommands(app, selected);
    AddRestoreCommands(app, selected);

    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp& e) {
        out << app.help();
        return kDone;
    } catch (const CLI::CallForAllHelp& e) {
        out << app.help("", CLI::AppFormatMode::All);
        return kDone;
    } catch (const CLI::CallForVersion& e) {
        out << e.what() << "\n";
        return kDone;
    } catch (const CLI::ParseError& e) {
        if (std::string unknown = UnknownCommand(app, args); !unknown.empty())
            err << "pellmar-cli: unknown command \"" << unknown << "\"\n";
        else
            err << "pellmar-cli: " << e.what() << "\n";
        err << "Run with --help for more information.\n";
        return kUsage;
    }
    if (!selected) {
        err << "pellmar-cli: a command is required; run with --help\n";
        return kUsage;
    }

    CliContext ctx{out, err, {}, {}, {}, {}};
    try {
        if (!home.empty())
            ctx.home = home;
        if (!now.empty()) {
            ctx.now = now;
            auto t = ParseScheduleTime(now);
            if (!t)
                throw InputError(Message(Msg::NotValidDate, {now}));
            ctx.clock = std::make_shared<FixedClock>(*t);
        } else {
            ctx.clock = std::make_shared<SystemClock>();
        }
        SetCurrentClock(ctx.clock);
        ctx.paths = ResolveAppPaths(ctx.home, ExecutablePath());
        EnsureAppFolders(ctx.paths);
        return selected(ctx);
    } catch (const InputError& e) {
        err << e.what() << "\n";
        return kUsage;
    } catch (const RefusedError& e) {
        err << e.what() << "\n";
        return kRefused;
    } catch (const Error& e) {
        err << e.what() << "\n";
        return kFailed;
    } catch (const SilentStop&) {
        return kFailed;
    } catch (const std::exception& e) {
        err << "pellmar-cli: " << e.what() << "\n";
        return kFailed;
    }
}

}  // namespace pellmar::cli
