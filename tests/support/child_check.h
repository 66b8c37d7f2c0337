#pragma once
// Checks that need a process of their own: permission bits do not stop
// root, and the tests often run as root (CI does), so a check of what an
// unreadable file does runs in a child with the rights of uid/gid 65534;
// a limit set on a child does not reach the test runner.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <iostream>
#include <string>

namespace pellmar::testing {

// True when `check` returned true in a child process that `prepare` made
// ready first (false from it: the check does not run). A failure inside the
// check is printed, since the child's own test assertions would not be seen.
inline bool HoldsInChild(const std::function<bool()>& prepare, const std::function<bool()>& check) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!prepare())
            ::_exit(3);
        bool held = false;
        try {
            held = check();
        } catch (const std::exception& e) {
            std::cerr << "unexpected: " << e.what() << "\n";
        }
        std::cerr.flush();
        ::_exit(held ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Gives the path (not what is below it) to uid/gid 65534, so the child of
// HoldsWithoutRoot may write there; does nothing without root.
inline void GiveFolderToNobody(const std::string& path) {
    if (::geteuid() == 0 && ::chown(path.c_str(), 65534, 65534) != 0)
        std::cerr << "cannot give " << path << " to uid 65534\n";
}

// The check in a child without root's rights; without root in a child all
// the same, so both cases take one road.
inline bool HoldsWithoutRoot(const std::function<bool()>& check) {
    return HoldsInChild(
        [] {
            return ::geteuid() != 0 ||
                   (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0);
        },
        check);
}

}  // namespace pellmar::testing
