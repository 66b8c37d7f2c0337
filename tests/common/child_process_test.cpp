#include "common/child_process.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace pellmar {
namespace {

ChildResult RunSh(const std::string& script, const ChildWatch& watch = {}) {
    ChildProcess child({"sh", "-c", script});
    return child.Wait(watch);
}

TEST(ChildProcess, ReportsExitOutputAndErrorLines) {
    struct Case {
        const char* script;
        int exitCode;
        std::string out;
        std::vector<std::string> errLines;
    } cases[] = {
        {"echo hello", 0, "hello\n", {}},
        {"printf 'a\\nb'; exit 3", 3, "a\nb", {}},
        {"echo one >&2; echo two >&2; exit 1", 1, "", {"one", "two"}},
        // A last line without its line end still arrives.
        {"printf 'tail' >&2", 0, "", {"tail"}},
        // stdin is /dev/null: a reader gets the end at once instead of hanging.
        {"cat; echo done", 0, "done\n", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        ChildWatch watch;
        watch.onErrLine = [&](std::string_view l) { lines.emplace_back(l); };
        const ChildResult r = RunSh(c.script, watch);
        EXPECT_EQ(r.end, ChildResult::End::Exited) << c.script;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.script;
        EXPECT_EQ(r.out, c.out) << c.script;
        EXPECT_EQ(lines, c.errLines) << c.script;
    }
}

TEST(ChildProcess, MissingProgramIsToldApart) {
    EXPECT_THROW(ChildProcess({"pellmar-no-such-program-xyz"}), ProgramMissing);
}

TEST(ChildProcess, DeadlineAndStopKillTheWholeGroup) {
    // The sleeps run in the background of the shell too: the kill must
    // reach them, or their open pipes would keep Wait waiting.
    const char* script = "sleep 30 & sleep 30 & sleep 30; echo never";
    {
        ChildWatch watch;
        watch.deadline = std::chrono::steady_clock::now() + 300ms;
        const auto started = std::chrono::steady_clock::now();
        const ChildResult r = RunSh(script, watch);
        EXPECT_EQ(r.end, ChildResult::End::TimedOut);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        EXPECT_EQ(r.out, "");
    }
    {
        int asked = 0;
        ChildWatch watch;
        watch.stop = [&] { return ++asked > 2; };
        const auto started = std::chrono::steady_clock::now();
        const ChildResult r = RunSh(script, watch);
        EXPECT_EQ(r.end, ChildResult::End::Stopped);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    }
}

TEST(ChildProcess, LeavingTheScopeKillsARunningChild) {
    pid_t pid = -1;
    {
        ChildProcess child({"sleep", "30"});
        pid = child.Pid();
        ASSERT_GT(pid, 0);
    }
    // Reaped, so the pid is no child of ours any more.
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST(ChildProcess, ExtraEnvironmentReplacesInherited) {
    ::setenv("PELLMAR_CHILD_TEST", "outer", 1);
    ChildProcess child({"sh", "-c", "echo $PELLMAR_CHILD_TEST"}, {"PELLMAR_CHILD_TEST=inner"});
    EXPECT_EQ(child.Wait().out, "inner\n");
    ::unsetenv("PELLMAR_CHILD_TEST");
}

}  // namespace
}  // namespace pellmar
