#pragma once
// The backup window: the session list with its six actions (new, edit,
// delete, clone, run, stop) and the outputs of a run (message line,
// progress bar, log list). Runs started here go to a worker thread like
// scheduled runs; both report through the run reporter's queued signals,
// so the window stays live during a run.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "sessions/backup_window.h"
#include "shell/health.h"
#include "ui/widgets/base_windows.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QSplitter;

namespace pellmar::ui {

class TDM;
class RunController;
class RunReporter;
class TFRMGridSess;
class TSkinButton;

class TFBackup : public TFInhFrms {
    Q_OBJECT
  public:
    TFBackup(TDM& dm, RunReporter& reporter, QWidget* parent = nullptr);

    TSkinButton* SB2;
    TSkinButton* SB3;
    TSkinButton* SB4;
    TSkinButton* SB5;
    TSkinButton* SB6;
    QAction* Act_NewSess;
    QAction* Act_EditSess;
    QAction* Act_DelSess;
    QAction* Act_CloneSess;
    QAction* Act_RunSess;
    QAction* Act_StopSess;
    QWidget* PTop;
    QLabel* LNoSessions;  // the guidance while there is no session
    TFRMGridSess* FRMGridSessSS;
    QSplitter* Splitter1;
    QWidget* PBottom;
    QLabel* PanelMsgProc;
    QProgressBar* ProgressBar1;
    QListWidget* LBLogs;

    // Opens the session editor for a SessionRef ("" new, number, "+"
    // number); true when it was confirmed. Set by start-up.
    std::function<bool(const std::string& sessionRef)> openEditor;

    // Shows the session list as the sessions logic holds it.
    void ShowSessionList();
    // Rebuilds the list from the session files; a file that does not load
    // is named in its row and in the log list, and the others are listed.
    void ReloadSessionList();
    // The titles (the language's, or the built-in ones), then the list.
    void ApplyGridTitles();
    // Each session's last successful backup, from the run history as read
    // off the user-interface thread.
    void ShowLastSuccesses(const std::map<std::string, pellmar::SessionRunState>& runs);

    // A run started here is going on.
    bool RunInProgress() const;
    // Stops it as the stop button does, without waiting; `done` runs once
    // its thread has ended (at once when there is none).
    void StopRun(std::function<void()> done);

  signals:
    void runFinished(const pellmar::RunResult& result);
    // What the notification area judges, read after that run.
    void healthRead(const pellmar::HealthFacts& facts);

  public slots:
    void AddLogLine(const QString& text, bool append);
    void ShowPhase(const QString& text);
    void ShowStatus(const QString& text);
    void ShowProgress(int maximum, int position);

  protected:
    void ApplyTexts() override;

  private:
    void NewSession();
    void EditSession();
    void CloneSession();
    void OpenEditor(const std::optional<std::string>& sessionRef);
    void DeleteSession();
    void RunSession();
    TSkinButton* AddToolButton(int index, const char* name, const QString& icon,
                               const QString& hint);

    TDM& dm_;
    RunController* runs_;
};

}  // namespace pellmar::ui
