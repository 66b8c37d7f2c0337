#pragma once
// Checks a session's mirror: every archive there (or a rotating sample)
// against the local one by size and hash, and the completeness there of
// every point's chain. An archive no longer here (the keep policy dropped
// it, or it changed here after it was mirrored) is checked against what
// was recorded when it was last compared. The sample takes the archives
// checked least recently first, so successive calls reach every archive.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "common/progress.h"
#include "mirror/mirror_send.h"

namespace pellmar {

struct MirrorVerifyJob {
    std::string number, destination, mirror, home;
    unsigned samplePercent = 100;  // 1..100
    std::string now;               // "YYYY.MM.DD hh:nn:ss", remembered per checked archive
    RcloneLimits limits;
};

struct MirrorVerifyOutcome {
    std::size_t onMirror = 0;       // archives the mirror holds for the session
    std::size_t checked = 0;        // archives compared this time
    std::size_t notComparable = 0;  // checked, but nothing here to compare with
    std::string hashType;           // what they were compared by
    std::vector<std::string> problems;
};

// Throws like SendToMirror for a mirror that cannot be used at all.
MirrorVerifyOutcome VerifyMirror(const MirrorVerifyJob& job, ProgressObserver& observer,
                                 const MirrorLineSink& onProblem);

// The archives a sample of `percent` takes: the least recently checked
// first (never checked before all others), then by name; at least one.
std::vector<std::string> SampleOf(const std::vector<std::string>& archives,
                                  const std::map<std::string, std::string>& lastChecked,
                                  unsigned percent);

}  // namespace pellmar
