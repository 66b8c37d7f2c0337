#pragma once
// Forgetting: a session's keep policy applied to its points. What goes,
// and in which order, so that a kill at any moment leaves every point that
// is still there restorable to the byte:
//
// - A chain (session-year folder) without a kept point goes whole: it is
//   renamed to a name no reader takes for a session-year folder, synced, and
//   removed (a removal cut short is finished by the next forget).
// - Inside a chain, the members that kept points take from dropped points
//   move into the next kept archive (ChainPlan), copied as compressed bytes
//   into a rewrite of that archive that is renamed into place. The dropped
//   points before it then go, newest first: a point's chain only reaches
//   back, so every point still there restores as before, and the next
//   archive already holds what the later ones need. Space is freed as the
//   chain is worked through, so a nearly full disk only needs room for one
//   rewrite at a time.
// - When a chain's newest point goes, the chain's base catalogue is first
//   replaced by the catalogue of its newest kept point, so a later run into
//   that folder compares against what the chain really holds.
// - Every chain that changes is locked (the lock a run takes) before
//   anything is done; a chain a run or another forget holds refuses the
//   whole forget. A dry run reads, takes no lock and writes nothing.
// - A chain whose archives cannot be read (a truncated archive, a damaged
//   central directory or catalogue) is left as it is and named; the others
//   are still worked through.

#include <cstdint>
#include <string>
#include <vector>

#include "common/progress.h"
#include "sessions/session_extras.h"

namespace pellmar {

struct DroppedPoint {
    std::string session;      // "0001"
    std::string date;         // "YYYY.MM.DD"
    std::string time;         // "hh:mm"
    std::string archivePath;  // the point's archive (gone after a real forget)
};

// What a forget did (or, dry, would do): a plain value for the command
// line, the run log and a window.
struct ForgetResult {
    bool dryRun = false;
    std::size_t kept = 0;               // points that stay
    std::vector<DroppedPoint> dropped;  // oldest first
    std::uint64_t bytesFreed = 0;       // archive and chain bytes, less what the rewrites added
    std::uint64_t bytesMoved = 0;       // member bytes copied into kept archives
    std::size_t membersMoved = 0;
    std::size_t archivesRewritten = 0;
    std::vector<std::string> left;  // one message per chain left as it is

    // "SESSION<TAB>YYYY.MM.DD<TAB>hh:mm<TAB>ARCHIVE" per dropped point, then
    // the summary.
    std::vector<std::string> Lines() const;
    // Points kept, points dropped and bytes freed, in the configured language.
    std::string Summary() const;
    // The run log's lines: one per dropped point, then the summary.
    std::vector<std::string> LogLines() const;
};

struct ForgetRequest {
    std::string destination;  // the session's EDestDir
    std::string number;       // the session number
    KeepPolicy policy;
    bool dryRun = false;
};

// Throws InputError when the policy has no keep rule, RefusedError (nothing
// changed) when a chain it would change is held by a run or another forget,
// SilentStop when the observer asks to stop (what is done stays done, and
// every point that is there restores). A chain that cannot be worked
// through is named in `left`.
ForgetResult Forget(const ForgetRequest& request, ProgressObserver& observer);

// Drops one whole chain, its lock held by the caller: renamed aside, synced,
// removed. An emptied year folder stays (the chain's lock file is in it).
void DropWholeChain(const std::string& sessionYearFolder);

// The bytes a folder's files take: their sizes (`onDisk` false) or the
// blocks they hold on the disk.
std::uint64_t FolderBytes(const std::string& folder, bool onDisk);

// Removes what a forget cut short left: the half-removed chains of the
// session below the destination and the unfinished archive rewrites in its
// chains, each under the chain's lock (taken and let go here: the caller
// holds none of them). What a run or another forget holds is left for later.
void RemoveForgetLeftovers(const std::string& destination, const std::string& number);

}  // namespace pellmar
