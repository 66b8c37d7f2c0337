/*
 * Holds each log line until the next one starts or Flush runs, then writes it to the output
 * stream, while calls with append set extend the open line; every line also builds up a transcript
 * with "\n" between lines. When progress output is on, the phase (or status) text and a percentage
 * are redrawn in place on the error stream, at most every 100 ms, and Flush erases that line
 * before printing. StopOnSignals installs SIGINT and SIGTERM handlers that set one file-level
 * flag, which StopRequested reads, and restores the earlier handlers from file-level globals.
 */
#include "cli/console_observer.h"

#include <signal.h>

#include <chrono>
#include <ostream>

namespace pellmar::cli {

namespace {

// Written by the signal handler and Reset; volatile sig_atomic_t is the type a handler may safely
// store to.
volatile sig_atomic_t gStop = 0;
// The handlers in place before the constructor ran, put back by the destructor.
struct sigaction gOldInt, gOldTerm;

extern "C" void OnStopSignal(int) {
    gStop = 1;
}

long long MillisNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

StopOnSignals::StopOnSignals() {
    // Value-initialised, so sa_flags is 0: without SA_RESTART, a blocking call interrupted by the
    // signal fails with EINTR.
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &gOldInt);
    ::sigaction(SIGTERM, &sa, &gOldTerm);
}

StopOnSignals::~StopOnSignals() {
    ::sigaction(SIGINT, &gOldInt, nullptr);
    ::sigaction(SIGTERM, &gOldTerm, nullptr);
}

// Static, so it reads the flag without an instance; once set, it stays set until Reset.
bool StopOnSignals::Requested() {
    return gStop != 0;
}
void StopOnSignals::Reset() {
    gStop = 0;
}

ConsoleObserver::ConsoleObserver(std::ostream& out, std::ostream& err, bool progressOnErr,
                                 const Clock& clock)
    : out_(out), err_(err), progress_(progressOnErr), clock_(clock) {}

ConsoleObserver::~ConsoleObserver() {
    Flush();
}

void ConsoleObserver::LogLine(const std::string& text, bool append) {
    // With no open line, an append starts a new line. Example: LogLine("Copying", false), then
    // LogLine(" done", true) prints "Copying done" once the next line starts or Flush runs.
    if (append && hasCurrent_) {
        current_ += text;
        transcript_ += text;
        return;
    }
    Flush();
    current_ = text;
    hasCurrent_ = true;
    if (!transcript_.empty())
        transcript_ += "\n";
    transcript_ += current_;
}

void ConsoleObserver::Flush() {
    if (!hasCurrent_)
        return;
    // "\r\033[K" moves to the start of the terminal line and erases it, so the log line does not
    // land after the progress text.
    if (progress_)
        err_ << "\r\033[K" << std::flush;
    out_ << current_ << "\n" << std::flush;
    hasCurrent_ = false;
    current_.clear();
}

void ConsoleObserver::ShowPhase(const std::string& text) {
    phase_ = text;
    DrawProgress();
}

void ConsoleObserver::ShowStatus(const std::string& text) {
    status_ = text;
    DrawProgress();
}

// A negative argument keeps the earlier value, so a caller can move only the position.
void ConsoleObserver::ShowProgress(int maximum, int position) {
    if (maximum >= 0)
        maximum_ = maximum;
    if (position >= 0)
        position_ = position;
    DrawProgress();
}

void ConsoleObserver::DrawProgress() {
    if (!progress_)
        return;
    long long now = MillisNow();
    if (now - lastDraw_ < 100)
        return;  // a terminal needs no more than ten frames a second
    lastDraw_ = now;
    // Integer percent: position 3 of maximum 8 gives 300 / 8 = 37; a maximum of 0 gives 0.
    int percent = maximum_ > 0 ? position_ * 100 / maximum_ : 0;
    std::string line = phase_.empty() ? status_ : phase_;
    if (line.size() > 70) {
        // Keeps the last 67 bytes behind "...", 70 in all; start skips UTF-8 continuation bytes
        // (10xxxxxx) until it reaches a character's first byte.
        std::size_t start = line.size() - 67;
        while (start < line.size() && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80)
            ++start;
        line = "..." + line.substr(start);  // never cut a character in two
    }
    err_ << "\r\033[K" << line << " " << percent << "%" << std::flush;
}

bool ConsoleObserver::StopRequested() {
    return StopOnSignals::Requested();
}

}  // namespace pellmar::cli
