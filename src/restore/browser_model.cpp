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
    if (chosen != folder_)
        CheckBackupFolder(chosen, currentYear);
    folder_ = chosen;
    BackupFolderContents c = ScanBackupFolder(folder_);
    sessions_.assign(1, Text(Msg::All));
    for (const auto& s : c.sessions)
        sessions_.push_back(DescribeSession(s, sessionsFolder_));
    years_.assign(1, Text(Msg::All));
    years_.insert(years_.end(), c.years.begin(), c.years.end());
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
    ListPoints();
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
        ListPoints();
    }
}

void RestoreBrowser::SetCalendar(CalendarDay date) {
    calendar_ = date;
    // The month list names the month the calendar shows, also after the
    // user paged the calendar to another month.
    if (year_ > 0 && month_ >= 0 && date.month >= 1 && date.month <= 12)
        month_ = date.month - 1;
    ListPoints();
}

void RestoreBrowser::ListPoints() {
    points_.clear();
    if (year_ <= 0 || month_ < 0 || session_ <= 0)
        return;
    points_ = PointsOfDay(folder_, years_[static_cast<std::size_t>(year_)],
                          SessionFolderName(sessions_[static_cast<std::size_t>(session_)]),
                          calendar_.year, calendar_.month, calendar_.day);
}

std::string RestoreBrowser::SessionFolderName(const std::string& entry) {
    auto p = entry.find(" - ");
    return p == std::string::npos ? entry : entry.substr(0, p);
}

}  // namespace pellmar
