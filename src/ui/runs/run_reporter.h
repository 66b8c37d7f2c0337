#pragma once
// Carries a run's reports from the thread that runs it to the windows.
// The worker only stores what it reports and posts at most one delivery at
// a time; the delivery runs on the user-interface thread and emits the
// lines in order and the latest phase, status and progress, at most every
// few hundredths of a second, so a run that reports every file neither
// floods the event loop nor keeps the user-interface thread busy beside
// the packing threads, and no widget is ever touched from the worker.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <mutex>
#include <vector>

#include "common/progress.h"

namespace pellmar::ui {

class RunReporter : public QObject, public ProgressObserver {
    Q_OBJECT
  public:
    explicit RunReporter(StopFlag& stop, QObject* parent = nullptr);

    void LogLine(const std::string& text, bool append) override;
    void ShowPhase(const std::string& text) override;
    void ShowStatus(const std::string& text) override;
    void ShowProgress(int maximum, int position) override;
    bool StopRequested() override;

    // A run starts, from the thread that runs it; with its balloon when
    // `announce` is true.
    void RunStarting(const std::string& title, const std::string& text, bool announce);

    // Delivers what is waiting at once (user-interface thread): called when
    // the reporting thread has ended, so its last lines come before what
    // the end adds.
    void Flush();

  signals:
    void logLine(const QString& text, bool append);
    void phaseChanged(const QString& text);
    void statusChanged(const QString& text);
    void progressChanged(int maximum, int position);
    void runStarting(const QString& title, const QString& text, bool announce);

  private slots:
    // Delivers, or waits for the pace and then delivers.
    void Deliver();

  private:
    void PostLocked();

    StopFlag& stop_;
    QElapsedTimer sinceDelivery_;  // user-interface thread only
    std::mutex mutex_;
    bool posted_ = false;
    std::vector<std::pair<std::string, bool>> lines_;
    struct Start {
        std::string title, text;
        bool announce;
    };
    std::vector<Start> starts_;
    std::string phase_, status_;
    bool phaseChanged_ = false, statusChanged_ = false, progressChanged_ = false;
    int maximum_ = -1, position_ = -1;
};

}  // namespace pellmar::ui
