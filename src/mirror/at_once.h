#pragma once
// Several rclone calls at once: renames on a remote are one round trip
// each, and hashing here and there are two independent reads.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/progress.h"

namespace pellmar {

using ObservedTask = std::function<void(ProgressObserver&)>;

// Runs the tasks, up to `width` at a time, on threads of their own. Each
// gets an observer that reports nothing and stops when the caller's
// observer asks to (the caller's thread keeps asking it). The first
// failure is rethrown once every task has ended; a stop is a SilentStop.
void RunAtOnce(const std::vector<ObservedTask>& tasks, unsigned width, ProgressObserver& observer);

// Tasks that run while the caller goes on, up to `width` at a time (the
// rename of each archive as soon as its upload ended, while the others
// still go up). Each gets an observer as in RunAtOnce.
class BackgroundTasks {
  public:
    explicit BackgroundTasks(unsigned width) : width_(width ? width : 1) {}
    // Left without Finish (a failure on the caller's side): the tasks not
    // begun are dropped, the running ones asked to stop and waited for.
    ~BackgroundTasks();
    BackgroundTasks(const BackgroundTasks&) = delete;
    BackgroundTasks& operator=(const BackgroundTasks&) = delete;

    void Add(ObservedTask task);
    // Waits for every task, passing the observer's stop on to them; then
    // rethrows the first failure (a stop as SilentStop).
    void Finish(ProgressObserver& observer);

  private:
    void Work();
    void Close();

    unsigned width_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<ObservedTask> queue_;
    std::vector<std::thread> threads_;
    std::size_t running_ = 0;
    bool closing_ = false;
    std::atomic<bool> stop_{false};
    std::exception_ptr failure_;
};

}  // namespace pellmar
