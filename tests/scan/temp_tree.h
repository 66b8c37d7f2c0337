/*
 * Creates a private scratch folder with mkdtemp, under the system temp folder or, when asked and
 * writable, under /dev/shm, and builds regular files, folders, symlinks, FIFOs and Unix sockets
 * inside it from paths relative to that root. Every builder goes through Path and returns the full
 * path it made, so tests can pass it straight to the scanner. The destructor first walks the tree
 * giving back mode 0755, so remove_all can enter folders a test made unreadable, and then deletes
 * everything. Copying is deleted so exactly one object owns and removes the folder.
 */
#pragma once
// A scratch folder tree for scanner tests, removed at the end.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/child_check.h"

namespace pellmar::test {

class TempTree {
  public:
    // inMemory: on /dev/shm when there is one, for trees of many thousand
    // folders that would otherwise wait on the disk's journal.
    explicit TempTree(bool inMemory = false) {
        // Without inMemory, or when /dev/shm is missing or not writable, the folder goes under the
        // system temp folder.
        std::filesystem::path base = std::filesystem::temp_directory_path();
        std::error_code ec;
        if (inMemory && std::filesystem::is_directory("/dev/shm", ec) &&
            ::access("/dev/shm", W_OK) == 0)
            base = "/dev/shm";
        // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable NUL-terminated
        // buffer rather than the const text of a std::string.
        std::string pattern = (base / "pellmar-scan-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        // mkdtemp creates the folder with mode 0700; the chmod that follows widens it to 0755.
        root_ = buf.data();
        ::chmod(root_.c_str(), 0755);
    }
    ~TempTree() {
        // Give back permissions taken away by a test, then remove everything.
        std::error_code ec;
        // The error_code form and skip_permission_denied keep a locked folder from throwing out of
        // the destructor. Each folder is chmod-ed when it is visited, before increment opens it,
        // so the walk can still descend into it.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 root_, std::filesystem::directory_options::skip_permission_denied, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            // chmod follows symlinks, so changing one would alter its target, which may lie
            // outside the tree.
            if (!it->is_symlink())
                ::chmod(it->path().c_str(), 0755);
        }
        ::chmod(root_.c_str(), 0755);
        // The error_code overload keeps a failed removal from throwing inside a destructor.
        std::filesystem::remove_all(root_, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& Root() const { return root_; }
    std::string Path(const std::string& rel) const {
        // An empty rel yields the root itself, with no trailing slash.
        return rel.empty() ? root_ : root_ + "/" + rel;
    }

    std::string Dir(const std::string& rel) const {
        std::filesystem::create_directories(Path(rel));
        return Path(rel);
    }
    std::string File(const std::string& rel, const std::string& content = {}) const {
        // Missing parent folders are made first, so a nested rel such as "a/b/c.txt" works in a
        // fresh tree.
        std::filesystem::create_directories(std::filesystem::path(Path(rel)).parent_path());
        std::ofstream out(Path(rel), std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        // This check also catches a file that could not be opened, since the write then fails too.
        if (!out)
            throw std::runtime_error("cannot write " + Path(rel));
        return Path(rel);
    }
    std::string Link(const std::string& rel, const std::string& target) const {
        // The target is stored exactly as given; a relative target resolves from the link's own
        // folder.
        std::filesystem::create_symlink(target, Path(rel));
        return Path(rel);
    }
    std::string Fifo(const std::string& rel) const {
        if (::mkfifo(Path(rel).c_str(), 0644) != 0)
            throw std::runtime_error("mkfifo failed");
        return Path(rel);
    }
    // bind creates the socket file on disk; closing the descriptor afterwards leaves that file in
    // place for the scanner to find.
    std::string Socket(const std::string& rel) const {
        std::string p = Path(rel);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // sun_path must hold the whole path plus its NUL, so a deeply placed temp root can make
        // this fail.
        if (p.size() >= sizeof addr.sun_path)
            throw std::runtime_error("socket path too long");
        std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
        int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::close(fd);
        if (rc != 0)
            throw std::runtime_error("bind failed");
        return p;
    }
    // Sets the modification time (seconds since the epoch).
    void SetMtime(const std::string& rel, long long seconds) const {
        // Both the access and the modification time get the same value; with AT_SYMLINK_NOFOLLOW a
        // symlink's own times change, not its target's.
        timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ::utimensat(AT_FDCWD, Path(rel).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }

  private:
    std::string root_;
};

using pellmar::testing::HoldsWithoutRoot;

}  // namespace pellmar::test
