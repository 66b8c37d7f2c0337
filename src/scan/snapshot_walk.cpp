/*
 * Builds a catalogue snapshot of one source folder by driving TFileFinder and turning its events
 * into sink rows. Walker keeps a stack of Frames that mirrors the chain of folders down to the
 * current one; fprFindNewDir gives a folder its number and key or leaves it out, OnCRCPlan decides
 * per file whether to read, reuse a cached CRC or defer, and fprFilterFile writes the file row.
 * PlanCrc and NewFile share storedFileName_, leaveOutFile_ and readStartNs_, so they rely on the
 * plan for a file being asked before that file's event. Every issue passes through Report, which
 * counts it.
 */
#include "scan/snapshot_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/errors.h"
#include "common/messages.h"
#include "common/text.h"
#include "scan/catalogue_codec.h"
#include "scan/crc_cache.h"
#include "scan/file_finder.h"

namespace pellmar {
namespace {

// A folder on the path from the source folder to the one being walked.
struct Frame {
    std::string path;
    std::string key;
    int32_t number = 0;
    int depth = 0;
    int nextChild = 0;  // the position the next sub-folder gets
};

class Walker {
  public:
    Walker(CatalogueSink& sink, const SnapshotOptions& options)
        : sink_(sink),
          options_(options),
          observer_(options.observer ? *options.observer : NullObserver()) {
        finder_.OnScanIssue = [this](TFileFinder&, const ScanIssue& issue) { Report(issue); };
        finder_.OnFindProgress = [this](TFileFinder&, TFFProgressType t) {
            if (t == TFFProgressType::fprFindNewDir)
                NewDir();
            if (t == TFFProgressType::fprFilterFile)
                NewFile();
        };
        finder_.OnCRCPlan = [this](TFileFinder&) { return PlanCrc(); };
        finder_.OnCRCError = [this](TFileFinder& f) {
            Report({ScanIssueKind::ReadError, f.CustomFileInfo().FullPath(),
                    f.CustomFileInfo().CRCError});
        };
        // Each 64K block reports read progress and gives CheckStop a chance between blocks of a
        // large file.
        finder_.OnCRCBlockRead64K = [this](TFileFinder& f, uint16_t n) {
            sink_.FileReadProgress(f.CustomFileInfo(), n);
            CheckStop(observer_);
        };
    }

    SnapshotTotals Run(const std::string& sourceDir) {
        // Trailing slashes go: "/data/" gives "/data", while "/" would become empty and is put
        // back as "/".
        std::string source = StripTrailing(sourceDir, "/");
        if (source.empty() && !sourceDir.empty())
            source.push_back('/');
        // Opened only to learn whether the source is a folder that can be opened, with errno as
        // the reason, then closed at once.
        int fd = ::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            throw Error(Message(Msg::ScanSourceUnreadable, {sourceDir, std::strerror(errno)}));
        ::close(fd);

        // The root row is number 1 with key "00", whatever the folder's name.
        Frame root{source, std::string(kRootDirKey), 1, 0, 1};
        // The root row is stored under kRootDirName, not the folder's own name.
        sink_.AddDirectory({root.number, root.key, std::string(kRootDirName), source});
        totals_.directories = 1;
        // The root frame stays at the bottom: FrameOf never pops it, so a folder not on the stack
        // resolves to the root.
        stack_.push_back(root);
        finder_.Walk(source);
        totals_.bytesRead = finder_.BytesRead();
        return totals_;
    }

  private:
    void Report(const ScanIssue& issue) {
        ++totals_.issues;
        sink_.ReportIssue(issue);
    }

    // The frame of the folder that holds the current entry; the walk is
    // depth first, so folders left behind are popped.
    Frame& FrameOf(const std::string& folder) {
        // Frames of finished sibling subtrees are popped until the folder holding the entry is on
        // top.
        while (stack_.size() > 1 && stack_.back().path != folder)
            stack_.pop_back();
        return stack_.back();
    }

    void NewDir() {
        const TCustomFileInfo& info = finder_.CustomFileInfo();
        Frame& parent = FrameOf(info.FileDir);
        const std::string path = info.FullPath();
        // Own backup folders are recognised by device and inode, so any path reaching them counts.
        if (Listed(options_.ownBackupFolders, info.Stamp))
            return LeaveOut({ScanIssueKind::OwnBackups, path, {}});
        if (parent.depth + 1 > kMaxDirDepth) {
            return LeaveOut({ScanIssueKind::TooDeep, path, {}});
        }
        std::string stored = EncodeStoredName(info.FileName);
        if (stored.size() > kStoredNameFieldSize) {
            return LeaveOut({ScanIssueKind::NameTooLong, path, {}});
        }
        // nextChild advances only for accepted folders, since every leave-out returns before it.
        if (parent.nextChild >= kKeyGroupPositions) {
            const int limit = parent.depth == 0 ? kMaxRootSubfolders : kMaxSubfolders;
            return LeaveOut({ScanIssueKind::TooManySubfolders, path, std::to_string(limit)});
        }
        Frame frame;
        frame.path = path;
        // The deepest group first; the root's own "00" is no part of the chain.
        frame.key = DirKeyGroup(parent.nextChild++) + (parent.depth == 0 ? "" : parent.key);
        // Folders are numbered 2, 3, ... in the order they are met; the root holds 1.
        frame.number = ++totals_.directories;
        frame.depth = parent.depth + 1;
        sink_.AddDirectory({frame.number, frame.key, std::move(stored), path});
        stack_.push_back(std::move(frame));
        CheckStop(observer_);
    }

    static bool Listed(const std::vector<EntryId>& ids, const FileStamp& stamp) {
        for (const EntryId& id : ids)
            if (id.dev == stamp.dev && id.ino == stamp.ino)
                return true;
        return false;
    }

    void LeaveOut(const ScanIssue& issue) {
        Report(issue);
        // Called inside the fprFindNewDir handler, so the finder prunes this subtree; no frame is
        // pushed, no row written.
        finder_.SkipCurrentDir();
    }

    CrcPlan PlanCrc() {
        const TCustomFileInfo& info = finder_.CustomFileInfo();
        // An own backup file is deferred so it is not read, and leaveOutFile_ makes NewFile drop
        // its row; no issue is reported for it.
        if (Listed(options_.ownBackupFiles, info.Stamp)) {
            leaveOutFile_ = true;
            return {CrcPlan::Action::Defer, 0};
        }
        storedFileName_ = EncodeStoredName(info.FileName);
        leaveOutFile_ = storedFileName_.size() > kStoredNameFieldSize;
        if (leaveOutFile_) {
            Report({ScanIssueKind::NameTooLong, info.FullPath(), {}});
            return {CrcPlan::Action::Defer, 0};
        }
        // With CRCs switched off every file row gets the Deferred status.
        if (!options_.computeCrcs)
            return {CrcPlan::Action::Defer, 0};
        if (options_.crcCache) {
            // The cache is asked by path and stamp; a hit skips reading entirely.
            if (auto crc = options_.crcCache->Lookup(info.FullPath(), info.Stamp)) {
                ++totals_.cacheHits;
                return {CrcPlan::Action::UseKnown, *crc};
            }
        }
        // The time just before the read is kept and handed to Remember with the fresh CRC.
        readStartNs_ = CrcCache::NowNs();
        return {CrcPlan::Action::Compute, 0};
    }

    void NewFile() {
        if (leaveOutFile_) {
            // Cleared here so the next file starts without the flag.
            leaveOutFile_ = false;
            return;
        }
        const TCustomFileInfo& info = finder_.CustomFileInfo();
        const Frame& folder = FrameOf(info.FileDir);
        CatalogueFileRow row;
        row.number = ++totals_.files;
        row.dirNumber = folder.number;
        row.dirKey = folder.key;
        // The stored name was encoded by PlanCrc for this same file and is moved out.
        row.storedName = std::move(storedFileName_);
        row.crcStatus = info.CRCStatus;
        row.crc = info.CRC32Num;
        row.path = info.FullPath();
        row.stamp = info.Stamp;
        // Only CRCs just read go into the cache; cached, deferred and failed ones do not.
        if (row.crcStatus == CrcStatus::Read && options_.crcCache)
            options_.crcCache->Remember(row.path, row.stamp, row.crc, readStartNs_);
        sink_.AddFile(row);
        CheckStop(observer_);
    }

    CatalogueSink& sink_;
    const SnapshotOptions& options_;
    ProgressObserver& observer_;
    TFileFinder finder_;
    std::vector<Frame> stack_;
    SnapshotTotals totals_;
    std::string storedFileName_;
    bool leaveOutFile_ = false;
    int64_t readStartNs_ = 0;
};

}  // namespace

SnapshotWalk::SnapshotWalk(CatalogueSink& sink, SnapshotOptions options)
    : sink_(sink), options_(options) {}

SnapshotTotals SnapshotWalk::Run(const std::string& sourceDir) {
    // A fresh Walker per Run, so totals, the frame stack and the finder start over each time.
    Walker walker(sink_, options_);
    return walker.Run(sourceDir);
}

}  // namespace pellmar
