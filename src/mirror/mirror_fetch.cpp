/*
 * Copies whole session-year folders from the mirror into a local destination. FetchMirror lists
 * the mirror under the job's year and session patterns and keeps the archives and catalogue tables
 * of folders holding both tables. It skips files already present locally and downloads the rest in
 * one rclone call into a hidden stage folder inside the destination. It then checks each file and
 * renames it into place, archives before catalogues. Problems are collected and each is also
 * passed to onLine, while a failed rename throws.
 */
#include "mirror/mirror_fetch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/text.h"
#include "engine/repository.h"
#include "mirror/local_backups.h"
#include "mirror/scratch_folder.h"

namespace pellmar {

namespace {

namespace fs = std::filesystem;

constexpr const char* kStagePrefix = ".pellmar-fetch-";

// The same rule as local year folders: four digits, 1900 or later.
bool IsYear(const std::string& name) {
    return name.size() == 4 && name.find_first_not_of("0123456789") == std::string::npos &&
           name >= "1900";
}

// The parts of a mirror path: year, session folder, and what lies below.
struct Parts {
    std::string year, session, rest;
};

// "2024/0001/Data/x.prt" gives year "2024", session "0001" and rest "Data/x.prt". A path with
// fewer than two slashes gives empty parts, which the year check then rejects.
Parts Split(const std::string& rel) {
    Parts p;
    const auto a = rel.find('/');
    const auto b = a == std::string::npos ? a : rel.find('/', a + 1);
    if (b == std::string::npos)
        return p;
    p.year = rel.substr(0, a);
    p.session = rel.substr(a + 1, b - a - 1);
    p.rest = rel.substr(b + 1);
    return p;
}

// Only the two table names directly in the session folder count as catalogue; the same names
// deeper down do not.
bool IsCatalogue(const std::string& rest) {
    return rest == kDirTableName || rest == kFileTableName;
}

bool IsArchive(const std::string& rest) {
    return StartsWith(rest, "Data/") && IsPointName(rest.substr(5));
}

// Leftovers of fetches that were cut off: hidden folders of their own.
void RemoveOldStages(const std::string& destination) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(destination, ec))
        if (StartsWith(e.path().filename().string(), kStagePrefix))
            fs::remove_all(e.path(), ec);
}

// A stage folder in the target itself, so each file is renamed into place.
class Stage {
  public:
    // The random tag keeps this stage apart from others. The folder and everything left in it are
    // removed when the Stage goes out of scope, including on a throw.
    explicit Stage(const std::string& destination)
        : path_(JoinPath(destination, kStagePrefix + RandomTag())) {
        ForceDirectories(path_);
    }
    ~Stage() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace

MirrorFetchOutcome FetchMirror(const MirrorFetchJob& job, ProgressObserver& observer,
                               const MirrorLineSink& onLine) {
    MirrorFetchOutcome out;
    Rclone rclone(job.mirror, job.limits);
    observer.ShowPhase(Text(Msg::MirrorFetchPhase));
    // An empty year or session matches every one.
    const std::string yearRule = job.year.empty() ? "*" : job.year;
    const std::string sessionRule = job.session.empty() ? "*" : job.session;
    std::map<std::string, RemoteFile> wanted;
    std::set<std::string> foldersWithPair;
    std::map<std::string, int> tables;
    for (auto& f : rclone.List({}, {"/" + yearRule + "/" + sessionRule + "/**"}, {}, observer)) {
        const Parts p = Split(f.path);
        // Temporary upload names are dropped, and so is anything that is neither a catalogue table
        // nor an archive.
        if (!IsYear(p.year) || p.session.empty() || IsTemporaryName(NameOf(p.rest)))
            continue;
        if (IsCatalogue(p.rest))
            ++tables[p.year + "/" + p.session];
        else if (!IsArchive(p.rest))
            continue;
        wanted[f.path] = std::move(f);
    }
    // A count of 2 means both table names were listed for that folder, since IsCatalogue accepts
    // only those two names.
    for (const auto& [folder, count] : tables)
        if (count == 2)
            foldersWithPair.insert(folder);
    // Only whole session-year folders: archives without their catalogue
    // pair would not read as a backup folder.
    for (auto it = wanted.begin(); it != wanted.end();) {
        const Parts p = Split(it->first);
        if (foldersWithPair.count(p.year + "/" + p.session))
            ++it;
        else
            it = wanted.erase(it);
    }
    if (wanted.empty())
        throw InputError(Message(Msg::MirrorFetchNothing, {job.mirror}));

    ForceDirectories(job.destination);
    RemoveOldStages(job.destination);
    std::vector<std::string> toFetch;
    std::uint64_t bytes = 0;
    for (const auto& [rel, f] : wanted) {
        const std::string target = JoinPath(job.destination, rel);
        // What the target holds already stays: a fetch cut off goes on, and
        // a folder fetched into keeps its own base catalogue.
        LocalFile here;
        // An existing archive of another size is reported, not replaced. An existing table is kept
        // whatever its size.
        if (StatLocalFile(target, here)) {
            if (here.size == f.size || !IsArchive(Split(rel).rest)) {
                ++out.alreadyThere;
            } else {
                out.problems.push_back(Message(Msg::MirrorFetchDiffers, {rel}));
                onLine(out.problems.back());
            }
            continue;
        }
        toFetch.push_back(rel);
        bytes += f.size;
    }
    // With nothing to fetch, this returns before any stage folder is made.
    if (toFetch.empty())
        return out;

    Stage stage(job.destination);
    {
        // The scratch list lives only in this block, and it is gone once the download has
        // returned.
        ScratchFolder lists;
        const std::string list = lists.WriteList("files", toFetch);
        observer.ShowStatus(
            Message(Msg::MirrorFetching, {std::to_string(toFetch.size()), SizeText(bytes)}));
        rclone.DownloadList(
            list, stage.Path(), bytes,
            [&observer](std::uint64_t done, std::uint64_t total) {
                // Percent of bytes done, so 3 of 12 shows 25. With a total of 0 nothing is shown.
                if (total > 0)
                    observer.ShowProgress(100, static_cast<int>(done * 100 / total));
            },
            observer);
    }
    // Archives first, the catalogue pairs last: a folder whose pair is in
    // place has its archives.
    std::stable_partition(toFetch.begin(), toFetch.end(),
                          [](const std::string& rel) { return IsArchive(Split(rel).rest); });
    // Each file is checked in the stage before it moves. A wrong size, or an archive that does not
    // read whole, is reported and left in the stage, which goes away with it.
    for (const auto& rel : toFetch) {
        const std::string from = JoinPath(stage.Path(), rel);
        const std::string to = JoinPath(job.destination, rel);
        LocalFile got;
        if (!StatLocalFile(from, got) || got.size != wanted.at(rel).size) {
            out.problems.push_back(Message(Msg::MirrorFetchIncomplete, {rel}));
            onLine(out.problems.back());
            continue;
        }
        if (IsArchive(Split(rel).rest)) {
            try {
                CheckWholeArchive(from);
            } catch (const Error& e) {
                out.problems.push_back(Message(Msg::MirrorLocalDamaged, {rel, e.what()}));
                onLine(out.problems.back());
                continue;
            }
        }
        ForceDirectories(FolderOf(to));
        // The stage lies inside the destination, so the rename only moves a name. A failure here
        // ends the whole fetch, unlike the checks above.
        if (std::rename(from.c_str(), to.c_str()) != 0)
            throw Error(Message(Msg::CannotWriteFile, {to, std::strerror(errno)}));
        SyncDirectory(FolderOf(to));
        ++out.fetched;
        out.bytes += got.size;
        onLine(Message(Msg::MirrorFetched, {rel, SizeText(got.size)}));
    }
    observer.ShowPhase({});
    observer.ShowStatus({});
    return out;
}

}  // namespace pellmar
