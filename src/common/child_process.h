#pragma once
// A program run as a child process: its arguments as an argv (no shell),
// stdin from /dev/null, stdout and stderr read through pipes, in a process
// group of its own so that a kill reaches whatever it started. The object
// owns the child: leaving its scope on any path kills and reaps it.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/unique_fd.h"

namespace pellmar {

// How a watched child ended.
struct ChildResult {
    enum class End { Exited, Signalled, TimedOut, Stopped };
    End end = End::Exited;
    int exitCode = 0;  // for Exited; the signal for Signalled
    std::string out;   // all of stdout
    std::string err;   // the last kErrKept bytes of stderr

    bool Succeeded() const { return end == End::Exited && exitCode == 0; }
};

// What Wait does besides reading.
struct ChildWatch {
    // The child is killed when this point passes (End::TimedOut).
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    // Asked a few times a second; true kills the child (End::Stopped).
    std::function<bool()> stop;
    // Each complete stderr line, without its line end, as it arrives.
    std::function<void(std::string_view)> onErrLine;
};

class ChildProcess {
  public:
    static constexpr std::size_t kErrKept = 64 * 1024;

    // Starts `argv[0]` looked up in PATH, with `extraEnv` ("NAME=value")
    // added to the environment. Throws ProgramMissing when there is no such
    // program, Error for any other failure to start.
    explicit ChildProcess(const std::vector<std::string>& argv,
                          const std::vector<std::string>& extraEnv = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }

    // Reads both pipes until the child ends (or the watch ends it) and reaps it.
    ChildResult Wait(const ChildWatch& watch = {});

  private:
    void Kill();

    pid_t pid_ = -1;
    UniqueFd out_, err_;
};

// The program a ChildProcess was asked to start does not exist.
class ProgramMissing : public std::runtime_error {
  public:
    explicit ProgramMissing(const std::string& program) : std::runtime_error(program) {}
};

}  // namespace pellmar
