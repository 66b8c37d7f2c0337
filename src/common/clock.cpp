/*
 * Gives the real local time as a DateTime, makes the clock used as "now" replaceable, and shapes
 * log time stamps. LocalNow reads seconds and microseconds and splits them into local calendar
 * fields with localtime_r. FixedClock's log stamp keeps the fixed date, hour and minute but takes
 * the second from the real clock. The process-wide clock is a shared_ptr, and a mutex guards each
 * read and replacement of it.
 */
#include "common/clock.h"

#include <sys/time.h>

#include <atomic>
#include <ctime>
#include <mutex>

namespace pellmar {

DateTime LocalNow() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &tm);
    DateTimeParts p;
    p.year = tm.tm_year + 1900;
    p.month = tm.tm_mon + 1;
    p.day = tm.tm_mday;
    p.hour = tm.tm_hour;
    p.minute = tm.tm_min;
    // A leap second (tm_sec 60) is clamped to 59, because EncodeTime rejects seconds above 59.
    p.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    p.millisecond = static_cast<int>(tv.tv_usec / 1000);
    return EncodeDateTime(p);
}

DateTime Clock::LogTime() const {
    return Now();
}

DateTime SystemClock::Now() const {
    return LocalNow();
}

DateTime FixedClock::LogTime() const {
    DateTimeParts fixed = DecodeDateTime(now_);
    DateTimeParts real = DecodeDateTime(LocalNow());
    // Real seconds with zero milliseconds: a fixed 10:15 logs 10:15:42 when the real clock stands
    // at any minute's 42nd second.
    fixed.second = real.second;
    fixed.millisecond = 0;
    return EncodeDateTime(fixed);
}

namespace {
std::mutex& ClockMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<const Clock>& ClockSlot() {
    static std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();
    return clock;
}
}  // namespace

const Clock& CurrentClock() {
    std::lock_guard lock(ClockMutex());
    return *ClockSlot();
}

void SetCurrentClock(std::shared_ptr<const Clock> clock) {
    std::lock_guard lock(ClockMutex());
    // A null pointer brings back the system clock.
    ClockSlot() = clock ? std::move(clock) : std::make_shared<SystemClock>();
}

}  // namespace pellmar
