#pragma once
// The scanner: walks a directory tree depth first, keeps the entry it is
// looking at in CustomFileInfo, tests folders and files against its work
// filters, computes the CRC-32 of the files that pass, and reports each
// step through events.
//
// Linux mapping: a link to a file is read as that file; a link to a folder
// is reported (OnScanIssue) and not followed; FIFOs, sockets and devices
// are reported and never opened; a folder that cannot be listed is reported
// with its path. Nothing is skipped without an event.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scan/crc32.h"
#include "scan/file_info.h"
#include "scan/scan_issue.h"
#include "scan/work_filters.h"

namespace pellmar {

enum class TFFProgressType {
    fprFindNewFile = 0,
    fprFindNewDir = 1,
    fprFilterFile = 2,
    fprFilterDir = 3
};

// What to do about the CRC of a file that passed the filters.
struct CrcPlan {
    enum class Action {
        Compute,   // read the file (the default)
        UseKnown,  // take crc as is (an unchanged file read before); nothing is read
        Defer,     // read nothing; CRC32Num stays 0 with status Deferred
    };
    Action action = Action::Compute;
    uint32_t crc = 0;
};

class TFileFinder {
  public:
    TFileFinder();
    ~TFileFinder();
    TFileFinder(const TFileFinder&) = delete;
    TFileFinder& operator=(const TFileFinder&) = delete;

    // Events; every one is optional and runs on the caller's thread. An
    // exception from a handler ends the walk at once and reaches the caller.
    std::function<void(TFileFinder& sender, TFFProgressType details)> OnFindProgress;
    std::function<void(TFileFinder& sender)> OnBeforeCRCDetect;
    std::function<void(TFileFinder& sender)> OnCRCError;  // reason in CustomFileInfo().CRCError
    std::function<void(TFileFinder& sender, uint16_t iProc64K)> OnCRCBlockRead64K;
    std::function<void(TFileFinder& sender)> OnAfterCRCDetect;
    // Entries that are walked past without being recorded, and folders that
    // cannot be listed.
    std::function<void(TFileFinder& sender, const ScanIssue& issue)> OnScanIssue;
    // Asked for each file that passed the filters, before its CRC is read;
    // without a handler every such file is read.
    std::function<CrcPlan(TFileFinder& sender)> OnCRCPlan;

    TFFWorkFilters& WorkFilters() { return filters_; }
    TCustomFileInfo& CustomFileInfo() { return info_; }
    const TCustomFileInfo& CustomFileInfo() const { return info_; }

    const std::string& DirOrFileName() const { return dirOrFileName_; }
    // Nothing happens unless the path differs from the current value and is
    // a file or a folder. A file: its entry is filled, its CRC computed and
    // fprFindNewFile reported. A folder: its own entry is filled and
    // fprFindNewDir reported.
    void SetDirOrFileName(const std::string& path);

    // One pass over folder: its files (subfolders false), or its folders
    // and, below each, its files and folders recursively (subfolders true).
    // A folder that cannot be listed is reported through OnScanIssue.
    void ScanDir(const std::string& folder, bool subfolders);

    // ScanDir(folder, false) then ScanDir(folder, true), listing each folder
    // once. Throws Error naming the folder when folder itself cannot be
    // listed (a missing or unreadable source must not pass for an empty one).
    void Walk(const std::string& folder);

    // The CRC-32 of a file's content into CustomFileInfo().CRC32Num. A path
    // that is not a regular file (after links) is reported through
    // OnCRCError without being opened.
    void ComputeCRC(const std::string& path);

    // Fills CustomFileInfo from the entry name in folder (links followed).
    void FillFileInfo(const std::string& folder, const std::string& name);

    // From an fprFindNewDir handler: leave the folder just reported out of
    // the walk (neither its files nor its sub-folders are visited).
    void SkipCurrentDir() { skipCurrentDir_ = true; }

    // Bytes read for CRCs since the scanner was made.
    uint64_t BytesRead() const { return bytesRead_; }

    struct Entry;
    struct Listing;

  private:
    struct Identity {
        uint64_t dev, ino;
    };
    bool List(const std::string& folder, bool followLink, Listing& out, int& error);
    void ProcessFile(const std::string& folder, const Entry& e);
    void ProcessDir(const std::string& folder, const Entry& e, std::vector<Identity>& ancestors);
    void Issue(ScanIssueKind kind, std::string path, std::string detail = {});
    // listedAsFile: the walk has just seen a regular file there, so the
    // check before opening is left to fstat on the open file.
    void ReadCrc(const std::string& path, bool listedAsFile);
    void Progress(TFFProgressType t);

    TFFWorkFilters filters_;
    TCustomFileInfo info_;
    std::string dirOrFileName_;
    CrcFileReader reader_;
    bool skipCurrentDir_ = false;
    uint64_t bytesRead_ = 0;
};

// folder + "/" + name, without doubling the slash of "/".
std::string JoinEntryPath(const std::string& folder, const std::string& name);

}  // namespace pellmar
