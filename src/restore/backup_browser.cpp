/*
 * Walks a backup folder laid out as year folders, session folders inside them, and a Data folder
 * of point archives inside each session. Folders are listed with opendir/readdir, filtered by
 * their names, and sorted, so callers get the same order each time. The listing functions
 * (YearFolders, SessionFolders, PointArchives) feed the point builders (PointsOfSessionYear,
 * NewestPoint, ListPoints), which fill BackupPoint records with the archive's path and its time
 * text. Session descriptions come from a "sess<name>.sss" file read through TStringHolder, and
 * month names are read from the user's locale without changing the process locale.
 */
#include "restore/backup_browser.h"

#include <dirent.h>

#include <langinfo.h>
#include <locale.h>
#include <algorithm>
#include <tuple>

#include <cstdio>

#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/string_holder.h"
#include "common/text.h"

namespace pellmar {

namespace {

// The sub-folders of a folder (links to folders count as the platform
// reports them), unsorted.
std::vector<std::string> SubFolders(const std::string& folder) {
    std::vector<std::string> out;
    // A folder that cannot be opened yields an empty list rather than an error.
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            // Each entry is checked through its joined path, so a plain file of any name is left
            // out.
            if (DirectoryExists(JoinPath(folder, name)))
                out.push_back(std::move(name));
        }
        ::closedir(dir);
    }
    return out;
}

std::uint16_t AsU16(const std::string& text, const char* def) {
    // Keeps only the low 16 bits of what IntOrDefault reads, using `def` for the text it is given
    // as the fallback.
    return static_cast<std::uint16_t>(IntOrDefault(text, def) & 0xFFFF);
}

bool IsFourDigits(const std::string& s) {
    return s.size() == 4 && AllDigits(s);
}

}  // namespace

std::vector<std::string> PointArchives(const std::string& dataFolder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(dataFolder.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            if (IsPointName(name) && FileExists(JoinPath(dataFolder, name)))
                names.push_back(std::move(name));
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> YearFolders(const std::string& backupFolder) {
    std::vector<std::string> years;
    for (auto& y : SubFolders(backupFolder))
        if (AsU16(y, "0") >= 1900)
            years.push_back(std::move(y));
    std::sort(years.begin(), years.end());
    return years;
}

std::vector<std::string> SessionFolders(const std::string& yearFolder) {
    std::vector<std::string> sessions;
    for (auto& s : SubFolders(yearFolder))
        if (AsU16(s, "10000") < 10000)
            sessions.push_back(std::move(s));
    std::sort(sessions.begin(), sessions.end());
    return sessions;
}

namespace {

std::string DateKey(int y, int m, int d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d%02d%02d", y, m, d);
    return buf;
}

}  // namespace

bool IsBackupFolder(const std::string& folder, int currentYear) {
    // Counts down 51 years, from currentYear to currentYear - 50 inclusive, and stops at the first
    // year holding a session catalogue.
    for (int y = currentYear; y >= currentYear - 50; --y) {
        std::string yearFolder = JoinPath(folder, std::to_string(y));
        if (!DirectoryExists(yearFolder))
            continue;
        // Listing the folder finds the same sessions as probing every number.
        for (const auto& name : SubFolders(yearFolder)) {
            // Only four-character, all-digit names count here, unlike SessionFolders, which takes
            // any name reading below 10000.
            if (!IsFourDigits(name))
                continue;
            std::string s = JoinPath(yearFolder, name);
            // Both catalogue tables must be present; a session folder with only one of them does
            // not make this a backup folder.
            if (FileExists(JoinPath(s, "dirnames.dda")) && FileExists(JoinPath(s, "filenames.dda")))
                return true;
        }
    }
    return false;
}

void CheckBackupFolder(const std::string& folder, int currentYear) {
    if (!IsBackupFolder(folder, currentYear))
        throw InputError(Text(Msg::NotBackupFolder));
}

BackupFolderContents ScanBackupFolder(const std::string& folder) {
    BackupFolderContents c;
    // Years stay in YearFolders' ascending order; sessions from all years are gathered into one
    // list.
    for (const auto& y : YearFolders(folder)) {
        c.years.push_back(y);
        for (const auto& s : SessionFolders(JoinPath(folder, y)))
            c.sessions.push_back(s);
    }
    // The same session number appears in many years, so the merged list is sorted and duplicates
    // removed to leave each name once.
    std::sort(c.sessions.begin(), c.sessions.end());
    c.sessions.erase(std::unique(c.sessions.begin(), c.sessions.end()), c.sessions.end());
    return c;
}

namespace {

// The session file of a session folder name; false when it does not load.
bool LoadSessionFile(const std::string& name, const std::string& sessionsFolder,
                     TStringHolder& sh) {
    std::string path = JoinPath(sessionsFolder, "sess" + name + ".sss");
    // A name holding '/' is refused, so the file looked up always sits directly in sessionsFolder;
    // the && order skips FileExists and LoadFile then.
    return name.find('/') == std::string::npos && FileExists(path) && sh.LoadFile(path);
}

}  // namespace

std::string DescribeSession(const std::string& name, const std::string& sessionsFolder) {
    TStringHolder sh;
    if (!LoadSessionFile(name, sessionsFolder, sh))
        return name + Text(Msg::Unknown);
    // Missing keys read as empty, so a session file with neither key still gives the name followed
    // by both labels.
    return name + Text(Msg::DescriptionLabel) + sh.ReadValue("General", "EDescript", "") +
           Text(Msg::PathLabel) + sh.ReadValue("General", "ESourceDir", "");
}

std::string SessionDescription(const std::string& name, const std::string& sessionsFolder) {
    TStringHolder sh;
    if (!LoadSessionFile(name, sessionsFolder, sh))
        return {};
    return sh.ReadValue("General", "EDescript", "");
}

std::vector<BackupPoint> PointsOfSessionYear(const std::string& backupFolder,
                                             const std::string& year, const std::string& session) {
    std::vector<BackupPoint> out;
    // The Data folder path is backupFolder/year/session/Data; a missing folder gives no points,
    // since PointArchives returns empty.
    std::string data = JoinPath(JoinPath(JoinPath(backupFolder, year), session), "Data");
    for (const auto& name : PointArchives(data))
        out.push_back({session, year, name, JoinPath(data, name), PointTimeText(name)});
    return out;
}

std::optional<BackupPoint> NewestPoint(const std::string& backupFolder,
                                       const std::string& session) {
    std::optional<BackupPoint> newest;
    for (const auto& year : YearFolders(backupFolder)) {
        const std::string yearFolder = JoinPath(backupFolder, year);
        for (const auto& s : SessionFolders(yearFolder)) {
            // An empty `session` means every session is considered.
            if (!session.empty() && s != session)
                continue;
            const std::string data = JoinPath(JoinPath(yearFolder, s), "Data");
            const std::vector<std::string> names = PointArchives(data);
            if (names.empty())
                continue;
            // PointArchives sorts names, so the last one is the newest of this session and year.
            const std::string& name = names.back();
            // Compares archive name first and session second; e.g. "20120130_2130.prt" of "0002"
            // and of "0005" tie on name, so "0005" wins.
            if (!newest || std::tie(name, s) > std::tie(newest->archiveName, newest->session))
                newest = BackupPoint{s, year, name, JoinPath(data, name), PointTimeText(name)};
        }
    }
    return newest;
}

bool IsPointOfDay(const BackupPoint& point, int y, int m, int d) {
    const std::string& name = point.archiveName;
    // For "20120130_2130.prt" and 2012, 1, 30 the part before '_' is "20120130", which equals
    // DateKey's result; a name without '_' compares whole.
    return name.substr(0, name.find('_')) == DateKey(y, m, d);
}

std::vector<BackupPoint> PointsOfDay(const std::string& backupFolder, const std::string& year,
                                     const std::string& session, int y, int m, int d) {
    std::vector<BackupPoint> out = PointsOfSessionYear(backupFolder, year, session);
    std::erase_if(out, [&](const BackupPoint& p) { return !IsPointOfDay(p, y, m, d); });
    return out;
}

std::vector<BackupPoint> ListPoints(const std::string& backupFolder, const std::string& session,
                                    const std::string& year, int y, int m, int d) {
    std::vector<BackupPoint> out;
    BackupFolderContents c = ScanBackupFolder(backupFolder);
    // y == 0 leaves the key empty, which turns off the day filter below.
    std::string key = y ? DateKey(y, m, d) : std::string();
    for (const auto& yr : c.years) {
        if (!year.empty() && yr != year)
            continue;
        for (const auto& s : c.sessions) {
            if (!session.empty() && s != session)
                continue;
            std::string data = JoinPath(JoinPath(JoinPath(backupFolder, yr), s), "Data");
            for (const auto& name : PointArchives(data)) {
                // Compares the first eight characters, which is the date part of a
                // "YYYYMMDD_hhmm.prt" name.
                if (!key.empty() && name.substr(0, 8) != key)
                    continue;
                out.push_back({s, yr, name, JoinPath(data, name), PointTimeText(name)});
            }
        }
    }
    // Names start with date and time digits, so name order is time order; the stable sort keeps
    // the year order of equal name-and-session pairs.
    std::stable_sort(out.begin(), out.end(), [](const BackupPoint& a, const BackupPoint& b) {
        return a.archiveName != b.archiveName ? a.archiveName < b.archiveName
                                              : a.session < b.session;
    });
    return out;
}

std::vector<std::string> LongMonthNames() {
    // The user's locale for month names only, without touching the
    // process-wide locale (other threads may be formatting meanwhile).
    std::vector<std::string> names;
    // "" takes LC_TIME from the environment; when that locale cannot be made, the "C" locale is
    // used instead.
    locale_t loc = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (!loc)
        loc = ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    for (int m = 0; m < 12; ++m) {
#ifdef ALTMON_1
        // The standalone form ("január", not the genitive some languages use in dates).
        const char* name = ::nl_langinfo_l(static_cast<nl_item>(ALTMON_1 + m), loc);
        // Falls back to the ordinary MON_ form when the locale gives no standalone name.
        if (!name || !*name)
            name = ::nl_langinfo_l(static_cast<nl_item>(MON_1 + m), loc);
#else
        const char* name = ::nl_langinfo_l(static_cast<nl_item>(MON_1 + m), loc);
#endif
        names.push_back(Trim(name ? name : ""));
    }
    // loc is freed only when one of the two newlocale calls succeeded.
    if (loc)
        ::freelocale(loc);
    return names;
}

}  // namespace pellmar
