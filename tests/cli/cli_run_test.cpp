// `run`, `check`, `daemon` and `status` of the command line: the log on
// stdout as each line completes, the exit codes, the signals and the run
// history, through the built program.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "cli/cli_app.h"
#include "shell/run_history.h"
#include "shell/scheduler_lock.h"
#include "support/temp_dir.h"

namespace pellmar::cli {
namespace {

namespace fs = std::filesystem;

// The built executable that Program forks and execs. Tests that need a real second process
// (signals, a lock contested between processes, the daemon) go through this path instead of
// calling RunCli.
const std::string kProgram = std::string(PELLMAR_BINARY_DIR) + "/src/cli/pellmar-cli";
// The last log line of a run stopped by SIGINT or SIGTERM; the signal test expects it as the final
// text once the program has exited with 130.
const std::string kStopped = "A felhasználó megszakította a mentési folyamatot...";

// Exit code and both captured streams of one in-process call.
struct Result {
    int code;
    std::string out, err;
};

// Runs the command line in this process through RunCli, with string streams as stdout and stderr,
// so no child is started. It is used for every call that needs no signal and no concurrent second
// process.
Result RunInProcess(std::vector<std::string> args) {
    std::ostringstream out, err;
    int code = RunCli(args, out, err);
    return {code, out.str(), err.str()};
}

// Splits on newline with getline, so a final line without a trailing newline is still returned,
// and an empty text gives no lines at all.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The texts of log lines, without their "YYYY.MM.DD hh:nn:ss " stamps.
std::vector<std::string> Texts(const std::string& out) {
    // Lines of 20 bytes or fewer are kept whole; longer ones lose their first 20 bytes. For
    // example, "2024.03.05 14:09:00 Start" becomes "Start". The cut is by byte, which matches the
    // stamp because the stamp is all ASCII.
    std::vector<std::string> texts;
    for (const auto& line : Lines(out))
        texts.push_back(line.size() > 20 ? line.substr(20) : line);
    return texts;
}

// True when s finishes with end. An empty end always matches, and an s shorter than end never
// does.
bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The program running in a child process, its output read through pipes.
class Program {
  public:
    // Forks a child that execs kProgram with args after argv[0], with its stdout and stderr sent
    // to two pipes whose read ends this object keeps. Both pipes are O_CLOEXEC, so after exec the
    // program holds only the dup2'd copies on 1 and 2. The parent then closes its write ends, so
    // once the child exits the reads see end of file and Wait cannot hang on a writer that is
    // still open.
    explicit Program(const std::vector<std::string>& args) {
        int out[2], err[2];
        // Throws before any child exists if either pipe cannot be made.
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        // In the child, the write ends replace stdout and stderr before exec. If exec fails, exit
        // code 127 is left, and _exit skips the test process's atexit handlers and stream flushes,
        // which the child must not run twice.
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            // argv[0] is the program path, and the vector ends in the null pointer that execv
            // requires. The const_cast is needed only because execv takes char* const[].
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(kProgram.c_str()));
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(kProgram.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        outFd_ = out[0];
        errFd_ = err[0];
    }
    // A child not yet reaped by Wait is killed with SIGKILL and reaped, so a failing ASSERT never
    // leaves the program running or a zombie behind. The read ends still open are then closed.
    ~Program() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (outFd_ >= 0)
            ::close(outFd_);
        if (errFd_ >= 0)
            ::close(errFd_);
    }
    // Copying is deleted because two copies would kill and reap the same pid and close the same
    // descriptors twice.
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The pid fork returned, which the tests pass to kill to signal, stop or continue the program.
    pid_t Pid() const { return pid_; }

    // Reads until stdout holds a whole line starting with `text` after its
    // stamp; false when the output ended first or a minute passed.
    bool WaitForLine(const std::string& text) {
        // Only complete lines are examined, so a line still being written cannot match early, such
        // as a phase whose result word is not printed yet. The match is a prefix test on the text
        // after the 20-byte stamp. Each turn checks what has already been read, then waits up to
        // one second for more.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& t : Texts(CompleteLines()))
                if (t.rfind(text, 0) == 0)
                    return true;
            // ReadSome returns false only once both pipes have closed, so a program that exited
            // ends the wait at once instead of at the deadline.
            if (!ReadSome(1000))
                return false;
        }
        return false;
    }

    // Reads until stderr holds `text`; false when the output ended first or a
    // minute passed.
    bool WaitForErr(const std::string& text) {
        // Unlike WaitForLine, this is a plain substring search over all of stderr, partial lines
        // included.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < deadline) {
            if (err.find(text) != std::string::npos)
                return true;
            if (!ReadSome(1000))
                return false;
        }
        return false;
    }

    // Keeps reading for a while: what the program does meanwhile shows.
    void ReadFor(std::chrono::milliseconds span) {
        // Polls in 100 ms steps until the span is over or both pipes close. Output read meanwhile
        // lands in out and err for the test to inspect.
        auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end && ReadSome(100)) {
        }
    }

    // Reads to the end and returns the exit status.
    int Wait() {
        // poll with -1 blocks until a pipe has data or closes, so this loop drains both streams to
        // end of file before waitpid. Reaping first could block forever if the child were stuck
        // writing to a full pipe.
        while (ReadSome(-1)) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        // A normal exit gives its code; a death by signal gives 128 plus the signal number, the
        // way shells report it. For example, SIGKILL (9) gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Everything read so far from the child's stdout and stderr, appended by ReadSome. These are
    // public so tests can print them in failure messages.
    std::string out, err;

  private:
    // Up to and including the last newline. With no newline, rfind gives npos, npos + 1 wraps to
    // 0, and the result is empty.
    std::string CompleteLines() const { return out.substr(0, out.rfind('\n') + 1); }

    // One poll over both pipes; false once both are closed.
    bool ReadSome(int timeoutMs) {
        // A closed descriptor is -1, and poll ignores negative descriptors, so one array serves
        // however many pipes are still open.
        pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
        int open = (outFd_ >= 0) + (errFd_ >= 0);
        if (open == 0)
            return false;
        // A timeout or a poll error reads nothing but still returns true; only both pipes having
        // closed ends the callers' loops.
        if (::poll(fds, 2, timeoutMs) <= 0)
            return true;
        char buf[4096];
        int* fdsOwned[2] = {&outFd_, &errFd_};
        std::string* sinks[2] = {&out, &err};
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts as readable too. At hang-up, read returns 0, and that branch closes
            // the pipe and marks it -1.
            if (*fdsOwned[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            // At most 4096 bytes per pipe per call; larger output is collected over several calls.
            ssize_t n = ::read(*fdsOwned[i], buf, sizeof buf);
            // A read of 0 (end of file) or a failed read closes that pipe for good.
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                ::close(*fdsOwned[i]);
                *fdsOwned[i] = -1;
            }
        }
        return true;
    }

    // pid_ stays -1 until fork. reaped_ stops the destructor from killing a pid that Wait has
    // already collected and the system may since have reused.
    pid_t pid_ = -1;
    int outFd_ = -1, errFd_ = -1;
    bool reaped_ = false;
};

// A home with sessions, a source tree and a destination; the CRC cache is
// kept in the scratch folder too.
class Workspace {
  public:
    // Points XDG_CACHE_HOME at this scratch folder for the whole test process, so the CRC cache
    // and the failure turns of one test do not carry over into later ones. Only the source folder
    // is created here.
    Workspace() {
        ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        fs::create_directories(Src());
    }
    std::string Home() const { return dir / "home"; }
    // An empty rel gives the source root itself; otherwise the result is a path below it.
    std::string Src(const std::string& rel = {}) const {
        return rel.empty() ? dir / "src" : dir / ("src/" + rel);
    }
    std::string Dest() const { return dir / "dest"; }
    // The destination folder of session 0001 for 2024, the year every fixed --now date here falls
    // in. Runs leave dirnames.dda, filenames.dda, Data and Temp in it.
    std::string SessionYear() const { return Dest() + "/2024/0001"; }

    void Put(const std::string& rel, const std::string& content) const {
        dir.Write("src/" + rel, content);
    }

    // A session scheduled daily at 10:00, made "now" = 2024.03.05 09:00.
    std::string NewSession(const std::string& source, bool active = true) const {
        Result r = RunInProcess({"--home", Home(), "--now", "2024.03.05 09:00", "session", "new",
                                 "--desc", "test", "--source", source, "--dest", Dest(),
                                 active ? "--active" : "--inactive", "--time", "10:00",
                                 "--weekdays", "all"});
        EXPECT_EQ(r.code, 0) << r.err;
        std::vector<std::string> lines = Lines(r.out);
        return lines.empty() ? std::string() : lines.back();
    }

    testing::TempDir dir;
};

// Letters drawn at random: deflate works on them, slowly enough that a run
// over tens of megabytes is still going when a test signals it.
std::string Letters(std::size_t size, unsigned seed) {
    // The same seed always gives the same text, so runs are repeatable; each byte is one of the 26
    // lowercase letters.
    std::mt19937 rng(seed);
    std::string s(size, 'a');
    for (auto& c : s)
        c = static_cast<char>('a' + rng() % 26);
    return s;
}

// Whole file contents as one string, so archives and catalogues can be compared byte for byte
// before and after a run.
std::string ReadAll(const std::string& path) {
    return testing::ReadFile(path);
}

TEST(CliRun, PrintsTheLogLinesAndExitsByTheOutcome) {
    Workspace setup;
    setup.Put("a.txt", "a");
    setup.Put("Sub/b.txt", "b");
    std::string n = setup.NewSession(setup.Src());
    // The first session of a fresh home is 0001; the expected start line and the SessionYear path
    // below both rely on that number.
    ASSERT_EQ(n, "0001");

    Result ok = RunInProcess({"--home", setup.Home(), "--now", "2024.03.05 14:09", "run", n});
    EXPECT_EQ(ok.code, 0) << ok.err;
    EXPECT_EQ(ok.err, "");
    std::vector<std::string> texts = Texts(ok.out);
    // A successful run writes exactly four lines: the start, two phases, and the packing line. The
    // size at the end of the packing line varies, so only its prefix is compared.
    ASSERT_EQ(texts.size(), 4u) << ok.out;
    EXPECT_EQ(texts[0], "\"0001\" folyamat futtatásának kezdése.");
    EXPECT_EQ(texts[1], "Könyvtárszerkezet fényképezése... sikerült");
    EXPECT_EQ(texts[2], "Állományok gyűjtése... sikerült");
    EXPECT_EQ(
        texts[3].rfind("Csomagolás megkezdése... 4 db állomány csomagolandó teljes méret: ", 0), 0u)
        << texts[3];
    // The archive name comes from the --now minute: 2024.03.05 14:09 gives 20240305_1409.prt.
    EXPECT_TRUE(fs::exists(setup.SessionYear() + "/Data/20240305_1409.prt"));
    // Every stamp carries the --now date and minute; only the seconds are left free.
    for (const auto& line : Lines(ok.out))
        EXPECT_EQ(line.rfind("2024.03.05 14:09:", 0), 0u) << line;

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string err;
    } cases[] = {
        {"unknown session", {"run", "0009"}, 2, "sess0009.sss session file not found!"},
        {"no session number", {"run"}, 2, "N"},
    };
    // Usage errors exit 2 and leave stdout empty. Each expected err is only a substring the
    // message must contain, so the one-letter "N" just has to appear somewhere.
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--home", setup.Home()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = RunInProcess(args);
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.name;
    }

    // An inactive session is refused and nothing is done.
    std::string inactive = setup.NewSession(setup.Src(), false);
    // An inactive session exits 3, prints no log and creates no folder for itself under the year.
    // The history test shows this refusal is not recorded as a run either.
    Result refused = RunInProcess({"--home", setup.Home(), "run", inactive});
    EXPECT_EQ(refused.code, 3);
    EXPECT_EQ(refused.out, "");
    EXPECT_FALSE(fs::exists(setup.Dest() + "/2024/" + inactive));
}

TEST(CliRun, FailedPhaseAndFailedPreparationExitOne) {
    Workspace setup;
    // A source that does not exist fails the first phase: three lines (the start, the failed
    // phase, and a line naming the missing path) and exit 1.
    std::string missing = setup.NewSession(setup.dir / "no-such-source");
    Result phase =
        RunInProcess({"--home", setup.Home(), "--now", "2024.03.05 14:09", "run", missing});
    EXPECT_EQ(phase.code, 1);
    std::vector<std::string> texts = Texts(phase.out);
    ASSERT_EQ(texts.size(), 3u) << phase.out;
    EXPECT_EQ(texts[1], "Könyvtárszerkezet fényképezése... sikertelen");
    EXPECT_NE(texts[2].find(setup.dir / "no-such-source"), std::string::npos);

    // A destination below a plain file cannot be created: only the start
    // line, the reason on stderr, nothing left behind.
    setup.dir.Write("plain", "x");
    Result made =
        RunInProcess({"--home", setup.Home(), "--now", "2024.03.05 09:00", "session", "new",
                      "--desc", "d", "--source", setup.Src(), "--dest", setup.dir / "plain/dest",
                      "--active", "--time", "10:00", "--weekdays", "all"});
    ASSERT_EQ(made.code, 0) << made.err;
    // The number of the new session is the last stdout line of "session new", as in NewSession.
    std::string n = Lines(made.out).back();
    Result prep = RunInProcess({"--home", setup.Home(), "run", n});
    EXPECT_EQ(prep.code, 1);
    // Preparation fails before any phase, so stdout holds only the start line, and the reason goes
    // to stderr.
    EXPECT_EQ(Texts(prep.out),
              std::vector<std::string>{"\"" + n + "\" folyamat futtatásának kezdése."});
    EXPECT_NE(prep.err, "");
    // The plain file that blocks the destination keeps its contents.
    EXPECT_EQ(ReadAll(setup.dir / "plain"), "x");
}

TEST(CliRun, SignalStopsTheRunAsTheUsersStopWithNothingHalfWritten) {
    // Each signal gets a fresh workspace, and SCOPED_TRACE names the signal in any failure.
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        Workspace setup;
        setup.Put("a.txt", "a");
        std::string n = setup.NewSession(setup.Src());
        // A first successful run leaves a known state. Its catalogues and archive are captured so
        // the test can show the stopped run changed none of them.
        ASSERT_EQ(
            RunInProcess({"--home", setup.Home(), "--now", "2024.03.05 14:09", "run", n}).code, 0);
        const std::string s = setup.SessionYear();
        const std::string dirs = ReadAll(s + "/dirnames.dda"),
                          files = ReadAll(s + "/filenames.dda");
        const std::string first = ReadAll(s + "/Data/20240305_1409.prt");

        // Four 16 MiB files (16 << 20 bytes each) of random letters make packing slow enough that
        // the signal arrives while the run is still going.
        for (int i = 0; i < 4; ++i)
            setup.Put("big" + std::to_string(i) + ".txt", Letters(16 << 20, 100 + i));
        Program p({"--home", setup.Home(), "--now", "2024.03.05 14:10", "run", n, "--reread"});
        // Waits for the start line so the signal reaches a run that has already begun.
        ASSERT_TRUE(p.WaitForLine("\"0001\" folyamat futtatásának kezdése.")) << p.out << p.err;
        ::kill(p.Pid(), signal);
        // 130 is expected for SIGTERM too, while a death by SIGTERM would make Wait return 143
        // (128 + 15). So the program must handle the signal and exit with 130 itself.
        EXPECT_EQ(p.Wait(), 130) << p.out << p.err;

        std::vector<std::string> texts = Texts(p.out);
        ASSERT_FALSE(texts.empty());
        // The stop line comes last, and the line before it is a finished phase ending in one of
        // the two result words.
        EXPECT_EQ(texts.back(), kStopped) << p.out;
        // The stopped run is recorded as the second history entry, with no archive named.
        RunHistory h = ReadRunHistory(setup.Home() + "/logs");
        ASSERT_EQ(h.entries.size(), 2u);
        EXPECT_EQ(h.entries[1].outcome, RunHistoryOutcome::Stopped);
        EXPECT_EQ(h.entries[1].archive, "");
        ASSERT_GE(texts.size(), 3u);
        EXPECT_TRUE(EndsWith(texts[texts.size() - 2], " sikertelen") ||
                    EndsWith(texts[texts.size() - 2], " sikerült"))
            << p.out;
        // The catalogues, the listing of Data and the first archive all match what was captured,
        // and Temp is empty: the stopped run left no partial archive and no temporary file.
        EXPECT_EQ(ReadAll(s + "/dirnames.dda"), dirs);
        EXPECT_EQ(ReadAll(s + "/filenames.dda"), files);
        std::vector<std::string> data;
        for (const auto& e : fs::directory_iterator(s + "/Data"))
            data.push_back(e.path().filename().string());
        EXPECT_EQ(data, std::vector<std::string>{"20240305_1409.prt"});
        EXPECT_TRUE(ReadAll(s + "/Data/20240305_1409.prt") == first);
        EXPECT_TRUE(fs::is_empty(s + "/Temp"));
    }
}

TEST(CliRun, SecondRunOfTheSameSessionYearInAnotherProcessIsRefused) {
    Workspace setup;
    // 48 MiB of letters keeps the first run busy. SIGSTOP then freezes it mid-run while it still
    // holds the session-year folder.
    for (int i = 0; i < 3; ++i)
        setup.Put("big" + std::to_string(i) + ".txt", Letters(16 << 20, i));
    std::string n = setup.NewSession(setup.Src());
    Program p({"--home", setup.Home(), "--now", "2024.03.05 14:09", "run", n});
    ASSERT_TRUE(p.WaitForLine("\"0001\" folyamat futtatásának kezdése.")) << p.out << p.err;
    ::kill(p.Pid(), SIGSTOP);  // holds the session-year folder for as long as the test needs

    // A second child process runs the same session in the same year and must be refused with exit
    // 3 and a message naming the session-year folder.
    Program second({"--home", setup.Home(), "--now", "2024.03.05 14:09", "run", n});
    EXPECT_EQ(second.Wait(), 3);
    EXPECT_NE(second.err.find("is already going on"), std::string::npos) << second.err;
    EXPECT_NE(second.err.find(setup.SessionYear()), std::string::npos) << second.err;

    ::kill(p.Pid(), SIGCONT);
    // After SIGCONT, the first run finishes normally and writes its archive.
    EXPECT_EQ(p.Wait(), 0) << p.out << p.err;
    EXPECT_TRUE(fs::exists(setup.SessionYear() + "/Data/20240305_1409.prt"));
    // Both are recorded: the refusal with its reason, then the run.
    RunHistory h = ReadRunHistory(setup.Home() + "/logs");
    // The refusal is the first entry because it ended while the first run was still frozen.
    ASSERT_EQ(h.entries.size(), 2u);
    EXPECT_EQ(h.entries[0].outcome, RunHistoryOutcome::Refused);
    EXPECT_NE(h.entries[0].detail.find("is already going on"), std::string::npos);
    EXPECT_EQ(h.entries[1].outcome, RunHistoryOutcome::Success);
}

TEST(CliCheck, RunsTheDueSessionAndAdvancesItsTimes) {
    Workspace setup;
    setup.Put("a.txt", "a");
    std::string n = setup.NewSession(setup.Src());
    // Reads the sixth and seventh tab-separated fields of the first line of "sessions". The
    // expectations treat them as the last and the next run time; a fresh session has no last time,
    // and its next time is the first 10:00.
    auto times = [&] {
        Result list = RunInProcess({"--home", setup.Home(), "sessions"});
        std::vector<std::string> fields;
        std::istringstream in(Lines(list.out).at(0));
        for (std::string f; std::getline(in, f, '\t');)
            fields.push_back(f);
        return std::make_pair(fields.at(5), fields.at(6));
    };
    EXPECT_EQ(times(), std::make_pair(std::string(), std::string("2024.03.05 10:00")));

    // Not due yet: nothing runs.
    Result early = RunInProcess({"--home", setup.Home(), "--now", "2024.03.05 09:30", "check"});
    // Before 10:00, check exits 0, prints nothing and makes no destination.
    EXPECT_EQ(early.code, 0) << early.err;
    EXPECT_EQ(early.out, "");
    EXPECT_FALSE(fs::exists(setup.Dest()));

    // Due: the run's log, then the times move on.
    Result due = RunInProcess({"--home", setup.Home(), "--now", "2024.03.05 10:05", "check"});
    // At 10:05 the due session runs, and the archive takes the check's minute. The last time
    // becomes the scheduled 10:00, not 10:05, and the next time moves one day on.
    EXPECT_EQ(due.code, 0) << due.err;
    std::vector<std::string> texts = Texts(due.out);
    ASSERT_EQ(texts.size(), 4u) << due.out;
    EXPECT_EQ(texts[0], "\"0001\" folyamat futtatásának kezdése.");
    EXPECT_TRUE(fs::exists(setup.SessionYear() + "/Data/20240305_1005.prt"));
    EXPECT_EQ(times(),
              std::make_pair(std::string("2024.03.05 10:00"), std::string("2024.03.06 10:00")));

    // A failing run leaves the times, so the session stays due.
    fs::rename(setup.Src(), setup.dir / "away");
    // With the source moved away, the run fails and check exits 1. Both times stay as they were,
    // so the session is still due at the next check.
    Result failed = RunInProcess({"--home", setup.Home(), "--now", "2024.03.06 10:01", "check"});
    EXPECT_EQ(failed.code, 1) << failed.err;
    EXPECT_EQ(Texts(failed.out).at(1), "Könyvtárszerkezet fényképezése... sikertelen");
    EXPECT_EQ(times(),
              std::make_pair(std::string("2024.03.05 10:00"), std::string("2024.03.06 10:00")));
}

TEST(CliCheck, EachApplicationFolderKeepsItsOwnFailureTurns) {
    // At the next one-shot check a failed session goes behind the other due
    // ones. The turns are kept in the user's cache folder, which two
    // application folders share; their session numbers are their own.
    Workspace a, b;
    ::setenv("XDG_CACHE_HOME", (a.dir / "cache").c_str(), 1);
    // Both workspaces now share a's cache folder, because the setenv above replaced the one b's
    // constructor set. a gets a failing 0001 and a working 0002; b gets two working sessions.
    a.NewSession(a.dir / "missing");
    a.NewSession(a.Src());
    b.Put("b.txt", "b");
    b.NewSession(b.Src());
    b.NewSession(b.Src());
    // The text of the first log line of one check, which names the session that ran first, or an
    // empty string when nothing ran.
    auto firstRunOf = [](const Workspace& w) {
        Result r = RunInProcess({"--home", w.Home(), "--now", "2024.03.05 10:05", "check"});
        std::vector<std::string> texts = Texts(r.out);
        return texts.empty() ? std::string() : texts[0];
    };
    const std::string starts1 = "\"0001\" folyamat futtatásának kezdése.";
    const std::string starts2 = "\"0002\" folyamat futtatásának kezdése.";
    EXPECT_EQ(firstRunOf(a), starts1);  // fails: its source is missing
    EXPECT_EQ(firstRunOf(b), starts1);  // b's 0001 never failed
    EXPECT_EQ(firstRunOf(a), starts2);  // a's 0001 waits behind a's 0002
}

TEST(CliCheck, RefusedWhileAnotherProcessHoldsTheScheduler) {
    Workspace setup;
    setup.Put("a.txt", "a");
    std::string n = setup.NewSession(setup.Src());
    {
        // The lock is taken in this process under the holder name "pellmar 4242", and check must
        // quote that name in its refusal.
        SchedulerLock held(setup.Home());
        held.SetHolder("pellmar 4242");
        ASSERT_TRUE(held.TryAcquire());
        Result refused =
            RunInProcess({"--home", setup.Home(), "--now", "2024.03.05 10:05", "check"});
        // A refused check exits 3, prints no log and runs nothing.
        EXPECT_EQ(refused.code, 3);
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(
            refused.err.find("The scheduler of \"" + setup.Home() + "\" is held by pellmar 4242"),
            std::string::npos)
            << refused.err;
        EXPECT_FALSE(fs::exists(setup.Dest()));
    }

    // Free again: the same check runs, and leaves the scheduler free.
    Result ran = RunInProcess({"--home", setup.Home(), "--now", "2024.03.05 10:05", "check"});
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_TRUE(fs::exists(setup.SessionYear() + "/Data/20240305_1005.prt"));
    // A new lock can be acquired afterwards, which shows that check released the scheduler when it
    // finished.
    SchedulerLock after(setup.Home());
    EXPECT_TRUE(after.TryAcquire());
}

TEST(CliDaemon, WaitsWhileTheSchedulerIsHeldThenRunsTheDueSession) {
    Workspace setup;
    setup.Put("a.txt", "a");
    std::string n = setup.NewSession(setup.Src());
    SchedulerLock held(setup.Home());
    held.SetHolder("pellmar 4242");
    ASSERT_TRUE(held.TryAcquire());

    // The daemon runs as a child so that it can wait on the lock while the test reads its output
    // and later signals it.
    Program daemon({"--home", setup.Home(), "--now", "2024.03.05 10:05", "daemon"});
    const std::string waiting =
        "The scheduler of \"" + setup.Home() + "\" is held by pellmar 4242: waiting for it\n";
    // The waiting message names the holder and must appear on stderr while the lock is held here.
    ASSERT_TRUE(daemon.WaitForErr(waiting)) << daemon.err;
    // Several of its polls go by: the session is due, but nothing runs.
    daemon.ReadFor(std::chrono::milliseconds(2500));
    EXPECT_EQ(daemon.out, "");
    EXPECT_FALSE(fs::exists(setup.Dest()));

    // Releasing the lock lets the daemon take it and run the session that is already due.
    held.Release();
    ASSERT_TRUE(daemon.WaitForLine("Csomagolás megkezdése...")) << daemon.out << daemon.err;
    EXPECT_TRUE(fs::exists(setup.SessionYear() + "/Data/20240305_1005.prt"));
    EXPECT_EQ(Texts(daemon.out).at(0), "\"0001\" folyamat futtatásának kezdése.");
    EXPECT_NE(daemon.err.find("The scheduler of \"" + setup.Home() + "\" is free"),
              std::string::npos)
        << daemon.err;
    // find and rfind agree only when the waiting line occurs once, so later polls must not repeat
    // it.
    EXPECT_EQ(daemon.err.find(waiting), daemon.err.rfind(waiting)) << "said more than once";

    // The daemon keeps the scheduler between its checks and names itself.
    Result check = RunInProcess({"--home", setup.Home(), "--now", "2024.03.05 10:06", "check"});
    EXPECT_EQ(check.code, 3);
    EXPECT_NE(check.err.find("is held by pellmar-cli daemon " + std::to_string(daemon.Pid())),
              std::string::npos)
        << check.err;

    ::kill(daemon.Pid(), SIGTERM);
    // SIGTERM ends the daemon with exit 0, and the lock can then be acquired here again.
    EXPECT_EQ(daemon.Wait(), 0) << daemon.err;
    EXPECT_TRUE(held.TryAcquire());  // freed at its end
}

TEST(CliDaemon, StopsWhileWaitingForTheScheduler) {
    Workspace setup;
    SchedulerLock held(setup.Home());
    // The home folder is created here, since no session has been made in it.
    fs::create_directories(setup.Home());
    ASSERT_TRUE(held.TryAcquire());
    Program daemon({"--home", setup.Home(), "daemon"});
    // With no holder name set, the message speaks only of "another process".
    ASSERT_TRUE(daemon.WaitForErr("is held by another process: waiting for it")) << daemon.err;
    ::kill(daemon.Pid(), SIGINT);
    // SIGINT while waiting ends the daemon with exit 0 and nothing on stdout.
    EXPECT_EQ(daemon.Wait(), 0) << daemon.err;
    EXPECT_EQ(daemon.out, "");
}

// Splits on TAB. getline yields no empty last field after a trailing TAB, so a line whose last
// column is empty comes back one field short.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');)
        fields.push_back(f);
    return fields;
}

TEST(CliHistory, EveryRunIsRecordedWithItsOutcomeAndStatusReportsIt) {
    Workspace setup;
    setup.Put("a.txt", "a");
    setup.Put("Sub/b.txt", "b");
    // Four sessions: ok succeeds, phase has a missing source, prep has a destination below a plain
    // file, and inactive is refused.
    const std::string ok = setup.NewSession(setup.Src());
    const std::string phase = setup.NewSession(setup.dir / "no-such-source");
    setup.dir.Write("plain", "x");
    Result made =
        RunInProcess({"--home", setup.Home(), "--now", "2024.03.05 09:00", "session", "new",
                      "--desc", "d", "--source", setup.Src(), "--dest", setup.dir / "plain/dest",
                      "--active", "--time", "10:00", "--weekdays", "all"});
    ASSERT_EQ(made.code, 0) << made.err;
    const std::string prep = Lines(made.out).back();
    const std::string inactive = setup.NewSession(setup.Src(), false);

    const std::vector<std::string> now = {"--home", setup.Home(), "--now", "2024.03.05 14:09"};
    auto run = [&](const std::string& n) {
        std::vector<std::string> args = now;
        args.insert(args.end(), {"run", n});
        return RunInProcess(args);
    };
    ASSERT_EQ(run(ok).code, 0);
    ASSERT_EQ(run(phase).code, 1);
    Result prepRun = run(prep);
    ASSERT_EQ(prepRun.code, 1);
    ASSERT_EQ(run(inactive).code, 3);  // refused before it starts: not a run

    // Three entries in run order; the inactive session adds none.
    RunHistory h = ReadRunHistory(setup.Home() + "/logs");
    EXPECT_TRUE(h.warnings.empty());
    ASSERT_EQ(h.entries.size(), 3u);
    const std::string archive = setup.SessionYear() + "/Data/20240305_1409.prt";
    EXPECT_EQ(h.entries[0].number, ok);
    EXPECT_EQ(h.entries[0].outcome, RunHistoryOutcome::Success);
    EXPECT_EQ(h.entries[0].time.substr(0, 17), "2024.03.05 14:09:");
    EXPECT_EQ(h.entries[0].archive, archive);
    EXPECT_EQ(h.entries[0].bytes, fs::file_size(archive));
    EXPECT_EQ(h.entries[0].filesPacked, 2u);  // a.txt and Sub/b.txt
    EXPECT_EQ(h.entries[1].outcome, RunHistoryOutcome::Failed);
    EXPECT_EQ(h.entries[1].detail, "Könyvtárszerkezet fényképezése...");
    EXPECT_EQ(h.entries[2].outcome, RunHistoryOutcome::Failed);
    // A preparation failure's detail is exactly what went to stderr, less the trailing newline.
    EXPECT_EQ(h.entries[2].detail + "\n", prepRun.err);

    std::vector<std::string> args = now;
    args.push_back("status");
    // status exits 1 because one session's last run failed, and prints one tab-separated line per
    // session, four here.
    Result status = RunInProcess(args);
    EXPECT_EQ(status.code, 1) << "a failed last run";
    std::vector<std::string> lines = Lines(status.out);
    ASSERT_EQ(lines.size(), 4u) << status.out;
    std::vector<std::string> first = Fields(lines[0]);
    ASSERT_EQ(first.size(), 5u) << lines[0];  // the empty health column ends the line
    EXPECT_EQ(first[0], ok);
    EXPECT_EQ(first[1], "test");
    EXPECT_EQ(first[2], h.entries[0].time);
    EXPECT_EQ(first[3], "success");
    EXPECT_EQ(Fields(lines[1])[3], "failed: Könyvtárszerkezet fényképezése...");
    // For the failed session, the third column is empty while the fourth gives the outcome with
    // its phase.
    EXPECT_EQ(Fields(lines[1])[2], "");
    EXPECT_EQ(Fields(lines[3])[0], inactive);
    EXPECT_EQ(Fields(lines[3])[3], "");

    // On a terminal: a header and aligned columns, counted in characters
    // (the failed phase before the NEXT column is UTF-8).
    std::ostringstream tableOut, tableErr;
    // The fourth argument true asks for the terminal layout: a header line and then one row per
    // session.
    EXPECT_EQ(RunCli(args, tableOut, tableErr, true), 1);
    std::vector<std::string> table = Lines(tableOut.str());
    ASSERT_EQ(table.size(), 5u) << tableOut.str();
    // Counts characters up to a byte offset by skipping UTF-8 continuation bytes (10xxxxxx). For
    // example, "áb" is 3 bytes and 2 characters.
    auto column = [](const std::string& line, std::size_t at) {
        std::size_t chars = 0;
        for (std::size_t i = 0; i < at && i < line.size(); ++i)
            chars += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
        return chars;
    };
    EXPECT_EQ(table[0].rfind("NUMBER", 0), 0u) << table[0];
    // Each row's fifth-field value, found from the row's end with rfind, must start at the same
    // character column as the NEXT header.
    const std::size_t next = column(table[0], table[0].find("NEXT"));
    for (std::size_t i = 1; i < table.size(); ++i) {
        const std::string value = Fields(lines[i - 1])[4];
        ASSERT_FALSE(value.empty());
        EXPECT_EQ(column(table[i], table[i].rfind(value)), next) << table[i];
    }

    struct Case {
        std::string number;
        int code;
    } cases[] = {{ok, 0}, {phase, 1}, {prep, 1}, {inactive, 0}, {"1", 0}, {"0009", 2}};
    // status with one number: known sessions print one line and exit 1 when their last run failed,
    // a short "1" is accepted too, and an unknown number exits 2 with no output.
    for (const auto& c : cases) {
        std::vector<std::string> one = now;
        one.insert(one.end(), {"status", c.number});
        Result r = RunInProcess(one);
        EXPECT_EQ(r.code, c.code) << c.number << r.err;
        EXPECT_EQ(Lines(r.out).size(), c.code == 2 ? 0u : 1u) << c.number;
    }

    // A full disk loses the history line, never the run or its archive.
    fs::rename(setup.Home() + "/logs/history.tsv", setup.dir / "kept.tsv");
    // history.tsv becomes a link to /dev/full, where every write fails for lack of space. The run
    // must still exit 0 and keep its archive, with only a note about the history on stdout.
    fs::create_symlink("/dev/full", setup.Home() + "/logs/history.tsv");
    Result full = RunInProcess({"--home", setup.Home(), "--now", "2024.03.05 14:10", "run", ok});
    EXPECT_EQ(full.code, 0) << full.err;
    EXPECT_TRUE(fs::exists(setup.SessionYear() + "/Data/20240305_1410.prt"));
    EXPECT_NE(full.out.find("The run could not be recorded in the run history: Cannot write file"),
              std::string::npos)
        << full.out;
}

TEST(CliStatus, ASuccessThatLeftFilesOutSaysHowManyBeyondTheRunsLog) {
    Workspace setup;
    setup.Put("a.txt", "a");
    // Names whose stored form does not fit the catalogue: 251 letters, and
    // 42 two-byte letters (each byte stored as three characters).
    setup.Put(std::string(251, 'x'), "long");
    // 42 copies of a two-byte UTF-8 sequence, 84 bytes in all.
    std::string cyrillic;
    for (int i = 0; i < 42; ++i)
        cyrillic += "\xd0\x96";
    setup.Put(cyrillic, "wide");
    const std::string number = setup.NewSession(setup.Src());
    Result run = RunInProcess({"--home", setup.Home(), "--now", "2024.03.05 14:09", "run", number});
    EXPECT_EQ(run.code, 0) << run.err;

    RunHistory h = ReadRunHistory(setup.Home() + "/logs");
    ASSERT_EQ(h.entries.size(), 1u);
    EXPECT_EQ(h.entries[0].outcome, RunHistoryOutcome::Success);
    // Only a.txt is packed; the two names left out are counted in the detail instead.
    EXPECT_EQ(h.entries[0].filesPacked, 1u);
    EXPECT_EQ(h.entries[0].detail,
              "2 file(s) or folder(s) are not in this backup; the run's log names them");
    Result status = RunInProcess({"--home", setup.Home(), "--now", "2024.03.05 14:10", "status"});
    EXPECT_EQ(status.code, 0) << status.err;
    ASSERT_EQ(Lines(status.out).size(), 1u) << status.out;
    // status shows that detail after "success: ".
    EXPECT_EQ(Fields(Lines(status.out)[0])[3], "success: " + h.entries[0].detail);

    // Once nothing is left out, the success is plain again.
    fs::remove(setup.Src(std::string(251, 'x')));
    fs::remove(setup.Src(cyrillic));
    // With both names removed, the next run leaves nothing out, and status shows a plain success.
    ASSERT_EQ(
        RunInProcess({"--home", setup.Home(), "--now", "2024.03.05 14:11", "run", number}).code, 0);
    status = RunInProcess({"--home", setup.Home(), "--now", "2024.03.05 14:12", "status"});
    EXPECT_EQ(Fields(Lines(status.out).at(0))[3], "success");
}

TEST(CliStatus, OverdueByTheClockAndHealthyAgainAfterASuccess) {
    Workspace setup;
    setup.Put("a.txt", "a");
    const std::string daily = setup.NewSession(setup.Src());  // first due 2024.03.05 10:00
    setup.NewSession(setup.Src(), false);                     // inactive: never overdue
    auto status = [&](const std::string& now) {
        return RunInProcess({"--home", setup.Home(), "--now", now, "status"});
    };
    // The sixth field is the health column. A line whose empty last column Fields dropped counts
    // as empty.
    auto health = [](const Result& r) {
        std::vector<std::string> h;
        for (const auto& line : Lines(r.out)) {
            std::vector<std::string> f = Fields(line);
            h.push_back(f.size() > 5 ? f[5] : "");
        }
        return h;
    };
    struct Case {
        const char* now;
        int code;
        std::vector<std::string> health;
    } neverRun[] = {
        {"2024.03.05 09:30", 0, {"", ""}},
        {"2024.03.06 10:00", 0, {"", ""}},  // a day after the first due time
        {"2024.03.06 10:01", 1, {"overdue", ""}},
    };
    // Due 03.05 10:00 and never run, the session is fine up to 03.06 10:00 and overdue a minute
    // later, when status exits 1. The inactive one stays empty throughout.
    for (const auto& c : neverRun) {
        Result r = status(c.now);
        EXPECT_EQ(r.code, c.code) << c.now << r.err;
        EXPECT_EQ(health(r), c.health) << c.now;
    }

    ASSERT_EQ(
        RunInProcess({"--home", setup.Home(), "--now", "2024.03.06 10:05", "run", daily}).code, 0);
    // Due again 03.07 10:00 and 03.08 10:00: overdue once the second has passed.
    Case afterRun[] = {
        {"2024.03.06 10:06", 0, {"", ""}},
        {"2024.03.08 10:00", 0, {"", ""}},
        {"2024.03.08 10:01", 1, {"overdue", ""}},
    };
    for (const auto& c : afterRun) {
        Result r = status(c.now);
        EXPECT_EQ(r.code, c.code) << c.now << r.err;
        EXPECT_EQ(health(r), c.health) << c.now;
    }

    // A damaged history is read as far as it goes, with a warning.
    {
        // Appends an unreadable line and a last line with no newline. status must skip the first,
        // warn about both, and keep the health it had at 03.06 10:06.
        std::ofstream history(setup.Home() + "/logs/history.tsv", std::ios::app);
        history << "garbage\n1\t2024.03.09 10:00:00\t" << daily << "\tfail";
    }
    Result damaged = status("2024.03.06 10:06");
    EXPECT_EQ(damaged.code, 0) << damaged.err;
    EXPECT_EQ(health(damaged), (std::vector<std::string>{"", ""}));
    EXPECT_NE(damaged.err.find("line 2 does not read and is skipped"), std::string::npos)
        << damaged.err;
    EXPECT_NE(damaged.err.find("its last line is incomplete"), std::string::npos) << damaged.err;

    // A TAB in a description does not shift the columns.
    ASSERT_EQ(
        RunInProcess({"--home", setup.Home(), "session", "edit", daily, "--desc", "two\twords"})
            .code,
        0);
    // With the TAB turned into a space, the description stays in one field and the line keeps six
    // fields.
    std::vector<std::string> fields = Fields(Lines(status("2024.03.08 10:01").out).at(0));
    ASSERT_EQ(fields.size(), 6u);
    EXPECT_EQ(fields[1], "two words");
    EXPECT_EQ(fields[5], "overdue");
}

TEST(CliDaemon, SaysEachFailedRunOnStderrAndRecordsIt) {
    Workspace setup;
    std::string n = setup.NewSession(setup.dir / "no-such-source");
    // The daemon's run fails on the missing source, and it must report the session and the failed
    // phase on stderr, then exit 0 on SIGTERM.
    Program daemon({"--home", setup.Home(), "--now", "2024.03.05 10:05", "daemon"});
    const std::string line =
        "Session " + n + ": the backup failed: Könyvtárszerkezet fényképezése...\n";
    ASSERT_TRUE(daemon.WaitForErr(line)) << daemon.err;
    ::kill(daemon.Pid(), SIGTERM);
    EXPECT_EQ(daemon.Wait(), 0) << daemon.err;
    // The failure is the first history entry, under the session's number.
    RunHistory h = ReadRunHistory(setup.Home() + "/logs");
    ASSERT_FALSE(h.entries.empty());
    EXPECT_EQ(h.entries[0].outcome, RunHistoryOutcome::Failed);
    EXPECT_EQ(h.entries[0].number, n);
}

}  // namespace
}  // namespace pellmar::cli
