#include "restore/restore_ops.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "common/allocator.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/text.h"
#include "engine/archive/extract.h"
#include "engine/archive/member_path.h"
#include "engine/archive/name_arena.h"
#include "restore/backup_points.h"
#include "scan/catalogue_tables.h"
#include "scan/work_filters.h"

namespace pellmar {

namespace {

using archive::ExtractTask;
using archive::ZipMember;
using archive::ZipReader;

ProgressObserver& ObserverOf(const RestoreRequest& r) {
    return r.observer ? *r.observer : NullObserver();
}

// Whether a relative path can be written below a target as it is.
bool IsSafeRelative(const std::string& rel) {
    auto safe = archive::SafeMemberPath(rel);
    return safe && *safe == rel;
}

// The directory and file tests of the request's filters, each text asked
// once (the filters compile their patterns lazily and are not thread-safe,
// so they are only asked here, before any extraction starts).
class FilterCache {
  public:
    explicit FilterCache(TFFWorkFilters* filters) : filters_(filters) {}
    bool Dir(const std::string& text) {
        if (!filters_)
            return true;
        auto it = dirs_.find(text);
        if (it == dirs_.end())
            it = dirs_.emplace(text, filters_->PassesFilter(text, kFilterDir)).first;
        return it->second;
    }
    bool File(std::string_view name) {
        return !filters_ || filters_->PassesFilter(name, kFilterFile);
    }

  private:
    TFFWorkFilters* filters_;
    std::unordered_map<std::string, bool> dirs_;
};

// The folder text of a relative file path: "a/b/" or "" in the root.
std::string FolderTextOf(const std::string& rel) {
    auto slash = rel.rfind('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash + 1);
}

// What one operation's extraction carries from batch to batch: its progress
// and the files it wrote (two names of one file on the target never both
// count as restored).
struct ExtractCount {
    std::size_t total = 0;  // every task of the operation (0: the first batch's)
    std::size_t done = 0;
    archive::WrittenFiles written;
};

// Extracts the tasks in parallel and counts the outcomes; failures become
// event lines naming the file.
void Extract(const std::vector<ExtractTask>& tasks, const RestoreRequest& request,
             RestoreOutcome& outcome, ExtractCount& count) {
    if (tasks.empty())
        return;
    ProgressObserver& observer = ObserverOf(request);
    archive::ExtractOptions options;
    options.threads = request.threads;
    options.progress = [&](const archive::ZipProgress& p) {
        switch (p.kind) {
            case archive::ZipProgress::TotalCount:
                if (count.total == 0)
                    count.total = p.totalCount;
                if (count.done == 0)
                    observer.ShowProgress(
                        static_cast<int>(std::min<std::size_t>(count.total, INT32_MAX)), 0);
                break;
            case archive::ZipProgress::ItemStarts:
                observer.ShowStatus(p.itemName);
                break;
            case archive::ZipProgress::ItemEnded:
                ++count.done;
                observer.ShowProgress(
                    -1, static_cast<int>(std::min<std::size_t>(count.done, INT32_MAX)));
                break;
            default:
                break;
        }
    };
    options.cancel = [&] { return observer.StopRequested(); };
    options.written = &count.written;
    std::vector<archive::ExtractOutcome> results = archive::ExtractMany(tasks, options);
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (results[i].ok) {
            if (!tasks[i].member->isDirectory)
                ++outcome.restored;
        } else {
            ++outcome.failed;
            observer.LogLine(results[i].error, false);
        }
    }
    observer.ShowStatus("");
}

void PrepareTarget(const RestoreRequest& request) {
    if (IsBlank(request.target))
        throw InputError(Message(Msg::FieldNotFilled, {Text(Msg::RestoreTargetLabel)}));
    ForceDirectories(request.target);
}

// The run log of a point's session ("v<NNNN>log.log"), or any such name when
// the archive's session is unknown.
bool IsRunLogName(const std::string& name, const std::string& session) {
    if (!session.empty())
        return name == "v" + session + "log.log";
    if (name.size() != 12 || name[0] != 'v' || name.substr(5) != "log.log")
        return false;
    for (std::size_t i = 1; i < 5; ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

// The files of a point by relative path: an open-addressing table of their
// indexes, each path compared against the file's folder and name when
// looked up, never kept (a million paths would cost tens of megabytes).
class PathIndex {
  public:
    explicit PathIndex(const LoadedPoint& point) : files_(point.Files()) {
        folders_.reserve(point.Tree().Size());
        for (std::size_t n = 0; n < point.Tree().Size(); ++n)
            folders_.push_back(point.FolderText(static_cast<int>(n)));
        std::size_t capacity = 16;
        while (capacity < files_.size() * 2)
            capacity *= 2;
        slots_.assign(capacity, 0);
        mask_ = capacity - 1;
    }
    // "a/b/" for a folder's files, "" in the root.
    const std::string& FolderText(int node) const {
        return folders_[static_cast<std::size_t>(node)];
    }
    // The index of the file added under this path, or npos.
    std::size_t Find(std::string_view rel) const {
        for (std::size_t s = Start(rel); slots_[s] != 0; s = (s + 1) & mask_)
            if (Matches(slots_[s] - 1, rel))
                return slots_[s] - 1;
        return std::string::npos;
    }
    // Adds file i (whose path is rel); false when a file of that path was
    // added before.
    bool Add(std::size_t i, std::string_view rel) {
        std::size_t s = Start(rel);
        for (; slots_[s] != 0; s = (s + 1) & mask_)
            if (Matches(slots_[s] - 1, rel))
                return false;
        slots_[s] = static_cast<std::uint32_t>(i + 1);
        return true;
    }

  private:
    std::size_t Start(std::string_view rel) const {
        return std::hash<std::string_view>()(rel) & mask_;
    }
    bool Matches(std::size_t i, std::string_view rel) const {
        const std::string& folder = FolderText(files_[i].node);
        const std::string& name = files_[i].name;
        return rel.size() == folder.size() + name.size() && rel.starts_with(folder) &&
               rel.substr(folder.size()) == name;
    }

    const std::vector<PointFile>& files_;
    std::vector<std::string> folders_;  // by node
    std::vector<std::uint32_t> slots_;  // file index + 1; 0: free
    std::size_t mask_ = 0;
};

}  // namespace

FileRestoreResult RestoreFile(const std::string& target, ChainArchives& chain,
                              const std::string& relativeFile,
                              std::optional<std::uint32_t> expectedCrc,
                              ProgressObserver* observerPtr, archive::WrittenFiles* written) {
    ProgressObserver& observer = observerPtr ? *observerPtr : NullObserver();
    FileRestoreResult result;
    if (!IsSafeRelative(relativeFile)) {
        result.message = Message(Msg::ArchiveUnsafeMember, {relativeFile, chain.PointArchive()});
        return result;
    }
    const ZipReader* reader = nullptr;
    const ZipMember* member = nullptr;
    std::size_t from = 0;
    std::optional<std::size_t> olderFrom;
    for (std::size_t i = chain.Size(); i-- > 0;) {
        CheckStop(observer);
        const ZipReader* r = chain.Reader(i);
        if (!r) {
            observer.LogLine(chain.ErrorAt(i), false);
            continue;
        }
        const ZipMember* m = r->Find(relativeFile);
        if (!m || m->isDirectory)
            continue;
        if (!expectedCrc || m->crc == *expectedCrc) {
            reader = r, member = m, from = i;
            break;
        }
        if (!olderFrom)
            olderFrom = i;
    }
    // The point's version was in an archive that is gone or damaged; an
    // older copy is not written in its place, as in a structure restore.
    if (!member && olderFrom) {
        result.message =
            Message(Msg::RestoreOlderVersion, {relativeFile, chain.PathAt(*olderFrom)});
        return result;
    }
    if (!member) {
        result.message = Message(Msg::FileNotFound, {relativeFile});
        return result;
    }
    result.archivePath = chain.PathAt(from);
    try {
        ForceDirectories(target);
        archive::ExtractMember(
            *reader, *member, JoinPath(target, relativeFile),
            [&observer] { return observer.StopRequested(); }, written);
    } catch (const Error& e) {
        result.message = e.what();
        return result;
    }
    result.restored = true;
    result.message = Message(Msg::FileExtracted, {relativeFile, result.archivePath});
    return result;
}

FileRestoreResult RestorePointFile(const std::string& target, ChainArchives& chain,
                                   const LoadedPoint& point, const std::string& relativeFile,
                                   ProgressObserver* observer, archive::WrittenFiles* written) {
    const PointFile* file = point.FindFile(relativeFile);
    if (!file || !file->held) {
        FileRestoreResult result;
        result.message = Message(Msg::FileNotFound, {relativeFile});
        return result;
    }
    return RestoreFile(target, chain, relativeFile, file->crc, observer, written);
}

RestoreOutcome ForceStructure(const LoadedPoint& point, const RestoreRequest& request) {
    RestoreOutcome outcome;
    ProgressObserver& observer = ObserverOf(request);
    PrepareTarget(request);
    FilterCache filters(request.filters);
    const DirTree& tree = point.Tree();
    for (std::size_t n = 1; n < tree.Size(); ++n) {
        std::string rel = point.RelativeFolder(static_cast<int>(n));
        if (!filters.Dir(rel))
            continue;
        if (!IsSafeRelative(rel)) {
            observer.LogLine(Message(Msg::ArchiveUnsafeMember, {rel, point.ArchivePath()}), false);
            ++outcome.failed;
            continue;
        }
        try {
            ForceDirectories(JoinPath(request.target, rel));
        } catch (const Error& e) {
            observer.LogLine(e.what(), false);
            ++outcome.failed;
        }
    }
    return outcome;
}

RestoreOutcome RestoreStructure(const LoadedPoint& point, ChainArchives& chain,
                                const RestoreRequest& request) {
    TuneAllocatorForLongRuns();
    ProgressObserver& observer = ObserverOf(request);
    RestoreOutcome outcome = ForceStructure(point, request);
    FilterCache filters(request.filters);
    const std::vector<PointFile>& files = point.Files();

    // Per file of the point (a million of them may be restored): whether it
    // is wanted, and the newest copy found so far. Paths are not kept: the
    // index is keyed by views into one block of names.
    struct Wanted {
        const ZipMember* member = nullptr;  // a copy with the point's CRC
        const ZipMember* older = nullptr;   // the newest copy, when its CRC differs
        std::uint32_t archive = 0;
        std::uint32_t olderArchive = 0;
    };
    std::vector<Wanted> found(files.size());
    std::vector<bool> wanted(files.size(), false);
    std::size_t unresolved = 0;
    {
        PathIndex byPath(point);
        for (std::size_t i = 0; i < files.size(); ++i) {
            const PointFile& f = files[i];
            const std::string& folder = byPath.FolderText(f.node);
            if (!filters.Dir(folder) || !filters.File(f.name)) {
                ++outcome.filteredOut;
                continue;
            }
            std::string rel = folder + f.name;
            if (!IsSafeRelative(rel)) {
                observer.LogLine(Message(Msg::ArchiveUnsafeMember, {rel, point.ArchivePath()}),
                                 false);
                ++outcome.failed;
                continue;
            }
            if (!f.held) {
                // Listed, but left out by the session's filters: an older copy
                // in the chain is not this point's file.
                observer.LogLine(Message(Msg::FileNotFound, {rel}), false);
                ++outcome.notFound;
                continue;
            }
            if (!byPath.Add(i, rel))
                continue;  // the same path twice: the first row counts
            wanted[i] = true;
            ++unresolved;
        }

        // Newest archive first; an archive that supplies nothing is closed again.
        for (std::size_t i = chain.Size(); i-- > 0 && unresolved > 0;) {
            CheckStop(observer);
            const ZipReader* r = chain.Reader(i);
            if (!r) {
                observer.LogLine(chain.ErrorAt(i), false);
                ++outcome.failed;
                continue;
            }
            bool used = false;
            for (const ZipMember& m : r->Members()) {
                if (m.isDirectory)
                    continue;
                std::size_t file = byPath.Find(m.rawName);
                if (file == std::string::npos && m.name != m.rawName)
                    file = byPath.Find(m.name);
                if (file == std::string::npos)
                    continue;
                Wanted& w = found[file];
                if (w.member)
                    continue;
                if (m.crc == files[file].crc) {
                    w.member = &m, w.archive = static_cast<std::uint32_t>(i);
                    --unresolved;
                    used = true;
                } else if (!w.older) {
                    w.older = &m, w.olderArchive = static_cast<std::uint32_t>(i);
                    used = true;
                }
            }
            if (!used)
                chain.Release(i);
        }
    }

    // Extracted in batches, so the target paths and outcomes of a million
    // files are never all in memory at once.
    const std::size_t batch = std::max<std::size_t>(1, request.batch);
    ExtractCount count;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (wanted[i] && found[i].member)
            ++count.total;
    std::vector<ExtractTask> tasks;
    tasks.reserve(std::min(batch, count.total));
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!wanted[i])
            continue;
        const Wanted& w = found[i];
        if (!w.member) {
            const std::string rel = point.RelativePath(files[i]);
            if (w.older) {
                // The point's version was in an archive that is gone or
                // damaged: an older copy is named, never written in its place.
                observer.LogLine(
                    Message(Msg::RestoreOlderVersion, {rel, chain.PathAt(w.olderArchive)}), false);
            } else {
                observer.LogLine(Message(Msg::FileNotFound, {rel}), false);
            }
            ++outcome.notFound;
            continue;
        }
        tasks.push_back({chain.Reader(w.archive), w.member,
                         JoinPath(request.target, point.RelativePath(files[i]))});
        if (tasks.size() == batch) {
            Extract(tasks, request, outcome, count);
            tasks.clear();
        }
    }
    Extract(tasks, request, outcome, count);
    return outcome;
}

RestoreOutcome RestoreAllArchives(const LoadedPoint& point, ChainArchives& chain,
                                  const RestoreRequest& request) {
    TuneAllocatorForLongRuns();
    ProgressObserver& observer = ObserverOf(request);
    RestoreOutcome outcome = ForceStructure(point, request);
    FilterCache filters(request.filters);
    const std::string session = PointSession(point.ArchivePath());

    // What newer points made of a path: a file, or a folder. An older copy
    // never overwrites a newer one, and a file that later became a folder
    // (or the other way round) keeps its newer form. The sets hold views
    // into one block of paths.
    archive::NameArena paths;
    std::unordered_set<std::string_view> files, folders;
    // Folders whose entry was taken (from the newest archive holding one):
    // a folder of the point is in `folders` from the start, but its time
    // and mode still come from its entry.
    std::unordered_set<std::string_view> folderEntries;
    auto addAncestors = [&](std::string_view rel) {
        for (auto p = rel.find('/'); p != std::string::npos; p = rel.find('/', p + 1))
            if (!folders.count(rel.substr(0, p)))
                folders.insert(paths.Add(rel.substr(0, p)));
    };
    auto underFile = [&](std::string_view rel) {
        for (auto p = rel.find('/'); p != std::string::npos; p = rel.find('/', p + 1))
            if (files.count(rel.substr(0, p)))
                return true;
        return false;
    };
    for (std::size_t n = 1; n < point.Tree().Size(); ++n) {
        std::string rel = point.RelativeFolder(static_cast<int>(n));
        if (!folders.count(rel))
            folders.insert(paths.Add(rel));
        addAncestors(rel);
    }

    // The members to extract, by archive and place in it.
    struct Chosen {
        std::uint32_t archive = 0;
        std::uint32_t member = 0;
    };
    std::vector<Chosen> chosenFiles, chosenFolders;
    for (std::size_t i = chain.Size(); i-- > 0;) {
        CheckStop(observer);
        const ZipReader* r = chain.Reader(i);
        if (!r) {
            observer.LogLine(chain.ErrorAt(i), false);
            ++outcome.failed;
            continue;
        }
        bool used = false;
        // Newest member first: a minute with two runs keeps the first run's
        // members and writes the second's after them, so the later of two
        // forms of one path is the newer one.
        const std::size_t filesBefore = chosenFiles.size(), foldersBefore = chosenFolders.size();
        const std::vector<ZipMember>& members = r->Members();
        for (auto at = members.rbegin(); at != members.rend(); ++at) {
            const ZipMember& m = *at;
            const std::string& disk = archive::DiskName(m);
            auto safe = archive::SafeMemberPath(disk);
            if (!safe) {
                observer.LogLine(Message(Msg::ArchiveUnsafeMember, {m.name, r->Path()}), false);
                ++outcome.failed;
                continue;
            }
            const std::string& rel = *safe;
            if (m.isDirectory) {
                if (files.count(rel) || underFile(rel) || folderEntries.count(rel))
                    continue;
                const std::string_view name = paths.Add(rel);
                folderEntries.insert(name);
                folders.insert(name);
                addAncestors(rel);
                if (!filters.Dir(rel + "/"))
                    continue;
            } else {
                if (rel.find('/') == std::string::npos &&
                    (rel == kDirTableFile || rel == kFileTableFile || IsRunLogName(rel, session)))
                    continue;
                if (folders.count(rel) || underFile(rel) || files.count(rel))
                    continue;
                files.insert(paths.Add(rel));
                addAncestors(rel);
                if (!filters.Dir(FolderTextOf(rel)) || !filters.File(NameOf(rel))) {
                    ++outcome.filteredOut;
                    continue;
                }
            }
            const Chosen c{static_cast<std::uint32_t>(i),
                           static_cast<std::uint32_t>(&m - members.data())};
            (m.isDirectory ? chosenFolders : chosenFiles).push_back(c);
            used = true;
        }
        // Extracted in the archive's own order, which reads it front to back.
        std::reverse(chosenFiles.begin() + static_cast<std::ptrdiff_t>(filesBefore),
                     chosenFiles.end());
        std::reverse(chosenFolders.begin() + static_cast<std::ptrdiff_t>(foldersBefore),
                     chosenFolders.end());
        if (!used)
            chain.Release(i);
    }
    files = {};
    folders = {};
    folderEntries = {};
    paths = {};

    // Files in batches, so their target paths and outcomes are never all in
    // memory; the folders last, so their times and modes are set after
    // everything inside them was written.
    ExtractCount count;
    count.total = chosenFiles.size() + chosenFolders.size();
    const std::size_t batch = std::max<std::size_t>(1, request.batch);
    std::vector<ExtractTask> tasks;
    auto add = [&](const Chosen& c) {
        const ZipReader* r = chain.Reader(c.archive);
        const ZipMember& m = r->Members()[c.member];
        tasks.push_back(
            {r, &m, JoinPath(request.target, *archive::SafeMemberPath(archive::DiskName(m)))});
    };
    for (const Chosen& c : chosenFiles) {
        add(c);
        if (tasks.size() == batch) {
            Extract(tasks, request, outcome, count);
            tasks.clear();
        }
    }
    Extract(tasks, request, outcome, count);
    tasks.clear();
    for (const Chosen& c : chosenFolders)
        add(c);
    Extract(tasks, request, outcome, count);
    return outcome;
}

}  // namespace pellmar
