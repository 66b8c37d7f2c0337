#pragma once
// The restore window's long work (loading a point, restoring, searching)
// on the run controller, one job at a time. Search matches are gathered
// and handed over in batches, so a search that finds every file of every
// point cannot flood the event loop. The window never waits for a job: its
// end arrives as a call on the user-interface thread.

#include <QObject>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/progress.h"
#include "restore/backup_search.h"
#include "shell/run_job.h"
#include "ui/runs/run_reporter.h"

namespace pellmar::ui {

class RunController;

class RestoreWorker : public QObject {
    Q_OBJECT
  public:
    // A restore job: its outputs are captured by the caller; what it throws
    // ends it (a cancel as stopped, a failure with its message).
    using Job = std::function<void(ProgressObserver& observer)>;
    using Done = std::function<void(const pellmar::JobResult& result)>;

    explicit RestoreWorker(QObject* parent = nullptr);
    ~RestoreWorker() override;

    bool Busy() const;
    // Starts `job`; `done` runs on this object's thread after the job and
    // every report and match it made were delivered. A failure's message
    // is also a line of the event list. False (and nothing started) while
    // another job runs.
    bool Start(Job job, Done done);
    // Asks the running job to stop at its next check.
    void RequestStop();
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

    StopFlag stop_;
    RunReporter reporter_;
    JobObserver observer_{*this};
    RunController* runs_;
    std::mutex mutex_;
    std::vector<pellmar::FoundFile> matches_;
    bool posted_ = false;
};

}  // namespace pellmar::ui
