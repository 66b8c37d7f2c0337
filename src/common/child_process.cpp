/*
 * Starts a program with posix_spawnp in a process group of its own. The child's stdin comes from
 * /dev/null and its stdout and stderr go to close-on-exec pipes whose read ends the object keeps;
 * every signal is set back to default and unblocked in the child. Wait polls both pipes, keeps all
 * of stdout and only the tail of stderr, and passes each complete stderr line to a callback. On
 * each pass it checks the deadline and the stop request, and kills the group when either fires.
 * pid_ goes back to -1 once the child is reaped, so the destructor kills and waits only for a
 * child that Wait has not reaped.
 */
#include "common/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/errors.h"

extern char** environ;

namespace pellmar {

namespace {

// The spawn attributes and file actions, released on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

void MakePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
    int fds[2];
    // With O_CLOEXEC the child gets the write ends only through the dup2 actions onto 1 and 2; the
    // original descriptors close at exec.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw Error(std::string("pipe: ") + std::strerror(errno));
    readEnd.Reset(fds[0]);
    writeEnd.Reset(fds[1]);
}

// The environment of the child: ours, with the extra entries replacing
// those of the same name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        // The name is the text before the first '='; an entry or extra with no '=' compares as a
        // whole (find gives npos and substr takes everything).
        const std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& x : extra)
            replaced = replaced || std::string_view(x).substr(0, x.find('=')) == name;
        if (!replaced)
            env.emplace_back(entry);
    }
    // Kept entries come first and the extras follow in their given order.
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The pointers point into texts, so they stay valid only while texts lives unchanged; the null
// entry ends the list that exec expects.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (auto& t : texts)
        p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& extraEnv) {
    if (argv.empty())
        throw Error("no program to start");
    // These write ends close when the constructor returns, so the read ends report end-of-file
    // once the child and its descendants close their copies.
    UniqueFd outWrite, errWrite;
    MakePipe(out_, outWrite);
    MakePipe(err_, errWrite);

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, outWrite.Get(), 1);
    posix_spawn_file_actions_adddup2(&setup.actions, errWrite.Get(), 2);
    // Nothing else of ours reaches the child: a lock file's descriptor
    // inherited by a long transfer would hold the lock until it ends.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    // Process group 0 makes the child's group id equal to its pid, which Kill's kill(-pid_)
    // depends on.
    posix_spawnattr_setpgroup(&setup.attr, 0);
    // Signals we ignore (SIGPIPE) or block stay ours: the child starts with defaults.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setflags(
        &setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // A copy is needed because Pointers needs non-const char* and argv is const.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = ChildEnvironment(extraEnv);
    std::vector<char*> argp = Pointers(args), envp = Pointers(env);
    const int rc = ::posix_spawnp(&pid_, args[0].c_str(), &setup.actions, &setup.attr, argp.data(),
                                  envp.data());
    // posix_spawnp reports failure through its return value, not errno; ENOENT means the program
    // was not found.
    if (rc == ENOENT)
        throw ProgramMissing(argv[0]);
    if (rc != 0)
        throw Error("cannot start " + argv[0] + ": " + std::strerror(rc));
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        Kill();
        ::waitpid(pid_, nullptr, 0);
    }
}

void ChildProcess::Kill() {
    // The whole group: the child's own children go with it.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
}

ChildResult ChildProcess::Wait(const ChildWatch& watch) {
    ChildResult result;
    std::string errLine;
    // While the child runs, err is trimmed back to kErrKept only after it passes twice that size,
    // so the erase runs rarely; lines are split across reads through errLine. Example: reads "ab"
    // and then "c\nd" give the callback "abc" and leave "d" pending. A line longer than kErrKept
    // reaches the callback cut to its first kErrKept bytes.
    auto takeErr = [&](const char* data, std::size_t n) {
        result.err.append(data, n);
        if (result.err.size() > 2 * kErrKept)
            result.err.erase(0, result.err.size() - kErrKept);
        for (std::size_t i = 0; i < n; ++i) {
            if (data[i] == '\n') {
                if (watch.onErrLine)
                    watch.onErrLine(errLine);
                errLine.clear();
            } else if (errLine.size() < kErrKept) {
                errLine += data[i];
            }
        }
    };
    bool killed = false;
    char buffer[65536];
    // A pipe is reset at end-of-file or on a read error, so the loop ends when the child side of
    // both pipes is closed.
    while (out_.Valid() || err_.Valid()) {
        if (!killed) {
            if (std::chrono::steady_clock::now() >= watch.deadline) {
                result.end = ChildResult::End::TimedOut;
                killed = true;
            } else if (watch.stop && watch.stop()) {
                result.end = ChildResult::End::Stopped;
                killed = true;
            }
            if (killed)
                Kill();  // the pipes then close and the loop ends
        }
        pollfd fds[2];
        nfds_t n = 0;
        if (out_.Valid())
            fds[n++] = {out_.Get(), POLLIN, 0};
        if (err_.Valid())
            fds[n++] = {err_.Get(), POLLIN, 0};
        // The 200 ms timeout bounds how long the deadline and the stop request go unchecked while
        // the child writes nothing.
        const int ready = ::poll(fds, n, 200);
        // After EINTR, ready is -1, so the read loop is skipped and the poll runs again; any other
        // error leaves the loop, and the blocking waitpid below still reaps the child.
        if (ready < 0 && errno != EINTR)
            break;
        for (nfds_t i = 0; i < n && ready > 0; ++i) {
            // POLLHUP and POLLERR also lead to a read, whose result of 0 or less closes that pipe.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            UniqueFd& fd = fds[i].fd == out_.Get() ? out_ : err_;
            if (got <= 0) {
                fd.Reset();
                continue;
            }
            if (&fd == &out_)
                result.out.append(buffer, static_cast<std::size_t>(got));
            else
                takeErr(buffer, static_cast<std::size_t>(got));
        }
        // A grandchild that keeps the pipes open must not keep us here
        // once the child itself is gone and was killed.
        if (killed) {
            int status = 0;
            // WNOHANG: the loop goes on while the killed child has not yet exited. Once it is
            // reaped here, pid_ is -1 and the blocking wait below is skipped.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
        }
    }
    // A last stderr line with no final newline is still delivered.
    if (!errLine.empty() && watch.onErrLine)
        watch.onErrLine(errLine);
    // Brings the stderr tail down to exactly its last kErrKept bytes.
    if (result.err.size() > kErrKept)
        result.err.erase(0, result.err.size() - kErrKept);
    if (pid_ > 0) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        // A killed child keeps TimedOut or Stopped, with exitCode 0.
        if (!killed) {
            if (WIFEXITED(status)) {
                result.end = ChildResult::End::Exited;
                result.exitCode = WEXITSTATUS(status);
            } else {
                result.end = ChildResult::End::Signalled;
                // -1 when the status shows neither a normal exit nor a signal.
                result.exitCode = WIFSIGNALED(status) ? WTERMSIG(status) : -1;
            }
        }
    }
    // Closes any pipe that is still open after a poll error or the early break.
    out_.Reset();
    err_.Reset();
    return result;
}

}  // namespace pellmar
