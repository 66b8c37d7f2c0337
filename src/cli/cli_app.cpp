/*
 * RunCli turns a command line into one handler call and an exit code. A CLI11 parser gets the
 * global options --home and --now, and each command group registers its subcommands; the callback
 * of the command that was parsed stores its handler in `selected`. Examples are then attached and
 * every named option is limited to one value per occurrence. After a successful parse, the
 * application folder, language and clock are resolved into a CliContext. Only then does the
 * handler run, with each exception type mapped to its own exit code. SessionNumber and
 * FourDigitNumber turn a typed session number into the one whose file exists.
 */
#include "cli/cli_app.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <functional>
#include <map>
#include <ostream>

#include "common/datetime.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "sessions/session_store.h"
#include "shell/engine_runner.h"
#include "shell/language_setup.h"

namespace pellmar::cli {

namespace {

// The first word that stands where a command should but names none, so a
// typo is reported as such rather than as a missing command.
std::string UnknownCommand(CLI::App& app, const std::vector<std::string>& args) {
    // Only the first word in the place of a command is judged. For {"--home", "/x", "rnu", "1"}
    // the loop skips "--home" and "/x", then returns "rnu". For {"run", "x"} it returns empty, so
    // a bad argument to a real command gets CLI11's own message.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--home" || a == "--now") {
            // The value after a separate --home or --now is skipped with it. "--home=/x" is one
            // word starting with '-' and is skipped by the next test.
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

// One example per command, shown at the end of its --help.
void AddExamples(CLI::App& app) {
    // Keyed by the command path joined with spaces, as `visit` builds it: "mirror verify" is
    // verify under mirror.
    static const std::map<std::string, std::string> examples = {
        {"sessions", "pellmar-cli sessions"},
        {"session", "pellmar-cli session show 1"},
        {"session show", "pellmar-cli session show 1"},
        {"session new",
         "pellmar-cli session new --desc Documents --source ~/Documents --dest /media/backup "
         "--time 20:00 --weekdays all"},
        {"session edit", "pellmar-cli session edit 1 --inactive"},
        {"session clone", "pellmar-cli session clone 1 --dest /media/backup2"},
        {"session delete", "pellmar-cli session delete 2"},
        {"next", "pellmar-cli next 1"},
        {"run", "pellmar-cli run 1"},
        {"check", "pellmar-cli check"},
        {"daemon",
         "pellmar-cli daemon\n  (as a user service: systemctl --user enable --now "
         "pellmar-scheduler.service)"},
        {"verify", "pellmar-cli verify /media/backup"},
        {"status", "pellmar-cli status 1"},
        {"forget", "pellmar-cli forget 1 --dry-run"},
        {"points", "pellmar-cli points /media/backup --session 1"},
        {"tree", "pellmar-cli tree /media/backup/2026/ARCHIVE.zip --dir letters"},
        {"restore",
         "pellmar-cli restore /media/backup/2026/ARCHIVE.zip ~/restored --file letters/one.txt"},
        {"search", "pellmar-cli search /media/backup --file-include '*.odt'"},
        {"mirror", "pellmar-cli mirror 1"},
        {"mirror verify", "pellmar-cli mirror verify 1 --sample 10"},
        {"mirror fetch", "pellmar-cli mirror fetch offsite:backups/laptop /media/new-disk/backup"},
    };
    // A std::function rather than a plain lambda, so that `visit` can call itself for nested
    // subcommands.
    std::function<void(CLI::App&, const std::string&)> visit = [&](CLI::App& a,
                                                                   const std::string& path) {
        for (CLI::App* sub : a.get_subcommands({})) {
            // Under "session", the subcommand "show" becomes "session show". A command with no
            // entry in the map gets no footer.
            std::string name = path.empty() ? sub->get_name() : path + " " + sub->get_name();
            if (auto it = examples.find(name); it != examples.end())
                sub->footer("\nExample:\n  " + it->second);
            visit(*sub, name);
        }
    };
    visit(app, "");
    app.footer("\nExample:\n  pellmar-cli run 1\nEvery command has its own --help.");
}

// The language of pellmar.ini (the locale's on a first start), applied to
// the message table. A broken language is one line on stderr, never the end.
void SetUpLanguage(CliContext& ctx) {
    TLng_Machen messages;
    const std::optional<int> chosen = ChooseLanguageAtFirstStart(ctx.paths, ProcessEnvironment());
    // When no language comes from the first start, -1 is passed on. If setup.language is empty,
    // ctx.captions keep their defaults.
    const LanguageSetup setup = ApplyLanguageTexts(chosen.value_or(-1), ctx.paths, messages);
    if (!setup.problem.empty())
        ctx.err << setup.problem << "\n";
    if (setup.language)
        ctx.captions = EditorCaptionsOf(*setup.language);
}

// Each occurrence of a repeatable option takes one value, exactly as typed.
// Left to itself CLI11 reads a value in brackets as a list: "[a,b]" (a file
// or folder may be named so) became the two values "a" and "b", "[Cache]"
// became "Cache".
void TakeValuesAsTyped(CLI::App& app) {
    // Positional arguments are left as CLI11 handles them; only named options lose extra values.
    for (CLI::Option* option : app.get_options([](CLI::Option* o) { return !o->get_positional(); }))
        option->allow_extra_args(false);
    // The filter accepts every subcommand, and the recursion reaches nested ones such as "mirror
    // fetch".
    for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; }))
        TakeValuesAsTyped(*command);
}

}  // namespace

std::string SessionNumber(const CliContext& ctx, const std::string& typed) {
    // Empty or non-digit input is returned untouched without opening the store, so the handler's
    // load reports it.
    if (typed.empty() || typed.find_first_not_of("0123456789") != std::string::npos)
        return typed;
    SessionStore store(ctx.paths.sessions);
    if (FileExists(store.PathOf(typed)))
        return typed;
    // For "1": when the file for "1" is missing and the one for "0001" exists, the result is
    // "0001". When neither file exists, the result is "1".
    const std::string padded = FourDigitNumber(typed);
    return FileExists(store.PathOf(padded)) ? padded : typed;
}

std::string FourDigitNumber(const std::string& digits) {
    // When the text is all zeros, find_first_not_of gives npos, and the min clamps it to the size.
    // So "000" gives the empty value and then "0000". "00001" gives "0001"; "12345" stays five
    // digits.
    const std::string value = digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
    return value.size() >= 4 ? value : std::string(4 - value.size(), '0') + value;
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           bool outIsTerminal) {
    CLI::App app{
        "Pellmar backup & restore: back up, schedule, browse and restore without a display.",
        "pellmar-cli"};
    app.set_version_flag("--version", std::string("pellmar-cli ") + PELLMAR_VERSION);
    // Exactly one top-level command. fallthrough lets a global option such as --home come after
    // the command's own arguments.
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
    AddKeepCommands(app, selected);
    AddRestoreCommands(app, selected);
    AddMirrorCommands(app, selected);
    AddExamples(app);
    TakeValuesAsTyped(app);

    // CLI11's vector overload of parse takes the arguments last-first.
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
    // Parsing succeeded, but no callback stored a handler.
    if (!selected) {
        err << "pellmar-cli: a command is required; run with --help\n";
        return kUsage;
    }

    // Brace order follows CliContext: out, err, home, now, paths, clock, outIsTerminal, captions.
    CliContext ctx{out, err, {}, {}, {}, {}, outIsTerminal, {}};
    try {
        if (!home.empty())
            ctx.home = home;
        // ctx.home stays empty when --home was not given, and that empty optional is what reaches
        // ResolveProgramPaths.
        ctx.paths = ResolveProgramPaths(ctx.home);
        StandInForMissingLanguages(ctx.paths, DefaultCacheFolder());
        EnsureAppFolders(ctx.paths);
        // Every message after this point speaks the configured language.
        SetUpLanguage(ctx);
        if (!now.empty()) {
            ctx.now = now;
            auto t = ParseScheduleTime(now);
            // An unreadable --now is input error (exit 2) before the handler runs.
            if (!t)
                throw InputError(Message(Msg::NotValidDate, {now}));
            ctx.clock = std::make_shared<FixedClock>(*t);
        } else {
            ctx.clock = std::make_shared<SystemClock>();
        }
        // Installed process-wide before the handler, so code that reads the current clock agrees
        // with ctx.clock, including a fixed --now.
        SetCurrentClock(ctx.clock);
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
