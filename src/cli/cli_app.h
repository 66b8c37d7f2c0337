#pragma once
// pellmar-cli: the headless front end over the core.

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/app_paths.h"
#include "common/clock.h"
#include "sessions/editor_texts.h"

namespace CLI {
class App;
}

namespace pellmar::cli {

enum ExitCode : int { kDone = 0, kFailed = 1, kUsage = 2, kRefused = 3, kInterrupted = 130 };

// What every command handler gets: the streams, the application folder and
// the clock, resolved from the global options before the handler runs.
struct CliContext {
    std::ostream& out;
    std::ostream& err;
    std::optional<std::string> home;
    std::optional<std::string> now;
    AppPaths paths;
    std::shared_ptr<const Clock> clock;
    bool outIsTerminal = false;  // stdout is a terminal: tables for people, not TSV
    EditorCaptions captions;     // the language's field names for the editor's messages
};

using Handler = std::function<int(CliContext&)>;

// Each command group registers its subcommands; the chosen one stores its
// handler in `selected`.
void AddSessionCommands(CLI::App& app, Handler& selected);
void AddRestoreCommands(CLI::App& app, Handler& selected);
void AddBackupCommands(CLI::App& app, Handler& selected);
void AddKeepCommands(CLI::App& app, Handler& selected);
void AddMirrorCommands(CLI::App& app, Handler& selected);

// The session number a command names: as typed when its file exists, else
// the four-digit form of the file names ("1" and "01" for sess0001.sss);
// anything else as typed, to be refused as an unknown session.
std::string SessionNumber(const CliContext& ctx, const std::string& typed);
// The four-digit form of a number of digits: "1", "01" and "00001" give "0001".
std::string FourDigitNumber(const std::string& digits);

// Runs the command line (argv without the program name) and returns the exit
// code. outIsTerminal: stdout is a terminal (main passes isatty(1)).
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           bool outIsTerminal = false);

}  // namespace pellmar::cli
