#include "ui/runs/run_controller.h"

#include "ui/runs/run_reporter.h"

namespace pellmar::ui {

RunController::RunController(RunReporter& reporter, StopFlag& stop,
                             std::function<void()> releaseStop, QObject* parent)
    : QObject(parent), reporter_(reporter), stop_(stop), releaseStop_(std::move(releaseStop)) {}

RunController::~RunController() {
    if (thread_) {
        stop_.Request();
        thread_->requestInterruption();
        thread_->wait();
    }
}

bool RunController::Start(Job job, Done done, QThread::Priority priority) {
    if (thread_)
        return false;
    auto result = std::make_shared<JobResult>();
    result_ = result;
    done_ = std::move(done);
    ProgressObserver& observer = observer_ ? *observer_ : static_cast<ProgressObserver&>(reporter_);
    thread_.reset(QThread::create(
        [job = std::move(job), result, &observer] { *result = RunJob(job, observer); }));
    // Queued to this object's thread: by then the job's reports are queued
    // before it, so they arrive first.
    connect(thread_.get(), &QThread::finished, this, &RunController::Finished,
            Qt::QueuedConnection);
    thread_->start(priority);
    emit jobStarted();
    return true;
}

void RunController::Stop(std::function<void()> whenStopped) {
    if (!thread_) {
        if (whenStopped)
            whenStopped();
        return;
    }
    if (whenStopped)
        whenStopped_.push_back(std::move(whenStopped));
    stopAsked_ = true;
    stop_.Request();
    thread_->requestInterruption();
}

void RunController::Finished() {
    if (!thread_)
        return;
    thread_->wait();  // ended already: returns at once
    thread_.reset();
    reporter_.Flush();
    const JobResult result = *result_;
    result_.reset();
    // The stop asked for this job is taken back first: `done` may start
    // the next one.
    if (std::exchange(stopAsked_, false) && releaseStop_)
        releaseStop_();
    Done done = std::exchange(done_, nullptr);
    if (done)
        done(result);
    emit jobEnded(result);
    // Each waiting callback once, also when one of them starts a new job.
    auto callbacks = std::exchange(whenStopped_, {});
    for (auto& callback : callbacks)
        callback();
}

}  // namespace pellmar::ui
