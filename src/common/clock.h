#pragma once
// "Now" is asked of an injected clock, so the CLI's --now and the tests fix
// it without touching the system time.

#include <memory>
#include <string_view>

#include "common/datetime.h"

namespace pellmar {

class Clock {
  public:
    virtual ~Clock() = default;
    // The local wall-clock time that the system takes as "now".
    virtual DateTime Now() const = 0;
    // The time stamp of log lines: always the real clock's seconds.
    virtual DateTime LogTime() const;
};

class SystemClock final : public Clock {
  public:
    DateTime Now() const override;
};

// A clock stopped at one moment (--now, tests); log stamps keep real seconds
// on the fixed minute.
class FixedClock final : public Clock {
  public:
    explicit FixedClock(DateTime now) : now_(now) {}
    DateTime Now() const override { return now_; }
    DateTime LogTime() const override;
    void Set(DateTime now) { now_ = now; }

  private:
    DateTime now_;
};

// The real local time.
DateTime LocalNow();

// The process-wide clock: the system clock unless a front end set another.
const Clock& CurrentClock();
void SetCurrentClock(std::shared_ptr<const Clock> clock);

}  // namespace pellmar
