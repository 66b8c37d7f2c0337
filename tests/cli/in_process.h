#pragma once
// The command line run in this process, its output and exit code kept.

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"

namespace pellmar::cli {

struct Result {
    int code;
    std::string out, err;
};

inline Result Cli(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int code = RunCli(args, out, err);
    return {code, out.str(), err.str()};
}

}  // namespace pellmar::cli
