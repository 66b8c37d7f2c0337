#include "engine/archive/extract.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>

#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "engine/archive/sparse_writer.h"
#include "engine/archive/unix_file.h"
#include "engine/usable_cores.h"

namespace pellmar::archive {

namespace {

[[noreturn]] void CannotExtract(const ZipMember& member, const std::string& target, int err) {
    throw Error(Message(Msg::ArchiveCannotExtract, {member.name, target, WriteErrnoText(err)}));
}

// The temporary file of one extraction; removed unless it was renamed.
class TempFile {
  public:
    TempFile(const ZipMember& member, const std::string& target) {
        std::string folder = FolderOf(target);
        path_ = JoinPath(folder.empty() ? "." : folder, ".pellmar-XXXXXX");
        fd_.Reset(::mkostemp(path_.data(), O_CLOEXEC));
        if (!fd_.Valid()) {
            int err = errno;
            path_.clear();
            CannotExtract(member, target, err);
        }
    }
    ~TempFile() {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    int Fd() const { return fd_.Get(); }
    int Close() { return fd_.Close(); }
    const std::string& Path() const { return path_; }
    void Kept() { path_.clear(); }

  private:
    std::string path_;
    UniqueFd fd_;
};

struct FileTimes {
    explicit FileTimes(std::int64_t mtime) {
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(mtime);
        times[0].tv_nsec = times[1].tv_nsec = 0;
    }
    struct timespec times[2];
};

mode_t FileMode(const ZipMember& member, mode_t umask) {
    return member.mode & 0777 & ~umask;
}
// A restored folder stays writable for its owner, or its files could not be put back.
mode_t FolderMode(const ZipMember& member, mode_t umask) {
    return (member.mode & 0777 & ~umask) | 0700;
}

// Bytes written between two cancel checks: a big member stops within a
// fraction of a second, and the check's lock is not taken per piece.
constexpr std::size_t kCancelCheckBytes = 4u << 20;

// rename replaces whatever the target is, a symbolic link included,
// without following it.
void PutInPlace(TempFile& temp, const ZipMember& member, const std::string& target) {
    if (::rename(temp.Path().c_str(), target.c_str()) != 0)
        CannotExtract(member, target, errno);
    temp.Kept();
}

// PutInPlace for a restore that records what it writes: a target that is
// already one of its files under another name is left as it is.
void PutInPlaceOnce(TempFile& temp, const ZipMember& member, const std::string& target,
                    WrittenFiles& written) {
    // The usual case, a target that does not exist yet, needs no check.
    if (::renameat2(AT_FDCWD, temp.Path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
        0) {
        temp.Kept();
        return;
    }
    const int err = errno;
    if (err != EEXIST && err != EINVAL && err != ENOSYS)  // the last two: no such rename here
        CannotExtract(member, target, err);
    std::lock_guard lock(written.ReplaceMutex());
    struct stat there {};
    if (::lstat(target.c_str(), &there) == 0 && written.Holds(there.st_dev, there.st_ino))
        throw Error(Message(Msg::RestoreTargetNameTaken, {member.name, target}));
    PutInPlace(temp, member, target);
}

// `written`, when given, holds the files this restore wrote so far.
void WriteFile(const ZipReader& archive, const ZipMember& member, const std::string& target,
               mode_t umask, const CancelCheck& cancel, WrittenFiles* written) {
    TempFile temp(member, target);
    SparseWriter out(temp.Fd());
    std::size_t sinceCheck = 0;
    archive.ReadContent(member, [&](const unsigned char* p, std::size_t n) {
        sinceCheck += n;
        if (cancel && sinceCheck >= kCancelCheckBytes) {
            sinceCheck = 0;
            // The temporary file goes with the stop: nothing half written stays.
            if (cancel())
                throw SilentStop();
        }
        if (!out.Write(p, n))
            CannotExtract(member, target, errno);
    });
    if (!out.Finish())
        CannotExtract(member, target, errno);
    ::fchmod(temp.Fd(), FileMode(member, umask));
    ::futimens(temp.Fd(), FileTimes(member.mtime).times);
    if (written) {
        // Known before it is in place, so a name of the same file that
        // another thread puts in place meanwhile finds it.
        struct stat own {};
        if (::fstat(temp.Fd(), &own) != 0)
            CannotExtract(member, target, errno);
        written->Add(own.st_dev, own.st_ino);
    }
    if (temp.Close() != 0)
        CannotExtract(member, target, errno);
    if (written)
        PutInPlaceOnce(temp, member, target, *written);
    else
        PutInPlace(temp, member, target);
}

void MakeFolder(const ZipMember& member, const std::string& target) {
    try {
        ForceDirectories(target);
    } catch (const Error& e) {
        throw Error(Message(Msg::ArchiveCannotExtract, {member.name, target, e.what()}));
    }
    if (!DirectoryExists(target))
        CannotExtract(member, target, ENOTDIR);
}

void FinishFolder(const ZipMember& member, const std::string& target, mode_t umask) {
    struct stat st {};
    // A link planted where the folder should be is left alone.
    if (::lstat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    ::chmod(target.c_str(), FolderMode(member, umask));
    ::utimensat(AT_FDCWD, target.c_str(), FileTimes(member.mtime).times, AT_SYMLINK_NOFOLLOW);
}

unsigned ThreadCount(unsigned requested) {
    return requested > 0 ? requested : UsableCores();
}

// Runs body(i) for i in [0, count) on `threads` threads.
template <typename Body>
void RunParallel(unsigned threads, std::size_t count, Body body) {
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            body(i);
    };
    threads =
        static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(count, 1)));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(worker);
    worker();
    for (auto& t : pool)
        t.join();
}

}  // namespace

void ExtractMember(const ZipReader& archive, const ZipMember& member, const std::string& target,
                   const CancelCheck& cancel, WrittenFiles* written) {
    const mode_t umask = CurrentUmask();
    if (member.isDirectory) {
        MakeFolder(member, target);
        FinishFolder(member, target, umask);
        return;
    }
    std::string folder = FolderOf(target);
    if (!folder.empty() && !DirectoryExists(folder)) {
        try {
            ForceDirectories(folder);
        } catch (const Error& e) {
            throw Error(Message(Msg::ArchiveCannotExtract, {member.name, target, e.what()}));
        }
    }
    WriteFile(archive, member, target, umask, cancel, written);
}

std::vector<ExtractOutcome> ExtractMany(const std::vector<ExtractTask>& tasks,
                                        const ExtractOptions& options) {
    const mode_t umask = CurrentUmask();
    std::vector<ExtractOutcome> outcomes(tasks.size());
    std::vector<char> skip(tasks.size(), 0);
    {
        std::unordered_set<std::string> seen;
        for (std::size_t i = tasks.size(); i-- > 0;)
            if (!seen.insert(tasks[i].target).second) {
                skip[i] = 1;
                outcomes[i].ok = true;
            }
    }
    std::mutex callMutex;
    auto report = [&](ZipProgress::Kind kind, const std::string& name, std::uint64_t count = 0,
                      std::uint64_t size = 0) {
        if (!options.progress)
            return;
        ZipProgress p;
        p.kind = kind;
        p.itemName = name;
        p.totalCount = count;
        p.totalSize = size;
        p.percent = kind == ZipProgress::ItemEnded ? 100 : 0;
        std::lock_guard lock(callMutex);
        options.progress(p);
    };
    std::atomic<bool> cancelled{false};
    auto checkCancel = [&] {
        if (cancelled)
            return true;
        if (!options.cancel)
            return false;
        std::lock_guard lock(callMutex);
        if (options.cancel())
            cancelled = true;
        return cancelled.load();
    };
    // Callbacks run on the workers; what they throw must not end a thread.
    // A silent stop cancels; anything else is rethrown once all are done.
    std::exception_ptr failure;
    auto guarded = [&](auto&& call) {
        try {
            call();
        } catch (const SilentStop&) {
            cancelled = true;
        } catch (...) {
            std::lock_guard lock(callMutex);
            if (!failure)
                failure = std::current_exception();
            cancelled = true;
        }
    };

    std::uint64_t totalSize = 0;
    for (const auto& t : tasks)
        totalSize += t.member->size;
    report(ZipProgress::TotalCount, "", tasks.size());
    report(ZipProgress::TotalSize, "", 0, totalSize);

    // Folders first, once each and from one thread.
    std::vector<std::size_t> files, folders;
    std::set<std::string> parents;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (skip[i])
            continue;
        if (tasks[i].member->isDirectory) {
            folders.push_back(i);
        } else {
            files.push_back(i);
            std::string parent = FolderOf(tasks[i].target);
            if (!parent.empty())
                parents.insert(parent);
        }
    }
    std::map<std::string, std::string> parentErrors;
    for (const auto& parent : parents) {
        try {
            ForceDirectories(parent);
        } catch (const Error& e) {
            parentErrors[parent] = e.what();
        }
    }
    for (std::size_t i : folders) {
        try {
            MakeFolder(*tasks[i].member, tasks[i].target);
            outcomes[i].ok = true;
        } catch (const std::exception& e) {
            outcomes[i].error = e.what();
        }
    }

    RunParallel(ThreadCount(options.threads), files.size(), [&](std::size_t k) {
        const std::size_t i = files[k];
        bool stop = true;
        guarded([&] { stop = checkCancel(); });
        if (stop)
            return;
        const ExtractTask& task = tasks[i];
        guarded([&] { report(ZipProgress::ItemStarts, task.member->name); });
        auto failed = parentErrors.find(FolderOf(task.target));
        if (failed != parentErrors.end()) {
            outcomes[i].error = Message(Msg::ArchiveCannotExtract,
                                        {task.member->name, task.target, failed->second});
        } else {
            try {
                WriteFile(*task.archive, *task.member, task.target, umask, checkCancel,
                          options.written);
                outcomes[i].ok = true;
            } catch (const SilentStop&) {
                cancelled = true;
            } catch (const std::exception& e) {
                outcomes[i].error = e.what();
            }
        }
        guarded([&] { report(ZipProgress::ItemEnded, task.member->name); });
    });

    // Deepest folders first: setting a parent's time before its child's
    // would be undone by the child's own changes.
    std::sort(folders.begin(), folders.end(), [&](std::size_t a, std::size_t b) {
        return tasks[a].target.size() > tasks[b].target.size();
    });
    for (std::size_t i : folders)
        if (outcomes[i].ok)
            FinishFolder(*tasks[i].member, tasks[i].target, umask);
    if (failure)
        std::rethrow_exception(failure);
    if (cancelled)
        throw SilentStop();
    report(ZipProgress::BatchEnded, "");
    return outcomes;
}

std::vector<std::string> VerifyArchive(const ZipReader& archive, unsigned threads) {
    const auto& members = archive.Members();
    std::vector<std::string> errors(members.size());
    RunParallel(ThreadCount(threads), members.size(), [&](std::size_t i) {
        try {
            archive.VerifyMember(members[i]);
        } catch (const std::exception& e) {
            errors[i] = e.what();
        }
    });
    std::vector<std::string> found;
    for (auto& e : errors)
        if (!e.empty())
            found.push_back(std::move(e));
    return found;
}

}  // namespace pellmar::archive
