#pragma once
// Reports a run on the console: each log line on stdout once it is complete
// (a phase line with its ending), and, on a terminal, a progress line on
// stderr. SIGINT and SIGTERM request the user's stop.

#include <atomic>
#include <iosfwd>
#include <string>

#include "common/clock.h"
#include "common/progress.h"

namespace pellmar::cli {

class ConsoleObserver : public ProgressObserver {
  public:
    ConsoleObserver(std::ostream& out, std::ostream& err, bool progressOnErr, const Clock& clock);
    ~ConsoleObserver() override;

    void LogLine(const std::string& text, bool append) override;
    void ShowPhase(const std::string& text) override;
    void ShowStatus(const std::string& text) override;
    void ShowProgress(int maximum, int position) override;
    bool StopRequested() override;

    // Prints the line still being built (at the end of a run).
    void Flush();
    // Every log line so far, complete ones and the open one.
    const std::string& Transcript() const { return transcript_; }

  private:
    void DrawProgress();

    std::ostream& out_;
    std::ostream& err_;
    bool progress_;
    const Clock& clock_;
    std::string current_;
    bool hasCurrent_ = false;
    std::string transcript_;
    std::string phase_, status_;
    int maximum_ = 100, position_ = 0;
    long long lastDraw_ = 0;
};

// Installs SIGINT/SIGTERM handlers that set the stop flag (and restores the
// previous ones when destroyed).
class StopOnSignals {
  public:
    StopOnSignals();
    ~StopOnSignals();
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

    static bool Requested();
    static void Reset();
};

}  // namespace pellmar::cli
