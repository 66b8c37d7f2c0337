/*
 * Checks backups: either one archive, read with the others of its Data folder, or every
 * session-year folder of a backup folder. FolderVerifier::Run works in two passes over a Data
 * folder's archives in name order. Pass 1 reads each archive's members (running the full data
 * check on the chosen archives), numbers member names through PackedNames, and records the
 * catalogue table CRCs and what the run log says. CheckBase then matches the session folder's base
 * catalogue against those CRCs. Pass 2 replays the archives oldest first, keeping the newest copy
 * of each name, and checks each chosen point's catalogue against the copies up to it. Every
 * problem goes through onProblem and is counted in the outcome.
 */
#include "restore/backup_verify.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/text.h"
#include "engine/archive/extract.h"
#include "engine/archive/packed_names.h"
#include "engine/archive/zip_reader.h"
#include "restore/backup_browser.h"
#include "restore/backup_points.h"
#include "restore/loaded_point.h"
#include "scan/catalogue_tables.h"
#include "scan/crc32.h"

namespace pellmar {

namespace {

using archive::ZipMember;
using archive::ZipReader;

// What the run log of an archive says.
struct RunLogFacts {
    bool present = false;
    bool compared = false;                // a later run: it packed only changes
    std::vector<std::string> unreadable;  // source paths logged as unreadable
};

// The path between the two halves of a "%s" message, when the line holds it.
std::optional<std::string> QuotedPath(const std::string& line, const std::string& format) {
    // The format is split at "%s": for "Cannot read %s." and the line "x Cannot read /a/b.", the
    // text between the two halves is "/a/b".
    auto mark = format.find("%s");
    if (mark == std::string::npos)
        return std::nullopt;
    std::string before = format.substr(0, mark), after = format.substr(mark + 2);
    auto start = line.find(before);
    if (start == std::string::npos)
        return std::nullopt;
    start += before.size();
    auto end = line.find(after, start);
    if (end == std::string::npos)
        return std::nullopt;
    return line.substr(start, end - start);
}

RunLogFacts ReadRunLog(const ZipReader& reader, const std::string& session) {
    RunLogFacts facts;
    const ZipMember* log =
        session.empty() ? nullptr : reader.FindFromEnd("v" + session + "log.log");
    if (!log)
        for (const ZipMember& m : reader.Members())
            if (m.rawName.size() == 12 && m.rawName[0] == 'v' && EndsWith(m.rawName, "log.log")) {
                log = &m;
                break;
            }
    if (!log || log->isDirectory)
        return facts;
    std::string text;
    try {
        text = reader.ReadMember(*log);
    } catch (const Error&) {
        return facts;  // the member check reports the damage
    }
    facts.present = true;
    const std::string comparing = Text(Msg::LogComparing);
    const std::string builtinComparing = BuiltinText(Msg::LogComparing);
    // Both the current language's and the built-in texts are matched, so a log written under
    // another language still reads.
    for (const auto& line : SplitAll(text, "\r\n")) {
        if (line.find(comparing) != std::string::npos ||
            line.find(builtinComparing) != std::string::npos)
            facts.compared = true;
        for (const std::string& format :
             {Text(Msg::FileReadError), std::string(BuiltinText(Msg::FileReadError))})
            if (auto path = QuotedPath(line, format)) {
                facts.unreadable.push_back(*path);
                break;
            }
    }
    return facts;
}

// Streamed: a million-file folder's file table is hundreds of megabytes.
std::uint32_t FileCrc(const std::string& path) {
    std::uint32_t crc = 0;
    int error = 0;
    if (!Crc32OfFile(path, crc, error))
        throw Error(Message(Msg::CannotReadFile, {path, std::strerror(error)}));
    return crc;
}

class FolderVerifier {
  public:
    FolderVerifier(ProgressObserver& observer,
                   const std::function<void(const std::string&)>& onProblem, unsigned threads,
                   VerifyOutcome& outcome)
        : observer_(observer), onProblem_(onProblem), threads_(threads), outcome_(outcome) {}

    // Checks the archives of one Data folder. `only`: check the members and
    // the catalogue of this archive name only (the others are still read for
    // the chain). `baseFolder`: the session-year folder whose base catalogue
    // must be the catalogue of one of the archives (empty: not checked).
    void Run(const std::string& data, const std::vector<std::string>& names,
             const std::string& only, const std::string& baseFolder);

  private:
    struct ArchiveFacts {
        bool readable = false;
        // Every non-directory member is recorded, the catalogue tables and the run log included.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> files;  // PackedNames id, CRC
        std::optional<std::uint32_t> dirTableCrc, fileTableCrc;
        RunLogFacts log;
    };

    void Problem(const std::string& line) {
        ++outcome_.problems;
        onProblem_(line);
    }
    void CheckBase(const std::string& sessionFolder, const std::vector<ArchiveFacts>& facts);

    ProgressObserver& observer_;
    const std::function<void(const std::string&)>& onProblem_;
    unsigned threads_;
    VerifyOutcome& outcome_;
};

void FolderVerifier::Run(const std::string& data, const std::vector<std::string>& names,
                         const std::string& only, const std::string& baseFolder) {
    // PointSession takes the folder of a path, so a made-up name inside `data` yields the session
    // folder name above it.
    const std::string session = PointSession(JoinPath(data, "x.prt"));
    std::vector<ArchiveFacts> facts(names.size());
    archive::PackedNames packed;

    // Pass 1: every archive's members (data checked where asked), run log
    // and catalogue table CRCs.
    for (std::size_t i = 0; i < names.size(); ++i) {
        CheckStop(observer_);
        const std::string path = JoinPath(data, names[i]);
        // An empty `only` checks every archive in full; otherwise only the named one is, the
        // others being read just for their member lists.
        const bool full = only.empty() || names[i] == only;
        std::unique_ptr<ZipReader> reader;
        try {
            reader = std::make_unique<ZipReader>(path);
        } catch (const Error& e) {
            Problem(e.what());
            continue;
        }
        ArchiveFacts& f = facts[i];
        f.readable = true;
        if (full) {
            observer_.ShowStatus(path);
            ++outcome_.archives;
            outcome_.members += reader->Members().size();
            // The full data check runs on `threads_` threads and each damage line it returns
            // becomes a problem.
            for (const auto& damage : archive::VerifyArchive(*reader, threads_))
                Problem(damage);
        }
        for (const ZipMember& m : reader->Members()) {
            if (m.isDirectory)
                continue;
            if (m.rawName == kDirTableFile)
                f.dirTableCrc = m.crc;
            else if (m.rawName == kFileTableFile)
                f.fileTableCrc = m.crc;
            // PackedNames gives each member name an id, and newest is indexed by these ids, so it
            // is sized only after pass 1.
            f.files.emplace_back(packed.Add(m.rawName), m.crc);
        }
        f.log = ReadRunLog(*reader, session);
    }
    // The base check runs after pass 1 because it needs every archive's table CRCs.
    if (!baseFolder.empty())
        CheckBase(baseFolder, facts);

    // Pass 2: each point's catalogue against the newest copies up to it.
    struct Copy {
        std::uint32_t crc = 0;
        std::uint32_t archive = archive::PackedNames::kNone;  // none at or before the point yet
    };
    // Each entry starts with no archive; pass 2 fills it as the archives are replayed.
    std::vector<Copy> newest(packed.Size());
    std::vector<std::string> unreadable;
    // Run logs hold source paths, so a catalogue path matches either exactly or as the tail after
    // a '/'.
    auto loggedUnreadable = [&](const std::string& rel) {
        for (const auto& path : unreadable)
            if (path == rel || EndsWith(path, "/" + rel))
                return true;
        return false;
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
        CheckStop(observer_);
        const ArchiveFacts& f = facts[i];
        // The point's own archive is applied before its catalogue is checked, so its own members
        // count as at or before the point.
        for (const auto& [id, crc] : f.files)
            newest[id] = {crc, static_cast<std::uint32_t>(i)};
        unreadable.insert(unreadable.end(), f.log.unreadable.begin(), f.log.unreadable.end());
        // Archives that are unreadable or not chosen still fed the newest copies and the logged
        // list above; only their catalogue check is skipped.
        if (!f.readable || (!only.empty() && names[i] != only))
            continue;
        const std::string path = JoinPath(data, names[i]);
        LoadedPoint point;
        try {
            point = LoadedPoint::FromArchive(path);
        } catch (const Error& e) {
            Problem(e.what());
            continue;
        }
        ++outcome_.points;
        if (point.OrphanRows() > 0)
            Problem(Message(Msg::VerifyOrphanRows, {path, std::to_string(point.OrphanRows())}));
        std::size_t lackingAtStart = 0;
        for (const PointFile& file : point.Files()) {
            if (!file.held) {
                // Left out by the session's filters: listed, claiming no version.
                ++outcome_.neverPacked;
                continue;
            }
            const std::string rel = point.RelativePath(file);
            // A copy found at or before the point must carry the catalogue's CRC; a mismatch names
            // the point and the archive of that newest copy.
            const std::uint32_t id = packed.Find(rel);
            if (id != archive::PackedNames::kNone &&
                newest[id].archive != archive::PackedNames::kNone) {
                if (newest[id].crc != file.crc)
                    Problem(Message(Msg::VerifyFileMismatch,
                                    {rel, path, JoinPath(data, names[newest[id].archive])}));
                continue;
            }
            // A file the run log reported as unreadable was never packed, so it is not a problem.
            if (loggedUnreadable(rel))
                continue;
            // No archive of the folder ever held this name, so it is counted as never packed
            // rather than missing.
            if (id == archive::PackedNames::kNone) {
                ++outcome_.neverPacked;
                ++lackingAtStart;
                continue;
            }
            // The name exists only in archives newer than the point, so the point lacks it.
            Problem(Message(Msg::VerifyFileMissing, {rel, path}));
        }
        // The oldest archive of a folder holds every file of its catalogue
        // unless it compared against a point that is no longer there.
        if (i == 0 && f.log.compared && lackingAtStart > 0 && IsPointName(names[i]))
            Problem(Message(Msg::VerifyChainStartMissing, {path, std::to_string(lackingAtStart)}));
    }
}

void FolderVerifier::CheckBase(const std::string& sessionFolder,
                               const std::vector<ArchiveFacts>& facts) {
    const std::string dirs = JoinPath(sessionFolder, kDirTableFile);
    const std::string files = JoinPath(sessionFolder, kFileTableFile);
    if (!FileExists(dirs) || !FileExists(files))
        return;
    try {
        // Any archive whose two table CRCs both equal the base files' CRCs ties the base catalogue
        // to a point.
        const std::uint32_t dirCrc = FileCrc(dirs), fileCrc = FileCrc(files);
        // An optional left empty never equals a CRC, so an archive missing either table cannot
        // match.
        for (const auto& f : facts)
            if (f.dirTableCrc == dirCrc && f.fileTableCrc == fileCrc)
                return;
        // The empty pair of a first run that packed nothing names no point.
        CatalogueData base = ReadCatalogue(sessionFolder);
        if (base.files.empty() && base.dirs.empty())
            return;
    } catch (const Error& e) {
        Problem(e.what());
        return;
    }
    Problem(Message(Msg::VerifyBaseWithoutPoint, {sessionFolder}));
}

}  // namespace

VerifyOutcome VerifyBackups(const std::string& path, int currentYear, ProgressObserver& observer,
                            const std::function<void(const std::string&)>& onProblem,
                            unsigned threads) {
    VerifyOutcome outcome;
    FolderVerifier verifier(observer, onProblem, threads, outcome);
    if (FileExists(path)) {
        const std::string name = NameOf(path);
        const std::string data = FolderOf(path);
        std::vector<std::string> names;
        // The chain is read only for a point name inside a "Data" folder.
        if (IsPointName(name) && NameOf(data) == "Data")
            names = PointArchives(data);
        // When the folder gives no list or lacks the archive itself, the archive is checked on its
        // own.
        if (names.empty() || std::find(names.begin(), names.end(), name) == names.end())
            names = {name};
        // The archive's name is the only one checked in full, and no base catalogue is checked in
        // this mode.
        verifier.Run(data, names, name, {});
    } else {
        // Throws InputError before any reading when the folder holds no session catalogue.
        CheckBackupFolder(path, currentYear);
        for (const auto& year : YearFolders(path))
            for (const auto& session : SessionFolders(JoinPath(path, year))) {
                const std::string folder = JoinPath(JoinPath(path, year), session);
                const std::string data = JoinPath(folder, "Data");
                // Every archive of each session-year is checked in full, with that session-year
                // folder's base catalogue.
                verifier.Run(data, PointArchives(data), {}, folder);
            }
    }
    observer.ShowStatus("");
    return outcome;
}

}  // namespace pellmar
