#pragma once
// The main window's scheduler timer: every tick either starts one
// scheduler check on the run controller, or cleans up after the ended one,
// so a check starts at most every second tick and never two at once. A
// check is never cleaned up while a backup runs; one still going on is
// left to the next tick instead of being waited for, so the
// user-interface thread never blocks on a run. Checks run only while this
// program holds the application folder's scheduler lock.

#include <QObject>
#include <QThread>
#include <functional>
#include <string>

#include "sessions/schedule_check.h"
#include "shell/health.h"

class QTimer;

namespace pellmar::ui {

class TDM;
class RunController;
class RunReporter;

class SchedulerTimer : public QObject {
    Q_OBJECT
  public:
    static constexpr int kIntervalMs = 20000;

    SchedulerTimer(TDM& dm, RunReporter& reporter, QObject* parent = nullptr);

    QTimer* Timer1() const { return timer_; }
    // One tick, as the timer does it.
    void Tick();

    // A check was started and not cleaned up yet.
    bool HasWorker() const { return hasWorker_; }
    // Its job is still going on.
    bool WorkerRunning() const;
    // Stops a running check (the engine's stop flag and the thread's
    // interruption) without waiting; `done` runs on this thread once the
    // check has ended and is cleaned up (at once when there is none).
    void StopWorker(std::function<void()> done);

    // Whether the restore window is visible: the check then runs one step
    // below normal priority.
    std::function<bool()> restoreVisible;

    // Holds the application folder's scheduler lock, taking it when free;
    // false while another program holds it (said once by a signal).
    bool TakeSchedulerLock();
    // The running check's thread (tests).
    QThread* Worker() const;

  signals:
    void workerStarted();
    void workerCleaned();
    // A check that ran a session ended (on the user-interface thread).
    void checkFinished(const pellmar::ScheduleCheckResult& result);
    // What the notification area judges, read after that check's run.
    void healthRead(const pellmar::HealthFacts& facts);
    // The scheduler lock is held by another program (once per change).
    void schedulerHeldElsewhere(const QString& holder);
    void schedulerTaken();

  private:
    void CleanUp();

    TDM& dm_;
    QTimer* timer_;
    RunController* runs_;
    bool hasWorker_ = false;
    bool heldElsewhere_ = false;
    // The session list's last problem, said once in the log until it changes.
    std::string listProblem_;
};

}  // namespace pellmar::ui
