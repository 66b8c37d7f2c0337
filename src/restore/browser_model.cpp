/*
 * Holds the restore browser's selection state as a pipeline. A folder listing is read by
 * ListBackupFolder and applied by ShowBackupFolder, which fills the session and year lists. Every
 * later change of session, year, month or calendar day ends in SelectionChanged, which either
 * reads the session-year points at once or, after ListLater, waits for SetListedPoints.
 * yearPoints_ holds one session-year listing tagged by listed_, and FilterDay narrows it to the
 * calendar day in points_ only while listed_ still equals PointsWanted. pointToOpen_ carries the
 * newest point through these steps until TakePointToOpen finds it in points_.
 */
#include "restore/browser_model.h"

#include "common/files.h"
#include "common/messages.h"
#include "common/text.h"

namespace pellmar {

RestoreBrowser::RestoreBrowser(std::string sessionsFolder, CalendarDay today)
    : sessionsFolder_(std::move(sessionsFolder)),
      today_(today),
      months_(LongMonthNames()),
      calendar_(today) {}

void RestoreBrowser::ChooseBackupFolder(const std::string& chosen, int currentYear) {
    ShowBackupFolder(ListBackupFolder(chosen, folder_, currentYear, sessionsFolder_));
}

BackupFolderListing RestoreBrowser::ListBackupFolder(const std::string& chosen,
                                                     const std::string& shownFolder,
                                                     int currentYear,
                                                     const std::string& sessionsFolder,
                                                     const std::string& preferredSession) {
    // Reloading the folder already shown skips the check, so only a different folder can throw
    // here, before anything is scanned.
    if (chosen != shownFolder)
        CheckBackupFolder(chosen, currentYear);
    BackupFolderListing listing;
    listing.folder = chosen;
    BackupFolderContents c = ScanBackupFolder(chosen);
    // Entry 0 of both lists is the Msg::All entry; descriptions gets a blank entry 0 so its
    // indexes stay aligned with sessions.
    listing.sessions.assign(1, Text(Msg::All));
    listing.descriptions.assign(1, std::string());
    for (const auto& s : c.sessions) {
        listing.sessions.push_back(DescribeSession(s, sessionsFolder));
        listing.descriptions.push_back(SessionDescription(s, sessionsFolder));
    }
    listing.years.assign(1, Text(Msg::All));
    listing.years.insert(listing.years.end(), c.years.begin(), c.years.end());
    listing.newest = NewestPoint(chosen, preferredSession);
    return listing;
}

void RestoreBrowser::ShowBackupFolder(BackupFolderListing listing) {
    folder_ = std::move(listing.folder);
    sessions_ = std::move(listing.sessions);
    descriptions_ = std::move(listing.descriptions);
    // SessionLabel reads descriptions_ with session indexes, so this keeps both vectors the same
    // length whatever the listing held.
    descriptions_.resize(sessions_.size());
    years_ = std::move(listing.years);
    // The previous folder's listing and pending point are dropped; with listed_ reset, FilterDay
    // and PointDays show nothing until a new listing arrives.
    listed_.reset();
    yearPoints_.clear();
    points_.clear();
    pointToOpen_.clear();
    // Defaults to the first real entry when there is one, else -1; for example sessions {all, "S1
    // - x"} selects 1.
    session_ = sessions_.size() > 1 ? 1 : -1;
    year_ = years_.size() > 1 ? 1 : -1;
    const std::optional<BackupPoint>& newest = listing.newest;
    if (newest) {
        // The newest point's day, so a restore starts on what was backed up last.
        for (std::size_t i = 1; i < sessions_.size(); ++i)
            if (SessionFolderName(sessions_[i]) == newest->session)
                session_ = static_cast<int>(i);
        for (std::size_t i = 1; i < years_.size(); ++i)
            if (years_[i] == newest->year)
                year_ = static_cast<int>(i);
    }
    // Each of these calls SelectionChanged; SelectYear also sets month 0 and the calendar to 1
    // January of that year, which the newest point's date then replaces.
    SelectSession(session_);
    SelectYear(year_);
    // An archive name whose month falls outside 1..12 leaves the calendar on 1 January and marks
    // nothing to open.
    if (newest && year_ > 0) {
        const PointDateParts d = PointDate(newest->archiveName);
        if (d.month >= 1 && d.month <= 12) {
            SelectMonth(d.month - 1);
            SetCalendar({d.year, d.month, d.day});
            // Taken later by TakePointToOpen, once points_ holds this day's points.
            pointToOpen_ = newest->archivePath;
        }
    }
}

std::optional<std::size_t> RestoreBrowser::TakePointToOpen() {
    if (pointToOpen_.empty())
        return std::nullopt;
    for (std::size_t i = 0; i < points_.size(); ++i)
        if (points_[i].archivePath == pointToOpen_) {
            pointToOpen_.clear();
            return i;
        }
    // Still waiting for its day's listing; else it is not there to open.
    if (!PointsWanted() || listed_ == PointsWanted())
        pointToOpen_.clear();
    return std::nullopt;
}

std::string RestoreBrowser::SessionLabel(const std::string& sessionFolderName) const {
    // Starts at 1 to skip the all-entry; the first matching session with a non-blank description
    // gives the label, trimmed.
    for (std::size_t i = 1; i < sessions_.size(); ++i)
        if (SessionFolderName(sessions_[i]) == sessionFolderName && !IsBlank(descriptions_[i]))
            return Trim(descriptions_[i]);
    return sessionFolderName;
}

std::string RestoreBrowser::PickerStart(const std::string& fallback) const {
    return !IsBlank(folder_) && DirectoryExists(folder_) ? folder_ : fallback;
}

void RestoreBrowser::SelectSession(int index) {
    // Any out-of-range index, negative included, clears the selection to -1 and empties the hint;
    // index 0 stays selected, but PointsWanted lists nothing for it.
    session_ = index >= 0 && static_cast<std::size_t>(index) < sessions_.size() ? index : -1;
    hint_ = session_ >= 0 ? sessions_[static_cast<std::size_t>(session_)] : std::string();
    SelectionChanged();
}

void RestoreBrowser::SelectYear(int index) {
    year_ = index >= 0 && static_cast<std::size_t>(index) < years_.size() ? index : -1;
    // Year index 0 is the all-entry: the month is cleared and the calendar returns to today. A
    // real year is parsed with "0" as default, so "2021" gives 2021-01-01 with month index 0.
    if (year_ > 0) {
        month_ = 0;
        SetCalendar(
            {static_cast<int>(IntOrDefault(years_[static_cast<std::size_t>(year_)], "0")), 1, 1});
    } else {
        month_ = -1;
        SetCalendar(today_);
    }
}

void RestoreBrowser::SelectMonth(int index) {
    // A month counts only with a real year; otherwise month_ -1 makes FilterDay list nothing.
    // Index 2 moves the calendar to 1 March of its current year.
    if (year_ > 0 && index >= 0 && index < 12) {
        month_ = index;
        SetCalendar({calendar_.year, index + 1, 1});
    } else {
        month_ = -1;
        SelectionChanged();
    }
}

void RestoreBrowser::SetCalendar(CalendarDay date) {
    calendar_ = date;
    // The month list names the month the calendar shows, also after the
    // user paged the calendar to another month.
    if (year_ > 0 && month_ >= 0 && date.month >= 1 && date.month <= 12)
        month_ = date.month - 1;
    SelectionChanged();
}

std::optional<PointsQuery> RestoreBrowser::PointsWanted() const {
    // Index 0 in either list is the all-entry, so both must be real choices.
    if (year_ <= 0 || session_ <= 0)
        return std::nullopt;
    return PointsQuery{folder_, years_[static_cast<std::size_t>(year_)],
                       SessionFolderName(sessions_[static_cast<std::size_t>(session_)])};
}

void RestoreBrowser::SelectionChanged() {
    const std::optional<PointsQuery> wanted = PointsWanted();
    if (!wanted) {
        listed_.reset();
        yearPoints_.clear();
    } else if (!listLater_) {
        yearPoints_ = PointsOfSessionYear(wanted->folder, wanted->year, wanted->session);
        listed_ = wanted;
    }
    FilterDay();
}

void RestoreBrowser::SetListedPoints(const PointsQuery& query, std::vector<BackupPoint> points) {
    // A listing read for a selection the user has since left is dropped.
    if (PointsWanted() != query)
        return;
    listed_ = query;
    yearPoints_ = std::move(points);
    FilterDay();
}

void RestoreBrowser::FilterDay() {
    points_.clear();
    if (month_ < 0 || !listed_ || listed_ != PointsWanted())
        return;
    for (const BackupPoint& p : yearPoints_)
        if (IsPointOfDay(p, calendar_.year, calendar_.month, calendar_.day))
            points_.push_back(p);
}

std::vector<CalendarDay> RestoreBrowser::PointDays() const {
    std::vector<CalendarDay> days;
    if (!listed_ || listed_ != PointsWanted())
        return days;
    // Only adjacent equal days are merged, so each day appears once only when yearPoints_ is
    // grouped by day.
    for (const BackupPoint& p : yearPoints_) {
        const PointDateParts d = PointDate(p.archiveName);
        const CalendarDay day{d.year, d.month, d.day};
        if (days.empty() || !(days.back() == day))
            days.push_back(day);
    }
    return days;
}

std::string RestoreBrowser::SessionFolderName(const std::string& entry) {
    // For example, "S1 - text" gives "S1"; an entry without the separator is returned whole.
    auto p = entry.find(" - ");
    return p == std::string::npos ? entry : entry.substr(0, p);
}

}  // namespace pellmar
