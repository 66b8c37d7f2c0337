/*
 * Walks a source folder tree, reading each folder's whole listing sorted by name before handing
 * out its entries. For each file or folder it fills the shared info_ record and then raises the
 * matching progress event. A folder's files are processed before its subfolders are entered, and a
 * stack of device and inode pairs of the folders being walked stops cycles. Broken links, special
 * files, unreadable entries and folder links go to OnScanIssue instead of stopping the walk.
 * ReadCrc computes a file's CRC through reader_, around the before, block, error and after
 * callbacks, and adds the bytes read to bytesRead_.
 */
#include "scan/file_finder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/errors.h"
#include "common/messages.h"
#include "common/text.h"
#include "common/unique_fd.h"

namespace pellmar {
namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

std::string ErrorText(int e) {
    return std::strerror(e);
}

// A path of only slashes becomes "/" rather than empty, and "a/b/" becomes "a/b".
std::string StripTrailingSlashes(const std::string& path) {
    std::string p = StripTrailing(path, "/");
    return p.empty() && !path.empty() ? std::string("/") : p;
}

}  // namespace

// detail holds the error text for unreadable entries and broken links, or the type name for
// special ones.
struct TFileFinder::Entry {
    enum class Kind { File, Dir, DirLink, BrokenLink, Special, Unreadable };
    Kind kind = Kind::File;
    std::string name;
    EntryStat st;  // a link to a file: the file's own stat
    std::string detail;
};

struct TFileFinder::Listing {
    Identity self{0, 0};
    std::vector<Entry> entries;
};

std::string JoinEntryPath(const std::string& folder, const std::string& name) {
    // A folder that ends in '/' gets no second one: "/" and "etc" give "/etc".
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

TFileFinder::TFileFinder() = default;
TFileFinder::~TFileFinder() = default;

void TFileFinder::Issue(ScanIssueKind kind, std::string path, std::string detail) {
    if (OnScanIssue)
        OnScanIssue(*this, ScanIssue{kind, std::move(path), std::move(detail)});
}

void TFileFinder::Progress(TFFProgressType t) {
    if (OnFindProgress)
        OnFindProgress(*this, t);
}

// Reads a whole folder listing, with a stat of every entry, and closes the
// folder before anything is reported: no listing stays open while handlers
// run or the walk goes deeper.
bool TFileFinder::List(const std::string& folder, bool followLink, Listing& out, int& error) {
    out.entries.clear();
    error = 0;
    // O_DIRECTORY makes the open fail on anything but a folder. When links are not followed,
    // O_NOFOLLOW also makes it fail on a folder that is a symbolic link.
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    UniqueFd fd(::open(folder.c_str(), flags));
    if (fd.Get() < 0) {
        error = errno;
        return false;
    }
    struct stat self {};
    // If fstat fails, self stays {0, 0}.
    if (::fstat(fd.Get(), &self) == 0)
        out.self = {static_cast<uint64_t>(self.st_dev), self.st_ino};
    // Until fdopendir succeeds, fd still owns the descriptor, so this failure path closes it.
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd.Get()));
    if (!dir) {
        error = errno;
        return false;
    }
    fd.Release();  // the listing owns it now
    // Entries are stat'ed by name relative to this descriptor, so no path is rebuilt for each
    // entry.
    const int dfd = ::dirfd(dir.get());
    for (;;) {
        // readdir returns null both at the end and on error; clearing errno first tells the two
        // apart.
        errno = 0;
        struct dirent* d = ::readdir(dir.get());
        if (d == nullptr) {
            // A listing that breaks off is reported; what was read is kept.
            if (errno != 0)
                Issue(ScanIssueKind::FolderUnreadable, folder, ErrorText(errno));
            break;
        }
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        Entry e;
        e.name = d->d_name;
        // StatEntry returns an error number, 0 on success. This first stat looks at a link itself.
        int r = StatEntry(dfd, d->d_name, AT_SYMLINK_NOFOLLOW, e.st);
        if (r == ENOENT)
            continue;  // vanished since the listing
        if (r != 0) {
            e.kind = Entry::Kind::Unreadable;
            e.detail = ErrorText(r);
        } else if (e.st.type == EntryType::Symlink) {
            EntryStat target;
            // This second stat follows the link. A link to a file is taken as that file with the
            // target's stat, and a link to a folder becomes DirLink, which is reported and never
            // walked.
            int t = StatEntry(dfd, d->d_name, 0, target);
            if (t != 0) {
                e.kind = Entry::Kind::BrokenLink;
                e.detail = ErrorText(t);
            } else if (target.type == EntryType::File) {
                e.kind = Entry::Kind::File;
                e.st = target;
            } else if (target.type == EntryType::Directory) {
                e.kind = Entry::Kind::DirLink;
            } else {
                e.kind = Entry::Kind::Special;
                e.detail = EntryTypeName(target.type);
            }
        } else if (e.st.type == EntryType::File) {
            e.kind = Entry::Kind::File;
        } else if (e.st.type == EntryType::Directory) {
            e.kind = Entry::Kind::Dir;
        } else {
            e.kind = Entry::Kind::Special;
            e.detail = EntryTypeName(e.st.type);
        }
        out.entries.push_back(std::move(e));
    }
    // Name order (bytes), so the same tree always gives the same catalogue
    // whatever order the file system lists it in.
    std::sort(out.entries.begin(), out.entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return true;
}

void TFileFinder::ProcessFile(const std::string& folder, const Entry& e) {
    switch (e.kind) {
        case Entry::Kind::File:
            break;
        case Entry::Kind::BrokenLink:
            Issue(ScanIssueKind::BrokenLink, JoinEntryPath(folder, e.name), e.detail);
            return;
        case Entry::Kind::Special:
            Issue(ScanIssueKind::SpecialFile, JoinEntryPath(folder, e.name), e.detail);
            return;
        case Entry::Kind::Unreadable:
            Issue(ScanIssueKind::EntryUnreadable, JoinEntryPath(folder, e.name), e.detail);
            return;
        default:
            return;  // folders and folder links belong to the folder pass
    }
    // CRC32Num is cleared so handlers of fprFindNewFile do not see the previous file's CRC.
    pellmar::FillFileInfo(info_, folder, e.name, e.st);
    info_.CRC32Num = 0;
    Progress(TFFProgressType::fprFindNewFile);
    // Both filters run after fprFindNewFile, so that event also fires for files the filters then
    // drop. The size is tested as the rounded kilobyte count in decimal text.
    if (!filters_.PassesFilter(std::to_string(RoundedKilobytes(e.st.size)), kFilterSize))
        return;
    if (!filters_.PassesFilter(e.name, kFilterFile))
        return;
    CrcPlan plan = OnCRCPlan ? OnCRCPlan(*this) : CrcPlan{};
    switch (plan.action) {
        case CrcPlan::Action::Compute:
            ReadCrc(JoinEntryPath(folder, e.name), true);
            break;
        case CrcPlan::Action::UseKnown:
            info_.CRC32Num = plan.crc;
            info_.CRCStatus = CrcStatus::FromCache;
            break;
        case CrcPlan::Action::Defer:
            info_.CRC32Num = 0;
            info_.CRCStatus = CrcStatus::Deferred;
            break;
    }
    // Only files that passed both filters reach fprFilterFile.
    Progress(TFFProgressType::fprFilterFile);
}

void TFileFinder::ProcessDir(const std::string& folder, const Entry& e,
                             std::vector<Identity>& ancestors) {
    if (e.kind == Entry::Kind::DirLink) {
        Issue(ScanIssueKind::DirLink, JoinEntryPath(folder, e.name));
        return;
    }
    if (e.kind != Entry::Kind::Dir)
        return;
    const std::string path = JoinEntryPath(folder, e.name);
    // A bind mount can make a folder its own descendant; walk it once.
    for (const Identity& a : ancestors) {
        if (a.dev == e.st.dev && a.ino == e.st.ino) {
            Issue(ScanIssueKind::FolderCycle, path);
            return;
        }
    }
    // Where another file system begins, the kernel's own are not walked.
    if (e.st.dev != ancestors.back().dev) {
        if (const char* system = SystemFileSystemOf(path)) {
            Issue(ScanIssueKind::SystemFileSystem, path, system);
            return;
        }
    }
    pellmar::FillFileInfo(info_, folder, e.name, e.st);
    info_.CRC32Num = 0;
    // Cleared before the event so a handler of fprFindNewDir can set it to skip this folder and
    // everything below it. It is cleared again afterwards so it does not carry over.
    skipCurrentDir_ = false;
    Progress(TFFProgressType::fprFindNewDir);
    if (skipCurrentDir_) {
        skipCurrentDir_ = false;
        return;
    }
    Listing sub;
    int error = 0;
    // Links are not followed here: if the entry has been replaced by a link since it was listed,
    // the open fails instead of leaving the tree.
    if (!List(path, false, sub, error)) {
        Issue(ScanIssueKind::FolderUnreadable, path, ErrorText(error));
        return;
    }
    // Pushed before the children and popped after them, so every deeper folder is checked against
    // this one.
    ancestors.push_back({e.st.dev, e.st.ino});
    // The folder filter decides only whether this folder's files are processed; its subfolders are
    // still walked and filtered on their own.
    if (filters_.PassesFilter(path, kFilterDir)) {
        Progress(TFFProgressType::fprFilterDir);
        for (const Entry& child : sub.entries)
            ProcessFile(path, child);
    }
    for (const Entry& child : sub.entries)
        ProcessDir(path, child, ancestors);
    ancestors.pop_back();
}

void TFileFinder::ScanDir(const std::string& folder, bool subfolders) {
    Listing listing;
    int error = 0;
    if (!List(folder, true, listing, error)) {
        Issue(ScanIssueKind::FolderUnreadable, folder, ErrorText(error));
        return;
    }
    // Without subfolders, only the files here are processed. With subfolders, only the folders
    // below are walked, and the files directly in folder are not processed; Walk does both.
    if (!subfolders) {
        for (const Entry& e : listing.entries)
            ProcessFile(folder, e);
        return;
    }
    std::vector<Identity> ancestors{listing.self};
    for (const Entry& e : listing.entries)
        ProcessDir(folder, e, ancestors);
}

void TFileFinder::Walk(const std::string& folder) {
    Listing listing;
    int error = 0;
    // Unlike in ScanDir, an unreadable top folder, or one on a system file system, throws Error
    // instead of being reported.
    if (!List(folder, true, listing, error))
        throw Error(Message(Msg::ScanSourceUnreadable, {folder, ErrorText(error)}));
    if (const char* system = SystemFileSystemOf(folder))
        throw Error(Message(Msg::ScanSourceSystemFileSystem, {folder, system}));
    for (const Entry& e : listing.entries)
        ProcessFile(folder, e);
    std::vector<Identity> ancestors{listing.self};
    for (const Entry& e : listing.entries)
        ProcessDir(folder, e, ancestors);
}

void TFileFinder::ComputeCRC(const std::string& path) {
    // Because the path was not listed as a file, ReadCrc first stats it to refuse devices.
    ReadCrc(path, false);
}

void TFileFinder::ReadCrc(const std::string& path, bool listedAsFile) {
    info_.CRC32Num = 0;
    info_.CRCError.clear();
    std::string refusal;
    int openError = 0;
    int fd = -1;
    EntryStat before;
    // A device is never opened: opening alone may act on it (a tape rewinds).
    if (!listedAsFile && StatEntry(AT_FDCWD, path.c_str(), 0, before) == 0 &&
        before.type != EntryType::File) {
        refusal = std::string("not a regular file: ") + EntryTypeName(before.type);
    } else {
        // O_NONBLOCK: should the entry have become a FIFO since it was
        // listed, opening it must not wait for a writer.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            openError = errno;
    }
    UniqueFd file(fd);
    // Fires before the outcome is known, including for a refused or unopenable file. Each case
    // then ends in fail or a stored CRC, and OnAfterCRCDetect follows in every case.
    if (OnBeforeCRCDetect)
        OnBeforeCRCDetect(*this);
    auto fail = [&](std::string reason) {
        info_.CRC32Num = 0;
        info_.CRCStatus = CrcStatus::ReadError;
        info_.CRCError = std::move(reason);
        if (OnCRCError)
            OnCRCError(*this);
    };
    if (!refusal.empty()) {
        fail(refusal);
    } else if (file.Get() < 0) {
        fail(ErrorText(openError));
    } else {
        // fstat on the open descriptor checks what was actually opened, since the entry can change
        // between the earlier listing or stat and the open.
        struct stat st {};
        if (::fstat(file.Get(), &st) != 0) {
            fail(ErrorText(errno));
        } else if (!S_ISREG(st.st_mode)) {
            EntryStat es;
            // Stats the descriptor itself (AT_EMPTY_PATH) only to name the type in the message.
            StatEntry(file.Get(), "", AT_EMPTY_PATH, es);
            fail(std::string("not a regular file: ") + EntryTypeName(es.type));
        } else {
            // The expected size from fstat is passed along, and the block callback hands the
            // reader's count n to OnCRCBlockRead64K.
            CrcFileReader::Result r = reader_.Read(
                file.Get(),
                [this](uint16_t n) {
                    if (OnCRCBlockRead64K)
                        OnCRCBlockRead64K(*this, n);
                },
                static_cast<uint64_t>(st.st_size));
            // Added even when the read fails, so bytesRead_ also counts the bytes of reads that
            // broke off.
            bytesRead_ += r.bytes;
            if (r.error != 0) {
                fail(ErrorText(r.error));
            } else {
                info_.CRC32Num = r.crc;
                info_.CRCStatus = CrcStatus::Read;
            }
        }
    }
    file.Reset();  // closed before the callback, which may touch the file
    if (OnAfterCRCDetect)
        OnAfterCRCDetect(*this);
}

void TFileFinder::FillFileInfo(const std::string& folder, const std::string& name) {
    EntryStat st;
    // On a failed stat, the record is cleared except for its CRC, and only the name and folder are
    // set.
    if (StatEntry(AT_FDCWD, JoinEntryPath(folder, name).c_str(), 0, st) != 0) {
        info_.ClearKeepingCrc();
        info_.FileName = name;
        info_.FileDir = folder;
        return;
    }
    pellmar::FillFileInfo(info_, folder, name, st);
}

void TFileFinder::SetDirOrFileName(const std::string& path) {
    // The same path as last time does nothing, so its event is not raised twice. An empty path,
    // one that cannot be stat'ed, or one that is neither a file nor a folder leaves dirOrFileName_
    // unchanged.
    if (path == dirOrFileName_)
        return;
    EntryStat st;
    if (path.empty() || StatEntry(AT_FDCWD, path.c_str(), 0, st) != 0)
        return;
    if (st.type != EntryType::File && st.type != EntryType::Directory)
        return;
    dirOrFileName_ = path;
    // Splits the path into parent and name: "/a/b/" gives "/a" and "b", "x" gives "." and "x", and
    // "/x" gives "/" and "x" because its slash is at 0.
    const std::string trimmed = StripTrailingSlashes(path);
    const std::size_t slash = trimmed.rfind('/');
    std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    std::string parent = slash == std::string::npos ? std::string(".") : trimmed.substr(0, slash);
    if (slash == 0)
        parent = "/";
    if (st.type == EntryType::File) {
        pellmar::FillFileInfo(info_, parent, name, st);
        // The CRC is computed before fprFindNewFile, so that event's handlers see it; ComputeCRC
        // first raises its own before and after events.
        ComputeCRC(path);
        Progress(TFFProgressType::fprFindNewFile);
    } else {
        pellmar::FillFileInfo(info_, parent, name, st);
        info_.CRC32Num = 0;
        Progress(TFFProgressType::fprFindNewDir);
    }
}

}  // namespace pellmar
