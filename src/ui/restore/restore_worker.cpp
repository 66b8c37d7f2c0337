/*
 * Runs restore jobs on a RunController built over this object's stop flag and reporter. Jobs
 * report through JobObserver, which forwards to the reporter and calls the onReport hook. Matches
 * from the job thread are gathered under mutex_ and handed over in batches by one queued
 * DeliverMatches. Start's completion calls DeliverMatches again before `done`, so every match
 * arrives before it.
 */
#include "ui/restore/restore_worker.h"

#include <QMetaObject>

#include "ui/runs/run_controller.h"

namespace pellmar::ui {

RestoreWorker::RestoreWorker(QObject* parent)
    : QObject(parent),
      reporter_(stop_),
      runs_(new RunController(
          reporter_, stop_, [this] { stop_.Clear(); }, this)) {
    runs_->SetObserver(&observer_);
}

// The controller waits for a running job before the members it uses go.
RestoreWorker::~RestoreWorker() {
    delete runs_;
}

bool RestoreWorker::Busy() const {
    return runs_->Busy();
}

bool RestoreWorker::Start(Job job, Done done) {
    return runs_->Start(
        [job = std::move(job)](ProgressObserver& observer) {
            job(observer);
            // A job reports its failure or cancel by throwing, so a normal return yields a default
            // JobResult.
            return JobResult{};
        },
        [this, done = std::move(done)](const JobResult& result) {
            DeliverMatches();
            if (done)
                done(result);
        });
}

void RestoreWorker::RequestStop() {
    runs_->Stop();
}

void RestoreWorker::JobObserver::LogLine(const std::string& text, bool append) {
    worker_.reporter_.LogLine(text, append);
}

void RestoreWorker::JobObserver::ShowStatus(const std::string& text) {
    worker_.reporter_.ShowStatus(text);
    if (worker_.onReport)
        worker_.onReport(false);
}

void RestoreWorker::JobObserver::ShowProgress(int maximum, int position) {
    worker_.reporter_.ShowProgress(maximum, position);
}

bool RestoreWorker::JobObserver::StopRequested() {
    return worker_.reporter_.StopRequested();
}

void RestoreWorker::AddMatch(const FoundFile& found) {
    if (onReport)
        onReport(true);
    std::lock_guard lock(mutex_);
    matches_.push_back(found);
    // posted_ keeps at most one DeliverMatches pending; later matches join the batch it will take.
    if (posted_)
        return;
    posted_ = true;
    QMetaObject::invokeMethod(this, &RestoreWorker::DeliverMatches, Qt::QueuedConnection);
}

void RestoreWorker::DeliverMatches() {
    std::vector<FoundFile> batch;
    {
        std::lock_guard lock(mutex_);
        posted_ = false;
        // The batch is swapped out under the lock and emitted outside it, so the job thread can
        // keep adding while the receiver works.
        batch.swap(matches_);
    }
    if (!batch.empty())
        emit matchesFound(&batch);
}

}  // namespace pellmar::ui
