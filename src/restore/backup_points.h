#pragma once
// Names of backup points: "YYYYMMDD_hhmm.prt" archives in a session-year
// folder's Data folder, and the chain of archives a point rests on.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/repository.h"  // IsPointName

namespace pellmar {

struct PointDateParts {
    std::uint16_t year = 0, month = 0, day = 0;
    bool operator==(const PointDateParts&) const = default;
};

// "21:30" from ".../20120130_2130.prt"; empty unless the time part has four characters.
std::string PointTimeText(std::string_view pathOrName);
// Year, month and day of the date part; all 0 unless it has eight characters.
PointDateParts PointDate(std::string_view pathOrName);
// "20120130_2130.prt" from "2012013021:30"; empty for 12 characters or fewer.
std::string PointArchiveName(std::string_view text);
// The session folder name of an archive path (".../0003/Data/x.prt" gives "0003").
std::string PointSession(std::string_view archivePath);

// The archives of the point's Data folder up to and including the point,
// oldest first (names only); empty when the point's archive is not there.
std::vector<std::string> ArchiveChain(const std::string& archivePath);

}  // namespace pellmar
