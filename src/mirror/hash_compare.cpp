/*
 * Gets hashes of the same files from the mirror and from the local destination so the two can be
 * compared. ChooseHashType picks one type from the backend's list. CompareHashes then reads both
 * sides at once through RunAtOnce, and each lambda fills its own map of the shared HashComparison.
 * Local CRC-32 is computed here file by file, while other local types go to rclone in one call.
 */
#include "mirror/hash_compare.h"

#include <algorithm>
#include <cstdio>

#include "common/errors.h"
#include "common/messages.h"
#include "mirror/at_once.h"
#include "scan/crc32.h"

namespace pellmar {

std::string CrcHex(std::uint32_t crc) {
    char text[9];
    // Nine bytes hold eight hex digits and the terminator, and leading zeros are kept: 0x1a2b
    // gives "00001a2b".
    std::snprintf(text, sizeof text, "%08x", crc);
    return text;
}

// The first of crc32, md5 and sha1 that the backend lists wins. With none of them, download is set
// and crc32 is used, which means the mirror's files are read whole.
std::string ChooseHashType(const std::vector<std::string>& types, bool& download) {
    download = false;
    for (const char* preferred : {"crc32", "md5", "sha1"})
        if (std::find(types.begin(), types.end(), preferred) != types.end())
            return preferred;
    download = true;
    return "crc32";
}

std::map<std::string, std::string> HashLocalFiles(const std::string& destination,
                                                  const std::string& type,
                                                  const std::vector<LocalFile>& files,
                                                  ProgressObserver& observer) {
    std::map<std::string, std::string> hashes;
    std::vector<std::string> rels;
    std::uint64_t bytes = 0;
    for (const auto& f : files) {
        // Files whose local copy is gone are skipped, so their rel has no entry in the local map.
        if (f.path.empty())
            continue;
        if (type == "crc32") {
            CheckStop(observer);
            std::uint32_t crc = 0;
            int error = 0;
            // A file that cannot be read gets no entry; the error code is not looked at.
            if (Crc32OfFile(f.path, crc, error))
                hashes[f.rel] = CrcHex(crc);
        } else {
            rels.push_back(f.rel);
            bytes += f.size;
        }
    }
    // For md5 or sha1, one rclone call hashes all the kept files. Its result replaces the map,
    // which is still empty on this path because the crc32 branch never ran.
    if (!rels.empty())
        hashes = Rclone::LocalHashes(destination, type, rels, bytes, observer);
    return hashes;
}

std::map<std::string, std::string> HashMirrorFiles(const Rclone& rclone, const std::string& type,
                                                   bool download,
                                                   const std::vector<LocalFile>& files,
                                                   ProgressObserver& observer) {
    std::vector<std::string> rels;
    std::uint64_t bytes = 0;
    // The mirror side takes every file, including those gone locally, and bytes sums their sizes
    // for the call.
    for (const auto& f : files) {
        rels.push_back(f.rel);
        bytes += f.size;
    }
    return rclone.Hashes({}, type, rels, download, bytes, observer);
}

HashComparison CompareHashes(const Rclone& rclone, const std::string& destination,
                             const std::vector<LocalFile>& files, ProgressObserver& observer) {
    HashComparison c;
    if (files.empty())
        return c;
    // The type and the download flag are fixed before the threads start, so both sides hash by the
    // same type.
    c.type = ChooseHashType(rclone.HashTypes(observer), c.downloaded);
    // Both sides read at once: each is a whole read of the archives.
    RunAtOnce(
        {[&](ProgressObserver& o) {
             c.mirror = HashMirrorFiles(rclone, c.type, c.downloaded, files, o);
         },
         [&](ProgressObserver& o) { c.local = HashLocalFiles(destination, c.type, files, o); }},
        2, observer);
    return c;
}

}  // namespace pellmar
