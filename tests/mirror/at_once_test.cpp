#include "mirror/at_once.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/errors.h"

namespace pellmar {
namespace {

using namespace std::chrono_literals;

// Stops once asked `after` times.
class StopAfter : public ProgressObserver {
  public:
    explicit StopAfter(int after) : after_(after) {}
    bool StopRequested() override { return after_ >= 0 && asked_++ >= after_; }

  private:
    int after_, asked_ = 0;
};

// A task that waits (asking its observer) until it is told to stop or a second passed.
void Waits(ProgressObserver& o) {
    for (int i = 0; i < 100 && !o.StopRequested(); ++i)
        std::this_thread::sleep_for(10ms);
    CheckStop(o);
}

TEST(AtOnce, EveryTaskRunsAndTheFirstFailureComesBack) {
    for (unsigned width : {1u, 3u, 16u}) {
        std::atomic<int> ran{0};
        std::vector<ObservedTask> tasks(10, [&](ProgressObserver&) { ++ran; });
        StopAfter never(-1);
        RunAtOnce(tasks, width, never);
        EXPECT_EQ(ran, 10) << width;

        BackgroundTasks background(width);
        for (auto& t : tasks)
            background.Add(t);
        background.Finish(never);
        EXPECT_EQ(ran, 20) << width;
    }
    StopAfter never(-1);
    std::vector<ObservedTask> failing{[](ProgressObserver&) { throw Error("first"); }, Waits};
    EXPECT_THROW(RunAtOnce(failing, 2, never), Error);
    BackgroundTasks background(2);
    background.Add(failing[0]);
    background.Add(Waits);
    EXPECT_THROW(background.Finish(never), Error);
}

TEST(AtOnce, TheCallersStopReachesRunningTasks) {
    std::vector<ObservedTask> tasks(4, Waits);
    StopAfter soon(3);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(RunAtOnce(tasks, 4, soon), SilentStop);
    BackgroundTasks background(4);
    for (auto& t : tasks)
        background.Add(t);
    StopAfter soonToo(3);
    EXPECT_THROW(background.Finish(soonToo), SilentStop);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
    {
        // Left without Finish (the caller failed): running tasks are told to
        // stop and waited for, nothing hangs.
        BackgroundTasks dropped(2);
        for (auto& t : tasks)
            dropped.Add(t);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

}  // namespace
}  // namespace pellmar
