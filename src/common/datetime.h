#pragma once
// Naive local wall-clock date-time values: days since 30 December 1899 with
// the time of day as the fraction, as the stored files and schedules use.

#include <optional>
#include <string>
#include <string_view>

namespace pellmar {

using DateTime = double;

struct DateTimeParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool IsValidDate(int year, int month, int day);

// Throws InputError for an impossible date or time.
DateTime EncodeDate(int year, int month, int day);
DateTime EncodeTime(int hour, int minute, int second = 0, int millisecond = 0);
DateTime EncodeDateTime(const DateTimeParts& parts);

// Rounded to the millisecond, so values built by adding whole minutes decode exactly.
DateTimeParts DecodeDateTime(DateTime value);

// Whole days (the date part).
DateTime DateOf(DateTime value);

// 0 = Monday ... 6 = Sunday.
int WeekdayMonday0(DateTime value);

// Formats with the tokens YYYY, MM, DD, hh, nn, ss (case-sensitive); other
// characters are copied. "YYYY.MM.DD hh:nn" is the schedule's form.
std::string FormatDateTime(std::string_view pattern, DateTime value);

// Reads "YYYY.MM.DD hh:nn" (the form of the last and next execution).
std::optional<DateTime> ParseScheduleTime(std::string_view text);

// Reads "HH:mm" (or "H:m"): hour 0..23, minute 0..59.
std::optional<DateTime> ParseTimeOfDay(std::string_view text);

}  // namespace pellmar
