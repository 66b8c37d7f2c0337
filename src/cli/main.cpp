/*
 * Runs the CLI on the arguments after argv[0], with progress output only when stdout is a
 * terminal.
 */
#include <unistd.h>

#include <iostream>

#include "cli/cli_app.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return pellmar::cli::RunCli(args, std::cout, std::cerr, ::isatty(1) == 1);
}
