/*
 * Path helpers and POSIX file operations for the backup core: path text is split and joined
 * without touching the disk, while existence, listing, deletion and reading go through stat, lstat
 * and directory iteration. Writes go through ReplaceAtomically, which WriteFileAtomic and
 * CopyFileAtomic share. A hidden temporary named from the target and the process number is filled,
 * synced and renamed over the target, and RemoveAtomicLeftovers later deletes such temporaries by
 * the same prefix. Failures throw Error with a Message text naming the file, except for the silent
 * delete and sync helpers.
 */
#include "common/files.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>

#include "common/errors.h"
#include "common/messages.h"
#include "common/text.h"

namespace fs = std::filesystem;

namespace pellmar {

// stat follows symbolic links, and any stat failure counts as absent.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An empty folder becomes "/", the root.
std::string WithSlash(std::string_view folder) {
    std::string f(folder);
    if (f.empty() || f.back() != '/')
        f += '/';
    return f;
}

// An empty folder leaves the name as it is, so the result stays relative. The name's leading
// slashes are dropped, so ("a", "/b") gives "a/b", not an absolute path.
std::string JoinPath(std::string_view folder, std::string_view name) {
    if (folder.empty())
        return std::string(name);
    std::string out(folder);
    if (out.back() != '/')
        out += '/';
    while (!name.empty() && name.front() == '/')
        name.remove_prefix(1);
    out += name;
    return out;
}

// Examples: "a/b/c" gives "a/b", "/x" gives "/", "x" gives "", and "a/b/" gives "a/b".
std::string FolderOf(std::string_view path) {
    auto p = path.rfind('/');
    if (p == std::string_view::npos)
        return {};
    if (p == 0)
        return "/";
    return std::string(path.substr(0, p));
}

// A path ending in "/" gives an empty name.
std::string NameOf(std::string_view path) {
    auto p = path.rfind('/');
    return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

// FNV-1a: each byte is XORed into the hash and then multiplied by the prime. An empty path returns
// the starting value.
std::uint64_t PathHash(std::string_view path) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (char c : path) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

// Trailing slashes are trimmed but a lone "/" is kept, so "/data/" and "/data" share a tag. The 16
// nibbles are written most significant first, so the tag is always 16 characters, zero-padded.
std::string FolderTag(std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    const std::uint64_t h = PathHash(folder);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string tag;
    for (int shift = 60; shift >= 0; shift -= 4)
        tag += kHex[(h >> shift) & 0xF];
    return tag;
}

std::string AbsolutePath(const std::string& path) {
    if (path.empty() || path.front() == '/')
        return path;
    fs::path base;
    std::string rest = path;
    // A "~" the shell did not expand (quoted, or after "--option=") still
    // means the user's home.
    const char* home = std::getenv("HOME");
    // Only "~" and "~/..." are expanded; "~name" is taken relative to the working folder. HOME is
    // used only when it is absolute.
    if ((path == "~" || path.rfind("~/", 0) == 0) && home && home[0] == '/') {
        base = home;
        // Past "~/" and any more slashes: an absolute rest would replace the base.
        rest = path.size() > 2 ? path.substr(2) : "";
        rest.erase(0, std::min(rest.find_first_not_of('/'), rest.size()));
    } else {
        std::error_code ec;
        base = fs::current_path(ec);
        if (ec)
            throw Error(Message(Msg::CannotReadFile, {".", ec.message()}));
    }
    // lexically_normal resolves "." and ".." by name without following links, and the slashes it
    // may leave at the end are trimmed afterwards.
    std::string joined = (base / rest).lexically_normal().string();
    while (joined.size() > 1 && joined.back() == '/')
        joined.pop_back();
    return joined;
}

// StripTrailing turns "/" into an empty path, so the root is never created.
void ForceDirectories(const std::string& path) {
    std::string p = StripTrailing(path, "/");
    if (p.empty() || DirectoryExists(p))
        return;
    std::error_code ec;
    fs::create_directories(p, ec);
    // An error is ignored when the folder exists anyway, for example when another process created
    // it at the same moment.
    if (ec && !DirectoryExists(p))
        throw Error(Message(Msg::CannotCreateFolder, {p, ec.message()}));
}

// Each thread seeds its own generator from random_device XORed with the clock. Each of the 8
// characters is a coin flip between a letter and a digit. lstat is used, so a dangling link counts
// as taken, and the loop ends at the first name whose lstat fails.
std::string MakeUniqueName(bool asFile, std::string_view extension, const std::string& folder) {
    static thread_local std::mt19937 rng(static_cast<unsigned>(std::random_device{}()) ^
                                         static_cast<unsigned>(::time(nullptr)));
    std::string base = WithSlash(folder);
    std::uniform_int_distribution<int> coin(0, 1), letter(0, 25), digit(0, 9);
    while (true) {
        std::string name;
        for (int i = 0; i < 8; ++i)
            name += coin(rng) ? static_cast<char>('A' + letter(rng))
                              : static_cast<char>('0' + digit(rng));
        std::string candidate = base + name;
        if (asFile) {
            candidate += '.';
            candidate += extension;
            struct stat st {};
            if (::lstat(candidate.c_str(), &st) != 0)
                return candidate;
        } else {
            struct stat st {};
            if (::lstat(candidate.c_str(), &st) != 0)
                return candidate;
        }
    }
}

namespace {

bool HasWildcard(std::string_view s) {
    return s.find_first_of("*?[") != std::string_view::npos;
}

bool RemoveOne(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    return !ec;
}

}  // namespace

// Without a wildcard, lstat runs first, so a missing path gives false and a dangling link is
// removed itself rather than its target.
bool DeletePathSilently(const std::string& path) {
    if (path.empty())
        return false;
    std::string name = NameOf(path);
    if (!HasWildcard(name)) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return false;
        return RemoveOne(path);
    }
    // Only the last component is matched, with fnmatch against the folder's entries. With flags 0,
    // "*" also matches names starting with a dot.
    std::string folder = FolderOf(path);
    if (folder.empty())
        folder = ".";
    if (!DirectoryExists(folder))
        return false;
    bool ok = true;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::string entryName = entry.path().filename().string();
        if (::fnmatch(name.c_str(), entryName.c_str(), 0) == 0)
            ok = RemoveOne(entry.path().string()) && ok;
    }
    // An iteration error ends the loop and makes the result false.
    return ok && !ec;
}

int ListFiles(const std::string& mask, std::vector<std::string>& lines) {
    lines.clear();
    std::string folder = FolderOf(mask);
    if (folder.empty())
        folder = ".";
    std::string pattern = NameOf(mask);
    if (!DirectoryExists(folder))
        return -1;
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    // Sorting gives a stable byte order of the lines from one call to the next.
    std::sort(names.begin(), names.end());
    bool matchedFile = false;
    for (const auto& n : names) {
        if (::fnmatch(pattern.c_str(), n.c_str(), 0) != 0)
            continue;
        std::string full = JoinPath(folder, n);
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            continue;
        // A matching link, read-only file or special entry still sets this, so the result can be 0
        // with no lines.
        matchedFile = true;
        // Only plain files the owner may write count, as read-only files,
        // folders and special entries are left out.
        if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR))
            continue;
        std::tm tm{};
        time_t t = st.st_mtime;
        localtime_r(&t, &tm);
        // The DOS layout packs years since 1980 into bits 9-15, the month into bits 5-8 and the
        // day into bits 0-4. The time keeps seconds halved, so 10:30:46 gives 10<<11 | 30<<5 | 23
        // = 21463.
        unsigned dosDate = static_cast<unsigned>(((tm.tm_year + 1900 - 1980) & 0x7F) << 9 |
                                                 (tm.tm_mon + 1) << 5 | tm.tm_mday);
        unsigned dosTime =
            static_cast<unsigned>(tm.tm_hour << 11 | tm.tm_min << 5 | (tm.tm_sec / 2));
        // The date takes the high 16 bits and the time the low 16.
        long long stamp = static_cast<long long>(dosDate) << 16 | dosTime;
        lines.push_back(n + "|" + std::to_string(static_cast<long long>(st.st_size)) + "|" +
                        std::to_string(stamp));
    }
    return matchedFile ? 0 : 18;
}

// ListFiles' return code and unlink failures are ignored. rmdir only succeeds on an empty folder,
// so the folder stays when other entries remain.
bool DeleteMatchingFiles(const std::string& mask, bool removeFolder) {
    std::vector<std::string> lines;
    ListFiles(mask, lines);
    std::string folder = FolderOf(mask);
    for (const auto& line : lines) {
        std::string path = JoinPath(folder, SplitField(line, "|", 0));
        if (FileExists(path))
            ::unlink(path.c_str());
    }
    if (removeFolder && !folder.empty())
        ::rmdir(folder.c_str());
    return true;
}

std::string SystemTempDir() {
    const char* t = std::getenv("TMPDIR");
    std::string dir = (t && *t) ? t : "/tmp";
    // The folder name is cut to 259 characters before the slash is added.
    if (dir.size() > 259)
        dir.resize(259);
    return WithSlash(dir);
}

std::string ReadWholeFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Error(Message(Msg::CannotReadFile, {path, std::strerror(errno)}));
    std::string out;
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // errno is saved before close, which could change it.
            int e = errno;
            ::close(fd);
            throw Error(Message(Msg::CannotReadFile, {path, std::strerror(e)}));
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

void SyncDirectory(const std::string& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

namespace {

// The temporary files of an atomic write sit beside the target, hidden, and
// end in the writer's process number.
std::string AtomicTempPrefix(const std::string& path) {
    // For "dir/a.txt" this gives "dir/.a.txt.tmp", and ReplaceAtomically appends the process
    // number.
    std::string folder = FolderOf(path);
    return (folder.empty() ? std::string() : WithSlash(folder)) + "." + NameOf(path) + ".tmp";
}

// Writes a file so that a crash leaves the old or the new content: `fill`
// writes the content to a temporary file in the same folder, which is
// synced, renamed over the target, and the folder synced. On any failure
// the temporary file is removed and the target stays as it was.
void ReplaceAtomically(const std::string& path, const std::function<void(int fd)>& fill) {
    const std::string folder = FolderOf(path);
    const std::string temp = AtomicTempPrefix(path) + std::to_string(::getpid());
    // O_TRUNC empties a leftover from an earlier run that had the same process number.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw Error(Message(Msg::CannotWriteFile, {path, std::strerror(errno)}));
    try {
        fill(fd);
        if (::fsync(fd) != 0)
            throw Error(Message(Msg::CannotWriteFile, {path, std::strerror(errno)}));
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    // When close fails, the rename is skipped, so a temporary that may be incomplete never
    // replaces the target.
    if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(temp.c_str());
        throw Error(Message(Msg::CannotWriteFile, {path, std::strerror(e)}));
    }
    // Syncing the folder makes the rename itself durable; its failures are ignored.
    SyncDirectory(folder);
}

// write may accept fewer bytes than asked, so the loop continues from where it stopped and retries
// after EINTR.
void WriteAll(int fd, const char* data, std::size_t size, const std::string& path) {
    for (std::size_t done = 0; done < size;) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw Error(Message(Msg::CannotWriteFile, {path, std::strerror(errno)}));
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

void WriteFileAtomic(const std::string& path, std::string_view bytes) {
    ReplaceAtomically(path, [&](int fd) { WriteAll(fd, bytes.data(), bytes.size(), path); });
}

void RemoveAtomicLeftovers(const std::string& path) {
    // The "*" after the prefix matches the temporaries of every process number.
    DeletePathSilently(AtomicTempPrefix(path) + "*");
}

// The source descriptor is closed both on success and on any exception. A read error thrown inside
// fill makes ReplaceAtomically delete the temporary.
void CopyFileAtomic(const std::string& from, const std::string& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw Error(Message(Msg::CannotReadFile, {from, std::strerror(errno)}));
    try {
        ReplaceAtomically(to, [&](int out) {
            char buf[1 << 16];
            while (true) {
                ssize_t n = ::read(in, buf, sizeof buf);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    throw Error(Message(Msg::CannotReadFile, {from, std::strerror(errno)}));
                }
                if (n == 0)
                    break;
                WriteAll(out, buf, static_cast<std::size_t>(n), to);
            }
        });
    } catch (...) {
        ::close(in);
        throw;
    }
    ::close(in);
}

}  // namespace pellmar
