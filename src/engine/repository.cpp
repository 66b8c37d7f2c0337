/*
 * Builds the path names of the backup repository (session-year, Data and Temp folders, archive and
 * log names), recognises backup point and dropped-chain names, and collects the device and inode
 * of the repository's own folders and lock files so that a walk can skip them. SessionYearLock
 * holds an exclusive, non-blocking flock on a hidden lock file beside the session-year folder for
 * as long as it lives. ReplaceBaseCatalogue and RecoverBaseCatalogue share one protocol on the
 * ".new" copies and the commit mark. The mark decides whether the pending copies are renamed into
 * place or thrown away, and recovery runs both before and after a replacement.
 */
#include "engine/repository.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/text.h"

namespace pellmar {

namespace {
const char* const kCommitMark = "catalogue.commit";
const char* const kNewSuffix = ".new";
}  // namespace

std::string SessionYearFolder(const std::string& destination, DateTime runStart,
                              const std::string& number) {
    return JoinPath(JoinPath(destination, FormatDateTime("YYYY", runStart)), number);
}

std::string DataFolder(const std::string& s) {
    return JoinPath(s, "Data");
}
std::string TempFolder(const std::string& s) {
    return JoinPath(s, "Temp");
}

std::string ArchiveName(DateTime packingStart) {
    return FormatDateTime("YYYYMMDD_hhnn", packingStart) + kArchiveExtension;
}

std::string RunLogName(const std::string& number) {
    return "v" + number + "log.log";
}

// The length 17 is 8 digits, "_", 4 digits and ".prt". For "20120130_2115.prt", index 8 is "_" and
// substr(13) is ".prt".
bool IsPointName(std::string_view name) {
    return name.size() == 17 && name[8] == '_' && name.substr(13) == kArchiveExtension &&
           AllDigits(name.substr(0, 8)) && AllDigits(name.substr(9, 4));
}

std::string NewestPointName(const std::string& dataFolder) {
    std::string newest;
    std::error_code ec;
    // A folder that cannot be opened or read ends the loop, and the names found so far are
    // returned; this is empty when the first step fails.
    for (std::filesystem::directory_iterator it(dataFolder, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Plain string comparison is enough because every accepted name has the same fixed-width
        // digit layout. An entry is taken only when FileExists also holds for it.
        if (IsPointName(name) && name > newest && FileExists(it->path().string()))
            newest = std::move(name);
    }
    return newest;
}

namespace {
constexpr std::string_view kForgottenSuffix = ".forgotten";
}  // namespace

std::string ForgottenChainFolder(const std::string& sessionYearFolder) {
    return JoinPath(FolderOf(sessionYearFolder),
                    "." + NameOf(sessionYearFolder) + std::string(kForgottenSuffix));
}

// For ".0042.forgotten" the size is 15, which is more than 11, so at least one character lies
// between the dot and the suffix, and that text ("0042") must be all digits.
bool IsForgottenChainName(std::string_view name) {
    return name.size() > kForgottenSuffix.size() + 1 && name.front() == '.' &&
           name.ends_with(kForgottenSuffix) &&
           AllDigits(name.substr(1, name.size() - 1 - kForgottenSuffix.size()));
}

OwnBackups FindOwnBackups(const std::string& destination) {
    OwnBackups own;
    namespace fs = std::filesystem;
    // Entries are identified by device and inode from lstat. A symlink is therefore never
    // followed, and an entry matches whichever path reaches it. An entry of the wrong kind, or one
    // that lstat fails on, is skipped.
    auto add = [](std::vector<EntryId>& to, const fs::path& path, bool folder) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)))
            to.push_back({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
    };
    std::error_code ec;
    for (fs::directory_iterator years(destination, ec), end; !ec && years != end;
         years.increment(ec)) {
        const std::string year = years->path().filename().string();
        // Only four-digit year folders are searched; other names at the top level are left alone.
        if (year.size() != 4 || !AllDigits(year))
            continue;
        std::error_code inner;
        for (fs::directory_iterator it(years->path(), inner); !inner && it != end;
             it.increment(inner)) {
            const std::string name = it->path().filename().string();
            // A folder with an all-digit name counts only when it holds at least one of the two
            // base catalogue tables.
            if (AllDigits(name)) {
                if (FileExists(JoinPath(it->path().string(), kDirTableName)) ||
                    FileExists(JoinPath(it->path().string(), kFileTableName)))
                    add(own.folders, it->path(), true);
            } else if (IsForgottenChainName(name)) {
                add(own.folders, it->path(), true);
            } else if (name.size() > 6 && name.front() == '.' && name.ends_with(".lock") &&
                       AllDigits(std::string_view(name).substr(1, name.size() - 6))) {
                add(own.files, it->path(), false);
            }
        }
    }
    return own;
}

SessionYearLock::SessionYearLock(const std::string& sessionYearFolder) {
    // The lock file sits beside the session-year folder, so the folder's own
    // absence still means "first run" and restore never sees the file.
    std::string year = FolderOf(sessionYearFolder);
    // The year folder is created first so that the lock file can be made there, even on a first
    // run.
    ForceDirectories(year);
    path_ = JoinPath(year, "." + NameOf(sessionYearFolder) + ".lock");
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0)
        throw Error(Message(Msg::CannotWriteFile, {path_, std::strerror(errno)}));
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting. errno
    // is copied before close can change it.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        ::close(fd_);
        fd_ = -1;
        if (e == EWOULDBLOCK)
            throw RefusedError(Message(Msg::RunAlreadyGoing, {sessionYearFolder}));
        throw Error(Message(Msg::CannotWriteFile, {path_, std::strerror(e)}));
    }
}

SessionYearLock::~SessionYearLock() {
    if (fd_ >= 0)
        ::close(fd_);  // closing releases the lock; the file stays for the next run
}

void ReplaceBaseCatalogue(const std::string& s, const std::string& fromFolder) {
    // Settling an earlier interrupted replacement first keeps its ".new" files from being mixed
    // with this one's. The sync after the copies makes them durable before the mark can appear,
    // and the last recovery call does the renames and removes the mark.
    RecoverBaseCatalogue(s);
    for (const char* name : {kDirTableName, kFileTableName})
        CopyFileAtomic(JoinPath(fromFolder, name), JoinPath(s, std::string(name) + kNewSuffix));
    SyncDirectory(s);
    // From the moment the mark is durable, the new pair is the base.
    WriteFileAtomic(JoinPath(s, kCommitMark), "dirnames.dda filenames.dda\n");
    RecoverBaseCatalogue(s);
}

void RecoverBaseCatalogue(const std::string& s) {
    // Temporary copies a killed run left behind are never part of a pair.
    std::string mark = JoinPath(s, kCommitMark);
    // Leftovers of an interrupted atomic write of the mark or of a pending copy are cleared before
    // their presence is tested.
    RemoveAtomicLeftovers(mark);
    for (const char* name : {kDirTableName, kFileTableName})
        RemoveAtomicLeftovers(JoinPath(s, std::string(name) + kNewSuffix));
    // With the mark present, each pending copy replaces its table. Without it, the pending copies
    // are unfinished work and are deleted, so the old pair stays. A table already renamed by an
    // earlier, cut-short recovery has no pending file and is skipped.
    bool committed = FileExists(mark);
    for (const char* name : {kDirTableName, kFileTableName}) {
        std::string pending = JoinPath(s, std::string(name) + kNewSuffix);
        if (!FileExists(pending))
            continue;
        if (committed) {
            if (::rename(pending.c_str(), JoinPath(s, name).c_str()) != 0)
                throw Error(
                    Message(Msg::CannotWriteFile, {JoinPath(s, name), std::strerror(errno)}));
        } else {
            ::unlink(pending.c_str());
        }
    }
    // The renames are synced before the mark is removed, so the mark cannot disappear while a
    // rename is not yet durable. The second sync makes the removal itself durable.
    if (committed) {
        SyncDirectory(s);
        ::unlink(mark.c_str());
        SyncDirectory(s);
    }
}

}  // namespace pellmar
