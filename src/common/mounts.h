#pragma once
// Where disks are mounted. A backup disk that is not connected leaves its
// mount point as a plain folder of the system disk (or no folder at all);
// a run must tell that from a real destination instead of filling the
// system disk with a backup nobody will find on the backup disk.

#include <optional>
#include <string>
#include <vector>

namespace pellmar {

struct MountFacts {
    bool known = false;                   // the mount table could be read
    std::vector<std::string> mounted;     // mount points now
    std::vector<std::string> configured;  // mount points /etc/fstab names
    std::vector<std::string> removableRoots{"/media", "/run/media"};  // every folder below is one
};

// The mount points of a table in fstab's format ("/proc/self/mounts",
// "/etc/fstab"), with "\040" and the like decoded; "none", "swap" and other
// names that are no absolute folder are left out. Throws Error when the
// table cannot be read.
std::vector<std::string> ReadMountPoints(const std::string& table);

// The facts of this system; a table that cannot be read is left empty.
MountFacts ReadMountFacts();

// The path with the links of its existing part resolved; the part that does
// not exist yet is appended as it is.
std::string ResolvedPath(const std::string& path);

struct DiskNotMounted {
    std::string where;        // the fstab mount point, or the removable root
    bool configured = false;  // named by /etc/fstab (else a removable root)
};

// Whether the (resolved, absolute) path lies where a disk must be mounted
// and none is: at or below an fstab mount point that is not mounted, or
// below a removable root with nothing mounted between the two.
std::optional<DiskNotMounted> FindDiskNotMounted(const std::string& path, const MountFacts& facts);

}  // namespace pellmar
