/*
 * Checks the date arithmetic, where a date is a count of days from 1899-12-30 and the time of day
 * is its fraction, along with weekday numbering, the format patterns, and parsing of schedule
 * times.
 */
#include <gtest/gtest.h>

#include "common/datetime.h"
#include "common/errors.h"

namespace pellmar {
namespace {

TEST(DateTime, SerialDaysFromTheEpoch) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    // 1900-01-01 is two days after the start of the count.
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_EQ(EncodeDate(2012, 1, 30), 40938.0);
    EXPECT_EQ(EncodeDate(2000, 2, 29) + 1, EncodeDate(2000, 3, 1));
    // A day that does not exist throws instead of rolling into March.
    EXPECT_THROW(EncodeDate(2023, 2, 29), InputError);
}

TEST(DateTime, DecodeRoundTripsWholeMinutes) {
    // 3000 steps of one minute (i/1440 of a day) cross the year boundary; each value must decode
    // to a whole minute with no second or millisecond drift from floating-point rounding.
    const DateTime start = EncodeDate(2024, 12, 31) + EncodeTime(23, 59);
    for (int i = 0; i < 3000; ++i) {
        DateTimeParts p = DecodeDateTime(start + i / 1440.0);
        EXPECT_EQ(p.second, 0);
        EXPECT_EQ(p.millisecond, 0);
        EXPECT_EQ(EncodeDateTime(p),
                  EncodeDate(p.year, p.month, p.day) + EncodeTime(p.hour, p.minute));
    }
    EXPECT_EQ(FormatDateTime("YYYY.MM.DD hh:nn", EncodeDate(2025, 1, 2) + EncodeTime(1, 59)),
              "2025.01.02 01:59");
}

TEST(DateTime, WeekdaysStartOnMonday) {
    EXPECT_EQ(WeekdayMonday0(EncodeDate(2012, 1, 30)), 0);   // a Monday
    EXPECT_EQ(WeekdayMonday0(EncodeDate(2026, 12, 13)), 6);  // a Sunday
}

TEST(DateTime, FormatsAndParsesTheStoredForms) {
    DateTime t = EncodeDate(2024, 3, 5) + EncodeTime(14, 9, 12);
    EXPECT_EQ(FormatDateTime("YYYYMMDD_hhnn", t), "20240305_1409");
    EXPECT_EQ(FormatDateTime("YYYY.MM.DD hh:nn:ss", t), "2024.03.05 14:09:12");
    auto parsed = ParseScheduleTime("2012.01.30 21:30");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(FormatDateTime("YYYY.MM.DD hh:nn", *parsed), "2012.01.30 21:30");
    // Rejected inputs: empty, a date with no time, 30 February, hour 24, and leading garbage.
    for (const char* bad :
         {"", "2012.01.30", "2012.02.30 10:00", "2012.01.30 24:00", "x2012.01.30 10:00"})
        EXPECT_FALSE(ParseScheduleTime(bad)) << bad;
    EXPECT_TRUE(ParseTimeOfDay("21:30"));
    EXPECT_FALSE(ParseTimeOfDay("25:00"));
    EXPECT_FALSE(ParseTimeOfDay("21.30"));
}

}  // namespace
}  // namespace pellmar
