#pragma once
// Runs the restore window's long work (loading a point, restoring,
// searching) on a thread of its own, one job at a time. The job reports
// through the run reporter, whose queued deliveries reach the window in
// order; search matches are gathered and handed over in batches, so a
// search that finds every file of every point cannot flood the event loop.
// The window never waits for a job: its end arrives as a call on the
// user-interface thread.

#include <QObject>
#include <QThread>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/progress.h"
#include "restore/backup_search.h"
#include "ui/runs/run_reporter.h"

namespace pellmar::ui {

// How a job ended.
struct JobEnd {
    bool stopped = false;  // the user cancelled
    std::string error;     // the failure's message; empty when it ended normally
};

class RestoreWorker : public QObject {
    Q_OBJECT
  public:
    using Job = std::function<void(ProgressObserver& observer)>;
    using Done = std::function<void(const JobEnd& end)>;

    explicit RestoreWorker(QObject* parent = nullptr);
    // The program is ending: a running job is asked to stop and waited for.
    ~RestoreWorker() override;

    bool Busy() const { return thread_ != nullptr; }
    // Starts `job` on its own thread; `done` runs on this object's thread
    // after the job and every report it made were delivered. False (and
    // nothing started) while another job runs.
    bool Start(Job job, Done done);
    // Asks the running job to stop at its next check.
    void RequestStop() { stop_.Request(); }
    bool StopRequested() const { return stop_.IsSet(); }

    RunReporter& Reporter() { return reporter_; }

    // A search match, from the job's thread.
    void AddMatch(const pellmar::FoundFile& found);

    // Tests: called on the job's thread at each status (false) and match
    // (true) it reports, so a test can hold the job at a known point.
    std::function<void(bool match)> onReport;

  signals:
    // On this object's thread, connected directly: the receiver may take
    // the rows out of the batch, which goes when the call returns.
    void matchesFound(std::vector<pellmar::FoundFile>* batch);

  private:
    // What a job reports to: the run reporter, and the test hook.
    class JobObserver : public ProgressObserver {
      public:
        explicit JobObserver(RestoreWorker& worker) : worker_(worker) {}
        void LogLine(const std::string& text, bool append) override;
        void ShowStatus(const std::string& text) override;
        void ShowProgress(int maximum, int position) override;
        bool StopRequested() override;

      private:
        RestoreWorker& worker_;
    };

    void DeliverMatches();
    void Finished();

    StopFlag stop_;
    RunReporter reporter_;
    JobObserver observer_{*this};
    std::unique_ptr<QThread> thread_;
    std::shared_ptr<JobEnd> end_;
    Done done_;
    std::mutex mutex_;
    std::vector<pellmar::FoundFile> matches_;
    bool posted_ = false;
};

}  // namespace pellmar::ui
