/*
 * Checks a session's mirror against the local backup folder and the mirror state, under the same
 * lock as sending. VerifyMirror gathers the local archives per year folder and lists the mirror.
 * It reports archives missing below each folder's newest mirrored one, and catalogue pairs that
 * are absent. SampleOf then picks the archives checked least recently. For each, the mirror's hash
 * is compared with the local file's, or with the recorded hash when the local file changed since
 * it was mirrored. Checked archives get the run's time in their record, and the state is saved.
 */
#include "mirror/mirror_verify.h"

#include <algorithm>
#include <map>
#include <set>

#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/text.h"
#include "engine/repository.h"
#include "mirror/at_once.h"
#include "mirror/hash_compare.h"
#include "mirror/local_backups.h"
#include "mirror/mirror_state.h"

namespace pellmar {

namespace {

// The session-year folder part ("2024/0001") of a mirror path, and
// whether the path is an archive of its Data folder.
std::string YearRelOf(const std::string& rel) {
    // From "2024/0001/Data/x.zip" this gives "2024/0001"; a path with fewer than two slashes gives
    // an empty string.
    const auto first = rel.find('/');
    const auto second = first == std::string::npos ? first : rel.find('/', first + 1);
    return second == std::string::npos ? std::string() : rel.substr(0, second);
}

bool IsArchiveRel(const std::string& rel) {
    // Only a file directly in the Data folder of a year folder counts: "a/b/c/Data/x" fails,
    // because its Data folder's parent is "a/b/c", not "a/b".
    return NameOf(FolderOf(rel)) == "Data" && IsPointName(NameOf(rel)) &&
           FolderOf(FolderOf(rel)) == YearRelOf(rel);
}

}  // namespace

std::vector<std::string> SampleOf(const std::vector<std::string>& archives,
                                  const std::map<std::string, std::string>& lastChecked,
                                  unsigned percent) {
    std::vector<std::string> order = archives;
    auto when = [&](const std::string& rel) {
        const auto it = lastChecked.find(rel);
        return it == lastChecked.end() ? std::string() : it->second;
    };
    // Never-checked archives have an empty time and sort first. The stored "YYYY.MM.DD hh:nn:ss"
    // times sort as text in time order, then by name, so the least recently checked come first.
    std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
        const std::string wa = when(a), wb = when(b);
        return wa != wb ? wa < wb : a < b;
    });
    percent = std::clamp(percent, 1u, 100u);
    // Rounds up: 250 archives at 10% give (2500 + 99) / 100 = 25, and 7 archives at 10% give 1. A
    // percent of 0 counts as 1.
    std::size_t count = (order.size() * percent + 99) / 100;
    if (!order.empty())
        count = std::max<std::size_t>(count, 1);
    order.resize(std::min(count, order.size()));
    return order;
}

MirrorVerifyOutcome VerifyMirror(const MirrorVerifyJob& job, ProgressObserver& observer,
                                 const MirrorLineSink& onProblem) {
    const std::string statePath = MirrorState::PathFor(job.home, job.number, job.mirror);
    MirrorLock lock(statePath, job.number, job.mirror);
    MirrorState state = MirrorState::Load(statePath);
    Rclone rclone(job.mirror, job.limits);
    MirrorVerifyOutcome out;
    auto problem = [&](const std::string& line) {
        out.problems.push_back(line);
        onProblem(line);
    };

    observer.ShowPhase(Text(Msg::MirrorVerifyPhase));
    bool download = false;
    const std::string type = ChooseHashType(rclone.HashTypes(observer), download);
    out.hashType = type;
    std::map<std::string, LocalFile> local;
    std::set<std::string> yearRels;
    for (const auto& folder : LocalYearFolders(job.destination, job.number)) {
        yearRels.insert(folder.rel);
        for (const auto& a : folder.archives)
            local[a.rel] = a;
    }
    // Local hashes taken of these very files before are not taken again.
    std::map<std::string, std::string> localHashes;
    std::vector<LocalFile> unhashed;
    for (const auto& [rel, a] : local) {
        const auto rec = state.records.find(rel);
        // A recorded hash is reused only for this hash type, and only while SameFileAs holds
        // between the recorded and the present local file.
        if (rec != state.records.end() && rec->second.hashType == type &&
            !rec->second.hash.empty() && rec->second.local.SameFileAs(a))
            localHashes[rel] = rec->second.hash;
        else
            unhashed.push_back(a);
    }
    const std::vector<std::string> rules{"/*/" + job.number + "/**"};
    std::vector<RemoteFile> listing;
    // Only a full check with no download flag lets the listing itself carry the hashes of this
    // type. Otherwise hashes are taken later, for the sample alone.
    const bool whole = job.samplePercent >= 100 && !download;
    if (whole) {
        // The whole mirror: its listing brings the hashes, and the local
        // archives are read meanwhile.
        RunAtOnce({[&](ProgressObserver& o) { listing = rclone.List({}, rules, {type}, o); },
                   [&](ProgressObserver& o) {
                       localHashes.merge(HashLocalFiles(job.destination, type, unhashed, o));
                   }},
                  2, observer);
    } else {
        listing = rclone.List({}, rules, {}, observer);
    }
    std::map<std::string, RemoteFile> remote;
    // Files under temporary names, left by an upload that was cut off, are neither counted nor
    // checked.
    for (auto& f : listing)
        if (!IsTemporaryName(NameOf(f.path)))
            remote[f.path] = std::move(f);
    std::vector<std::string> archives;
    for (const auto& [rel, f] : remote) {
        if (IsArchiveRel(rel)) {
            archives.push_back(rel);
            // A year folder that only the mirror has is still checked for its catalogue pair.
            yearRels.insert(YearRelOf(rel));
        }
    }
    out.onMirror = archives.size();

    // Chains: every local archive up to the mirror's newest of its folder
    // must be there, and a folder with archives needs its catalogue pair.
    for (const auto& year : yearRels) {
        const std::string data = DataRel(year) + "/";
        std::string newest;
        for (const auto& rel : archives)
            if (StartsWith(rel, data))
                newest = std::max(newest, rel);
        if (newest.empty())
            continue;
        for (const auto& [rel, f] : local)
            if (StartsWith(rel, data) && rel < newest && !remote.count(rel))
                problem(Message(Msg::MirrorVerifyMissing, {rel, NameOf(newest)}));
        for (const char* table : {kDirTableName, kFileTableName})
            if (!remote.count(CatalogueRel(year, table)))
                problem(Message(Msg::MirrorVerifyNoCatalogue, {CatalogueRel(year, table)}));
    }

    std::map<std::string, std::string> lastChecked;
    for (const auto& [rel, r] : state.records)
        lastChecked[rel] = r.verified;
    // lastChecked also holds catalogue records; SampleOf only looks up the archives it is given.
    const auto sample = SampleOf(archives, lastChecked, job.samplePercent);

    // What each archive is compared with: the local file while it is the
    // one that was mirrored, else the record of it.
    std::vector<LocalFile> toHash;
    for (const auto& rel : sample) {
        CheckStop(observer);
        const RemoteFile& r = remote.at(rel);
        const auto here = local.find(rel);
        const auto rec = state.records.find(rel);
        // The local file is the reference when it is present and either unrecorded, not noted as
        // changed, or still the file the record names. Otherwise the record's hash is the
        // reference, and f.path stays empty.
        const bool localIsReference =
            here != local.end() && (rec == state.records.end() || !rec->second.changeNoted ||
                                    rec->second.local.SameFileAs(here->second));
        LocalFile f;
        f.rel = rel;
        f.size = r.size;
        if (localIsReference) {
            if (here->second.size != r.size) {
                problem(Message(Msg::MirrorVerifyMismatch,
                                {rel, std::to_string(r.size), std::to_string(here->second.size)}));
                continue;
            }
            f.path = here->second.path;
        } else if (rec != state.records.end() && rec->second.local.size > 0 &&
                   rec->second.local.size != r.size) {
            problem(Message(Msg::MirrorVerifyMismatch,
                            {rel, std::to_string(r.size), std::to_string(rec->second.local.size)}));
            continue;
        }
        toHash.push_back(f);
    }
    // Whatever the listing and the records did not give yet, both sides at once.
    std::map<std::string, std::string> mirrorHashes;
    std::vector<LocalFile> mirrorMissing, localMissing;
    for (const auto& f : toHash) {
        const auto& given = remote.at(f.rel).hashes;
        if (const auto h = given.find(type); h != given.end())
            mirrorHashes[f.rel] = h->second;
        else
            mirrorMissing.push_back(f);
        // Mirror hashes come from the listing only in the whole case. Local hashes are needed only
        // for archives with a local reference that no earlier step hashed.
        if (!f.path.empty() && !localHashes.count(f.rel))
            localMissing.push_back(f);
    }
    RunAtOnce(
        {[&](ProgressObserver& o) {
             if (!mirrorMissing.empty())
                 mirrorHashes.merge(HashMirrorFiles(rclone, type, download, mirrorMissing, o));
         },
         [&](ProgressObserver& o) {
             if (!localMissing.empty())
                 localHashes.merge(HashLocalFiles(job.destination, type, localMissing, o));
         }},
        2, observer);

    for (const auto& f : toHash) {
        ++out.checked;
        const auto onMirror = mirrorHashes.find(f.rel);
        if (onMirror == mirrorHashes.end()) {
            problem(Message(Msg::MirrorVerifyUnread, {f.rel}));
            continue;
        }
        // The record is made here when missing, so a checked archive gets a time even without an
        // earlier record.
        MirrorRecord& rec = state.records[f.rel];
        std::string expected;
        if (!f.path.empty()) {
            const auto l = localHashes.find(f.rel);
            if (l == localHashes.end()) {
                problem(Message(Msg::MirrorVerifyUnread, {f.path}));
                continue;
            }
            expected = l->second;
        } else if (rec.hashType == type && !rec.hash.empty()) {
            expected = rec.hash;
        }
        // With no hash to compare with, the archive is counted as not comparable, yet still
        // stamped as checked.
        if (expected.empty()) {
            ++out.notComparable;
        } else if (expected != onMirror->second) {
            problem(Message(Msg::MirrorVerifyHashMismatch, {f.rel, type}));
            // A mismatch leaves the time unchanged, so the archive stays early in the next sample.
            continue;
        } else if (!f.path.empty()) {
            // Compared whole: what later checks of it go by.
            rec.local = local.at(f.rel);
            rec.changeNoted = false;
            rec.hashType = type;
            rec.hash = expected;
        }
        rec.verified = job.now;
    }
    // Saved even when problems were found, keeping the times and hashes learnt.
    state.Save();
    observer.ShowPhase({});
    return out;
}

}  // namespace pellmar
