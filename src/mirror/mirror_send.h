#pragma once
// Sends to a session's mirror what it lacks. The mirror only ever grows:
// each missing archive goes up under a temporary name and is moved to its
// own name once whole; the catalogue pair, the one thing every run
// replaces, goes last, only when it is the catalogue of an archive that is
// in place on the mirror, and is the only file ever overwritten there.
// An archive the mirror holds with other content is reported, never
// overwritten; a local archive that is gone is never deleted remotely; a
// local archive that does not read as a whole zip is never sent.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/progress.h"
#include "mirror/rclone.h"

namespace pellmar {

struct MirrorJob {
    std::string number;       // the session
    std::string destination;  // its local backup folder
    std::string mirror;       // the session's mirror
    std::string home;         // the application folder (the state lives there)
    RcloneLimits limits;
    // Only say what would be sent: nothing goes up, nothing is removed or
    // renamed there, and the state here is not written.
    bool dryRun = false;
};

struct MirrorOutcome {
    std::size_t sent = 0;               // archives sent
    std::uint64_t bytesSent = 0;        // their bytes
    std::size_t alreadyThere = 0;       // archives the mirror held already
    bool catalogueSent = false;         // a catalogue pair went up
    std::vector<std::string> problems;  // each one line

    bool Clean() const { return problems.empty(); }
};

// Lines of the work as it goes: one per archive sent, per problem and per note.
using MirrorLineSink = std::function<void(const std::string& line)>;

// Throws for a mirror that cannot be used at all (no rclone, unknown or
// unreachable remote, timeout: Error; stop: SilentStop; another mirror of
// the session going on: RefusedError). What is sent before a failure stays
// and is not sent again.
MirrorOutcome SendToMirror(const MirrorJob& job, ProgressObserver& observer,
                           const MirrorLineSink& onLine);

// A short random tag for temporary names ("K3Q9ZX2A").
std::string RandomTag();

// "12.3 MB" for people.
std::string SizeText(std::uint64_t bytes);

}  // namespace pellmar
