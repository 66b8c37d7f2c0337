/*
 * Decides whether a backup path sits on a disk that should be mounted but is not. ReadMountFacts
 * collects the mounted points from /proc/self/mounts and the configured ones from /etc/fstab into
 * a MountFacts. FindDiskNotMounted then checks the path against the deepest configured mount above
 * it and against the removable roots. Points are normalised without a trailing slash so they
 * compare as text, and ResolvedPath turns a path whose tail may not exist yet into a comparable
 * real path.
 */
#include "common/mounts.h"

#include <mntent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/text.h"

namespace pellmar {
namespace {

struct MntFileCloser {
    void operator()(FILE* f) const { ::endmntent(f); }
};

// Both "" and "/" give "/", and "/media/" gives "/media".
std::string Normalised(const std::string& folder) {
    const std::string p = StripTrailing(folder, "/");
    return p.empty() ? "/" : p;
}

// Whole components only: "/media/usb2" is not below "/media/usb".
bool IsAtOrBelow(const std::string& path, const std::string& folder) {
    // Every absolute path lies at or below the root.
    if (folder == "/")
        return true;
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

bool IsMounted(const std::string& folder, const MountFacts& facts) {
    return std::find(facts.mounted.begin(), facts.mounted.end(), folder) != facts.mounted.end();
}

}  // namespace

std::vector<std::string> ReadMountPoints(const std::string& table) {
    // The deleter calls endmntent on every way out, including exceptions.
    std::unique_ptr<FILE, MntFileCloser> file(::setmntent(table.c_str(), "r"));
    if (!file)
        throw Error(Message(Msg::CannotReadFile, {table, std::strerror(errno)}));
    std::vector<std::string> points;
    mntent entry{};
    char buffer[4096];
    while (::getmntent_r(file.get(), &entry, buffer, sizeof buffer) != nullptr) {
        const std::string dir = entry.mnt_dir ? entry.mnt_dir : "";
        // Entries whose directory is not absolute, such as "none" for swap, are skipped.
        if (!dir.empty() && dir.front() == '/')
            points.push_back(Normalised(dir));
    }
    return points;
}

MountFacts ReadMountFacts() {
    MountFacts facts;
    try {
        facts.mounted = ReadMountPoints("/proc/self/mounts");
        facts.known = true;
    } catch (const Error&) {
        return facts;  // without /proc nothing can be told; nothing is refused
    }
    try {
        facts.configured = ReadMountPoints("/etc/fstab");
    } catch (const Error&) {
        // No fstab: only the removable roots are checked.
    }
    return facts;
}

// Walks up to the deepest ancestor that exists, resolves that with realpath, and reattaches the
// missing tail. Example: "/mnt/usb/backup/new" with only "/mnt/usb" existing keeps "/backup/new"
// as rest. When resolution fails, the normalised input is returned.
std::string ResolvedPath(const std::string& path) {
    std::string existing = Normalised(path);
    std::string rest;
    struct stat st {};
    while (existing != "/" && ::stat(existing.c_str(), &st) != 0) {
        rest = "/" + NameOf(existing) + rest;
        existing = FolderOf(existing);
        if (existing.empty())
            existing = "/";
    }
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(existing.c_str(), nullptr),
                                                     &std::free);
    if (!real)
        return Normalised(path);
    const std::string base = real.get();
    // When the base is the root, the base is not prefixed, which avoids a leading "//".
    if (base == "/")
        return rest.empty() ? "/" : rest;
    return base + rest;
}

std::optional<DiskNotMounted> FindDiskNotMounted(const std::string& path, const MountFacts& facts) {
    // Without the mount table nothing is refused.
    if (!facts.known)
        return std::nullopt;
    const std::string target = Normalised(path);
    // The deepest fstab mount point above the path is the disk it is on.
    std::string deepest;
    for (const std::string& point : facts.configured)
        if (point != "/" && IsAtOrBelow(target, point) && point.size() > deepest.size())
            deepest = point;
    if (!deepest.empty() && !IsMounted(deepest, facts))
        return DiskNotMounted{deepest, true};
    // A path strictly below a removable root must also be below some other mounted point under
    // that root. The root itself is never reported.
    for (const std::string& rootFolder : facts.removableRoots) {
        const std::string root = Normalised(rootFolder);
        if (target == root || !IsAtOrBelow(target, root))
            continue;
        const bool onADisk =
            std::any_of(facts.mounted.begin(), facts.mounted.end(), [&](const std::string& point) {
                return point != root && IsAtOrBelow(point, root) && IsAtOrBelow(target, point);
            });
        if (!onADisk)
            return DiskNotMounted{root, false};
    }
    return std::nullopt;
}

}  // namespace pellmar
