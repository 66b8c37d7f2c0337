/*
 * The worker-side calls store log lines, run starts and the latest phase, status and progress
 * under mutex_, then post one queued Deliver. Deliver runs on the thread that owns the reporter
 * and holds deliveries to the kDeliveryIntervalMs pace. Flush swaps everything pending out under
 * the lock and emits the signals outside it: run starts first, then the lines in the order they
 * came, then the phase, status and progress that changed since the last delivery.
 */
#include "ui/runs/run_reporter.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace pellmar::ui {

namespace {

// What the eye can follow; a delivery for every packed file kept the
// user-interface thread busy beside the packing threads (4% of a first
// run's time).
constexpr qint64 kDeliveryIntervalMs = 40;

}  // namespace

RunReporter::RunReporter(StopFlag& stop, QObject* parent) : QObject(parent), stop_(stop) {}

// Callers hold mutex_, which guards posted_. A report made while a delivery is already queued or
// waiting on its timer only adds to the stored data, so at most one Deliver is ever pending.
void RunReporter::PostLocked() {
    if (posted_)
        return;
    posted_ = true;
    // With a queued connection, Deliver runs later in the event loop of the reporter's thread and
    // never inside the worker's call.
    QMetaObject::invokeMethod(this, &RunReporter::Deliver, Qt::QueuedConnection);
}

void RunReporter::LogLine(const std::string& text, bool append) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(text, append);
    PostLocked();
}

void RunReporter::ShowPhase(const std::string& text) {
    std::lock_guard lock(mutex_);
    phase_ = text;
    phaseChanged_ = true;
    PostLocked();
}

void RunReporter::ShowStatus(const std::string& text) {
    std::lock_guard lock(mutex_);
    status_ = text;
    statusChanged_ = true;
    PostLocked();
}

// A negative argument keeps the stored value. For example, ShowProgress(-1, 7) moves the position
// to 7 and leaves the maximum as it was; progress is still marked as changed.
void RunReporter::ShowProgress(int maximum, int position) {
    std::lock_guard lock(mutex_);
    if (maximum >= 0)
        maximum_ = maximum;
    if (position >= 0)
        position_ = position;
    progressChanged_ = true;
    PostLocked();
}

bool RunReporter::StopRequested() {
    // Either the shared stop flag or an interruption request on the calling thread asks the run to
    // stop.
    return stop_.IsSet() || QThread::currentThread()->isInterruptionRequested();
}

void RunReporter::RunStarting(const std::string& title, const std::string& text, bool announce) {
    std::lock_guard lock(mutex_);
    starts_.push_back({title, text, announce});
    PostLocked();
}

void RunReporter::Deliver() {
    // The timer is invalid until the first Flush, so the first delivery is never delayed.
    if (sinceDelivery_.isValid()) {
        const qint64 waited = sinceDelivery_.elapsed();
        // Example: if the last flush was 15 ms ago, the timer fires in 25 ms. Meanwhile posted_
        // stays true, so reports made in between post nothing new.
        if (waited < kDeliveryIntervalMs) {
            // Still posted: the workers add to what this delivery takes.
            QTimer::singleShot(static_cast<int>(kDeliveryIntervalMs - waited), this,
                               &RunReporter::Deliver);
            return;
        }
    }
    Flush();
}

void RunReporter::Flush() {
    // The clock restarts here rather than in Deliver, so a direct Flush also counts toward the
    // pace.
    sinceDelivery_.start();
    std::vector<std::pair<std::string, bool>> lines;
    std::vector<Start> starts;
    std::string phase, status;
    bool newPhase, newStatus, newProgress;
    int maximum, position;
    {
        std::lock_guard lock(mutex_);
        // posted_ is cleared inside the same lock as the swap, so a report made after the swap
        // posts a fresh delivery.
        posted_ = false;
        lines.swap(lines_);
        starts.swap(starts_);
        phase = phase_;
        status = status_;
        // Each change mark is read and reset together. A phase set twice between deliveries is
        // therefore emitted once, with its latest text.
        newPhase = std::exchange(phaseChanged_, false);
        newStatus = std::exchange(statusChanged_, false);
        newProgress = std::exchange(progressChanged_, false);
        maximum = maximum_;
        position = position_;
    }
    // Signals are emitted after the lock is released, so slots that report back do not block on
    // mutex_.
    for (const Start& start : starts)
        emit runStarting(QString::fromStdString(start.title), QString::fromStdString(start.text),
                         start.announce);
    for (const auto& [text, append] : lines)
        emit logLine(QString::fromStdString(text), append);
    if (newPhase)
        emit phaseChanged(QString::fromStdString(phase));
    if (newStatus)
        emit statusChanged(QString::fromStdString(status));
    if (newProgress)
        emit progressChanged(maximum, position);
}

}  // namespace pellmar::ui
