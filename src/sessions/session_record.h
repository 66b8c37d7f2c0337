#pragma once
// The session record: one backup job. Field names are the keys of the
// session file (the names of the editor's input controls).

#include <string>
#include <vector>

namespace pellmar {

// One grid row: its data cells, left to right.
using GridRow = std::vector<std::string>;

constexpr int kScheduleColumns = 5;   // start time, hourly step, week period, weekdays, month days
constexpr int kExceptionColumns = 3;  // week period, weekdays, month days

struct SessionRecord {
    std::string number;  // "0001".."9998" (or as the file name gives it); not stored in the file

    bool ChBactive = true;
    std::string EDescript;
    std::string ESourceDir;
    std::string EDestDir;

    std::vector<std::string> LBDirFilterCont;
    std::vector<std::string> LBDirFilterInCont;
    bool ChBDirFilterCharC = true;
    std::vector<std::string> LBFileFilterCont;
    std::vector<std::string> LBFileFilterInCont;
    bool ChBFileFilterCharC = true;
    std::vector<std::string> LBFilterSize;

    std::string EDirFilterCont;
    std::string EDirFilterInCont;
    std::string EFileFilterCont;
    std::string EFileFilterInCont;
    int SEFilterSize = 1;
    int CBFilterCont = 0;
    int CBFilterSize = 0;

    std::vector<GridRow> FRMGridSessTimeSt{GridRow(kScheduleColumns)};
    std::vector<GridRow> FRMGridSessTimeStExc{GridRow(kExceptionColumns)};

    int SERepeatHourly = 0;
    std::string DTPTimeStart = "00:00";
    int SERepeatWeekly = 1;
    long long ChLBRepeatWeekly = 0;
    long long ChLBRepeatMDays = 0;
    bool ChBAllSet = false;

    std::string ELastExecute;
    std::string ENextExecute;

    bool operator==(const SessionRecord&) const = default;
};

}  // namespace pellmar
