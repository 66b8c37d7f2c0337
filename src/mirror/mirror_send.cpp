#include "mirror/mirror_send.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <tuple>

#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "engine/archive/zip_reader.h"
#include "engine/repository.h"
#include "mirror/at_once.h"
#include "mirror/hash_compare.h"
#include "mirror/local_backups.h"
#include "mirror/mirror_state.h"
#include "mirror/remote_archive.h"
#include "mirror/scratch_folder.h"
#include "scan/crc32.h"

namespace pellmar {

namespace {

// Renames are a round trip each: several go at once.
constexpr unsigned kMovesAtOnce = 4;

// One file on its way up: where it lies, its temporary and its own name there.
struct Upload {
    LocalFile local;
    std::string tmpRel;
};

std::map<std::string, RemoteFile> ByPath(std::vector<RemoteFile> files) {
    std::map<std::string, RemoteFile> map;
    for (auto& f : files)
        map[f.path] = std::move(f);
    return map;
}

// Puts a link to each file under its temporary name into the stage folder,
// so that one rclone call sends them all, several at once.
std::uint64_t Stage(const ScratchFolder& stage, const std::vector<Upload>& uploads) {
    std::uint64_t bytes = 0;
    for (const auto& u : uploads) {
        const std::string link = JoinPath(stage.Path(), u.tmpRel);
        ForceDirectories(FolderOf(link));
        if (::symlink(u.local.path.c_str(), link.c_str()) != 0)
            throw Error(Message(Msg::CannotWriteFile, {link, std::strerror(errno)}));
        bytes += u.local.size;
    }
    return bytes;
}

// Shows a transfer's progress in percent.
TransferProgress Percent(ProgressObserver& observer) {
    return [&observer](std::uint64_t done, std::uint64_t total) {
        if (total > 0)
            observer.ShowProgress(100, static_cast<int>(done * 100 / total));
    };
}

struct Sender {
    const MirrorJob& job;
    ProgressObserver& observer;
    const MirrorLineSink& onLine;
    Rclone rclone;
    MirrorState state;
    MirrorOutcome out;
    std::set<std::string> inPlace;  // archives the mirror holds as they are here
    std::string tag = RandomTag();

    void Problem(const std::string& line) {
        out.problems.push_back(line);
        onLine(line);
    }
    std::vector<std::string> SessionRules() const { return {"/*/" + job.number + "/**"}; }

    // The local file changed since it was mirrored: said once (whether it
    // grew by keeping or lost members here); the mirror's copy, still what
    // was sent, stays.
    bool ChangedSinceSent(const LocalFile& local, const RemoteFile& remote) {
        auto rec = state.records.find(local.rel);
        if (rec == state.records.end() || rec->second.local.size != remote.size)
            return false;
        if (!rec->second.changeNoted) {
            onLine(Message(
                GrewByKeeping(local, remote) ? Msg::MirrorLocalChanged : Msg::MirrorLocalLacks,
                {local.rel}));
            rec->second.changeNoted = true;
        }
        ++out.alreadyThere;
        inPlace.insert(local.rel);
        return true;
    }

    // An archive of this name there with other content, nothing recorded
    // of it here: when the local one holds every member of it, a keep
    // policy rewrote the local one (its first mirror may have been from
    // another application folder); else the two differ.
    void OtherContent(const LocalFile& local, const RemoteFile& remote) {
        if (!GrewByKeeping(local, remote)) {
            Problem(Message(Msg::MirrorDiffers, {local.rel}));
            return;
        }
        onLine(Message(Msg::MirrorLocalChanged, {local.rel}));
        MirrorRecord& rec = state.records[local.rel];
        rec = {};
        rec.local = local;
        rec.local.size = remote.size;  // the copy the mirror keeps
        rec.changeNoted = true;
        ++out.alreadyThere;
        inPlace.insert(local.rel);
    }

    bool GrewByKeeping(const LocalFile& local, const RemoteFile& remote) {
        try {
            const auto theirs = RemoteArchiveMembers(rclone, local.rel, remote.size, observer);
            return HoldsEveryMemberOf(archive::ZipReader(local.path).Members(), theirs);
        } catch (const Error&) {
            return false;  // either side does not read: they differ
        }
    }

    void Run() {
        const auto folders = LocalYearFolders(job.destination, job.number);
        if (folders.empty())
            return;
        observer.ShowPhase(Text(Msg::MirrorPhase));
        observer.ShowStatus(job.mirror);
        auto remote = ByPath(rclone.List({}, SessionRules(), {}, observer));
        // Leftovers of an upload that was cut off are never read as points,
        // but they take room: gone before anything new goes up.
        for (auto it = remote.begin(); it != remote.end();) {
            if (IsTemporaryName(NameOf(it->first))) {
                if (!job.dryRun)
                    rclone.Delete(it->first, observer);
                it = remote.erase(it);
            } else {
                ++it;
            }
        }

        std::vector<Upload> uploads;
        std::vector<LocalFile> toCompare;
        for (const auto& folder : folders) {
            for (const auto& a : folder.archives) {
                CheckStop(observer);
                auto r = remote.find(a.rel);
                if (r == remote.end()) {
                    try {
                        CheckWholeArchive(a.path);
                    } catch (const Error& e) {
                        Problem(Message(Msg::MirrorLocalDamaged, {a.rel, e.what()}));
                        continue;
                    }
                    uploads.push_back(
                        {a, FolderOf(a.rel) + "/" + TemporaryName(NameOf(a.rel), tag)});
                    continue;
                }
                auto rec = state.records.find(a.rel);
                if (rec != state.records.end() && rec->second.local.size == r->second.size &&
                    (rec->second.local.SameFileAs(a) || rec->second.changeNoted)) {
                    ++out.alreadyThere;
                    inPlace.insert(a.rel);
                    continue;
                }
                if (r->second.size != a.size) {
                    if (!ChangedSinceSent(a, r->second))
                        OtherContent(a, r->second);
                    continue;
                }
                toCompare.push_back(a);
            }
        }
        Compare(toCompare, remote);
        Send(uploads, folders, remote);
    }

    // Archives the mirror holds at the local size: the same content, or
    // another archive of that name.
    void Compare(const std::vector<LocalFile>& files,
                 const std::map<std::string, RemoteFile>& remote) {
        if (files.empty())
            return;
        const HashComparison hashes = CompareHashes(rclone, job.destination, files, observer);
        for (const auto& a : files) {
            const auto found = hashes.mirror.find(a.rel);
            const auto local = hashes.local.find(a.rel);
            if (found != hashes.mirror.end() && local != hashes.local.end() &&
                found->second == local->second) {
                MirrorRecord& rec = state.records[a.rel];
                rec.local = a;
                rec.changeNoted = false;
                rec.hashType = hashes.type;
                rec.hash = local->second;
                ++out.alreadyThere;
                inPlace.insert(a.rel);
            } else if (!ChangedSinceSent(a, remote.at(a.rel))) {
                OtherContent(a, remote.at(a.rel));
            }
        }
    }

    // A folder's catalogue pair on its way up, and the archive it is the
    // catalogue of.
    struct Pair {
        Upload dirs, files;
        std::uint32_t dirCrc = 0, fileCrc = 0;
        std::string describes;  // the archive's rel
    };

    // One upload for the archives and the catalogue pairs (each under a
    // temporary name); then the archives take their names, and only then
    // each pair whose archive is in place.
    void Send(const std::vector<Upload>& uploads, const std::vector<LocalYearFolder>& folders,
              const std::map<std::string, RemoteFile>& remote) {
        ScratchFolder stage;
        std::set<std::string> willBeInPlace = inPlace;
        for (const auto& u : uploads)
            willBeInPlace.insert(u.local.rel);
        std::vector<Pair> pairs;
        std::uint64_t pairBytes = 0;
        for (const auto& folder : folders) {
            std::optional<Pair> p = StagePair(stage, folder, willBeInPlace);
            if (!p)
                continue;
            if (Holds(remote, p->dirs.local, p->dirCrc) &&
                Holds(remote, p->files.local, p->fileCrc)) {
                // Already there as it is: its copies must not go up with the rest.
                Unstage(stage, *p);
                continue;
            }
            pairBytes += p->dirs.local.size + p->files.local.size;
            pairs.push_back(std::move(*p));
        }
        if (uploads.empty() && pairs.empty())
            return;
        if (job.dryRun) {
            for (const auto& u : uploads) {
                ++out.sent;
                out.bytesSent += u.local.size;
                onLine(Message(Msg::MirrorWouldSend, {u.local.rel, SizeText(u.local.size)}));
            }
            out.catalogueSent = !pairs.empty();
            return;
        }
        const std::uint64_t bytes = Stage(stage, uploads);
        if (!uploads.empty())
            observer.ShowStatus(
                Message(Msg::MirrorSending, {std::to_string(uploads.size()), SizeText(bytes)}));
        // Each archive takes its own name as soon as it is whole there, while
        // the others still go up: an upload cut off later leaves those in
        // place. A move leaves an archive of that name that came meanwhile
        // alone.
        std::map<std::string, const Upload*> byTemporaryName;
        for (const auto& u : uploads)
            byTemporaryName[u.tmpRel] = &u;
        std::set<std::string> moving;
        std::mutex movedLock;
        std::set<std::string> moved;  // confirmed by rclone
        BackgroundTasks moves(kMovesAtOnce);
        auto place = [&](const std::string& tmpRel) {
            const auto u = byTemporaryName.find(tmpRel);
            if (u == byTemporaryName.end() || !moving.insert(tmpRel).second)
                return;
            moves.Add([this, &movedLock, &moved, from = u->second->tmpRel,
                       to = u->second->local.rel](ProgressObserver& o) {
                if (rclone.Move(from, to, false, o)) {
                    std::lock_guard<std::mutex> hold(movedLock);
                    moved.insert(to);
                }
            });
        };
        rclone.UploadFolder(stage.Path(), {}, bytes + pairBytes, Percent(observer), observer,
                            place);
        observer.ShowProgress(100, 0);
        for (const auto& u : uploads)
            place(u.tmpRel);  // those whose end went unheard
        moves.Finish(observer);
        CheckPlaced(uploads, moved);
        for (const auto& p : pairs) {
            if (!inPlace.count(p.describes)) {
                // Its archive did not arrive: the mirror keeps the pair it has.
                rclone.Delete(p.dirs.tmpRel, observer);
                rclone.Delete(p.files.tmpRel, observer);
                continue;
            }
            // The only files the mirror ever overwrites.
            RunAtOnce({[&](ProgressObserver& o) {
                           rclone.Move(p.dirs.tmpRel, p.dirs.local.rel, true, o);
                       },
                       [&](ProgressObserver& o) {
                           rclone.Move(p.files.tmpRel, p.files.local.rel, true, o);
                       }},
                      2, observer);
            for (auto [u, crc] : {std::pair{&p.dirs, p.dirCrc}, std::pair{&p.files, p.fileCrc}}) {
                MirrorRecord& rec = state.records[u->local.rel];
                rec = {};
                rec.local = u->local;
                rec.hashType = "crc32";
                rec.hash = CrcHex(crc);
            }
            out.catalogueSent = true;
        }
    }

    // Whether each archive is in its place with its size, and what it was:
    // as rclone said when it moved each (its upload checked size and hash),
    // else as the mirror lists them.
    void CheckPlaced(const std::vector<Upload>& uploads, const std::set<std::string>& moved) {
        if (uploads.empty())
            return;
        const bool allMoved = std::all_of(uploads.begin(), uploads.end(), [&](const Upload& u) {
            return moved.count(u.local.rel) > 0;
        });
        std::map<std::string, RemoteFile> after;
        if (allMoved)
            for (const auto& u : uploads)
                after[u.local.rel] = {u.local.rel, u.local.size, {}};
        else
            after = ByPath(rclone.List({}, SessionRules(), {}, observer));
        for (const auto& u : uploads) {
            const auto placed = after.find(u.local.rel);
            if (after.count(u.tmpRel)) {
                rclone.Delete(u.tmpRel, observer);
                if (placed != after.end() && placed->second.size == u.local.size)
                    ++out.alreadyThere;  // compared at the next mirror
                else
                    Problem(Message(Msg::MirrorDiffers, {u.local.rel}));
                continue;
            }
            if (placed == after.end() || placed->second.size != u.local.size) {
                Problem(Message(Msg::MirrorNotInPlace, {u.local.rel}));
                continue;
            }
            MirrorRecord& rec = state.records[u.local.rel];
            rec = {};
            rec.local = u.local;
            ++out.sent;
            out.bytesSent += u.local.size;
            inPlace.insert(u.local.rel);
            onLine(Message(Msg::MirrorSent, {u.local.rel, SizeText(u.local.size)}));
        }
    }

    // A copy of the folder's catalogue pair in the stage, under temporary
    // names (copied first, so that what is checked is what goes up even
    // when a run replaces the pair meanwhile), when it is the catalogue of
    // an archive that is or will be in place on the mirror.
    std::optional<Pair> StagePair(const ScratchFolder& stage, const LocalYearFolder& folder,
                                  const std::set<std::string>& willBeInPlace) {
        if (folder.archives.empty())
            return std::nullopt;
        Pair p;
        for (auto [table, upload, crc] : {std::tuple{kDirTableName, &p.dirs, &p.dirCrc},
                                          std::tuple{kFileTableName, &p.files, &p.fileCrc}}) {
            const std::string from = JoinPath(folder.path, table);
            upload->tmpRel = CatalogueRel(folder.rel, TemporaryName(table, tag).c_str());
            const std::string copy = JoinPath(stage.Path(), upload->tmpRel);
            ForceDirectories(FolderOf(copy));
            std::error_code ec;
            int error = 0;
            if (!FileExists(from) || !std::filesystem::copy_file(from, copy, ec) ||
                !Crc32OfFile(copy, *crc, error) || !StatLocalFile(copy, upload->local))
                return std::nullopt;  // no pair (yet): nothing to send
            upload->local.rel = CatalogueRel(folder.rel, table);
        }
        p.describes = ArchiveDescribed(folder, willBeInPlace, p);
        if (p.describes.empty()) {
            Problem(Message(Msg::MirrorCatalogueHeld, {folder.rel}));
            Unstage(stage, p);
            return std::nullopt;
        }
        return p;
    }

    static void Unstage(const ScratchFolder& stage, const Pair& p) {
        std::error_code ec;
        std::filesystem::remove(JoinPath(stage.Path(), p.dirs.tmpRel), ec);
        std::filesystem::remove(JoinPath(stage.Path(), p.files.tmpRel), ec);
    }

    // Whether the mirror holds this catalogue file as last sent from here.
    bool Holds(const std::map<std::string, RemoteFile>& remote, const LocalFile& file,
               std::uint32_t crc) const {
        const auto r = remote.find(file.rel);
        const auto rec = state.records.find(file.rel);
        return r != remote.end() && rec != state.records.end() && r->second.size == file.size &&
               rec->second.hash == CrcHex(crc) && rec->second.local.size == file.size;
    }

    // The archive (in place or on its way) whose packed catalogue the pair
    // is; newest first, as it normally is the newest. Empty when none.
    std::string ArchiveDescribed(const LocalYearFolder& folder,
                                 const std::set<std::string>& candidates, const Pair& p) const {
        for (auto a = folder.archives.rbegin(); a != folder.archives.rend(); ++a) {
            if (!candidates.count(a->rel))
                continue;
            try {
                archive::ZipReader zip(a->path);
                const auto* d = zip.FindFromEnd(kDirTableName);
                const auto* f = zip.FindFromEnd(kFileTableName);
                if (d && f && d->crc == p.dirCrc && d->size == p.dirs.local.size &&
                    f->crc == p.fileCrc && f->size == p.files.local.size)
                    return a->rel;
            } catch (const Error&) {
                // An archive that no longer reads describes nothing.
            }
        }
        return {};
    }
};

}  // namespace

std::string RandomTag() {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::string tag;
    for (int i = 0; i < 8; ++i)
        tag += kChars[device() % 36];
    return tag;
}

std::string SizeText(std::uint64_t bytes) {
    char text[32];
    if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024);
    else if (bytes < 1024ull * 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024 * 1024));
    else
        std::snprintf(text, sizeof text, "%.2f GB",
                      static_cast<double>(bytes) / (1024.0 * 1024 * 1024));
    return text;
}

MirrorOutcome SendToMirror(const MirrorJob& job, ProgressObserver& observer,
                           const MirrorLineSink& onLine) {
    const std::string statePath = MirrorState::PathFor(job.home, job.number, job.mirror);
    MirrorLock lock(statePath, job.number, job.mirror);
    Sender s{job, observer, onLine, Rclone(job.mirror, job.limits), MirrorState::Load(statePath),
             {},  {}};
    try {
        s.Run();
    } catch (...) {
        // What was learnt before the failure saves comparing it again.
        try {
            if (!job.dryRun)
                s.state.Save();
        } catch (const Error&) {
        }
        throw;
    }
    if (!job.dryRun)
        s.state.Save();
    observer.ShowPhase({});
    observer.ShowStatus({});
    return s.out;
}

}  // namespace pellmar
