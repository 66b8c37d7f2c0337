/*
 * Works out a session's next run by testing candidate times one day apart, starting from a base
 * time, for at most kSchedulePasses passes. DateTime day counts are turned into whole
 * milliseconds. The base is the last execution when the clock is behind it; otherwise it is
 * today's date at the schedule's start time. A candidate qualifies on its month-day bit, or on its
 * weekday bit where the week rule allows, and any exception row can veto it.
 */
#include "sessions/schedule.h"

#include <algorithm>
#include <cmath>

#include "common/errors.h"
#include "common/messages.h"
#include "common/text.h"
#include "sessions/session_file.h"

namespace pellmar {

namespace {

// The computation works in whole milliseconds so that comparisons are exact.
constexpr long long kMsPerMinute = 60'000;
constexpr long long kMsPerHour = 60 * kMsPerMinute;
constexpr long long kMsPerDay = 24 * kMsPerHour;

long long ToMs(DateTime value) {
    // A DateTime counts days, so 0.5 becomes 43,200,000 ms; rounding to nearest absorbs the binary
    // fraction error of a value like 08:30.
    return std::llround(value * static_cast<double>(kMsPerDay));
}
DateTime FromMs(long long ms) {
    return static_cast<double>(ms) / static_cast<double>(kMsPerDay);
}

long long DayIndex(long long ms) {
    // Rounds toward minus infinity: -1 ms lies on day -1, not on day 0 as plain division would
    // give.
    return ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
}

std::string CellOf(const std::vector<GridRow>& rows, std::size_t row, std::size_t col) {
    if (row >= rows.size() || col >= rows[row].size())
        return {};
    return rows[row][col];
}

long long CellInt(const std::string& cell) {
    return ReadInteger(Trim(cell));
}

// Hand-edited files may hold any 64-bit number; beyond these bounds a step or
// a period acts the same, and the arithmetic cannot overflow.
long long Bounded(long long value) {
    constexpr long long kBound = 1'000'000'000;
    return std::clamp(value, -kBound, kBound);
}

long long ParseTimeText(const std::string& text) {
    auto value = ParseScheduleTime(text);
    if (!value)
        throw InputError(Message(Msg::NotValidDateTime, {text}));
    return ToMs(*value);
}

// The weekday rule of a row applies on the days at least `weeks` weeks after
// the base day, and always for a period of one week.
bool WeekRuleApplies(long long weeks, long long candidateDay, long long baseDay) {
    // With weeks = 2 and the base on day 100, the rule applies from day 114 on. A period of 0 or
    // less puts the bound at or before the base day, and no candidate lies before it.
    return weeks == 1 || candidateDay >= baseDay + 7 * weeks;
}

}  // namespace

bool MaskHasBit(long long mask, int bit) {
    // Only bits 0 to 62 are tested, the positions 1LL can be shifted to while staying positive.
    if (bit < 0 || bit > 62)
        return false;
    long long b = 1LL << bit;
    return (mask & b) == b;
}

std::string ComputeNextRun(const SessionRecord& record, DateTime nowValue) {
    const auto& schedule = record.FRMGridSessTimeSt;
    const std::string startTime = CellOf(schedule, 0, 0);
    if (IsBlank(startTime))
        return {};

    long long now = ToMs(nowValue);
    long long start = 0;
    bool useLast = false;
    if (!IsBlank(record.ELastExecute)) {
        long long last = ParseTimeText(record.ELastExecute);
        // A clock behind the last execution makes that execution the base, so no time before it is
        // offered.
        if (now < last) {
            useLast = true;
            start = last;
        } else if (now == last) {
            // "Now" on the very millisecond of the last execution counts as
            // after it, so the same minute never comes back as the next run.
            now = last + 1;
        }
    }
    if (!useLast)
        start = ParseTimeText(FormatDateTime("YYYY.MM.DD", nowValue) + " " + startTime);

    const long long hourly = Bounded(CellInt(CellOf(schedule, 0, 1)));
    const long long weeks = Bounded(CellInt(CellOf(schedule, 0, 2)));
    const long long weekdayMask = CellInt(CellOf(schedule, 0, 3));
    const long long monthDayMask = CellInt(CellOf(schedule, 0, 4));

    const auto& exceptions = record.FRMGridSessTimeStExc;
    const bool checkExceptions =
        !exceptions.empty() && !IsBlank(CellOf(exceptions, exceptions.size() - 1, 0));

    const long long base = start;
    const long long baseDay = DayIndex(base);
    long long candidate = start;
    for (int pass = 0; pass < kSchedulePasses; ++pass) {
        if (pass == 0 && now > candidate) {
            // Pass 0 moves the candidate past now. Without an hourly step it moves by one whole
            // day. With one it moves in hourly steps, so at 10:15 a start of 08:30 every 4 hours
            // gives 12:30.
            if (hourly <= 0) {
                candidate += kMsPerDay;
            } else {
                while (now > candidate)
                    candidate += hourly * kMsPerHour;
            }
        }
        const long long day = DayIndex(candidate);
        const DateTimeParts parts = DecodeDateTime(FromMs(candidate));
        // Day of month 1..31 maps to bits 0..30, and Monday to weekday bit 0, so a weekday mask of
        // 5 means Monday and Wednesday.
        const int dayBit = parts.day - 1;
        const int weekdayBit = WeekdayMonday0(FromMs(candidate));

        bool matches = MaskHasBit(monthDayMask, dayBit);
        // A month-day match needs no week rule; the weekday mask counts only on days the week rule
        // allows.
        if (!matches && WeekRuleApplies(weeks, day, baseDay))
            matches = MaskHasBit(weekdayMask, weekdayBit);

        if (matches && checkExceptions) {
            for (std::size_t r = 0; r < exceptions.size(); ++r) {
                const long long exWeeks = Bounded(CellInt(CellOf(exceptions, r, 0)));
                const long long exWeekdays = CellInt(CellOf(exceptions, r, 1));
                const long long exMonthDays = CellInt(CellOf(exceptions, r, 2));
                // Each exception row is tested against the schedule's base day; the first row that
                // matches vetoes the candidate.
                bool cancels =
                    MaskHasBit(exMonthDays, dayBit) ||
                    (WeekRuleApplies(exWeeks, day, baseDay) && MaskHasBit(exWeekdays, weekdayBit));
                if (cancels) {
                    matches = false;
                    break;
                }
            }
        }
        if (matches)
            return FormatDateTime("YYYY.MM.DD hh:nn", FromMs(candidate));

        // A rejected candidate restarts from the base and drops any hourly offset, so pass n tests
        // the base n days on.
        if (pass == 0)
            candidate = base;
        candidate += kMsPerDay;
    }
    return {};
}

std::string MaskFromChecks(const std::vector<bool>& items) {
    long long mask = 0;
    // Only the first 63 items fit below the sign bit; {on, off, on} gives "5".
    for (std::size_t i = 0; i < items.size() && i < 63; ++i)
        if (items[i])
            mask += 1LL << i;
    return std::to_string(mask);
}

void ChecksFromMask(std::vector<bool>& items, const std::string& maskText) {
    // The mask is read before any item changes, so a throw leaves the list untouched; items past
    // bit 62 are turned off.
    const long long mask = ReadInteger(maskText);
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i] = MaskHasBit(mask, static_cast<int>(i));
}

std::string MaskToText(const std::vector<std::string>& captions, const std::string& maskText) {
    long long mask = 0;
    // With captions A, B, C, a mask of "5" gives "A; C"; set bits beyond the captions are ignored.
    if (!TryParseInt(Trim(maskText), mask))
        mask = 0;
    std::string text;
    for (std::size_t i = 0; i < captions.size(); ++i) {
        if (!MaskHasBit(mask, static_cast<int>(i)))
            continue;
        if (!text.empty())
            text += "; ";
        text += captions[i];
    }
    return text;
}

}  // namespace pellmar
