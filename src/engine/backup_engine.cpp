#include "engine/backup_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>

#include "common/allocator.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/mounts.h"
#include "common/text.h"
#include "engine/archive/zip_writer.h"
#include "engine/repository.h"
#include "engine/run_log.h"
#include "scan/catalogue_codec.h"
#include "scan/catalogue_sink.h"
#include "scan/catalogue_tables.h"
#include "scan/crc32.h"
#include "scan/crc_cache.h"
#include "scan/difference_lister.h"
#include "scan/snapshot_walk.h"
#include "scan/work_filters.h"

namespace pellmar {

namespace {

// Forwards to the caller's observer; a stop asked there sets the engine's
// stop flag, so every later check sees it.
class EngineObserver final : public ProgressObserver {
  public:
    EngineObserver(ProgressObserver& inner, StopFlag& stop) : inner_(inner), stop_(stop) {}
    void LogLine(const std::string& text, bool append) override { inner_.LogLine(text, append); }
    void ShowPhase(const std::string& text) override { inner_.ShowPhase(text); }
    void ShowStatus(const std::string& text) override { inner_.ShowStatus(text); }
    void ShowProgress(int maximum, int position) override {
        inner_.ShowProgress(maximum, position);
    }
    bool StopRequested() override {
        if (!stop_.IsSet() && inner_.StopRequested())
            stop_.Request();
        return stop_.IsSet();
    }

  private:
    ProgressObserver& inner_;
    StopFlag& stop_;
};

// What the run needs of a file beyond its catalogue row. Its path and
// member name are made from its folder's path and its own name when they
// are needed: a million of them kept would cost over a hundred megabytes.
struct FileExtra {
    std::int32_t dir = 0;  // b of its folder's row
    CrcStatus status = CrcStatus::None;
    FileStamp stamp;
};

// The paths of a snapshot's files: the folders' paths on disk by their
// number, the files' names from their stored names.
class FilePaths {
  public:
    FilePaths(const std::string& source, const CatalogueData& data,
              const std::vector<FileExtra>& extra, const std::vector<std::string>& dirPaths)
        : source_(source), data_(data), extra_(extra), dirPaths_(dirPaths) {}
    // The file on disk.
    std::string Path(std::size_t row) const {
        return JoinPath(Folder(row), DecodeStoredName(data_.files[row].storedName));
    }
    // Its member name: "A/B/name", or "name" in the source folder.
    std::string Member(std::size_t row) const {
        return JoinPath(RelativeFolder(extra_[row].dir),
                        DecodeStoredName(data_.files[row].storedName));
    }
    // "A/B" for a folder below the source folder, "" for the source folder.
    std::string_view RelativeFolder(std::int32_t dir) const {
        std::string_view folder = dirPaths_[static_cast<std::size_t>(dir - 1)];
        folder.remove_prefix(std::min(folder.size(), source_.size()));
        while (!folder.empty() && folder.front() == '/')
            folder.remove_prefix(1);
        return folder;
    }

  private:
    const std::string& Folder(std::size_t row) const {
        return dirPaths_[static_cast<std::size_t>(extra_[row].dir - 1)];
    }
    const std::string& source_;
    const CatalogueData& data_;
    const std::vector<FileExtra>& extra_;
    const std::vector<std::string>& dirPaths_;
};

// Collects the snapshot's rows in memory (a few hundred bytes a row at most)
// and shows the per-row displays.
class MemorySink final : public CatalogueSink {
  public:
    MemorySink(CatalogueData& data, std::vector<FileExtra>& extra,
               std::vector<std::string>& dirPaths, RunLog& log, ProgressObserver& observer,
               std::string sourceDir, std::size_t& problems)
        : data_(data),
          extra_(extra),
          dirPaths_(dirPaths),
          log_(log),
          observer_(observer),
          source_(std::move(sourceDir)),
          problems_(problems) {}

    void AddDirectory(const CatalogueDirRow& row) override {
        std::string rel =
            row.path.size() > source_.size() ? row.path.substr(source_.size()) : std::string();
        observer_.ShowStatus("../" + StripTrailing(StripLeading(rel, "/"), "/"));
        data_.dirs.push_back({row.number, row.key, row.storedName});
        if (dirPaths_.size() < static_cast<std::size_t>(row.number))
            dirPaths_.resize(static_cast<std::size_t>(row.number));
        dirPaths_[static_cast<std::size_t>(row.number - 1)] = row.path;
    }
    void AddFile(const CatalogueFileRow& row) override {
        observer_.ShowPhase(Text(Msg::PhaseSnapshot) + Text(Msg::FileExamining) + NameOf(row.path));
        data_.files.push_back({row.number, row.dirKey, row.storedName, row.crc});
        extra_.push_back({row.dirNumber, row.crcStatus, row.stamp});
    }
    void ReportIssue(const ScanIssue& issue) override {
        log_.Note(issue.Text());
        ++problems_;
    }
    void FileReadProgress(const TCustomFileInfo& file, uint16_t iProc64K) override {
        double kb = static_cast<double>(file.ByteSize) / 1024.0;
        if (kb > 0)
            observer_.ShowProgress(-1,
                                   static_cast<int>(std::nearbyint(iProc64K * 64.0 / kb * 100.0)));
    }

  private:
    CatalogueData& data_;
    std::vector<FileExtra>& extra_;
    std::vector<std::string>& dirPaths_;
    RunLog& log_;
    ProgressObserver& observer_;
    std::string source_;
    std::size_t& problems_;
};

// Runs one phase: its line ends in " sikerült" when it completes; a failure
// (a stop inside it included) ends it in " sikertelen", names the reason on
// a line of its own after the phase's notes and ends the run with the
// silent stop that names the phase. closeOnSuccess false keeps the notes
// back after a success, for more to be appended to the phase's line.
template <class Body>
void AsPhase(RunLog& log, Body&& body, bool closeOnSuccess = true) {
    log.BeginPhase();
    try {
        body();
    } catch (const SilentStop&) {
        const std::string phase = log.LastLineText();
        log.Append(Text(Msg::PhaseFailed));
        log.EndPhase();
        throw PhaseFailure(phase);
    } catch (const std::exception& e) {
        const std::string phase = log.LastLineText();
        log.Append(Text(Msg::PhaseFailed));
        log.EndPhase();
        if (*e.what())
            log.Line(e.what());
        throw PhaseFailure(phase);
    }
    log.Append(Text(Msg::PhaseSucceeded));
    if (closeOnSuccess)
        log.EndPhase();
}

// A source folder that is gone (or no folder any more) fails the phase: its
// catalogue would record files that are not there as the next base.
void CheckSourceStillThere(const std::string& source) {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0)
        throw Error(Message(Msg::ScanSourceUnreadable, {source, std::strerror(errno)}));
    if (!S_ISDIR(st.st_mode))
        throw Error(Message(Msg::ScanSourceUnreadable, {source, std::strerror(ENOTDIR)}));
}

// Packing's share of a run's memory: its compressors and its buffers
// (read-ahead, packed members waiting to be written, buffers kept for
// reuse). With members fed to the packer as needed, a first run of 100,000
// files stays near 92 MB with 48 MB here at every level (the thorough
// level's compressors leave the buffers less); more room lets the workers
// run ahead of a slow big member instead of waiting for the writer.
constexpr std::size_t kPackMemoryBudget = 48u << 20;

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void ConfigureFilters(TFFWorkFilters& f, const RunRequest& r) {
    f.SetDirFilterCont(r.dirInclude);
    f.SetDirFilterInCont(r.dirExclude);
    f.SetFileFilterCont(r.fileInclude);
    f.SetFileFilterInCont(r.fileExclude);
    f.SetFilterSize(r.sizeConditions);
    f.SetDirFilterCharCase(r.dirIgnoreCase);
    f.SetFileFilterCharCase(r.fileIgnoreCase);
}

std::int64_t MTimeOf(const std::string& path, std::uint32_t& mode) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        mode = 0755;
        return 0;
    }
    mode = st.st_mode & 07777;
    return st.st_mtime;
}

// The session's folders before a run touches anything. A relative folder
// (a hand-edited session) would name another place for every working
// folder, and an empty source would read as "/". The run makes the
// destination folder, not the folders above it: a missing parent is mostly
// a disk that is not mounted, and its backups would go to the system disk
// instead, filling it and splitting the chain. (Anything else in the way is
// left for the folder's making to name.) Either folder may also lie on the
// empty mount point of a disk that is not connected: the destination would
// be the system disk, and the source an empty tree recorded as the newest
// point.
void CheckRunFolders(const RunRequest& request) {
    for (const auto& [key, folder] :
         {std::pair{"ESourceDir", &request.sourceDir}, std::pair{"EDestDir", &request.destDir}}) {
        if (folder->empty())
            throw Error(Message(Msg::RunFolderNotGiven, {key}));
        if (folder->front() != '/')
            throw Error(Message(Msg::RunFolderNotAbsolute, {*folder}));
    }
    const std::string dest = StripTrailing(request.destDir, "/");
    if (dest.empty())
        return;  // "/"
    struct stat st {};
    const std::string parent = FolderOf(dest);
    if (::stat(dest.c_str(), &st) != 0 && ::stat(parent.c_str(), &st) != 0 && errno == ENOENT)
        throw Error(Message(Msg::RunDestinationUnreachable, {request.destDir, parent}));
    const MountFacts mounts = ReadMountFacts();
    for (const std::string* folder : {&request.sourceDir, &request.destDir})
        if (const auto absent = FindDiskNotMounted(ResolvedPath(*folder), mounts))
            throw Error(Message(
                absent->configured ? Msg::RunFolderNotMounted : Msg::RunFolderOnNoRemovableDisk,
                {*folder, absent->where}));
}

}  // namespace

BackupEngine::BackupEngine(std::shared_ptr<const Clock> clock) : clock_(std::move(clock)) {}

RunSummary BackupEngine::RunBackup(const RunRequest& request, ProgressObserver& callerObserver,
                                   const RunOptions& options) {
    TuneAllocatorForLongRuns();
    // Step 1: a busy engine or a pending stop starts nothing.
    if (stop_.IsSet())
        throw SilentStop();
    bool expected = false;
    if (!busy_.compare_exchange_strong(expected, true))
        throw SilentStop();
    struct BusyGuard {
        std::atomic<bool>& busy;
        ~BusyGuard() { busy.store(false); }
    } busyGuard{busy_};

    EngineObserver observer(callerObserver, stop_);
    const Clock& clock = *clock_;
    RunLog log(clock, observer);
    RunSummary summary;

    log.Line(Message(Msg::RunStarting, {request.number}));

    // Preparation: folders, empty catalogues, the base. Failures here end the
    // run with the failure itself; only the start line is logged.
    CheckRunFolders(request);
    const std::string source =
        StripTrailing(request.sourceDir, "/").empty() ? "/" : StripTrailing(request.sourceDir, "/");
    const std::string s = SessionYearFolder(request.destDir, clock.Now(), request.number);
    SessionYearLock lock(s);
    summary.firstRun = !DirectoryExists(s);
    if (summary.firstRun) {
        try {
            ForceDirectories(s);
            ForceDirectories(DataFolder(s));
            CreateCatalogueTables(s);
        } catch (...) {
            DeletePathSilently(s);  // a failed first run leaves nothing behind
            throw;
        }
    }
    RecoverBaseCatalogue(s);
    // An archive a crash left half-written never got its final name; its
    // temporary file is of no use to anyone (the lock says no run writes it).
    archive::RemoveUnfinishedArchives(DataFolder(s), kArchiveExtension);
    const std::string temp = TempFolder(s);
    DeletePathSilently(JoinPath(temp, "*"));
    struct TempGuard {
        std::string temp;
        ~TempGuard() { DeletePathSilently(JoinPath(temp, "*")); }
    } tempGuard{temp};
    ForceDirectories(temp);
    const std::string runFolder = MakeUniqueName(false, "", temp);
    ForceDirectories(runFolder);
    CreateCatalogueTables(runFolder);

    // From here on, whatever happens: the stop line when stopped, an empty status.
    struct EndGuard {
        RunLog& log;
        EngineObserver& observer;
        ~EndGuard() {
            try {
                log.EndPhase();  // notes still held by the packing phase
                if (observer.StopRequested())
                    log.Line(Text(Msg::UserStopped));
                observer.ShowStatus("");
            } catch (...) {
                // A failing display must not hide the run's own outcome.
            }
        }
    } endGuard{log, observer};

    CatalogueData base;
    if (!summary.firstRun) {
        try {
            base = ReadCatalogue(s);
        } catch (const Error& e) {
            // A damaged base must not stop every later run of the year: with
            // an empty base every file is packed again, so nothing is lost.
            log.Line(Message(Msg::BaseCatalogueDamaged, {e.what()}));
            base = CatalogueData{};
        }
    }

    auto stopped = [&] {
        if (!observer.StopRequested())
            return false;
        summary.stopped = true;
        return true;
    };
    if (stopped())
        return summary;

    // Snapshot.
    std::unique_ptr<CrcCache> cache;
    if (!options.reread && !options.cacheFolder.empty()) {
        cache = std::make_unique<CrcCache>(options.cacheFolder,
                                           CrcCache::SessionCacheName(request.number, source),
                                           CrcCache::EarlierSessionCacheName(request.number));
        std::string why;
        if (cache->Load(&why) == CrcCache::LoadStatus::Damaged)
            log.Line(Message(Msg::CrcCacheIgnored, {why}));
    }
    const std::int64_t snapshotStartNs = CrcCache::NowNs();
    CatalogueData fresh;
    std::vector<FileExtra> extra;
    std::vector<std::string> dirPaths;
    const FilePaths paths(source, fresh, extra, dirPaths);
    observer.ShowPhase(Text(Msg::PhaseSnapshot));
    log.Line(Text(Msg::LogSnapshot));
    AsPhase(log, [&] {
        MemorySink sink(fresh, extra, dirPaths, log, observer, source, summary.problems);
        SnapshotOptions so;
        // With nothing to compare against (a first run, or a year folder
        // whose first run was stopped or whose base is damaged) every file
        // is packed, and each is read once, while packing.
        const bool everythingPacked = summary.firstRun || base.files.empty();
        so.computeCrcs = !everythingPacked;
        so.crcCache = everythingPacked ? nullptr : cache.get();
        so.observer = &observer;
        OwnBackups own = FindOwnBackups(request.destDir);
        so.ownBackupFolders = std::move(own.folders);
        so.ownBackupFiles = std::move(own.files);
        SnapshotWalk(sink, so).Run(source);
        CheckSourceStillThere(source);  // vanished during the walk
    });
    if (stopped())
        return summary;

    // Collection (first run) or comparison (later runs).
    TFFWorkFilters filters;
    ConfigureFilters(filters, request);
    TFileDiffLister lister;
    lister.OriginDir = source;
    lister.DecodeName = [](std::string_view stored) { return DecodeStoredName(stored); };
    // Every candidate reaches `accept`, which tells a file gone since the
    // snapshot from one that was never offered.
    lister.SourceExists = [](const std::string&) { return true; };
    lister.DirFilter = [&](const std::string& rel) {
        return filters.PassesFilter(rel, kFilterDir);
    };
    lister.OnDiffListProgress = [&](TFDType type, TFDProgressType detail, std::uint32_t pos,
                                    std::uint32_t max, const std::string&, const std::string&) {
        using P = TFDProgressType;
        if (detail == P::fdlOnRun) {
            if (max > 0)
                observer.ShowProgress(-1, static_cast<int>(std::nearbyint(pos * 100.0 / max)));
            if (type != TFDType::fdlMakin && pos % 50 == 0 && observer.StopRequested())
                throw SilentStop();
        } else if (detail == P::fdlBeforeRun || detail == P::fdlAfterRun) {
            observer.ShowProgress(-1, 0);
            if (type == TFDType::fdlDiffin && detail == P::fdlBeforeRun)
                observer.ShowPhase(Text(Msg::PhaseChanges));
            if (type != TFDType::fdlMakin && detail == P::fdlAfterRun)
                observer.ShowPhase("");
        } else if (detail == P::fdlBeforeBuildSrcTree) {
            observer.ShowPhase(
                Text(type == TFDType::fdlCopin ? Msg::PhaseExploring : Msg::PhaseOldTree));
        } else if (detail == P::fdlBeforeBuildDestTree) {
            observer.ShowPhase(Text(Msg::PhaseNewTree));
        }
    };
    std::vector<std::uint32_t> offers;  // rows offered for packing, in order
    std::vector<bool> offered(fresh.files.size(), false);
    // Rows whose file is not backed up by this run and must not claim
    // content: read errors, files gone since the snapshot.
    std::vector<bool> notPacked(fresh.files.size(), false);
    // Rows the session's filters leave out. Each lists the version the base
    // holds of it, so the chain has what the point claims; without one it
    // is listed as held by no archive, so that once the filters let it in,
    // the next run packs it even when its content never changed.
    std::vector<bool> filteredOut(fresh.files.size(), false);
    auto settleFilteredOut = [&](std::size_t row, long long previous) {
        filteredOut[row] = true;
        if (previous == -1)
            fresh.files[row].held = false;
        else
            fresh.files[row].crc = static_cast<std::uint32_t>(previous);
    };
    lister.OnDirFilteredOut = settleFilteredOut;
    // Files of the source root named like the run's own members: the
    // archive cannot hold them beside the catalogue and the log, and a row
    // of that name would make a restore take the run's own member for them.
    std::vector<bool> reservedRow(fresh.files.size(), false);
    auto markReserved = [&] {
        const std::set<std::string> reserved = {kDirTableFile, kFileTableFile,
                                                RunLogName(request.number)};
        for (std::size_t row = 0; row < fresh.files.size(); ++row) {
            if (fresh.files[row].key != kRootDirKey || !reserved.count(fresh.files[row].storedName))
                continue;
            reservedRow[row] = true;
            log.Note(Message(Msg::ReservedNameLeftOut, {paths.Path(row)}));
            ++summary.problems;
        }
    };
    auto accept = [&](const FileOffer& o) {
        if (reservedRow[o.row])
            return;
        // The session's file-name and size filters act on what is packed.
        const std::string name = NameOf(o.member);
        if (!filters.PassesFilter(name, kFilterFile) ||
            !filters.PassesFilter(std::to_string(RoundedKilobytes(extra[o.row].stamp.size)),
                                  kFilterSize)) {
            settleFilteredOut(o.row, o.previous);
            return;
        }
        // Logged by the snapshot already; reading it again would fail again.
        // A file gone since the snapshot is found out when it is packed
        // (a look here would cost a stat per file of a first run).
        if (extra[o.row].status == CrcStatus::ReadError) {
            notPacked[o.row] = true;
            return;
        }
        offered[o.row] = true;
        offers.push_back(static_cast<std::uint32_t>(o.row));
    };
    if (summary.firstRun) {
        log.Line(Text(Msg::LogCollecting));
        observer.ShowStatus("");
        AsPhase(log, [&] {
            markReserved();
            lister.CollectAll(fresh, accept);
        });
    } else {
        log.Line(Text(Msg::LogComparing));
        observer.ShowStatus("");
        AsPhase(log, [&] {
            markReserved();
            lister.CompareCatalogues(base, fresh, accept);
        });
    }
    if (stopped())
        return summary;
    // The base is needed again only for a file that cannot be packed; it is
    // then read anew, so the packing does not carry it.
    bool baseReleased = false;
    if (!summary.firstRun) {
        base = CatalogueData{};
        baseReleased = true;
    }
    // The snapshot's vectors grew by doubling; what they have now is all.
    fresh.files.shrink_to_fit();
    extra.shrink_to_fit();

    // Packing.
    observer.ShowPhase(Text(Msg::PhasePacking));
    observer.ShowStatus("");
    std::string archivePath;
    std::uint64_t logSize = 0;
    AsPhase(
        log,
        [&] {
            log.Line(Text(Msg::LogPacking));
            std::string name = ArchiveName(clock.Now());
            // A clock set back since the newest point (a correction, the
            // hour repeated when summer time ends) would give a name before
            // it, and that point's chain, which is taken in name order,
            // would miss the newest point's files. The run goes into the
            // newest point instead, as a second run in its minute would.
            const std::string newest = NewestPointName(DataFolder(s));
            if (newest > name) {
                log.Note(Message(Msg::ClockBehindNewestPoint, {newest}));
                name = newest;
            }
            archivePath = JoinPath(DataFolder(s), name);
            archive::ZipWriterOptions zo;
            zo.threads = options.threads;
            zo.level = options.level;
            zo.memoryBudget = kPackMemoryBudget;
            zo.progress = [&](const archive::ZipProgress& p) {
                switch (p.kind) {
                    case archive::ZipProgress::ItemStarts:
                        observer.ShowPhase(" " + p.itemName + Text(Msg::FilePacking));
                        break;
                    case archive::ZipProgress::ItemProgress:
                        observer.ShowProgress(-1, p.percent);
                        break;
                    case archive::ZipProgress::BatchEnded:
                        observer.ShowProgress(-1, 0);
                        observer.ShowPhase("");
                        break;
                    default:
                        break;
                }
            };
            zo.cancel = [&] { return observer.StopRequested(); };
            archive::ZipWriter writer(archivePath, zo);

            // The folder entries of the packed tree, parents first: every
            // folder on the way to a packed file.
            std::set<std::string> folders;
            {
                std::vector<bool> dirDone(dirPaths.size() + 1, false);
                for (std::uint32_t row : offers) {
                    const std::int32_t dir = extra[row].dir;
                    if (dirDone[static_cast<std::size_t>(dir)])
                        continue;
                    dirDone[static_cast<std::size_t>(dir)] = true;
                    const std::string rel(paths.RelativeFolder(dir));
                    if (rel.empty())
                        continue;
                    for (auto p = rel.find('/'); p != std::string::npos; p = rel.find('/', p + 1))
                        folders.insert(rel.substr(0, p + 1));
                    folders.insert(rel + "/");
                }
            }
            for (const auto& f : folders) {
                std::uint32_t mode = 0755;
                std::int64_t mtime = MTimeOf(JoinPath(source, f), mode);
                writer.AddDirectory(f, mtime, mode);
            }
            folders.clear();
            writer.Pack();
            observer.ShowProgress(100, 0);

            // Settle every row's CRC: a packed file gets the CRC of the bytes
            // packed; a file that could not be read keeps the base's CRC (so the
            // next run offers it again) or leaves the catalogue.
            // The trees and the base index are built only when some row needs
            // them: most runs read every file they offered.
            std::optional<DirTree> freshTree, oldTree;
            std::optional<OldCrcIndex> oldCrcs;
            std::vector<bool> keep(fresh.files.size(), true);
            auto fallBack = [&](std::size_t row) {
                if (!oldCrcs) {
                    if (baseReleased) {
                        try {
                            base = ReadCatalogue(s);
                        } catch (const Error&) {
                            // Logged when it was first read; without a base
                            // the row leaves the catalogue, claiming nothing.
                            base = CatalogueData{};
                        }
                        baseReleased = false;
                    }
                    freshTree.emplace(DirTree::Build(fresh.dirs, nullptr));
                    oldTree.emplace(DirTree::Build(base.dirs, nullptr));
                    oldCrcs.emplace(base, *oldTree);
                }
                int node = freshTree->NodeOfNumber(freshTree->DirNumberOfKey(fresh.files[row].key));
                long long old = node == DirTree::kNone
                                    ? -1
                                    : oldCrcs->OldCrcOf(freshTree->RelativeFolder(node),
                                                        fresh.files[row].storedName);
                if (old == -1)
                    keep[row] = false;
                else
                    fresh.files[row].crc = static_cast<std::uint32_t>(old);
            };
            std::uint64_t totalSize = 0;
            // Members are handed to the writer as its workers ask for them,
            // and their results come back in the same order.
            std::size_t handedOut = 0, settled = 0;
            writer.PackStream(
                [&](archive::PackItem& item) {
                    if (handedOut == offers.size())
                        return false;
                    const std::size_t row = offers[handedOut++];
                    item.kind = archive::PackItem::Kind::File;
                    item.member = paths.Member(row);
                    item.source = paths.Path(row);
                    item.sizeHint = static_cast<std::int64_t>(extra[row].stamp.size);
                    return true;
                },
                [&](const archive::PackItem& item, const archive::PackResult& r) {
                    const std::size_t row = offers[settled++];
                    if (r.status == archive::PackStatus::LeftOut) {
                        // Gone since the snapshot (or no file any more): not
                        // backed up and nothing to report, like a file never seen.
                        if (IsRegularFile(item.source)) {
                            log.Note(Message(Msg::FileReadError, {item.source}) + " " + r.error);
                            ++summary.problems;
                        }
                        fallBack(row);
                        return;
                    }
                    fresh.files[row].crc = r.crc;
                    extra[row].status = CrcStatus::Read;
                    totalSize += r.size;
                    ++summary.filesPacked;
                    if (cache && r.status == archive::PackStatus::Packed)
                        cache->Remember(item.source, extra[row].stamp, r.crc, snapshotStartNs);
                });
            offers = {};
            for (std::size_t row = 0; row < fresh.files.size(); ++row) {
                if (offered[row])
                    continue;
                if (reservedRow[row]) {
                    keep[row] = false;
                    continue;
                }
                if (notPacked[row]) {
                    fallBack(row);
                    continue;
                }
                if (filteredOut[row])
                    continue;  // settled when the filters left it out
                CrcStatus st = extra[row].status;
                if (st == CrcStatus::Deferred) {
                    // Not offered (the lister's pass ended early): the catalogue still lists it
                    // with its CRC.
                    std::uint32_t crc = 0;
                    int error = 0;
                    const std::string path = paths.Path(row);
                    if (Crc32OfFile(path, crc, error)) {
                        fresh.files[row].crc = crc;
                    } else {
                        if (error != ENOENT) {
                            log.Note(Message(Msg::FileReadError, {path}) + " " +
                                     std::strerror(error));
                            ++summary.problems;
                        }
                        fallBack(row);
                    }
                } else if (st == CrcStatus::ReadError) {
                    fallBack(row);
                }
            }
            // The rows that stay, renumbered in place (a copy would double
            // the largest structure of the run).
            std::size_t kept = 0;
            for (std::size_t row = 0; row < fresh.files.size(); ++row) {
                if (!keep[row])
                    continue;
                if (kept != row)
                    fresh.files[kept] = std::move(fresh.files[row]);
                fresh.files[kept].number = static_cast<std::int32_t>(kept + 1);
                ++kept;
            }
            fresh.files.resize(kept);
            // Only the rows are written from here on: what the files needed
            // beside them goes before the tables are packed.
            oldCrcs.reset();
            oldTree.reset();
            freshTree.reset();
            base = CatalogueData{};
            extra = {};
            dirPaths = {};
            offered = {};
            notPacked = {};
            filteredOut = {};
            reservedRow = {};
            keep = {};
            WriteCatalogue(runFolder, fresh);
            fresh = CatalogueData{};
            const std::vector<std::string> tables = {kDirTableFile, kFileTableFile};
            for (const std::string& table : tables)
                writer.AddFile(table, JoinPath(runFolder, table));
            const std::vector<archive::PackResult> tableResults = writer.Pack();
            for (std::size_t i = 0; i < tableResults.size(); ++i) {
                if (tableResults[i].status == archive::PackStatus::LeftOut)
                    throw Error(Message(Msg::FileReadError, {JoinPath(runFolder, tables[i])}));
                totalSize += tableResults[i].size;
            }
            log.Append(" " + std::to_string(summary.filesPacked + 2) + Text(Msg::FileCount));
            log.Append(Text(Msg::PackTotalSize) + std::to_string(totalSize / 1024) + " Kb");

            // Whatever was read, the point must not stand for a source that is gone.
            CheckSourceStillThere(source);

            // The saved log ends with this phase's success, so it goes into the
            // archive before the archive is committed: a crash never leaves a
            // point without its catalogue.
            std::string logText = log.FileText(Text(Msg::PhaseSucceeded));
            logSize = logText.size();
            writer.AddBytes(RunLogName(request.number), std::move(logText),
                            static_cast<std::int64_t>(::time(nullptr)));
            writer.Commit();
        },
        false);
    summary.archivePath = archivePath;
    if (stopped())
        return summary;

    ReplaceBaseCatalogue(s, runFolder);
    log.Append(" 1" + Text(Msg::FileCount));
    log.Append(Text(Msg::PackTotalSize) + std::to_string(logSize / 1024) + " Kb");
    log.EndPhase();
    if (cache) {
        try {
            cache->Save();
        } catch (const Error& e) {
            log.Line(e.what());  // losing the cache only costs time
        }
    }
    return summary;
}

}  // namespace pellmar
