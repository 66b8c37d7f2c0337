/*
 * Keeps a free-space floor before a run by dropping whole chains of past years, or refuses the
 * run. ProbeDiskSpace asks the file system through statvfs, walking up to a folder that exists.
 * KeepFreeSpaceFloor first clears forget leftovers, probes through the request's probe, gathers
 * candidate chains with their on-disk bytes, and drops them oldest first with DropWholeChain under
 * each chain's lock.
 */
#include "keep/free_space_floor.h"

#include <sys/statvfs.h>

#include <memory>

#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/text.h"
#include "engine/repository.h"
#include "keep/forget.h"
#include "keep/keep_texts.h"
#include "keep/session_history.h"

namespace pellmar {

std::optional<DiskSpace> ProbeDiskSpace(const std::string& folder) {
    std::string at = folder;
    for (;;) {
        struct statvfs st {};
        if (::statvfs(at.c_str(), &st) == 0) {
            DiskSpace d;
            // f_bavail is the space an unprivileged user may write, scaled by the fragment size.
            d.free = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
            d.total = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
            return d;
        }
        // A missing folder falls back to its parent: "/d/new/sub" tries "/d/new", then "/d"; it
        // gives up when there is no parent left.
        const std::string up = FolderOf(StripTrailing(at, "/"));
        if (up.empty() || up == at)
            return std::nullopt;
        at = up;
    }
}

FloorOutcome KeepFreeSpaceFloor(const FloorRequest& r) {
    FloorOutcome outcome;
    if (!r.floor.IsSet())
        return outcome;
    // A drop a kill cut short is finished first: a session with a floor
    // alone has no forget that would.
    RemoveForgetLeftovers(r.destination, r.number);
    const std::optional<DiskSpace> disk = r.probe(r.destination);
    if (!disk)
        return outcome;
    const std::uint64_t required = r.floor.RequiredBytes(disk->total);
    if (disk->free >= required)
        return outcome;

    // The candidates: this session's chains of past years, oldest first,
    // never the newest chain (the last one left).
    const SessionHistory history = ListSessionHistory(r.destination, r.number);
    struct Candidate {
        const SessionChain* chain;
        std::uint64_t bytes;
    };
    std::vector<Candidate> candidates;
    std::uint64_t all = 0;
    // The bound c + 1 leaves out the last chain; chains whose year does not parse or is not before
    // currentYear are skipped.
    for (std::size_t c = 0; c + 1 < history.chains.size(); ++c) {
        const SessionChain& chain = history.chains[c];
        long long year = 0;
        if (!TryParseInt(chain.year, year) || year >= r.currentYear)
            continue;
        // Disk blocks, since free space is what the floor compares.
        const std::uint64_t bytes = FolderBytes(chain.folder, true);
        candidates.push_back({&chain, bytes});
        all += bytes;
    }
    // A share of the disk is said with the size it stands for.
    const std::string needed = r.floor.percent
                                   ? ByteSizeText(required) + " (" + r.floor.Text() + ")"
                                   : ByteSizeText(required);
    // Checked before anything is dropped, so an unreachable floor drops nothing.
    if (disk->free + all < required)
        throw Error(
            Message(Msg::FloorRefused, {needed, ByteSizeText(disk->free), ByteSizeText(all)}));
    std::uint64_t free = disk->free;
    // free grows by each chain's counted bytes rather than a new probe. Example: required 10 GiB,
    // free 4 GiB, candidates of 3, 5 and 6 GiB: after two drops free is 12 GiB and the third
    // stays.
    for (const Candidate& c : candidates) {
        if (free >= required)
            break;
        std::unique_ptr<SessionYearLock> lock;
        try {
            // The lock is held only for this chain's drop and let go at the end of the iteration.
            lock = std::make_unique<SessionYearLock>(c.chain->folder);
        } catch (const RefusedError&) {
            throw RefusedError(Message(Msg::KeepFolderBusy, {c.chain->folder}));
        }
        DropWholeChain(c.chain->folder);
        // Built before free is updated, so the line reports the free space before this drop.
        const std::string line = Message(
            Msg::FloorChainDropped, {ByteSizeText(required), ByteSizeText(free), c.chain->folder,
                                     std::to_string(c.chain->names.size()), ByteSizeText(c.bytes)});
        free += c.bytes;
        ++outcome.chainsDropped;
        outcome.pointsDropped += c.chain->names.size();
        outcome.bytesFreed += c.bytes;
        if (r.logLine)
            r.logLine(line);
    }
    return outcome;
}

}  // namespace pellmar
