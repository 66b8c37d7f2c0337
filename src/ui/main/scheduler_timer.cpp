#include "ui/main/scheduler_timer.h"

#include <QTimer>

#include "common/errors.h"
#include "ui/program/engine_module.h"
#include "ui/runs/run_reporter.h"

namespace pellmar::ui {

TMyWorkerThread::TMyWorkerThread(TDM& dm, ProgressObserver& observer, QObject* parent)
    : QThread(parent), dm_(dm), observer_(observer) {}

void TMyWorkerThread::run() {
    try {
        // Session files may have changed behind the program (the command
        // line, another editor); a broken one is skipped, not fatal.
        try {
            dm_.Sessions().ReloadSessionList();
        } catch (const Error&) {
        }
        result_ = dm_.Checker().CheckSchedule(observer_);
    } catch (...) {
        // The worker drops its failures; the run's own log tells what happened.
    }
}

SchedulerTimer::SchedulerTimer(TDM& dm, RunReporter& reporter, QObject* parent)
    : QObject(parent), dm_(dm), reporter_(reporter), timer_(new QTimer(this)) {
    timer_->setObjectName(QStringLiteral("Timer1"));
    timer_->setInterval(kIntervalMs);
    connect(timer_, &QTimer::timeout, this, &SchedulerTimer::Tick);
    timer_->start();
}

SchedulerTimer::~SchedulerTimer() {
    if (worker_) {
        // The program is ending: the run stops at its next stop check.
        dm_.Stop().Request();
        worker_->requestInterruption();
        worker_->wait();
    }
}

bool SchedulerTimer::WorkerRunning() const {
    return worker_ && !workerEnded_;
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
    if (worker_) {
        // Cleaned up only once its end was handled here.
        if (dm_.IsBusy() || !workerEnded_)
            return;
        CleanUp();
        return;
    }
    if (stopping_ || !TakeSchedulerLock())
        return;
    worker_ = std::make_unique<TMyWorkerThread>(dm_, reporter_);
    workerEnded_ = false;
    connect(worker_.get(), &QThread::finished, this, [this] {
        workerEnded_ = true;
        reporter_.Flush();
        if (worker_->Result().status == ScheduleCheckResult::Status::Ran)
            emit checkFinished(worker_->Result());
        if (stopping_)
            CleanUp();
    });
    const bool low = restoreVisible && restoreVisible();
    worker_->start(low ? QThread::LowPriority : QThread::NormalPriority);
    emit workerStarted();
}

void SchedulerTimer::CleanUp() {
    if (!worker_)
        return;
    worker_->wait();  // ended already: returns at once
    worker_.reset();
    if (stopping_) {
        stopping_ = false;
        dm_.ReleaseStop();
    }
    emit workerCleaned();
    auto callbacks = std::move(whenStopped_);
    whenStopped_.clear();
    for (auto& done : callbacks)
        done();
}

void SchedulerTimer::StopWorker(std::function<void()> done) {
    if (done)
        whenStopped_.push_back(std::move(done));
    if (!worker_) {
        auto callbacks = std::move(whenStopped_);
        whenStopped_.clear();
        for (auto& callback : callbacks)
            callback();
        return;
    }
    stopping_ = true;
    dm_.Stop().Request();
    worker_->requestInterruption();
    if (workerEnded_)
        CleanUp();
}

}  // namespace pellmar::ui
