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
                                                     const std::string& sessionsFolder) {
    if (chosen != shownFolder)
        CheckBackupFolder(chosen, currentYear);
    BackupFolderListing listing;
    listing.folder = chosen;
    BackupFolderContents c = ScanBackupFolder(chosen);
    listing.sessions.assign(1, Text(Msg::All));
    for (const auto& s : c.sessions)
        listing.sessions.push_back(DescribeSession(s, sessionsFolder));
    listing.years.assign(1, Text(Msg::All));
    listing.years.insert(listing.years.end(), c.years.begin(), c.years.end());
    return listing;
}

void RestoreBrowser::ShowBackupFolder(BackupFolderListing listing) {
    folder_ = std::move(listing.folder);
    sessions_ = std::move(listing.sessions);
    years_ = std::move(listing.years);
    listed_.reset();
    yearPoints_.clear();
    points_.clear();
    session_ = sessions_.size() > 1 ? 1 : -1;
    year_ = years_.size() > 1 ? 1 : -1;
    SelectSession(session_);
    SelectYear(year_);
}

std::string RestoreBrowser::PickerStart(const std::string& fallback) const {
    return !IsBlank(folder_) && DirectoryExists(folder_) ? folder_ : fallback;
}

void RestoreBrowser::SelectSession(int index) {
    session_ = index >= 0 && static_cast<std::size_t>(index) < sessions_.size() ? index : -1;
    hint_ = session_ >= 0 ? sessions_[static_cast<std::size_t>(session_)] : std::string();
    SelectionChanged();
}

void RestoreBrowser::SelectYear(int index) {
    year_ = index >= 0 && static_cast<std::size_t>(index) < years_.size() ? index : -1;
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
    for (const BackupPoint& p : yearPoints_) {
        const PointDateParts d = PointDate(p.archiveName);
        const CalendarDay day{d.year, d.month, d.day};
        if (days.empty() || !(days.back() == day))
            days.push_back(day);
    }
    return days;
}

std::string RestoreBrowser::SessionFolderName(const std::string& entry) {
    auto p = entry.find(" - ");
    return p == std::string::npos ? entry : entry.substr(0, p);
}

}  // namespace pellmar
