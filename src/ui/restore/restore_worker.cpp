#include "ui/restore/restore_worker.h"

#include <QMetaObject>

#include "common/errors.h"

namespace pellmar::ui {

RestoreWorker::RestoreWorker(QObject* parent) : QObject(parent), reporter_(stop_) {}

RestoreWorker::~RestoreWorker() {
    if (thread_) {
        stop_.Request();
        thread_->wait();
    }
}

bool RestoreWorker::Start(Job job, Done done) {
    if (thread_)
        return false;
    stop_.Clear();
    auto end = std::make_shared<JobEnd>();
    end_ = end;
    done_ = std::move(done);
    thread_.reset(QThread::create([job = std::move(job), end, this] {
        try {
            job(observer_);
        } catch (const SilentStop&) {
            end->stopped = true;
        } catch (const std::exception& e) {
            end->error = e.what();
        }
        // A stop that came after the last check still counts as a stop.
        if (stop_.IsSet() && end->error.empty())
            end->stopped = true;
    }));
    // Queued to this object's thread: by then the job's reports are queued
    // before it, so they arrive first.
    connect(thread_.get(), &QThread::finished, this, &RestoreWorker::Finished,
            Qt::QueuedConnection);
    thread_->start();
    return true;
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
        batch.swap(matches_);
    }
    if (!batch.empty())
        emit matchesFound(&batch);
}

void RestoreWorker::Finished() {
    if (!thread_)
        return;
    thread_->wait();  // ended already: returns at once
    thread_.reset();
    reporter_.Flush();
    DeliverMatches();
    const JobEnd end = *end_;
    end_.reset();
    Done done = std::move(done_);
    done_ = nullptr;
    if (done)
        done(end);
}

}  // namespace pellmar::ui
