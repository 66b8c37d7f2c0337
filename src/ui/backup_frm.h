#pragma once
// The backup window: the session list and the outputs of a run (message
// line, progress bar, log list). Scheduled runs report here through the
// run reporter's queued signals.

#include "ui/base_windows.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QSplitter;

namespace pellmar::ui {

class TDM;
class RunReporter;
class TFRMGridSess;

class TFBackup : public TFInhFrms {
    Q_OBJECT
  public:
    TFBackup(TDM& dm, RunReporter& reporter, QWidget* parent = nullptr);

    QWidget* PTop;
    TFRMGridSess* FRMGridSessSS;
    QSplitter* Splitter1;
    QWidget* PBottom;
    QLabel* PanelMsgProc;
    QProgressBar* ProgressBar1;
    QListWidget* LBLogs;

    // Shows the session list as the sessions logic holds it.
    void ShowSessionList();
    // Rebuilds the list from the session files; a file that does not load
    // is reported in the log list and the others are listed.
    void ReloadSessionList();
    // ClearGrid and the titles (the language's, or the built-in ones).
    void ApplyGridTitles();

  public slots:
    void AddLogLine(const QString& text, bool append);
    void ShowPhase(const QString& text);
    void ShowStatus(const QString& text);
    void ShowProgress(int maximum, int position);

  protected:
    void ApplyTexts() override;

  private:
    TDM& dm_;
};

}  // namespace pellmar::ui
