#pragma once
// A session's backups as the local destination holds them, seen by the
// mirror: its session-year folders <dest>/<YYYY>/<NNNN>, their archives and
// their catalogue pair, with paths relative to the destination (which are
// the mirror's paths too).

#include <cstdint>
#include <string>
#include <vector>

namespace pellmar {

struct LocalFile {
    std::string rel;   // "2024/0001/Data/20240101_1000.prt"
    std::string path;  // the full local path
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::uint64_t inode = 0;

    // Whether two looks at a file saw the same file unchanged.
    bool SameFileAs(const LocalFile& other) const {
        return size == other.size && mtimeNs == other.mtimeNs && inode == other.inode;
    }
    bool operator==(const LocalFile&) const = default;
};

struct LocalYearFolder {
    std::string rel;                  // "2024/0001"
    std::string path;                 // the session-year folder
    std::vector<LocalFile> archives;  // its backup points, oldest first
};

// The session-year folders of session `number` below `destination`, in
// year order (year folders are four digits). None when the destination
// does not exist.
std::vector<LocalYearFolder> LocalYearFolders(const std::string& destination,
                                              const std::string& number);

// A file's size, modification time and inode; false when it is not a
// regular file.
bool StatLocalFile(const std::string& path, LocalFile& into);

// Whether an archive reads as a whole zip: its end records and central
// directory read, and the first and the last member's local headers are
// where the directory says. Throws CorruptError (or Error) naming it.
void CheckWholeArchive(const std::string& path);

// The mirror's relative paths of a session-year folder's parts.
std::string DataRel(const std::string& yearRel);  // "2024/0001/Data"
std::string CatalogueRel(const std::string& yearRel,
                         const char* table);  // "2024/0001/dirnames.dda"

// The name under which a file is sent before it is moved to its own name:
// hidden, and never ending in ".prt", so nothing reads it as a point.
std::string TemporaryName(const std::string& name, const std::string& tag);
// Whether a mirror file name is such a temporary name.
bool IsTemporaryName(const std::string& name);

}  // namespace pellmar
