/*
 * Lists a session's archives in the local destination and names their paths as the mirror sees
 * them. Entries reads a folder's names sorted. LocalYearFolders walks four-digit year folders
 * under the destination and keeps the point archives in each session folder's Data folder,
 * stat-ing each into a LocalFile with its rel path. CheckWholeArchive opens an archive through the
 * zip reader, and the small name helpers build rel paths and temporary upload names.
 */
#include "mirror/local_backups.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "common/files.h"
#include "engine/archive/zip_reader.h"
#include "engine/repository.h"

namespace pellmar {

namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// A folder that is absent or unreadable gives an empty list. Names are sorted bytewise, which is
// time order for digit names such as years and point names.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir)
        return names;
    while (dirent* e = ::readdir(dir.get())) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Four digits from 1900 up; the string comparison is numeric here because both sides have four
// characters.
bool IsYearName(const std::string& name) {
    return name.size() == 4 &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           name >= "1900";
}

}  // namespace

// Only regular files pass, and stat follows symbolic links. mtimeNs is whole nanoseconds, so 2 s
// and 5 ns give 2000000005.
bool StatLocalFile(const std::string& path, LocalFile& into) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    into.path = path;
    into.size = static_cast<std::uint64_t>(st.st_size);
    into.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    into.inode = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

std::vector<LocalYearFolder> LocalYearFolders(const std::string& destination,
                                              const std::string& number) {
    std::vector<LocalYearFolder> folders;
    for (const std::string& year : Entries(destination)) {
        if (!IsYearName(year))
            continue;
        LocalYearFolder f;
        f.rel = year + "/" + number;
        f.path = JoinPath(JoinPath(destination, year), number);
        // A year with no folder for this session is skipped. A year whose Data folder holds no
        // point is still listed, with no archives.
        if (!DirectoryExists(f.path))
            continue;
        const std::string data = DataFolder(f.path);
        for (const std::string& name : Entries(data)) {
            LocalFile a;
            if (!IsPointName(name) || !StatLocalFile(JoinPath(data, name), a))
                continue;
            a.rel = DataRel(f.rel) + "/" + name;
            f.archives.push_back(std::move(a));
        }
        folders.push_back(std::move(f));
    }
    return folders;
}

// A zip with no members passes once its directory reads, and only the first and the last member's
// headers are looked at.
void CheckWholeArchive(const std::string& path) {
    archive::ZipReader reader(path);
    const auto& members = reader.Members();
    if (!members.empty()) {
        reader.DataOffset(members.front());
        reader.DataOffset(members.back());
    }
}

std::string DataRel(const std::string& yearRel) {
    return yearRel + "/Data";
}

std::string CatalogueRel(const std::string& yearRel, const char* table) {
    return yearRel + "/" + table;
}

// The name "20240101_1000.prt" with tag "ab" gives ".20240101_1000.prt.part-ab".
std::string TemporaryName(const std::string& name, const std::string& tag) {
    return "." + name + ".part-" + tag;
}

// Any hidden name containing ".part-" counts, wherever that text appears after the dot.
bool IsTemporaryName(const std::string& name) {
    return name.size() > 1 && name[0] == '.' && name.find(".part-") != std::string::npos;
}

}  // namespace pellmar
