/*
 * Applies a session's keep policy to its backup points, chain by chain, and fills a ForgetResult
 * with what went and what the rewrites cost. Forget runs a Forgetter. Its Run first clears what a
 * killed forget left, then selects kept points across the whole session history and, unless dry,
 * locks every chain the selection changes. It then hands each chain its own keep flags: the chain
 * is counted kept, dropped whole, or worked through a ChainPlan by merging moved members into each
 * kept archive and deleting the dropped points before it. The freed_ and result_ fields are filled
 * by Drop, WholeChain and Chain and settled at the end of Run.
 */
#include "keep/forget.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "engine/archive/extract.h"
#include "engine/archive/zip_merge.h"
#include "engine/archive/zip_reader.h"
#include "engine/archive/zip_writer.h"
#include "engine/repository.h"
#include "keep/chain_plan.h"
#include "keep/keep_select.h"
#include "keep/session_history.h"
#include "restore/backup_browser.h"
#include "restore/backup_points.h"

namespace pellmar {

namespace {

using archive::ZipReader;

// The size lstat reports, without following a link; 0 when the path cannot be stat'ed, so a point
// already gone adds nothing to freed_.
std::uint64_t SizeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// The date is cut from the first eight characters of the archive's file name as year, month and
// day, so a name starting YYYYMMDD gives "YYYY.MM.DD".
DroppedPoint DroppedOf(const std::string& number, const std::string& archivePath) {
    DroppedPoint d;
    d.session = number;
    const std::string name = NameOf(archivePath);
    d.date = name.substr(0, 4) + "." + name.substr(4, 2) + "." + name.substr(6, 2);
    d.time = PointTimeText(name);
    d.archivePath = archivePath;
    return d;
}

// A file already missing counts as removed; any other failure throws with the system's error text.
void RemoveFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw Error(Message(Msg::CannotWriteFile, {path, std::strerror(errno)}));
}

// Whether a folder holds an entry whose name passes the test.
template <class Test>
bool HasEntry(const std::string& folder, Test&& test) {
    // A folder that cannot be opened reads as holding no match; "." and ".." are passed to the
    // test like any other name.
    bool found = false;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir))
            if (test(std::string_view(e->d_name))) {
                found = true;
                break;
            }
        ::closedir(dir);
    }
    return found;
}

// Whether a Data folder holds an archive rewrite that a crash cut off.
bool HasUnfinishedArchives(const std::string& data) {
    // An interrupted rewrite is a name ending in ".tmp" that holds the archive extension followed
    // by a dot.
    const std::string marker = std::string(kArchiveExtension) + ".";
    return HasEntry(data, [&](std::string_view name) {
        return name.ends_with(".tmp") && name.find(marker) != std::string_view::npos;
    });
}

// Takes a chain's lock, or says which folder is held.
std::unique_ptr<SessionYearLock> LockChain(const std::string& folder) {
    try {
        // Only a RefusedError from the lock is replaced, so the message names the busy folder;
        // other errors pass unchanged.
        return std::make_unique<SessionYearLock>(folder);
    } catch (const RefusedError&) {
        throw RefusedError(Message(Msg::KeepFolderBusy, {folder}));
    }
}

// The folder in Temp where a forget takes a catalogue out of an archive is
// named so, so that the next forget knows what a killed one left there.
constexpr const char* kForgetTempPrefix = "forget-";

// The catalogue pair of a point's archive as the chain's base catalogue.
void MakeBaseOf(const std::string& sessionYearFolder, const std::string& archivePath) {
    const std::string temp = TempFolder(sessionYearFolder);
    ForceDirectories(temp);
    // The folder name is the forget- prefix followed by the last part of a name MakeUniqueName
    // gives in Temp.
    const std::string from =
        JoinPath(temp, kForgetTempPrefix + NameOf(MakeUniqueName(false, "", temp)));
    ForceDirectories(from);
    struct Cleanup {
        std::string folder;
        ~Cleanup() { DeletePathSilently(folder); }
    } cleanup{from};
    ZipReader reader(archivePath);
    for (const char* table : {kDirTableName, kFileTableName}) {
        const archive::ZipMember* m = reader.FindFromEnd(table);
        // A missing table, or one stored as a directory entry, throws before ReplaceBaseCatalogue
        // is called, so the chain keeps its old base catalogue.
        if (!m || m->isDirectory)
            throw Error(Message(Msg::RestoreNoCatalogue, {archivePath}));
        archive::ExtractMember(reader, *m, JoinPath(from, table));
    }
    ReplaceBaseCatalogue(sessionYearFolder, from);
}

// The request and observer are held by reference and must outlive the object; Forget runs it as a
// temporary inside the call.
class Forgetter {
  public:
    Forgetter(const ForgetRequest& request, ProgressObserver& observer)
        : request_(request), observer_(observer) {
        result_.dryRun = request.dryRun;
    }

    ForgetResult Run();

  private:
    std::vector<bool> Select(const SessionHistory& history) const;
    // The chains a selection changes (by folder).
    std::set<std::string> Changed(const SessionHistory& history,
                                  const std::vector<bool>& keep) const;
    void Chain(const SessionChain& chain, std::vector<bool> keep);
    void WholeChain(const SessionChain& chain);
    void Drop(const SessionChain& chain, std::size_t i);

    const ForgetRequest& request_;
    ProgressObserver& observer_;
    ForgetResult result_;
    std::int64_t freed_ = 0;  // signed: a rewrite grows its archive
};

std::vector<bool> Forgetter::Select(const SessionHistory& history) const {
    std::vector<std::string> names;
    names.reserve(history.points.size());
    for (const auto& p : history.points)
        names.push_back(p.name);
    // Names go in history order, so the returned flags index history.points directly.
    return SelectKept(names, request_.policy);
}

std::set<std::string> Forgetter::Changed(const SessionHistory& history,
                                         const std::vector<bool>& keep) const {
    std::set<std::string> out;
    // Only chains with at least one dropped point count as changed; a chain whose points all stay
    // is never locked.
    for (std::size_t i = 0; i < history.points.size(); ++i)
        if (!keep[i])
            out.insert(history.chains[history.points[i].chain].folder);
    return out;
}

ForgetResult Forgetter::Run() {
    // Checked before any cleanup or lock, so a policy without rules changes nothing on disk.
    if (!request_.policy.HasRules())
        throw InputError(Message(Msg::KeepNoPolicy, {request_.number,
                                                     "--keep-last, --keep-daily, --keep-weekly, "
                                                     "--keep-monthly, --keep-yearly"}));
    // The locks live until Run returns, so every changed chain stays held through all the work
    // below.
    std::map<std::string, std::unique_ptr<SessionYearLock>> locks;
    if (!request_.dryRun)
        RemoveForgetLeftovers(request_.destination, request_.number);
    SessionHistory history = ListSessionHistory(request_.destination, request_.number);
    std::vector<bool> keep = Select(history);
    if (!request_.dryRun) {
        // Every chain that changes is locked before anything is done; the
        // points are listed again under the locks, and should a run have
        // added one meanwhile (in a chain not yet locked), the choice is
        // made again until every chain it changes is held.
        for (;;) {
            // Each pass locks the chains not yet held and lists the points again; the loop ends on
            // a pass that locks nothing new. Example: the first choice changes chains A and B,
            // both are locked; the new listing shows a point whose choice now also changes C, so C
            // is locked and the points are listed once more.
            bool added = false;
            for (const std::string& folder : Changed(history, keep))
                if (!locks.count(folder)) {
                    locks.emplace(folder, LockChain(folder));
                    added = true;
                }
            if (!added)
                break;
            history = ListSessionHistory(request_.destination, request_.number);
            keep = Select(history);
        }
    }
    for (std::size_t c = 0; c < history.chains.size(); ++c) {
        // Gathers, in listing order, the flags of the points whose chain index is c, so chainKeep
        // lines up with chain.names.
        std::vector<bool> chainKeep;
        for (std::size_t i = 0; i < history.points.size(); ++i)
            if (history.points[i].chain == c)
                chainKeep.push_back(keep[i]);
        // Points are listed by name, and within a chain that is its order.
        Chain(history.chains[c], std::move(chainKeep));
    }
    // Drops are appended chain by chain; sorting by archive file name merges them into one list in
    // name order, and the stable sort keeps equal names in the order they were added.
    std::stable_sort(result_.dropped.begin(), result_.dropped.end(),
                     [](const DroppedPoint& a, const DroppedPoint& b) {
                         return NameOf(a.archivePath) < NameOf(b.archivePath);
                     });
    // A net negative freed_, when rewrites grew archives more than drops freed, is reported as 0.
    result_.bytesFreed = freed_ > 0 ? static_cast<std::uint64_t>(freed_) : 0;
    observer_.ShowStatus("");
    return result_;
}

void Forgetter::Drop(const SessionChain& chain, std::size_t i) {
    // Checked before anything changes, so a stop leaves this point in place.
    CheckStop(observer_);
    const std::string path = JoinPath(DataFolder(chain.folder), chain.names[i]);
    // Counted in a dry run too, which is how a dry run reports what it would free.
    freed_ += static_cast<std::int64_t>(SizeOf(path));
    if (!request_.dryRun) {
        RemoveFile(path);
        // Syncing the Data folder makes the unlink durable before the next step builds on it.
        SyncDirectory(DataFolder(chain.folder));
    }
    result_.dropped.push_back(DroppedOf(request_.number, path));
}

void Forgetter::WholeChain(const SessionChain& chain) {
    CheckStop(observer_);
    // File sizes rather than disk blocks (onDisk false), matching what Drop counts per archive.
    freed_ += static_cast<std::int64_t>(FolderBytes(chain.folder, false));
    if (!request_.dryRun)
        DropWholeChain(chain.folder);
    for (const std::string& name : chain.names)
        result_.dropped.push_back(
            DroppedOf(request_.number, JoinPath(DataFolder(chain.folder), name)));
}

void Forgetter::Chain(const SessionChain& chain, std::vector<bool> keep) {
    const std::size_t n = chain.names.size();
    const std::size_t keptByPolicy =
        static_cast<std::size_t>(std::count(keep.begin(), keep.end(), true));
    if (keptByPolicy == n) {
        result_.kept += n;
        return;
    }
    // No kept point means no members need to move, so the chain goes in one rename and removal.
    if (keptByPolicy == 0) {
        WholeChain(chain);
        return;
    }
    const std::string data = DataFolder(chain.folder);
    ChainPlan plan;
    try {
        plan = PlanChain(data, chain.names, std::move(keep), observer_);
    } catch (const SilentStop&) {
        throw;
    } catch (const std::exception& e) {
        result_.left.push_back(Message(Msg::KeepChainLeft, {chain.folder, e.what()}));
        result_.kept += n;
        return;
    }
    const std::size_t droppedBefore = result_.dropped.size();
    // Points below worked are settled: each is kept or already dropped.
    std::size_t worked = 0;  // points before this index are settled
    try {
        // Kept point by kept point: its rewrite, then the dropped points
        // before it, newest first.
        for (std::size_t t = 0; t < n; ++t) {
            if (!plan.keep[t])
                continue;
            // The moves into point t found by binary search, which relies on plan.moves being
            // ordered by their to index; an empty range means t gets no members and is not
            // rewritten.
            auto first =
                std::lower_bound(plan.moves.begin(), plan.moves.end(), t,
                                 [](const MemberMove& m, std::size_t to) { return m.to < to; });
            auto last =
                std::upper_bound(first, plan.moves.end(), t,
                                 [](std::size_t to, const MemberMove& m) { return to < m.to; });
            if (first != last) {
                CheckStop(observer_);
                const std::string target = JoinPath(data, chain.names[t]);
                observer_.ShowStatus(target);
                ZipReader into(target);
                // Each donor archive is opened once per target, however many members it gives,
                // keyed by its point index.
                std::map<std::uint32_t, std::unique_ptr<ZipReader>> donors;
                std::vector<archive::IncomingMember> incoming;
                incoming.reserve(static_cast<std::size_t>(last - first));
                for (auto it = first; it != last; ++it) {
                    auto& donor = donors[it->from];
                    if (!donor)
                        donor = std::make_unique<ZipReader>(JoinPath(data, chain.names[it->from]));
                    // IncomingMember points into a donor reader, so donors must outlive the merge;
                    // it is declared before it in the same scope.
                    incoming.push_back({donor.get(), &donor->Members().at(it->member)});
                }
                archive::ArchiveMerge merge(into, std::move(incoming));
                const std::uint64_t before = SizeOf(target);
                if (!request_.dryRun)
                    merge.Write([this] { return observer_.StopRequested(); });
                // freed_ goes down by what the rewrite adds: a 100 MB target merged to 130 MB
                // lowers it by 30 MB.
                freed_ -= static_cast<std::int64_t>(merge.MergedSize()) -
                          static_cast<std::int64_t>(before);
                result_.bytesMoved += merge.IncomingBytes();
                result_.membersMoved += static_cast<std::size_t>(last - first);
                ++result_.archivesRewritten;
            }
            // Drops points worked to t-1, newest first, once t's rewrite already holds what they
            // gave. Example: worked 2, t 5 drops 4, 3, then 2; t itself stays.
            for (std::size_t i = t; i-- > worked;)
                Drop(chain, i);
            worked = t + 1;
        }
        if (worked < n) {
            // The chain's newest point goes: its base catalogue becomes the
            // newest kept point's first.
            if (!request_.dryRun)
                MakeBaseOf(chain.folder, JoinPath(data, chain.names[worked - 1]));
            // Drops the trailing points from n-1 down to worked.
            for (std::size_t i = n; i-- > worked;)
                Drop(chain, i);
        }
    } catch (const SilentStop&) {
        throw;
    } catch (const std::exception& e) {
        // What was done stands (each step leaves every point that is there
        // whole); the rest of the chain stays.
        result_.left.push_back(Message(Msg::KeepChainLeft, {chain.folder, e.what()}));
    }
    // Points not dropped count as kept, including those a failure left: n 6 with 2 dropped before
    // a throw adds 4.
    result_.kept += n - (result_.dropped.size() - droppedBefore);
}

}  // namespace

std::vector<std::string> ForgetResult::Lines() const {
    std::vector<std::string> lines;
    for (const DroppedPoint& d : dropped)
        lines.push_back(d.session + "\t" + d.date + "\t" + d.time + "\t" + d.archivePath);
    lines.push_back(Summary());
    return lines;
}

std::string ForgetResult::Summary() const {
    // The message gets, in order, the points kept, the points dropped and the bytes freed.
    return Message(Msg::ForgetSummary, {std::to_string(kept), std::to_string(dropped.size()),
                                        std::to_string(bytesFreed)});
}

std::vector<std::string> ForgetResult::LogLines() const {
    std::vector<std::string> lines;
    for (const DroppedPoint& d : dropped)
        lines.push_back(Message(Msg::KeepPointDropped, {d.date + " " + d.time, d.archivePath}));
    lines.push_back(Summary());
    return lines;
}

ForgetResult Forget(const ForgetRequest& request, ProgressObserver& observer) {
    return Forgetter(request, observer).Run();
}

void DropWholeChain(const std::string& sessionYearFolder) {
    const std::string aside = ForgottenChainFolder(sessionYearFolder);
    // What an earlier drop left there goes first: the name is needed.
    if (DirectoryExists(aside) && !DeletePathSilently(aside) && DirectoryExists(aside))
        throw Error(Message(Msg::CannotWriteFile, {aside, "cannot be removed"}));
    // The rename moves the chain in one step: it is either under its own name or aside.
    if (::rename(sessionYearFolder.c_str(), aside.c_str()) != 0)
        throw Error(Message(Msg::CannotWriteFile, {sessionYearFolder, std::strerror(errno)}));
    const std::string year = FolderOf(sessionYearFolder);
    // Syncing the year folder makes the rename durable before anything is deleted; the second sync
    // does the same for the removal.
    SyncDirectory(year);
    // From here on no reader sees the chain; a removal cut short is
    // finished by the next forget.
    DeletePathSilently(aside);
    SyncDirectory(year);
}

std::uint64_t FolderBytes(const std::string& folder, bool onDisk) {
    std::uint64_t total = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    // Walks the folder recursively; lstat counts a link by its own size without following it, and
    // entries that cannot be stat'ed are skipped. An unopenable folder gives 0.
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = JoinPath(folder, name);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            total += FolderBytes(path, onDisk);
        else
            total += onDisk ? static_cast<std::uint64_t>(st.st_blocks) * 512
                            : static_cast<std::uint64_t>(st.st_size);
    }
    ::closedir(dir);
    return total;
}

void RemoveForgetLeftovers(const std::string& destination, const std::string& number) {
    // Each year folder below the destination may hold a chain of this session, checked one by one.
    for (const std::string& year : YearFolders(destination)) {
        const std::string folder = JoinPath(JoinPath(destination, year), number);
        const std::string aside = ForgottenChainFolder(folder);
        const std::string data = DataFolder(folder);
        const bool halfRemoved = DirectoryExists(aside);
        const bool unfinished = DirectoryExists(data) && HasUnfinishedArchives(data);
        const std::string catalogues =
            JoinPath(TempFolder(folder), std::string(kForgetTempPrefix) + "*");
        const bool taken = HasEntry(TempFolder(folder), [](std::string_view name) {
            return name.starts_with(kForgetTempPrefix);
        });
        // The cheap checks come first; the lock is taken only when something is there to clean.
        if (!halfRemoved && !unfinished && !taken)
            continue;
        std::unique_ptr<SessionYearLock> lock;
        try {
            // The lock is let go at the end of this iteration, after the cleanup.
            lock = std::make_unique<SessionYearLock>(folder);
        } catch (const RefusedError&) {
            continue;  // in use: the next forget sees to it
        }
        if (halfRemoved)
            DeletePathSilently(aside);
        if (unfinished)
            archive::RemoveUnfinishedArchives(data, kArchiveExtension);
        if (taken)
            DeletePathSilently(catalogues);
    }
}

}  // namespace pellmar
