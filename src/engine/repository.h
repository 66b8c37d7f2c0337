#pragma once
// The backup repository below a session's destination folder:
//   <dest>/<YYYY>/<NNNN>/            session-year folder
//       dirnames.dda, filenames.dda  base catalogue (last successful run)
//       Data/<YYYYMMDD_hhmm>.prt     backup points
//       Temp/                        scratch, emptied at the start and end of every run

#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "scan/snapshot_walk.h"

namespace pellmar {

constexpr const char* kDirTableName = "dirnames.dda";
constexpr const char* kFileTableName = "filenames.dda";
constexpr const char* kArchiveExtension = ".prt";

std::string SessionYearFolder(const std::string& destination, DateTime runStart,
                              const std::string& number);
std::string DataFolder(const std::string& sessionYearFolder);
std::string TempFolder(const std::string& sessionYearFolder);
// "YYYYMMDD_hhmm.prt" of the moment the packing starts.
std::string ArchiveName(DateTime packingStart);
// "v<NNNN>log.log"
std::string RunLogName(const std::string& number);
// Whether a name is a backup point: exactly eight date digits, "_", four
// time digits and ".prt". Junk such as 2012_x.prt or 20120130_21.prt is not.
bool IsPointName(std::string_view name);
// The latest backup point of a Data folder (names are digits, so text
// order is time order); empty when it has none.
std::string NewestPointName(const std::string& dataFolder);

// A whole chain that is being dropped is first renamed to this name beside
// it (".NNNN.forgotten" in its year folder), which no reader takes for a
// session-year folder, and then removed; a removal cut short is finished by
// the next forget.
std::string ForgottenChainFolder(const std::string& sessionYearFolder);
bool IsForgottenChainName(std::string_view name);

// What a run must never back up, should its walk meet them (a destination
// inside the source, or reached through a bind mount): the session-year
// folders below the destination (any session's, recognised by their
// catalogue), the lock files beside them and the chains being dropped.
struct OwnBackups {
    std::vector<EntryId> folders;
    std::vector<EntryId> files;
};
OwnBackups FindOwnBackups(const std::string& destination);

// Holds the exclusive right to run backups into one session-year folder,
// across threads and processes (an flock on a lock file beside the folder),
// for as long as it lives.
class SessionYearLock {
  public:
    // Throws RefusedError when another run holds the folder, Error when the
    // lock file cannot be created (the destination cannot be written).
    explicit SessionYearLock(const std::string& sessionYearFolder);
    ~SessionYearLock();
    SessionYearLock(const SessionYearLock&) = delete;
    SessionYearLock& operator=(const SessionYearLock&) = delete;

  private:
    int fd_ = -1;
    std::string path_;
};

// Replaces the base catalogue pair of a session-year folder with the pair in
// `fromFolder` as one step: both are copied under temporary names and synced,
// a commit mark is written, both are renamed, the mark is removed. A crash
// leaves the old pair or (completed by RecoverBaseCatalogue) the new one.
void ReplaceBaseCatalogue(const std::string& sessionYearFolder, const std::string& fromFolder);

// Finishes or rolls back a replacement that a crash interrupted; run before
// the base catalogue is read.
void RecoverBaseCatalogue(const std::string& sessionYearFolder);

}  // namespace pellmar
