#pragma once
// What forgetting does inside one chain (one session-year folder) that
// keeps at least one point: which members of the dropped points move into
// which kept archive, so that every kept point restores as before.
//
// A kept point K takes each file it lists from the newest archive of the
// chain up to K that holds the file in the version K lists, and each folder
// entry from the newest archive up to K that holds one. When that archive
// is a dropped point D, the member moves into the first kept archive after
// D (which cannot hold it: it would then be the newer holder). Should a
// member ever be unable to move there (that archive holds another member of
// the name, or two dropped points would both send one), D is kept instead:
// no kept point may lose a byte for the policy's sake.

#include <cstdint>
#include <string>
#include <vector>

#include "common/progress.h"

namespace pellmar {

struct MemberMove {
    std::uint32_t from = 0;    // the donor's index in the chain
    std::uint32_t member = 0;  // the member's index in the donor's member list
    std::uint32_t to = 0;      // the receiving kept archive's index
};

struct ChainPlan {
    // The points that stay: the policy's choice, and any dropped point kept
    // because a member of it could not move.
    std::vector<bool> keep;
    // By receiver, then donor, then the donor's member order (oldest
    // archive first, as the receiver lists them).
    std::vector<MemberMove> moves;
};

// `names`: the chain's point archives oldest first; `keep`: the policy's
// choice, at least one true. Reads the central directory of every archive
// up to the last kept one and the catalogue of every kept one; throws
// Error (CorruptError for damage) naming the archive that cannot be read.
// Stops with SilentStop when the observer asks.
ChainPlan PlanChain(const std::string& dataFolder, const std::vector<std::string>& names,
                    std::vector<bool> keep, ProgressObserver& observer);

}  // namespace pellmar
