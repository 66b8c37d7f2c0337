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
};

using Handler = std::function<int(CliContext&)>;

// Each command group registers its subcommands; the chosen one stores its
// handler in `selected`.
void AddSessionCommands(CLI::App& app, Handler& selected);
void AddRestoreCommands(CLI::App& app, Handler& selected);
void AddBackupCommands(CLI::App& app, Handler& selected);

// Runs the command line (argv without the program name) and returns the exit code.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace pellmar::cli
