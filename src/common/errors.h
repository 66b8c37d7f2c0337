#pragma once
// The error types of the core. Every failure carries its message text; the
// front ends show it (GUI) or print it (CLI). The silent stop ends a run
// without a message.

#include <stdexcept>
#include <string>
#include <utility>

namespace pellmar {

// A failure with its message text, as the user sees it.
class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// Bad input: a malformed file or value, an unknown session, a folder that is
// not a backup folder. The CLI exits 2 on it.
class InputError : public Error {
  public:
    using Error::Error;
};

// Refused, nothing done: another run holds the folder, an inactive session.
// The CLI exits 3 on it.
class RefusedError : public Error {
  public:
    using Error::Error;
};

// A damaged stored file (a table, an archive): tells damage from a failing disk.
class CorruptError : public Error {
  public:
    using Error::Error;
};

// The silent stop: a failed or stopped phase ends the run with it, and the
// front ends drop it without a message.
class SilentStop : public std::exception {
  public:
    const char* what() const noexcept override { return ""; }
};

// The silent stop of a run whose phase failed or was stopped inside: it
// names the phase as the phase's own log line does (without the time stamp
// and the ending), so the front ends can say which phase failed without
// reading the log back.
class PhaseFailure : public SilentStop {
  public:
    explicit PhaseFailure(std::string phase) : phase_(std::move(phase)) {}
    const std::string& Phase() const { return phase_; }

  private:
    std::string phase_;
};

}  // namespace pellmar
