#pragma once
// Brings a mirror back to a local backup folder, after the original disk
// is lost: its session-year folders (all, or one session's, or one year's)
// with their archives and catalogue pairs, each file downloaded under a
// hidden name in the target and renamed into place when whole. The target
// then reads as the original did. A file already in the target is kept (a
// fetch that was cut off goes on where it stopped); an archive of the same
// name with another size is reported and never overwritten.

#include <cstdint>
#include <string>
#include <vector>

#include "common/progress.h"
#include "mirror/mirror_send.h"

namespace pellmar {

struct MirrorFetchJob {
    std::string mirror;       // "remote:path" or a folder
    std::string destination;  // the local backup folder to fill (made when missing)
    std::string session;      // only this session-year folder name; empty: all
    std::string year;         // only this year; empty: all
    RcloneLimits limits;
};

struct MirrorFetchOutcome {
    std::size_t fetched = 0;
    std::uint64_t bytes = 0;
    std::size_t alreadyThere = 0;
    std::vector<std::string> problems;
};

// InputError when the mirror holds no session-year folder (with its
// catalogue pair) that the choice takes; else like SendToMirror.
MirrorFetchOutcome FetchMirror(const MirrorFetchJob& job, ProgressObserver& observer,
                               const MirrorLineSink& onLine);

}  // namespace pellmar
