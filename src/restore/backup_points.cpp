/*
 * Parses and builds the "YYYYMMDD_hhmm.prt" names of backup points, working on the last path
 * component so a full path or a bare name both work. ArchiveChain lists a point's Data folder to
 * give the archives the point depends on, oldest first.
 */
#include "restore/backup_points.h"

#include <dirent.h>

#include <algorithm>

#include "common/files.h"
#include "common/text.h"

namespace pellmar {

namespace {

std::string_view NamePart(std::string_view path) {
    auto p = path.rfind('/');
    return p == std::string_view::npos ? path : path.substr(p + 1);
}

std::uint16_t AsU16(std::string_view text) {
    return static_cast<std::uint16_t>(IntOrDefault(text, "0") & 0xFFFF);
}

}  // namespace

std::string PointTimeText(std::string_view pathOrName) {
    std::string_view name = NamePart(pathOrName);
    auto u = name.find('_');
    if (u == std::string_view::npos)
        return {};
    std::string_view rest = name.substr(u + 1);
    // For "20120130_2130.prt" the text after '_' is "2130.prt", cut at '.' to "2130", which
    // becomes "21:30".
    rest = rest.substr(0, rest.find('.'));
    if (rest.size() != 4)
        return {};
    return std::string(rest.substr(0, 2)) + ":" + std::string(rest.substr(2, 2));
}

PointDateParts PointDate(std::string_view pathOrName) {
    std::string_view name = NamePart(pathOrName);
    std::string_view date = name.substr(0, name.find('_'));
    // "20120130" gives year 2012, month 1 and day 30; any other length gives all zero.
    if (date.size() != 8)
        return {};
    return {AsU16(date.substr(0, 4)), AsU16(date.substr(4, 2)), AsU16(date.substr(6, 2))};
}

std::string PointArchiveName(std::string_view text) {
    if (text.size() <= 12)
        return {};
    // For "2012013021:30" this takes "20120130", "21" and, skipping the character at index 10,
    // "30", giving "20120130_2130.prt".
    return std::string(text.substr(0, 8)) + "_" + std::string(text.substr(8, 2)) +
           std::string(text.substr(11, 2)) + ".prt";
}

std::string PointSession(std::string_view archivePath) {
    std::string folder = FolderOf(archivePath);
    // Every trailing "/Data/" goes: first make the folder end with a slash.
    folder += '/';
    folder = StripTrailing(folder, "/Data/");
    folder = StripTrailing(folder, "/");
    // After stripping, "/b/2012/0003/Data/x.prt" leaves "/b/2012/0003", and the text after the
    // last '/' is the session.
    auto p = folder.rfind('/');
    if (p == std::string::npos)
        return {};
    return folder.substr(p + 1);
}

std::vector<std::string> ArchiveChain(const std::string& archivePath) {
    std::string folder = FolderOf(archivePath);
    std::string own = NameOf(archivePath);
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            if (!IsPointName(name) || !FileExists(JoinPath(folder, name)))
                continue;
            names.push_back(std::move(name));
        }
        ::closedir(dir);
    }
    // Point names are digits, so text order is time order.
    std::sort(names.begin(), names.end());
    // Drops every archive newer than the point; if the point's own name never appears, the loop
    // empties the list.
    while (!names.empty() && names.back() != own)
        names.pop_back();
    return names;
}

}  // namespace pellmar
