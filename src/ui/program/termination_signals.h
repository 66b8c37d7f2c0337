#pragma once
// SIGTERM, SIGINT and SIGHUP reach the event loop as a Qt signal (through
// a pipe written by the handler), so the program ends as a session end
// does: a running backup stops as by the user's stop, nothing half-written.

#include <QObject>

class QSocketNotifier;

namespace pellmar::ui {

class TerminationSignals : public QObject {
    Q_OBJECT
  public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

  signals:
    void terminationRequested(int signalNumber);

  private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace pellmar::ui
