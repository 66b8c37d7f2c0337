#pragma once
// The mirror's transport: rclone, run as a program for every remote and
// for a local folder alike. Pellmar speaks no network protocol and keeps no
// password: the mirror names an rclone remote ("offsite:backups/laptop"),
// whose credentials live in rclone's own configuration, or a folder.
//
// Every call has a time limit (rclone's own connection and idle timeouts,
// and a kill after a bound of ours) and a stop (the observer's cancellation
// check kills rclone). Failures are Errors with a clear message naming the
// mirror: a missing rclone program, an unknown remote, an unreachable one.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/progress.h"

namespace pellmar {

// One file below a mirror path as rclone lists it.
struct RemoteFile {
    std::string path;  // relative to the listed folder, "/" between folders
    std::uint64_t size = 0;
    std::map<std::string, std::string> hashes;  // type ("md5", "crc32") -> lower-case hex
};

struct RcloneLimits {
    // rclone's own: connecting, and a connection without traffic.
    std::string connectTimeout = "30s";
    std::string idleTimeout = "5m";
    // Ours: a call that moves no file content ends after this.
    std::chrono::seconds quick{15 * 60};
    // A transfer gets this plus its bytes at kMinimumRate...
    std::chrono::seconds transferBase{15 * 60};
    std::uint64_t minimumRate = 32 * 1024;  // bytes per second
    // ...and ends sooner when no byte moved for this long.
    std::chrono::seconds stall{10 * 60};
};

// Bytes done and bytes in all of a running transfer.
using TransferProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

class Rclone {
  public:
    // `mirror` as the session names it: "remote:path" or an absolute folder.
    explicit Rclone(std::string mirror, RcloneLimits limits = {});

    const std::string& Mirror() const { return mirror_; }
    // The rclone path of a path below the mirror ("" for the mirror itself).
    std::string PathOf(std::string_view rel) const;

    // The files below `rel` (recursively), with the given hash types when
    // asked; `includes` are rclone include rules relative to `rel`. A folder
    // that does not exist lists as empty.
    std::vector<RemoteFile> List(std::string_view rel, const std::vector<std::string>& includes,
                                 const std::vector<std::string>& hashTypes,
                                 ProgressObserver& observer) const;
    // The hash types the mirror's backend computes itself ("md5", "crc32"...).
    std::vector<std::string> HashTypes(ProgressObserver& observer) const;

    // Copies every file of a local folder (symbolic links followed) into
    // `rel`, several at once; `bytes` is what it holds in all. `onFileDone`
    // hears of each file (its path below `rel`) as soon as it is whole there.
    void UploadFolder(const std::string& localFolder, std::string_view rel, std::uint64_t bytes,
                      const TransferProgress& progress, ProgressObserver& observer,
                      const std::function<void(const std::string&)>& onFileDone = {}) const;
    // Renames a file on the mirror (server-side where the backend can).
    // Without `overwrite` an existing target is left as it is and so is the
    // source. True when rclone said it moved the file; false when it did
    // not say so (the target was there, or a backend words it otherwise:
    // a listing tells).
    bool Move(std::string_view fromRel, std::string_view toRel, bool overwrite,
              ProgressObserver& observer) const;
    void Delete(std::string_view rel, ProgressObserver& observer) const;
    // `count` bytes of a file of the mirror from `offset` on.
    std::string Cat(std::string_view rel, std::uint64_t offset, std::uint64_t count,
                    ProgressObserver& observer) const;
    // Copies one file of the mirror to a local path.
    void Download(std::string_view rel, const std::string& localPath, std::uint64_t bytes,
                  const TransferProgress& progress, ProgressObserver& observer) const;
    // Copies the files of a list (paths relative to the mirror, one a
    // line) into a local folder, keeping their relative paths.
    void DownloadList(const std::string& listFile, const std::string& localFolder,
                      std::uint64_t bytes, const TransferProgress& progress,
                      ProgressObserver& observer) const;
    // The hashes of the listed files below `rel` (paths relative to it):
    // computed by the backend, or with `download` by reading them through
    // rclone (`bytes` in all). Path -> lower-case hex.
    std::map<std::string, std::string> Hashes(std::string_view rel, const std::string& type,
                                              const std::vector<std::string>& files, bool download,
                                              std::uint64_t bytes,
                                              ProgressObserver& observer) const;
    // The same for files of a local folder.
    static std::map<std::string, std::string> LocalHashes(const std::string& folder,
                                                          const std::string& type,
                                                          const std::vector<std::string>& files,
                                                          std::uint64_t bytes,
                                                          ProgressObserver& observer);

  private:
    // Quick calls move no content; a transfer's progress is watched; a
    // reading call (hashes) is bounded by its bytes like a transfer.
    enum class Kind { Quick, Transfer, Reading };
    struct Outcome {
        int exitCode = 0;
        std::string out;
        std::string cause;  // rclone's last error line
    };
    // Runs rclone with the common flags; throws for a missing program, a
    // stop (SilentStop), a timeout, and (unless `allowed` holds the exit
    // code) a failure.
    Outcome Run(std::vector<std::string> args, Kind kind, std::uint64_t bytes,
                const TransferProgress& progress, ProgressObserver& observer,
                const std::vector<int>& allowed = {},
                const std::function<void(const std::string&)>& onFileDone = {}) const;
    std::string RemoteName() const;

    std::string mirror_;
    RcloneLimits limits_;
};

// The rclone program's name as started (PATH lookup).
constexpr const char* kRcloneProgram = "rclone";

}  // namespace pellmar
