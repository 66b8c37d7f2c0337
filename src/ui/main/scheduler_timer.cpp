#include "ui/main/scheduler_timer.h"

#include <QTimer>
#include <memory>
#include <optional>

#include "common/errors.h"
#include "ui/program/engine_module.h"
#include "ui/runs/run_controller.h"
#include "ui/runs/run_reporter.h"

namespace pellmar::ui {

namespace {

// What one check leaves for the user-interface thread.
struct CheckOutputs {
    ScheduleCheckResult check;
    std::optional<HealthFacts> facts;
    std::string listProblem;
    bool completed = false;  // the check returned (nothing escaped it)
};

}  // namespace

SchedulerTimer::SchedulerTimer(TDM& dm, RunReporter& reporter, QObject* parent)
    : QObject(parent),
      dm_(dm),
      timer_(new QTimer(this)),
      runs_(new RunController(
          reporter, dm.Stop(), [&dm] { dm.ReleaseStop(); }, this)) {
    timer_->setObjectName(QStringLiteral("Timer1"));
    timer_->setInterval(kIntervalMs);
    connect(timer_, &QTimer::timeout, this, &SchedulerTimer::Tick);
    timer_->start();
}

bool SchedulerTimer::WorkerRunning() const {
    return runs_->Busy();
}

QThread* SchedulerTimer::Worker() const {
    return runs_->Thread();
}

bool SchedulerTimer::TakeSchedulerLock() {
    SchedulerLock& lock = dm_.Lock();
    if (lock.Held())
        return true;
    lock.SetHolder(SchedulerLock::ThisProcess("pellmar"));
    QString holder;
    try {
        if (lock.TryAcquire()) {
            if (heldElsewhere_) {
                heldElsewhere_ = false;
                emit schedulerTaken();
            }
            return true;
        }
        holder = QString::fromStdString(SchedulerLock::DescribeHolder(dm_.Paths().home));
    } catch (const Error& e) {
        // No lock file can be made (the folder is missing or read-only):
        // without it no check may run, and the user is told why.
        holder = QString::fromStdString(e.what());
    }
    if (!heldElsewhere_) {
        heldElsewhere_ = true;
        emit schedulerHeldElsewhere(holder);
    }
    return false;
}

void SchedulerTimer::Tick() {
    if (hasWorker_) {
        // Cleaned up only once its end was handled here.
        if (dm_.IsBusy() || runs_->Busy())
            return;
        CleanUp();
        return;
    }
    if (!TakeSchedulerLock())
        return;
    auto out = std::make_shared<CheckOutputs>();
    TDM* dm = &dm_;
    const std::string lastProblem = listProblem_;
    auto job = [dm, out, lastProblem](ProgressObserver& observer) {
        // Session files may have changed behind the program (the command
        // line, another editor): the list is read again. A broken file is
        // skipped (its row names it) and said in the log once.
        try {
            dm->Sessions().ReloadSessionList();
        } catch (const Error& e) {
            out->listProblem = e.what();
            if (out->listProblem != lastProblem)
                observer.LogLine(out->listProblem, false);
        }
        out->check = dm->Checker().CheckSchedule(observer);
        // Saving the advanced times or computing the next run failed.
        if (!out->check.error.empty())
            observer.LogLine(out->check.error, false);
        out->completed = true;
        if (out->check.status != ScheduleCheckResult::Status::Ran)
            return JobResult{JobOutcome::NotStarted, {}, {}};
        out->facts = ReadHealthFacts(dm->Sessions(), dm->Paths().logs);
        return JobResultOf(out->check.run);
    };
    auto done = [this, out](const JobResult& result) {
        listProblem_ = out->listProblem;
        if (!out->completed) {
            // Something escaped the check (its line is in the log): a
            // scheduled backup that failed, as far as anyone can tell.
            out->check.status = ScheduleCheckResult::Status::Ran;
            out->check.run.status = RunResult::Status::Ran;
            out->check.run.outcome = RunOutcome::Failed;
            out->check.run.error = result.error;
        }
        if (out->check.status == ScheduleCheckResult::Status::Ran)
            emit checkFinished(out->check);
        if (out->facts)
            emit healthRead(*out->facts);
    };
    const bool low = restoreVisible && restoreVisible();
    if (!runs_->Start(job, done, low ? QThread::LowPriority : QThread::NormalPriority))
        return;
    hasWorker_ = true;
    emit workerStarted();
}

void SchedulerTimer::CleanUp() {
    if (!hasWorker_)
        return;
    hasWorker_ = false;
    emit workerCleaned();
}

void SchedulerTimer::StopWorker(std::function<void()> done) {
    if (!hasWorker_) {
        if (done)
            done();
        return;
    }
    runs_->Stop([this, done = std::move(done)] {
        CleanUp();
        if (done)
            done();
    });
}

}  // namespace pellmar::ui
