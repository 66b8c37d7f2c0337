#pragma once
// Browsing a backup folder: the check that it holds backups, its years and
// sessions, the description of a session, and the points of a day.

#include <optional>
#include <string>
#include <vector>

#include "restore/backup_points.h"

namespace pellmar {

// Whether a folder holds at least one session's catalogue (both tables of a
// four-digit session folder) in a year folder of the 51 years up to
// `currentYear`.
bool IsBackupFolder(const std::string& folder, int currentYear);

// Throws InputError "A kiválasztott könyvtár nem mentési könyvtár!" unless
// IsBackupFolder.
void CheckBackupFolder(const std::string& folder, int currentYear);

struct BackupFolderContents {
    std::vector<std::string> years;     // year folder names, ascending
    std::vector<std::string> sessions;  // session folder names, ascending, each once
};

BackupFolderContents ScanBackupFolder(const std::string& folder);

// The year folders of a backup folder (names that read as 1900 or more),
// the session folders of a year folder (names that read as less than
// 10000), and the point archives of a Data folder; each in ascending order.
std::vector<std::string> YearFolders(const std::string& backupFolder);
std::vector<std::string> SessionFolders(const std::string& yearFolder);
std::vector<std::string> PointArchives(const std::string& dataFolder);

// "0003 - Leírás:Dokumentumok - Elérés:/home/docs", or "0003 - ismeretlen".
std::string DescribeSession(const std::string& sessionFolderName,
                            const std::string& sessionsFolder);

// The session's description ("Dokumentumok"); empty when the session file
// is missing or gives none.
std::string SessionDescription(const std::string& sessionFolderName,
                               const std::string& sessionsFolder);

struct BackupPoint {
    std::string session;      // session folder name
    std::string year;         // year folder name
    std::string archiveName;  // "YYYYMMDD_hhmm.prt"
    std::string archivePath;  // full path
    std::string timeText;     // "hh:mm"
};

// The points of one session in one year folder, in name order.
std::vector<BackupPoint> PointsOfSessionYear(const std::string& backupFolder,
                                             const std::string& year, const std::string& session);

// The newest point below a backup folder (by its name's date and time;
// between sessions with the same minute, the higher session number), of
// `session` only when one is given; nullopt when there is none.
std::optional<BackupPoint> NewestPoint(const std::string& backupFolder,
                                       const std::string& session = {});

// Whether a point belongs to a calendar day: its name's part before the
// first "_" is the day's YYYYMMDD.
bool IsPointOfDay(const BackupPoint& point, int y, int m, int d);

// The points of one session in one year folder on one day, in name order.
std::vector<BackupPoint> PointsOfDay(const std::string& backupFolder, const std::string& year,
                                     const std::string& session, int y, int m, int d);

// Every point below a backup folder, optionally narrowed to a session, a
// year and a day ("" / 0 for all), in time order (then session).
std::vector<BackupPoint> ListPoints(const std::string& backupFolder,
                                    const std::string& session = {}, const std::string& year = {},
                                    int y = 0, int m = 0, int d = 0);

// The long month names of the user's locale, January first.
std::vector<std::string> LongMonthNames();

}  // namespace pellmar
