#include "shell/scheduler_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/errors.h"
#include "support/temp_dir.h"

namespace pellmar {
namespace {

using namespace std::chrono_literals;
using testing::ReadFile;
using testing::TempDir;

// A SchedulerLock held by a child process until the child is killed.
class HolderProcess {
  public:
    HolderProcess(const std::string& home, const std::string& holder) {
        int ready[2];
        if (::pipe(ready) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            SchedulerLock lock(home);
            lock.SetHolder(holder);
            const char ok = lock.TryAcquire() ? '1' : '0';
            if (::write(ready[1], &ok, 1) != 1)
                ::_exit(1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char ok = 0;
        acquired_ = ::read(ready[0], &ok, 1) == 1 && ok == '1';
        ::close(ready[0]);
    }
    ~HolderProcess() { Kill(); }

    bool Acquired() const { return acquired_; }
    // Killed, not ended in order: the kernel frees a dead holder's lock.
    void Kill() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    bool acquired_ = false;
};

TEST(SchedulerLock, TwoObjectsOfOneProcessExcludeEachOther) {
    TempDir home;
    SchedulerLock first(home.path()), second(home.path());
    EXPECT_FALSE(first.Held());
    ASSERT_TRUE(first.TryAcquire());
    EXPECT_TRUE(first.TryAcquire());  // already held: no second lock
    EXPECT_FALSE(second.TryAcquire());
    EXPECT_FALSE(second.Held());

    first.Release();
    EXPECT_FALSE(first.Held());
    ASSERT_TRUE(second.TryAcquire());
    EXPECT_FALSE(first.TryAcquire());
    {
        SchedulerLock third(home.path());
        EXPECT_FALSE(third.TryAcquire());
    }
    EXPECT_TRUE(second.Held());  // a refused object's end does not free the holder's lock
    EXPECT_FALSE(first.TryAcquire());

    // The destructor releases; the file stays for the next holder.
    std::optional<SchedulerLock> scoped;
    second.Release();
    scoped.emplace(home.path());
    ASSERT_TRUE(scoped->TryAcquire());
    scoped.reset();
    EXPECT_TRUE(first.TryAcquire());
    first.Release();
    EXPECT_TRUE(std::filesystem::exists(SchedulerLock::LockFilePath(home.path())));
}

TEST(SchedulerLock, ExcludesAnotherProcessAndNamesIt) {
    TempDir home;
    EXPECT_EQ(SchedulerLock::ReadHolder(home.path()), "");  // no file yet
    HolderProcess other(home.path(), "pellmar-cli daemon 4242");
    ASSERT_TRUE(other.Acquired());

    SchedulerLock lock(home.path());
    lock.SetHolder("pellmar 17");
    EXPECT_FALSE(lock.TryAcquire());
    EXPECT_EQ(SchedulerLock::ReadHolder(home.path()), "pellmar-cli daemon 4242");
    EXPECT_EQ(SchedulerLock::DescribeHolder(home.path()), "pellmar-cli daemon 4242");

    // A holder that dies frees the lock; the next holder replaces its text.
    other.Kill();
    ASSERT_TRUE(lock.TryAcquire());
    EXPECT_EQ(SchedulerLock::ReadHolder(home.path()), "pellmar 17");
    lock.Release();
    EXPECT_EQ(SchedulerLock::ReadHolder(home.path()), "");
    EXPECT_EQ(SchedulerLock::DescribeHolder(home.path()), "another process");
}

TEST(SchedulerLock, HolderTextIsNeverStale) {
    TempDir home;
    // A longer text left by a holder that died, and no description given by
    // the new holder: nothing of the old one shows.
    home.Write("scheduler.lock", "pellmar-cli daemon 123456789\r\nmore");
    SchedulerLock lock(home.path());
    ASSERT_TRUE(lock.TryAcquire());
    EXPECT_EQ(SchedulerLock::ReadHolder(home.path()), "");

    lock.SetHolder("pellmar 9");
    EXPECT_EQ(ReadFile(SchedulerLock::LockFilePath(home.path())), "pellmar 9");
    lock.SetHolder(SchedulerLock::ThisProcess("pellmar-cli check"));
    EXPECT_EQ(SchedulerLock::ReadHolder(home.path()),
              "pellmar-cli check " + std::to_string(::getpid()));
}

TEST(SchedulerLock, AcquireWithinWaitsUntilHeldStoppedOrTimedOut) {
    TempDir home;
    SchedulerLock holder(home.path()), waiter(home.path());
    ASSERT_TRUE(holder.TryAcquire());

    // Freed during the wait: taken.
    int calls = 0;
    EXPECT_TRUE(waiter.AcquireWithin(10min, [&] {
        if (++calls == 3)
            holder.Release();
        return false;
    }));
    EXPECT_TRUE(waiter.Held());
    EXPECT_GE(calls, 3);

    // Stopped: false long before the wait is over, nothing taken.
    SchedulerLock third(home.path());
    calls = 0;
    EXPECT_FALSE(third.AcquireWithin(10min, [&] { return ++calls == 2; }));
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(third.Held());

    // No wait: one try; no stop function is fine.
    EXPECT_FALSE(third.AcquireWithin(0ms, {}));
    waiter.Release();
    EXPECT_TRUE(third.AcquireWithin(0ms, {}));
}

TEST(SchedulerLock, AFolderWithoutTheLockFileThatCannotHoldItIsNamed) {
    TempDir dir;
    for (const std::string& home : {dir / "missing", dir.Write("plain", "x")}) {
        SchedulerLock lock(home);
        try {
            lock.TryAcquire();
            ADD_FAILURE() << "no error for " << home;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(home + "/scheduler.lock"), std::string::npos)
                << e.what();
        }
        EXPECT_FALSE(lock.Held());
    }
}

}  // namespace
}  // namespace pellmar
