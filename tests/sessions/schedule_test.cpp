/*
 * These tests cover ComputeNextRun and the mask helpers. ComputeNextRun turns a session's schedule
 * row, optional exception rows and last execution into the next run time as "YYYY.MM.DD HH:MM"
 * text, or an empty text when none is found. Case tables pass through Compute, which fills a
 * SessionRecord and evaluates it at a given moment. The mask helpers convert between lists of
 * check states and decimal bit-mask text, in which the first check is bit 0.
 */
#include <gtest/gtest.h>

#include "common/errors.h"
#include "sessions/schedule.h"
#include "test_support.h"

namespace pellmar {
namespace {

using test::At;

// Masks are decimal text with the first day check as bit 0: 31 sets the first five checks, 127 all
// seven, 1 the first and 4 the third. The table's own comment places the first check on a Monday.
constexpr const char* kMonToFri = "31";
constexpr const char* kEveryDay = "127";
constexpr const char* kMonday = "1";
constexpr const char* kWednesday = "4";

// The bit for month day day is 1 << (day - 1), so DayBit(1) is "1" and DayBit(31) is "1073741824";
// 1LL keeps the shift in a 64-bit value.
std::string DayBit(int day) {
    return std::to_string(1LL << (day - 1));
}

// Exception rows have three fields: period, weekday mask and month-day mask. A matching exception
// cancels that run, and the search moves on to a later day.
struct NextRunCase {
    const char* what;
    GridRow schedule;
    std::vector<GridRow> exceptions;
    const char* last;
    const char* now;
    const char* expected;
};

// When a case has no exceptions, the record's own default exception list is left in place.
std::string Compute(const NextRunCase& c) {
    SessionRecord r;
    r.FRMGridSessTimeSt = {c.schedule};
    if (!c.exceptions.empty())
        r.FRMGridSessTimeStExc = c.exceptions;
    r.ELastExecute = c.last;
    return ComputeNextRun(r, At(c.now));
}

TEST(ComputeNextRun, FollowsTheScheduleRules) {
    const GridRow workdays{"21:30", "0", "1", kMonToFri, "0"};
    // Worked examples from the table: from Friday 02.03 22:00, the Monday exception cancels 02.06,
    // giving Tuesday 02.07. An 08:00 start with a 3-hour step runs 08, 11, 14 and so on, and after
    // 23:00 continues to 02:00 the next day, but only from a selected start day. Month day 31
    // skips February and April. Period 3 on the third check counts from today, giving 02.22. After
    // a run on 01.30, period 2 gives 02.13 right away but 02.20 the next morning.
    const NextRunCase cases[] = {
        // 2012.01.30 is a Monday.
        {"before today's time", workdays, {}, "", "2012.01.30 20:00", "2012.01.30 21:30"},
        {"after today's time", workdays, {}, "", "2012.01.30 22:00", "2012.01.31 21:30"},
        {"at today's minute", workdays, {}, "", "2012.01.30 21:30", "2012.01.30 21:30"},
        {"weekend skipped", workdays, {}, "", "2012.02.03 22:00", "2012.02.06 21:30"},
        {"Monday exception",
         workdays,
         {{"1", kMonday, "0"}},
         "",
         "2012.02.03 22:00",
         "2012.02.07 21:30"},
        {"exceptions ignored when the last row is blank",
         workdays,
         {{"1", kMonday, "0"}, {"", "", ""}},
         "",
         "2012.02.03 22:00",
         "2012.02.06 21:30"},
        {"month-day exception",
         {"21:30", "0", "1", kMonday, "0"},
         {{"1", "0", DayBit(6)}},
         "",
         "2012.02.01 10:00",
         "2012.02.13 21:30"},
        {"exception period counts from the base",
         {"21:30", "0", "1", kMonday, "0"},
         {{"2", kMonday, "0"}},
         "",
         "2012.01.30 22:00",
         "2012.02.06 21:30"},
        {"hourly step later today",
         {"08:00", "3", "1", kEveryDay, "0"},
         {},
         "",
         "2012.01.31 10:15",
         "2012.01.31 11:00"},
        {"hourly step past midnight",
         {"08:00", "3", "1", kEveryDay, "0"},
         {},
         "",
         "2012.01.31 23:30",
         "2012.02.01 02:00"},
        {"hourly step into the next year",
         {"22:00", "5", "1", kEveryDay, "0"},
         {},
         "",
         "2012.12.31 23:00",
         "2013.01.01 03:00"},
        {"hourly step only on the start day",
         {"08:00", "3", "1", kMonday, "0"},
         {},
         "",
         "2012.01.31 10:15",
         "2012.02.06 08:00"},
        {"hourly step to an unselected day",
         {"08:00", "3", "1", kMonday, "0"},
         {},
         "",
         "2012.01.30 23:30",
         "2012.02.06 08:00"},
        {"day 31 skips short months",
         {"21:30", "0", "1", "0", DayBit(31)},
         {},
         "",
         "2012.02.01 00:00",
         "2012.03.31 21:30"},
        {"day 31 after April",
         {"21:30", "0", "1", "0", DayBit(31)},
         {},
         "",
         "2012.04.01 00:00",
         "2012.05.31 21:30"},
        {"29 February of a leap year",
         {"06:00", "0", "1", "0", DayBit(29)},
         {},
         "",
         "2012.02.01 00:00",
         "2012.02.29 06:00"},
        {"no 29 February in 2013",
         {"06:00", "0", "1", "0", DayBit(29)},
         {},
         "",
         "2013.02.01 00:00",
         "2013.03.29 06:00"},
        {"no 29 February in 2100",
         {"06:00", "0", "1", "0", DayBit(29)},
         {},
         "",
         "2100.02.01 00:00",
         "2100.03.29 06:00"},
        {"29 February 2000",
         {"06:00", "0", "1", "0", DayBit(29)},
         {},
         "",
         "2000.02.01 00:00",
         "2000.02.29 06:00"},
        {"year change by weekday", workdays, {}, "", "2012.12.28 22:00", "2012.12.31 21:30"},
        {"year change by month day",
         {"21:30", "0", "1", "0", DayBit(1)},
         {},
         "",
         "2012.12.31 22:00",
         "2013.01.01 21:30"},
        {"month-day rule ignores the period",
         {"21:30", "0", "4", "0", DayBit(2)},
         {},
         "",
         "2012.01.30 10:00",
         "2012.02.02 21:30"},
        {"every 3 weeks from today",
         {"21:30", "0", "3", kWednesday, "0"},
         {},
         "",
         "2012.01.30 10:00",
         "2012.02.22 21:30"},
        {"every 2 weeks after a run",
         {"21:30", "0", "2", kMonday, "0"},
         {},
         "2012.01.30 21:30",
         "2012.01.30 21:31",
         "2012.02.13 21:30"},
        {"every 2 weeks, next morning",
         {"21:30", "0", "2", kMonday, "0"},
         {},
         "2012.01.30 21:30",
         "2012.01.31 09:00",
         "2012.02.20 21:30"},
        {"future last execution on a matching day",
         workdays,
         {},
         "2012.02.06 21:30",
         "2012.02.01 10:00",
         "2012.02.06 21:30"},
        {"future last execution on a weekend",
         workdays,
         {},
         "2012.02.04 21:30",
         "2012.02.01 10:00",
         "2012.02.06 21:30"},
        {"missed run is not repeated",
         workdays,
         {},
         "2012.01.27 21:30",
         "2012.01.31 10:00",
         "2012.01.31 21:30"},
        {"no days selected", {"21:30", "0", "1", "0", "0"}, {}, "", "2012.01.30 10:00", ""},
        {"period too long for the search",
         {"21:30", "0", "58", kEveryDay, "0"},
         {},
         "",
         "2012.01.30 10:00",
         ""},
        {"every day cancelled", workdays, {{"1", kEveryDay, "0"}}, "", "2012.01.30 10:00", ""},
        {"no schedule row", {"", "", "", "", ""}, {}, "", "2012.01.30 10:00", ""},
        {"blank start time", {"  ", "0", "1", kEveryDay, "0"}, {}, "", "2012.01.30 10:00", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Compute(c), c.expected) << c.what;
}

// seconds / 86400.0 adds the seconds as a fraction of a day to At's value. Because the fixed-width
// "YYYY.MM.DD HH:MM" texts sort in time order, next > last compares the times.
TEST(ComputeNextRun, NeverRepeatsTheLastExecution) {
    // Right after a run (the scheduler stores the scheduled minute as the
    // last execution), the next time is always later, also on the very
    // millisecond of that minute.
    const std::vector<GridRow> schedules = {
        {"21:30", "0", "1", kMonToFri, "0"},  {"08:00", "3", "1", kEveryDay, "0"},
        {"00:00", "1", "1", kEveryDay, "0"},  {"21:30", "0", "2", kMonday, "0"},
        {"21:30", "0", "1", "0", DayBit(30)}, {"23:59", "24", "1", kEveryDay, "0"}};
    const char* lasts[] = {"2012.01.30 21:30", "2012.01.31 11:00", "2012.02.29 00:00",
                           "2012.12.31 23:59", "2013.01.30 21:30"};
    for (const auto& schedule : schedules)
        for (const char* last : lasts)
            for (int seconds : {0, 1, 59, 60 * 5, 3600 * 6}) {
                SessionRecord r;
                r.FRMGridSessTimeSt = {schedule};
                r.ELastExecute = last;
                std::string next = ComputeNextRun(r, At(last) + seconds / 86400.0);
                EXPECT_TRUE(next.empty() || next > last)
                    << schedule[0] << " step " << schedule[1] << " last " << last << " +" << seconds
                    << "s gives " << next;
            }
}

// A check in the very minute of the last execution moves to the next slot: the next workday's
// 21:30, or 14:00 after an 11:00 run of the 3-hour step.
TEST(ComputeNextRun, SameMinuteAsTheLastExecutionMovesOn) {
    SessionRecord r;
    r.FRMGridSessTimeSt = {{"21:30", "0", "1", kMonToFri, "0"}};
    r.ELastExecute = "2012.01.30 21:30";
    EXPECT_EQ(ComputeNextRun(r, At("2012.01.30 21:30")), "2012.01.31 21:30");
    r.FRMGridSessTimeSt = {{"08:00", "3", "1", kEveryDay, "0"}};
    r.ELastExecute = "2012.01.31 11:00";
    EXPECT_EQ(ComputeNextRun(r, At("2012.01.31 11:00")), "2012.01.31 14:00");
}

// Each unreadable value throws InputError with the value quoted. These cover a month 13 or a word
// as the last execution, an hour of 25 (shown joined to today's 2012.01.30), and non-numeric step,
// weekday mask and exception mask fields.
TEST(ComputeNextRun, UnreadableValuesFailWithTheirMessage) {
    struct Case {
        GridRow schedule;
        std::vector<GridRow> exceptions;
        const char* last;
        const char* message;
    } cases[] = {
        {{"21:30", "0", "1", kMonToFri, "0"},
         {},
         "2012.13.01 10:00",
         "'2012.13.01 10:00' is not a valid date and time"},
        {{"21:30", "0", "1", kMonToFri, "0"},
         {},
         "yesterday",
         "'yesterday' is not a valid date and time"},
        {{"25:30", "0", "1", kMonToFri, "0"},
         {},
         "",
         "'2012.01.30 25:30' is not a valid date and time"},
        {{"21:30", "x", "1", kMonToFri, "0"}, {}, "", "'x' is not a valid integer value"},
        {{"21:30", "0", "1", "Mon", "0"}, {}, "", "'Mon' is not a valid integer value"},
        {{"21:30", "0", "1", kMonToFri, "0"},
         {{"1", "a", "0"}},
         "",
         "'a' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        SessionRecord r;
        r.FRMGridSessTimeSt = {c.schedule};
        if (!c.exceptions.empty())
            r.FRMGridSessTimeStExc = c.exceptions;
        r.ELastExecute = c.last;
        try {
            ComputeNextRun(r, At("2012.01.30 10:00"));
            ADD_FAILURE() << c.message << ": no failure";
        } catch (const InputError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// Check i maps to 1 << i, so {true, false, true} gives 1 + 4 = "5" and 31 set checks give 2^31 - 1
// = "2147483647". ChecksFromMask fills the vector it is given, keeping its size.
TEST(Masks, ConvertBetweenChecksAndText) {
    EXPECT_EQ(MaskFromChecks({}), "0");
    EXPECT_EQ(MaskFromChecks({true, false, true, false, false, false, false}), "5");
    EXPECT_EQ(MaskFromChecks(std::vector<bool>(31, true)), "2147483647");

    std::vector<bool> week(7);
    ChecksFromMask(week, "31");
    EXPECT_EQ(week, (std::vector<bool>{true, true, true, true, true, false, false}));
    ChecksFromMask(week, "0");
    EXPECT_EQ(week, std::vector<bool>(7, false));

    std::vector<bool> days(31);
    // MaskFromChecks({false, true}) is "2", which sets only index 1 of the 31 day checks.
    ChecksFromMask(days, MaskFromChecks({false, true}));
    EXPECT_TRUE(days[1]);
    EXPECT_FALSE(days[0]);
}

// A failed parse throws before any check changes. Empty text and "1.5" are rejected as well as
// letters.
TEST(Masks, NonNumericMaskFailsAndKeepsTheChecks) {
    std::vector<bool> week{true, false, false, false, false, false, true};
    for (const char* text : {"", "abc", "1.5"}) {
        try {
            ChecksFromMask(week, text);
            ADD_FAILURE() << "'" << text << "' accepted";
        } catch (const InputError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "'" + std::string(text) + "' is not a valid integer value");
        }
        EXPECT_EQ(week, (std::vector<bool>{true, false, false, false, false, false, true}));
    }
}

// MaskToText joins the names of the set bits with "; ": 5 gives the first and third names and 64
// the seventh. A mask of 0, an empty text or a non-numeric text gives "" rather than throwing.
TEST(Masks, TextListsTheSetCaptions) {
    const std::vector<std::string> names{"Hétfő",  "Kedd",    "Szerda",  "Csütörtök",
                                         "Péntek", "Szombat", "Vasárnap"};
    EXPECT_EQ(MaskToText(names, "5"), "Hétfő; Szerda");
    EXPECT_EQ(MaskToText(names, "64"), "Vasárnap");
    EXPECT_EQ(MaskToText(names, "0"), "");
    EXPECT_EQ(MaskToText(names, ""), "");
    EXPECT_EQ(MaskToText(names, "many"), "");
}

}  // namespace
}  // namespace pellmar
