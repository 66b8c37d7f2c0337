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
    std::snprintf(text, sizeof text, "%08x", crc);
    return text;
}

std::string ChooseHashType(const std::vector<std::string>& types, bool& download) {
    download = false;
    for (const char* preferred : {"crc32", "md5", "sha1"})
        if (std::find(types.begin(), types.end(), preferred) != types.end())
            return preferred;
    download = true;
    return "crc32";
}

HashComparison CompareHashes(const Rclone& rclone, const std::string& destination,
                             const std::vector<LocalFile>& files, ProgressObserver& observer) {
    HashComparison c;
    if (files.empty())
        return c;
    c.type = ChooseHashType(rclone.HashTypes(observer), c.downloaded);
    std::vector<std::string> rels, localRels;
    std::uint64_t bytes = 0, localBytes = 0;
    for (const auto& f : files) {
        rels.push_back(f.rel);
        bytes += f.size;
        if (!f.path.empty()) {
            localRels.push_back(f.rel);
            localBytes += f.size;
        }
    }
    // Both sides read at once: each is a whole read of the archives.
    std::vector<ObservedTask> tasks;
    tasks.push_back([&](ProgressObserver& o) {
        c.mirror = rclone.Hashes({}, c.type, rels, c.downloaded, bytes, o);
    });
    tasks.push_back([&](ProgressObserver& o) {
        if (c.type == "crc32") {
            for (const auto& f : files) {
                CheckStop(o);
                std::uint32_t crc = 0;
                int error = 0;
                if (!f.path.empty() && Crc32OfFile(f.path, crc, error))
                    c.local[f.rel] = CrcHex(crc);
            }
        } else if (!localRels.empty()) {
            c.local = Rclone::LocalHashes(destination, c.type, localRels, localBytes, o);
        }
    });
    RunAtOnce(tasks, 2, observer);
    return c;
}

}  // namespace pellmar
