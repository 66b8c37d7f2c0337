// Which points a keep policy keeps.

#include <gtest/gtest.h>

#include "keep/keep_select.h"

namespace pellmar {
namespace {

KeepPolicy Policy(unsigned last, unsigned daily = 0, unsigned weekly = 0, unsigned monthly = 0,
                  unsigned yearly = 0) {
    KeepPolicy p;
    p.last = last, p.daily = daily, p.weekly = weekly, p.monthly = monthly, p.yearly = yearly;
    return p;
}

// The names a selection keeps.
std::vector<std::string> Kept(const std::vector<std::string>& names, const KeepPolicy& p) {
    const std::vector<bool> keep = SelectKept(names, p);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (keep[i])
            out.push_back(names[i]);
    return out;
}

TEST(KeepSelect, IsoWeeksStartOnMondayAndBelongToTheYearOfTheirThursday) {
    struct Case {
        int y, m, d;
        IsoWeekOfYear want;
    } cases[] = {
        {2021, 1, 3, {2020, 53}},   // a Sunday: the last week of 2020
        {2021, 1, 4, {2021, 1}},    // the Monday after
        {2024, 12, 30, {2025, 1}},  // a Monday whose Thursday is in 2025
        {2026, 1, 1, {2026, 1}},    // a Thursday
        {2027, 1, 1, {2026, 53}},   // a Friday
        {2024, 2, 29, {2024, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
        EXPECT_EQ(IsoWeek(c.y, c.m, c.d), c.want);
    }
}

TEST(KeepSelect, EachRuleKeepsTheNewestPointOfItsLastBucketsAndTheNewestAlwaysStays) {
    // Two points on most days, across a week, a month and a year boundary.
    const std::vector<std::string> names = {
        "20241230_0900.prt", "20241230_1800.prt",  // Monday of ISO week 2025-01
        "20250105_1200.prt",                       // Sunday of the same week
        "20250106_0800.prt", "20250106_2000.prt",  // week 2
        "20250131_1000.prt",                       // week 5, January
        "20250201_1000.prt", "20250201_1100.prt",  // February
    };
    struct Case {
        const char* what;
        KeepPolicy policy;
        std::vector<std::string> want;
    } cases[] = {
        {"nothing but the newest", Policy(0), {"20250201_1100.prt"}},
        {"last 3", Policy(3), {"20250131_1000.prt", "20250201_1000.prt", "20250201_1100.prt"}},
        {"last more than there are", Policy(100), names},
        {"daily 3", Policy(0, 3), {"20250106_2000.prt", "20250131_1000.prt", "20250201_1100.prt"}},
        {"weekly 3",
         Policy(0, 0, 3),
         {"20250105_1200.prt", "20250106_2000.prt", "20250201_1100.prt"}},
        {"monthly 2", Policy(0, 0, 0, 2), {"20250131_1000.prt", "20250201_1100.prt"}},
        {"yearly 5", Policy(0, 0, 0, 0, 5), {"20241230_1800.prt", "20250201_1100.prt"}},
        {"rules together",
         Policy(1, 1, 2, 0, 2),
         {"20241230_1800.prt", "20250106_2000.prt", "20250201_1100.prt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Kept(names, c.policy), c.want);
    }
}

TEST(KeepSelect, NoPointsKeepNothingAndOnePointIsKept) {
    EXPECT_TRUE(SelectKept({}, Policy(1)).empty());
    EXPECT_EQ(SelectKept({"20250101_1000.prt"}, Policy(0, 0, 0, 0, 1)), std::vector<bool>{true});
}

// A name no clock gives still takes part: as a day and a week of its own.
TEST(KeepSelect, AnImpossibleDateInANameIsABucketOfItsOwn) {
    const std::vector<std::string> names = {"20250130_1000.prt", "20251399_1000.prt",
                                            "20251400_1000.prt"};
    EXPECT_EQ(Kept(names, Policy(0, 0, 3)), names);
}

}  // namespace
}  // namespace pellmar
