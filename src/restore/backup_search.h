#pragma once
// The backup search: finds the files that pass the directory and file-name
// patterns in the catalogue of every point in scope, one match per file per
// point, whichever archive holds the file's content. Catalogues are read
// straight from the archives into memory; an archive that cannot be read is
// reported and the search goes on with the others.

#include <cstdint>
#include <functional>
#include <string>

#include "common/progress.h"

namespace pellmar {

class TFFWorkFilters;

struct FoundFile {
    std::uint16_t year = 0, month = 0, day = 0;  // of the point
    std::string time;                            // "hh:mm"
    std::string session;                         // session folder name
    std::string name;                            // file name
    std::string folder;                          // "a/b/", "" in the root
    std::string archivePath;                     // the point's archive
    std::string RelativePath() const { return folder + name; }
};

// "" stands for "Összes" (every year, every session).
struct SearchScope {
    std::string year;
    std::string session;
};

struct SearchOutcome {
    std::size_t archives = 0;  // archives whose catalogue was searched
    std::size_t matches = 0;
    std::size_t unreadable = 0;  // archives or catalogues that could not be read
};

// Whether the four pattern lists are all empty (the search refuses then).
bool HasNoPattern(const TFFWorkFilters& filters);
// Whether any pattern holds "*": the desktop asks before searching.
bool PatternsNeedConfirmation(const TFFWorkFilters& filters);

// Throws InputError "A szűréshez nem adott meg egyetlen feltételt sem!"
// when no pattern is given. Unreadable archives are reported through the
// observer's LogLine; a cancel ends the search with SilentStop after the
// matches found so far were delivered.
SearchOutcome SearchBackups(const std::string& backupFolder, const SearchScope& scope,
                            TFFWorkFilters& filters, ProgressObserver& observer,
                            const std::function<void(const FoundFile&)>& onMatch);

// The archive of a found row as the found-files grid rebuilds it: the year
// folder, the session folder, "Data" and PointArchiveName of the point's
// date and time.
std::string FoundFileArchive(const std::string& backupFolder, const FoundFile& found);

}  // namespace pellmar
