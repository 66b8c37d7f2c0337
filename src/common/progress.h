#pragma once
// Long work reports through this observer instead of touching windows. The
// GUI adapts it with queued signals; the CLI prints; tests record.

#include <atomic>
#include <string>

#include "common/errors.h"

namespace pellmar {

class ProgressObserver {
  public:
    virtual ~ProgressObserver() = default;
    // A run-log line: a new line arrives whole, with its time stamp
    // ("YYYY.MM.DD hh:nn:ss text"); append adds the text to the last line.
    virtual void LogLine(const std::string& text, bool append) { (void)text, (void)append; }
    virtual void ShowPhase(const std::string& text) { (void)text; }
    virtual void ShowStatus(const std::string& text) { (void)text; }
    // -1 leaves that value unchanged.
    virtual void ShowProgress(int maximum, int position) { (void)maximum, (void)position; }
    // The cancellation check, asked at the points where work may stop.
    virtual bool StopRequested() { return false; }
};

// An observer that reports nothing and never stops.
inline ProgressObserver& NullObserver() {
    static ProgressObserver none;
    return none;
}

// Throws the silent stop when the observer asks to stop.
inline void CheckStop(ProgressObserver& observer) {
    if (observer.StopRequested())
        throw SilentStop();
}

// The engine's stop flag: set by the user's stop, a signal or the exit
// question; read by the worker.
class StopFlag {
  public:
    void Request() { flag_.store(true, std::memory_order_relaxed); }
    void Clear() { flag_.store(false, std::memory_order_relaxed); }
    bool IsSet() const { return flag_.load(std::memory_order_relaxed); }

  private:
    std::atomic<bool> flag_{false};
};

}  // namespace pellmar
