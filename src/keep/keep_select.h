#pragma once
// Which backup points a keep policy keeps.
//
//   last N     the newest N points;
//   daily N    the newest point of each of the last N days that have points;
//   weekly N   ... ISO weeks; monthly N ... months; yearly N ... years.
//
// A point kept by any rule is kept, and the newest point always is. The
// time of a point is the one its name gives ("YYYYMMDD_hhmm.prt").

#include <string>
#include <vector>

#include "sessions/session_extras.h"

namespace pellmar {

// `names` oldest first (as the points of a session are listed); one flag
// per name: true when it is kept.
std::vector<bool> SelectKept(const std::vector<std::string>& names, const KeepPolicy& policy);

// The ISO year and week of a date: the week starts on Monday, and week 1 is
// the week that holds the year's first Thursday.
struct IsoWeekOfYear {
    int year = 0, week = 0;
    bool operator==(const IsoWeekOfYear&) const = default;
};
IsoWeekOfYear IsoWeek(int year, int month, int day);

}  // namespace pellmar
