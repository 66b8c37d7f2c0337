/*
 * Runs ObservedTasks on worker threads in two ways: RunAtOnce for a fixed list, and
 * BackgroundTasks for tasks added while the caller goes on. Both hand each task a Relay whose
 * StopRequested reads a shared atomic flag. The caller's thread polls its own observer every 20 ms
 * and raises that flag when a stop is asked. The first task exception is kept and also raises the
 * flag, so tasks not yet begun are skipped. That failure is rethrown after every thread is joined,
 * but a stop asked by the caller wins and becomes SilentStop.
 */
#include "mirror/at_once.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

namespace pellmar {

namespace {

// Overrides only StopRequested and answers from a flag held by reference, so that flag must
// outlive the relay.
class Relay final : public ProgressObserver {
  public:
    explicit Relay(const std::atomic<bool>& stop) : stop_(stop) {}
    bool StopRequested() override { return stop_.load(); }

  private:
    const std::atomic<bool>& stop_;
};

}  // namespace

void RunAtOnce(const std::vector<ObservedTask>& tasks, unsigned width, ProgressObserver& observer) {
    CheckStop(observer);
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> next{0}, ended{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    auto worker = [&] {
        Relay relay(stop);
        // Each thread claims an index with fetch_add, so each index below the size is taken once.
        // ended counts every claimed task, whether run, skipped or failed, and it is what the
        // caller's loop waits for.
        for (std::size_t i; (i = next.fetch_add(1)) < tasks.size(); ended.fetch_add(1)) {
            try {
                // Once the flag is up, the remaining tasks are still claimed and counted but not
                // run, so ended still reaches the total.
                if (!stop.load())
                    tasks[i](relay);
            } catch (...) {
                std::lock_guard<std::mutex> hold(failureLock);
                if (!failure)
                    failure = std::current_exception();
                stop = true;  // the others end early: the step has failed anyway
            }
        }
    };
    std::vector<std::thread> threads;
    // At least one thread and never more than the number of tasks: width 0 with 5 tasks gives 1
    // thread, and width 8 with 2 tasks gives 2. With no tasks n is 0 and the wait below ends at
    // once.
    const std::size_t n = std::min<std::size_t>(std::max(1u, width), tasks.size());
    for (std::size_t i = 0; i < n; ++i)
        threads.emplace_back(worker);
    bool stopped = false;
    // Only this thread asks the caller's observer. The stop is passed on once, and the loop still
    // waits until every task has ended.
    while (ended.load() < tasks.size()) {
        if (!stopped && observer.StopRequested()) {
            stopped = true;
            stop = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (auto& t : threads)
        t.join();
    // The caller's stop is reported as SilentStop even when a task has also failed.
    if (stopped)
        throw SilentStop();
    if (failure)
        std::rethrow_exception(failure);
}

// The queue is cleared under the lock before Close, so each worker finds it empty and returns. The
// raised flag lets running tasks that ask their relay end early.
BackgroundTasks::~BackgroundTasks() {
    stop_ = true;
    {
        std::lock_guard<std::mutex> hold(lock_);
        queue_.clear();
    }
    Close();
}

void BackgroundTasks::Add(ObservedTask task) {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back(std::move(task));
    // A new thread starts only while there are fewer than width_ threads and fewer threads than
    // queued plus running tasks. For example, with width 3, one task running, the new one queued
    // and one thread, 1 < 2 holds and a second thread starts. Idle threads are reused, not ended,
    // until Close.
    if (threads_.size() < width_ && threads_.size() < queue_.size() + running_)
        threads_.emplace_back([this] { Work(); });
    wake_.notify_one();
}

// Takes tasks under lock_ and runs each with the lock released. It returns only once closing_ is
// set and the queue is empty, so Close lets queued tasks drain first.
void BackgroundTasks::Work() {
    Relay relay(stop_);
    std::unique_lock<std::mutex> hold(lock_);
    while (true) {
        wake_.wait(hold, [this] { return closing_ || !queue_.empty(); });
        if (queue_.empty())
            return;  // closing, nothing left
        ObservedTask task = std::move(queue_.front());
        queue_.pop_front();
        // Raised before the lock is released, so Finish never sees an empty queue with nothing
        // running while this task is still about to run.
        ++running_;
        hold.unlock();
        std::exception_ptr failed;
        try {
            if (!stop_.load())
                task(relay);
        } catch (...) {
            failed = std::current_exception();
        }
        hold.lock();
        --running_;
        if (failed && !failure_) {
            failure_ = failed;
            stop_ = true;  // the others end early: the step has failed anyway
        }
        wake_.notify_all();
    }
}

// closing_ is set under the lock so no worker can miss it between its predicate check and its
// wait. Then every thread is joined.
void BackgroundTasks::Close() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        closing_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        if (t.joinable())
            t.join();
    threads_.clear();
}

// Polls under lock_ every 20 ms until the queue is empty and nothing runs, passing a stop from the
// observer on once. Close then joins the idle threads.
void BackgroundTasks::Finish(ProgressObserver& observer) {
    bool stopped = false;
    while (true) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (queue_.empty() && running_ == 0)
                break;
        }
        if (!stopped && observer.StopRequested()) {
            stopped = true;
            stop_ = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Close();
    if (stopped)
        throw SilentStop();
    if (failure_)
        std::rethrow_exception(failure_);
}

}  // namespace pellmar
