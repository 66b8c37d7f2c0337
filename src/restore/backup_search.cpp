/*
 * Searches the catalogues of backup points for files whose folder and name pass the work filters.
 * SearchBackups picks the year and session folders in scope, SearchSessionFolder walks each Data
 * folder's archives, and SearchArchive loads one point's catalogue and reports each held matching
 * file through onMatch. A map of folder texts to filter results is shared across every archive of
 * one search. FoundFileArchive turns a found row back into its archive path.
 */
#include "restore/backup_search.h"

#include <cstdio>
#include <unordered_map>

#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "engine/archive/zip_reader.h"
#include "restore/backup_browser.h"
#include "restore/backup_points.h"
#include "restore/loaded_point.h"
#include "scan/work_filters.h"

namespace pellmar {

namespace {

// The four pattern lists that HasNoPattern and PatternsNeedConfirmation examine.
constexpr FilterList kPatternLists[] = {FilterList::DirFilterCont, FilterList::DirFilterInCont,
                                        FilterList::FileFilterCont, FilterList::FileFilterInCont};

void SearchArchive(const std::string& archivePath, const std::string& session,
                   TFFWorkFilters& filters, std::unordered_map<std::string, bool>& dirPasses,
                   ProgressObserver& observer, SearchOutcome& outcome,
                   const std::function<void(const FoundFile&)>& onMatch) {
    LoadedPoint point;
    try {
        // A load failure is logged and counted as unreadable, and the search moves on to the next
        // archive.
        point = LoadedPoint::FromArchive(archivePath);
    } catch (const Error& e) {
        observer.LogLine(e.what(), false);
        ++outcome.unreadable;
        return;
    }
    ++outcome.archives;
    PointDateParts date = PointDate(archivePath);
    observer.ShowStatus(Text(Msg::SessionLabel) + session + Text(Msg::YearLabelDash) +
                        std::to_string(date.year));
    FoundFile found;
    // One FoundFile is filled with the point's fields once and then reused, with only folder and
    // name changed for each match.
    found.year = date.year, found.month = date.month, found.day = date.day;
    found.time = PointTimeText(archivePath);
    found.session = session;
    found.archivePath = archivePath;
    const DirTree& tree = point.Tree();
    for (std::size_t n = 0; n < tree.Size(); ++n) {
        const int node = static_cast<int>(n);
        const auto& files = point.FilesOf(node);
        if (files.empty())
            continue;
        CheckStop(observer);
        std::string folder = point.FolderText(node);
        // The cached result is reused for a folder text already tested in this or an earlier
        // archive, sparing a filter call per repeat.
        auto it = dirPasses.find(folder);
        if (it == dirPasses.end())
            it = dirPasses.emplace(folder, filters.PassesFilter(folder, kFilterDir)).first;
        if (!it->second)
            continue;
        found.folder = folder;
        // `files` holds indices into point.Files() for the files of this node.
        for (std::size_t i : files) {
            const PointFile& f = point.Files()[i];
            // A file the point lists but holds no version of is not in the backups.
            if (!f.held || !filters.PassesFilter(f.name, kFilterFile))
                continue;
            found.name = f.name;
            ++outcome.matches;
            onMatch(found);
        }
    }
}

void SearchSessionFolder(const std::string& sessionFolder, const std::string& session,
                         TFFWorkFilters& filters, std::unordered_map<std::string, bool>& dirPasses,
                         ProgressObserver& observer, SearchOutcome& outcome,
                         const std::function<void(const FoundFile&)>& onMatch) {
    const std::string data = JoinPath(sessionFolder, "Data");
    for (const auto& name : PointArchives(data)) {
        CheckStop(observer);
        SearchArchive(JoinPath(data, name), session, filters, dirPasses, observer, outcome,
                      onMatch);
    }
}

}  // namespace

bool HasNoPattern(const TFFWorkFilters& filters) {
    for (FilterList list : kPatternLists)
        if (!filters.List(list).empty())
            return false;
    return true;
}

bool PatternsNeedConfirmation(const TFFWorkFilters& filters) {
    for (FilterList list : kPatternLists)
        for (const auto& entry : filters.List(list))
            if (entry.find('*') != std::string::npos)
                return true;
    return false;
}

SearchOutcome SearchBackups(const std::string& backupFolder, const SearchScope& scope,
                            TFFWorkFilters& filters, ProgressObserver& observer,
                            const std::function<void(const FoundFile&)>& onMatch) {
    // Refuses before any folder is read.
    if (HasNoPattern(filters))
        throw InputError(Text(Msg::NoFilterGiven));
    SearchOutcome outcome;
    // Folder texts repeat across points: each is tested once.
    std::unordered_map<std::string, bool> dirPasses;
    std::vector<std::string> years;
    if (scope.year.empty())
        years = YearFolders(backupFolder);
    else
        years.push_back(scope.year);
    for (const auto& year : years) {
        const std::string yearFolder = JoinPath(backupFolder, year);
        std::vector<std::string> sessions;
        if (scope.session.empty())
            sessions = SessionFolders(yearFolder);
        else if (DirectoryExists(JoinPath(yearFolder, scope.session)))
            sessions.push_back(scope.session);
        for (const auto& session : sessions) {
            CheckStop(observer);
            SearchSessionFolder(JoinPath(yearFolder, session), session, filters, dirPasses,
                                observer, outcome, onMatch);
        }
    }
    // Clears the status line after a full search; a SilentStop thrown by CheckStop leaves it as it
    // was.
    observer.ShowStatus("");
    return outcome;
}

std::string FoundFileArchive(const std::string& backupFolder, const FoundFile& found) {
    char date[16];
    // The modulo bounds each field's width, so the date is always eight digits, e.g. 2012, 1, 30
    // gives "20120130".
    std::snprintf(date, sizeof date, "%04u%02u%02u", found.year % 10000u, found.month % 100u,
                  found.day % 100u);
    std::string folder = JoinPath(
        JoinPath(JoinPath(backupFolder, std::to_string(found.year)), found.session), "Data");
    // The date and "21:30" make "2012013021:30", giving "20120130_2130.prt"; an empty time leaves
    // eight characters, for which PointArchiveName returns empty.
    return JoinPath(folder, PointArchiveName(date + found.time));
}

}  // namespace pellmar
