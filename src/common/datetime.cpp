/*
 * Treats DateTime as a floating-point count of days since 1899-12-30, with the fraction as the
 * time of day. The calendar fields are converted through a day count since 1970-01-01, which
 * kEpochOffset shifts to the 1899-12-30 origin. Decoding rounds to whole milliseconds first. The
 * Encode functions throw InputError on invalid fields, while the two parsers return nullopt for
 * any text that does not match their form or range.
 */
#include "common/datetime.h"

#include <cmath>
#include <cstdio>

#include "common/errors.h"
#include "common/messages.h"
#include "common/text.h"

namespace pellmar {
namespace {

// Days from 0001-01-01 to the given date (proleptic Gregorian).
long long DaysFromCivil(int y, int m, int d) {
    // Years are counted from March, so January and February belong to the previous year and a leap
    // day falls at the end of a year. An era is 400 years of 146097 days, and the division rounds
    // down for negative years. Worked example, 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe
    // 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // (153 * mp + 2) / 5 gives the days from March 1 to the start of month mp, where mp counts
    // months from March.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;  // days since 1970-01-01
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
    // This reverses DaysFromCivil: the day count is shifted to begin on 0000-03-01 and then split
    // into era, year of era, day of year and month.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// Days from 1970-01-01 back to 1899-12-30 (-25569), so DateTime 0 is 1899-12-30.
const long long kEpochOffset = DaysFromCivil(1899, 12, 30);

}  // namespace

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool IsValidDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

DateTime EncodeDate(int year, int month, int day) {
    if (!IsValidDate(year, month, day)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04d.%02d.%02d", year, month, day);
        throw InputError(Message(Msg::NotValidDate, {buf}));
    }
    // Example: 1900-01-01 lies 25567 days before 1970-01-01, and -25567 - (-25569) = 2.
    return static_cast<DateTime>(DaysFromCivil(year, month, day) - kEpochOffset);
}

DateTime EncodeTime(int hour, int minute, int second, int millisecond) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        millisecond < 0 || millisecond > 999) {
        char buf[32];
        // The message shows only hour and minute, even when the second or the millisecond is the
        // invalid value.
        std::snprintf(buf, sizeof buf, "%02d:%02d", hour, minute);
        throw InputError(Message(Msg::NotValidTime, {buf}));
    }
    // The fraction of a day: 12:00 gives 43200000 / 86400000 = 0.5.
    return (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + millisecond) / 86400000.0;
}

DateTime EncodeDateTime(const DateTimeParts& p) {
    return EncodeDate(p.year, p.month, p.day) +
           EncodeTime(p.hour, p.minute, p.second, p.millisecond);
}

DateTimeParts DecodeDateTime(DateTime value) {
    // Rounding to milliseconds first keeps floating-point error in 0.5 from turning 12:00 into
    // 11:59:59.999.
    long long ms = std::llround(value * 86400000.0);
    // Floor division keeps rest within 0..86399999 for negative values: ms -1 gives days -1, which
    // is 1899-12-29 at 23:59:59.999.
    long long days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
    long long rest = ms - days * 86400000;
    DateTimeParts p;
    CivilFromDays(days + kEpochOffset, p.year, p.month, p.day);
    p.hour = static_cast<int>(rest / 3600000);
    p.minute = static_cast<int>(rest / 60000 % 60);
    p.second = static_cast<int>(rest / 1000 % 60);
    p.millisecond = static_cast<int>(rest % 1000);
    return p;
}

DateTime DateOf(DateTime value) {
    DateTimeParts p = DecodeDateTime(value);
    return EncodeDate(p.year, p.month, p.day);
}

// Example: DateTime 2 (1900-01-01) gives (2 + 5) % 7 = 0, a Monday.
int WeekdayMonday0(DateTime value) {
    long long days = static_cast<long long>(std::floor(DateOf(value)));
    // 1899-12-30 was a Saturday (5 when Monday is 0).
    long long w = (days + 5) % 7;
    // In C++, % keeps the dividend's sign, so days before 1899-12-25 give a negative w that needs
    // adjusting.
    if (w < 0)
        w += 7;
    return static_cast<int>(w);
}

std::string FormatDateTime(std::string_view pattern, DateTime value) {
    DateTimeParts p = DecodeDateTime(value);
    std::string out;
    char buf[8];
    // Tokens are case-sensitive and matched left to right: "nn" is the minute and "MM" the month,
    // while a lone "Y" or "M" is copied as it stands.
    for (std::size_t i = 0; i < pattern.size();) {
        std::string_view rest = pattern.substr(i);
        if (StartsWith(rest, "YYYY")) {
            std::snprintf(buf, sizeof buf, "%04d", p.year);
            out += buf;
            i += 4;
        } else if (StartsWith(rest, "MM")) {
            std::snprintf(buf, sizeof buf, "%02d", p.month);
            out += buf;
            i += 2;
        } else if (StartsWith(rest, "DD")) {
            std::snprintf(buf, sizeof buf, "%02d", p.day);
            out += buf;
            i += 2;
        } else if (StartsWith(rest, "hh")) {
            std::snprintf(buf, sizeof buf, "%02d", p.hour);
            out += buf;
            i += 2;
        } else if (StartsWith(rest, "nn")) {
            std::snprintf(buf, sizeof buf, "%02d", p.minute);
            out += buf;
            i += 2;
        } else if (StartsWith(rest, "ss")) {
            std::snprintf(buf, sizeof buf, "%02d", p.second);
            out += buf;
            i += 2;
        } else {
            out += pattern[i++];
        }
    }
    return out;
}

namespace {
// Reads at most maxCount digits and leaves i just after them; it fails with fewer than minCount.
// More digits after that are left for the separator check to reject.
bool ReadDigits(std::string_view s, std::size_t& i, std::size_t minCount, std::size_t maxCount,
                int& v) {
    std::size_t start = i;
    v = 0;
    while (i < s.size() && i - start < maxCount && s[i] >= '0' && s[i] <= '9')
        v = v * 10 + (s[i++] - '0');
    return i - start >= minCount;
}
}  // namespace

std::optional<DateTime> ParseScheduleTime(std::string_view text) {
    std::string t = Trim(text);
    std::string_view s = t;
    std::size_t i = 0;
    int y, mo, d, h, mi;
    // The form is a four-digit year, then '.', month, '.', day, exactly one space, hour, ':' and
    // minute, with no seconds: "1900.1.2 7:05" gives 3 plus the fraction for 07:05.
    if (!ReadDigits(s, i, 4, 4, y) || i >= s.size() || s[i++] != '.')
        return std::nullopt;
    if (!ReadDigits(s, i, 1, 2, mo) || i >= s.size() || s[i++] != '.')
        return std::nullopt;
    if (!ReadDigits(s, i, 1, 2, d) || i >= s.size() || s[i++] != ' ')
        return std::nullopt;
    if (!ReadDigits(s, i, 1, 2, h) || i >= s.size() || s[i++] != ':')
        return std::nullopt;
    if (!ReadDigits(s, i, 1, 2, mi) || i != s.size())
        return std::nullopt;
    // The range is checked here so that invalid input returns nullopt instead of throwing from
    // EncodeDate.
    if (!IsValidDate(y, mo, d) || h > 23 || mi > 59)
        return std::nullopt;
    return EncodeDate(y, mo, d) + EncodeTime(h, mi);
}

std::optional<DateTime> ParseTimeOfDay(std::string_view text) {
    std::string t = Trim(text);
    std::string_view s = t;
    std::size_t i = 0;
    int h, mi, sec = 0;
    // Accepts "h:mm" or "h:mm:ss" with one- or two-digit fields, so "7:5" reads as 07:05:00. A
    // trailing ':' with no digits after it is rejected.
    if (!ReadDigits(s, i, 1, 2, h) || i >= s.size() || s[i++] != ':')
        return std::nullopt;
    if (!ReadDigits(s, i, 1, 2, mi))
        return std::nullopt;
    if (i < s.size()) {
        if (s[i++] != ':' || !ReadDigits(s, i, 1, 2, sec) || i != s.size())
            return std::nullopt;
    }
    if (h > 23 || mi > 59 || sec > 59)
        return std::nullopt;
    return EncodeTime(h, mi, sec);
}

}  // namespace pellmar
