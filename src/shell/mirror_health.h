#pragma once
// How far each session's mirror is behind, from the run history: for
// `pellmar-cli status`, the tray's tool tip and the health warnings. A
// mirror is behind while a successful backup is not yet followed by a
// successful mirror step, or while its mirror steps fail; more than a day
// behind needs attention.

#include <map>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "shell/run_history.h"

namespace pellmar {

struct MirrorHealth {
    bool configured = false;  // the session has a mirror
    // Since when it is behind ("YYYY.MM.DD hh:nn:ss"): the oldest backup
    // not mirrored yet, or the first failed mirror step since the last
    // good one, whichever came first. Empty: in step.
    std::string behindSince;
    std::string lastSuccess;      // the last successful mirror step; empty: none yet
    std::string lastError;        // the last mirror step's failure; empty when it went well
    bool needsAttention = false;  // behind for more than a day

    bool InStep() const { return configured && behindSince.empty(); }
};

// A session's mirror state from the history entries (oldest first).
MirrorHealth MirrorHealthOf(const std::string& number, bool hasMirror,
                            const std::vector<RunHistoryEntry>& entries, DateTime now);

}  // namespace pellmar
