#pragma once
// The browsing half of the restore window without widgets: the backup
// folder, the session, year and month lists, the calendar day and the points
// of that day. A desktop view shows these lists and forwards the user's
// choices; every rule of what is listed lives here.
//
// The disk is read by two listings: the backup folder's (its years and
// sessions, when a folder is chosen) and a session-year folder's points
// (when the session or the year changes). By default the browser reads
// them itself, at once; a view that must not wait for a disk has them read
// elsewhere (ListLater) and hands them in, and the browser shows what it
// was given meanwhile.

#include <optional>
#include <string>
#include <vector>

#include "restore/backup_browser.h"

namespace pellmar {

struct CalendarDay {
    int year = 0, month = 0, day = 0;
    bool operator==(const CalendarDay&) const = default;
};

// What choosing a backup folder shows: the folder and its lists, each with
// "Összes" as entry 0; the session entries described (DescribeSession),
// each session's own description beside it (entry 0 blank); and the point
// the window opens on: the newest of the preferred session, or of the whole
// folder when no session was preferred.
struct BackupFolderListing {
    std::string folder;
    std::vector<std::string> sessions;
    std::vector<std::string> descriptions;
    std::vector<std::string> years;
    std::optional<BackupPoint> newest;
};

// The points listing the selection needs: one session-year folder.
struct PointsQuery {
    std::string folder, year, session;
    bool operator==(const PointsQuery&) const = default;
};

class RestoreBrowser {
  public:
    // `sessionsFolder` describes the sessions; `today` is where the calendar
    // starts and where "Összes" years send it back.
    RestoreBrowser(std::string sessionsFolder, CalendarDay today);

    // SBBrowseSessDirClick after the folder picker returned `chosen`: the
    // check, then the lists (entry 0 "Összes" in both) with the newest point
    // shown: its session, year, month and day selected and the point marked
    // to be opened (PointToOpen). A folder without points selects the first
    // session and year, the calendar on 1 January. A folder that is not a backup folder throws
    // InputError "A kiválasztott könyvtár nem mentési könyvtár!" and changes nothing; choosing the
    // folder already shown is accepted and reloads the lists.
    void ChooseBackupFolder(const std::string& chosen, int currentYear);
    // The same in two halves: the reading (any thread; throws as above),
    // with `shownFolder` the folder shown when it began, and the showing.
    // With `preferredSession` (a session folder name) the newest point is
    // that session's, and none when it has none.
    static BackupFolderListing ListBackupFolder(const std::string& chosen,
                                                const std::string& shownFolder, int currentYear,
                                                const std::string& sessionsFolder,
                                                const std::string& preferredSession = {});
    void ShowBackupFolder(BackupFolderListing listing);

    const std::string& BackupFolder() const { return folder_; }
    const std::string& SessionsFolder() const { return sessionsFolder_; }
    // Where the folder picker opens: the backup folder when it exists, else `fallback`.
    std::string PickerStart(const std::string& fallback) const;

    const std::vector<std::string>& Sessions() const { return sessions_; }
    const std::vector<std::string>& Years() const { return years_; }
    const std::vector<std::string>& Months() const { return months_; }
    int SelectedSession() const { return session_; }  // -1: none
    int SelectedYear() const { return year_; }
    int SelectedMonth() const { return month_; }
    CalendarDay Calendar() const { return calendar_; }
    // The session list's hint: the selected entry's full text.
    const std::string& SessionHint() const { return hint_; }

    void SelectSession(int index);  // CBSessionsChange
    void SelectYear(int index);     // CBYearChange
    void SelectMonth(int index);    // CBMonthChange
    // Calendar1Change; with a year and a month selected the month follows the date.
    void SetCalendar(CalendarDay date);

    // The points of the calendar day for the selected session and year;
    // empty unless a year, a month and a session other than "Összes" are
    // selected (and, listed later, until their listing was handed in).
    const std::vector<BackupPoint>& Points() const { return points_; }
    // The days of the selected session and year that have points.
    std::vector<CalendarDay> PointDays() const;

    // From now on the points are listed by the owner: after every change
    // of the selection it lists PointsWanted (anew, so points that runs
    // added since show up) and hands them in by SetListedPoints.
    void ListLater() { listLater_ = true; }
    // The listing the selection needs; nullopt when it shows no points.
    std::optional<PointsQuery> PointsWanted() const;
    // The points `query` listed (PointsOfSessionYear); ignored when the
    // selection has moved on to another session or year.
    void SetListedPoints(const PointsQuery& query, std::vector<BackupPoint> points);

    // The point the folder's listing chose to open, as an index of
    // Points(), once: taking it forgets it. It waits while its day's points
    // are not listed yet, and is dropped when the selection moved away from
    // it or its listing lacks it.
    std::optional<std::size_t> TakePointToOpen();
    bool PointToOpenPending() const { return !pointToOpen_.empty(); }

    // How a session folder name is named to the user: the session's
    // description when it has one, else the name itself.
    std::string SessionLabel(const std::string& sessionFolderName) const;

    // The session folder name of a session entry: its text before " - ".
    static std::string SessionFolderName(const std::string& entry);

  private:
    // The selection changed: the points of the day, listed anew unless listed later.
    void SelectionChanged();
    void FilterDay();

    std::string sessionsFolder_;
    CalendarDay today_;
    std::string folder_;
    std::vector<std::string> sessions_, descriptions_, years_, months_;
    std::string pointToOpen_;  // archive path; empty: none
    int session_ = -1, year_ = -1, month_ = -1;
    CalendarDay calendar_;
    std::string hint_;
    bool listLater_ = false;
    std::optional<PointsQuery> listed_;  // what yearPoints_ holds
    std::vector<BackupPoint> yearPoints_;
    std::vector<BackupPoint> points_;
};

}  // namespace pellmar
