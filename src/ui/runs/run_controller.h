#pragma once
// Runs the desktop program's long work off the user-interface thread, one
// job at a time per controller: backups started by hand, scheduler checks
// and restore jobs alike. A job takes its parameters in and gives one
// result out (shell/run_job.h: whatever it throws becomes the result and a
// line of its log). It reports through a run reporter whose queued
// deliveries reach the windows in order; its result arrives on the
// user-interface thread after every report it made. A stop asked for ends
// it at its next stop check; the callbacks waiting for that stop run once,
// after the result. The user-interface thread never waits for a job.

#include <QObject>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

#include "common/progress.h"
#include "shell/run_job.h"

namespace pellmar::ui {

class RunReporter;

class RunController : public QObject {
    Q_OBJECT
  public:
    using Done = std::function<void(const pellmar::JobResult& result)>;

    // `stop` is the flag a stop request sets (the job sees it through the
    // reporter's StopRequested); `releaseStop` runs once a stop asked for
    // through Stop has ended a job, before its result is handled, to take
    // the request back.
    RunController(RunReporter& reporter, StopFlag& stop, std::function<void()> releaseStop,
                  QObject* parent = nullptr);
    // The program is ending: a running job is asked to stop and waited for.
    ~RunController() override;

    // What jobs report to; the reporter unless set (a test hook around it).
    void SetObserver(ProgressObserver* observer) { observer_ = observer; }
    RunReporter& Reporter() { return reporter_; }

    // Starts the job on a thread of its own; `done` runs on this object's
    // thread with its result. False, and nothing started, while a job runs
    // or its end has not been handled yet.
    bool Start(pellmar::Job job, Done done, QThread::Priority priority = QThread::InheritPriority);
    bool Busy() const { return thread_ != nullptr; }
    // The running job's thread (nullptr when none).
    QThread* Thread() const { return thread_.get(); }

    // Asks the running job to stop without waiting. `whenStopped` runs once,
    // after the job's result was handled; at once when no job runs.
    void Stop(std::function<void()> whenStopped = {});
    // A stop was asked for the running job.
    bool StopAsked() const { return stopAsked_; }

  signals:
    void jobStarted();
    // After `done`, before the stop callbacks.
    void jobEnded(const pellmar::JobResult& result);

  private:
    void Finished();

    RunReporter& reporter_;
    StopFlag& stop_;
    std::function<void()> releaseStop_;
    ProgressObserver* observer_ = nullptr;
    std::unique_ptr<QThread> thread_;
    std::shared_ptr<pellmar::JobResult> result_;
    Done done_;
    std::vector<std::function<void()>> whenStopped_;
    bool stopAsked_ = false;
};

}  // namespace pellmar::ui
