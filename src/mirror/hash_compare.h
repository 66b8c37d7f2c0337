#pragma once
// Hashes of the same files on the mirror and here, by the best type both
// sides can give: CRC-32 where the mirror's backend computes it, else MD5,
// else SHA-1 (rclone computes those of the local files), else CRC-32 of
// the mirror's files read through rclone.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/progress.h"
#include "mirror/local_backups.h"
#include "mirror/rclone.h"

namespace pellmar {

struct HashComparison {
    std::string type;                           // "crc32", "md5", "sha1"
    bool downloaded = false;                    // the mirror's files were read whole
    std::map<std::string, std::string> mirror;  // rel -> hash, as the mirror gives it
    std::map<std::string, std::string> local;   // rel -> hash of the local file
};

// The hash type to compare by, from the backend's list.
std::string ChooseHashType(const std::vector<std::string>& backendTypes, bool& download);

// Hashes of `files` (their rel names the mirror's path, their path the
// local one) on both sides; files whose local copy is gone (empty path)
// get the mirror's hash only.
HashComparison CompareHashes(const Rclone& rclone, const std::string& destination,
                             const std::vector<LocalFile>& files, ProgressObserver& observer);

// One side each: the files' hashes of the given type, by rel.
std::map<std::string, std::string> HashLocalFiles(const std::string& destination,
                                                  const std::string& type,
                                                  const std::vector<LocalFile>& files,
                                                  ProgressObserver& observer);
std::map<std::string, std::string> HashMirrorFiles(const Rclone& rclone, const std::string& type,
                                                   bool download,
                                                   const std::vector<LocalFile>& files,
                                                   ProgressObserver& observer);

// Eight lower-case hex digits, as rclone writes a CRC-32.
std::string CrcHex(std::uint32_t crc);

}  // namespace pellmar
