#pragma once
// The main window's scheduler timer: every tick either starts one worker
// thread that runs one scheduler check, or cleans up the ended one, so a
// check starts at most every second tick and never two at once. A worker
// is never cleaned up while a backup runs; a worker still inside its check
// is left to the next tick instead of being waited for, so the
// user-interface thread never blocks on a run. Checks run only while this
// program holds the application folder's scheduler lock.

#include <QObject>
#include <QThread>
#include <functional>
#include <memory>

#include "sessions/schedule_check.h"

class QTimer;

namespace pellmar::ui {

class TDM;
class RunReporter;

// One scheduler check on its own thread; it starts when created and ends
// after the check. Every failure inside it is dropped.
class TMyWorkerThread : public QThread {
    Q_OBJECT
  public:
    TMyWorkerThread(TDM& dm, ProgressObserver& observer, QObject* parent = nullptr);
    const ScheduleCheckResult& Result() const { return result_; }

  protected:
    void run() override;

  private:
    TDM& dm_;
    ProgressObserver& observer_;
    ScheduleCheckResult result_;
};

class SchedulerTimer : public QObject {
    Q_OBJECT
  public:
    static constexpr int kIntervalMs = 20000;

    SchedulerTimer(TDM& dm, RunReporter& reporter, QObject* parent = nullptr);
    ~SchedulerTimer() override;

    QTimer* Timer1() const { return timer_; }
    // One tick, as the timer does it.
    void Tick();

    bool HasWorker() const { return worker_ != nullptr; }
    bool WorkerRunning() const;
    // Stops a running check (the engine's stop flag and the thread's
    // interruption) without waiting; `done` runs on this thread once the
    // worker has ended and is gone (at once when there is none).
    void StopWorker(std::function<void()> done);

    // Whether the restore window is visible: the worker then runs one step
    // below normal priority.
    std::function<bool()> restoreVisible;

    // Holds the application folder's scheduler lock, taking it when free;
    // false while another program holds it (said once by a signal).
    bool TakeSchedulerLock();
    // The running worker (tests).
    QThread* Worker() const { return worker_.get(); }

  signals:
    void workerStarted();
    void workerCleaned();
    // A check that ran a session ended (on the user-interface thread).
    void checkFinished(const pellmar::ScheduleCheckResult& result);
    // The scheduler lock is held by another program (once per change).
    void schedulerHeldElsewhere(const QString& holder);
    void schedulerTaken();

  private:
    void CleanUp();

    TDM& dm_;
    RunReporter& reporter_;
    QTimer* timer_;
    std::unique_ptr<TMyWorkerThread> worker_;
    std::vector<std::function<void()>> whenStopped_;
    bool workerEnded_ = false;  // its finished signal was handled
    bool stopping_ = false;
    bool heldElsewhere_ = false;
};

}  // namespace pellmar::ui
