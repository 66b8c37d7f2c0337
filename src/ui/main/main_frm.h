#pragma once
// The main window: four picture buttons open the backup window, the
// restore window, the settings and the about box; the notification-area
// icon keeps the program reachable while every window is hidden; the
// scheduler timer runs the scheduler check; the close query decides
// between hiding to the notification area and ending the program.

#include <QStringList>
#include <functional>
#include <string>

#include "shell/health.h"
#include "shell/settings.h"
#include "ui/widgets/base_windows.h"

class QMenu;
class QSystemTrayIcon;

namespace pellmar::ui {

class TDM;
class Background;
class TFSettings;
class RunReporter;
class SchedulerTimer;
class TSkinButton;
class TFBackup;
class DesktopNotifier;

class TFMainFrm : public TFInhFrms {
    Q_OBJECT
  public:
    // `settings` are the application's, in force while the program runs;
    // `settingsDialog` is what SB03 shows.
    TFMainFrm(TDM& dm, TFSettings& settingsDialog, const AppSettings& settings,
              RunReporter& reporter, QWidget* parent = nullptr);
    ~TFMainFrm() override;

    TSkinButton* SB01;
    TSkinButton* SB02;
    TSkinButton* SB03;
    TSkinButton* SB04;
    QSystemTrayIcon* TrayIcon;
    QMenu* PopupMenu1;
    QAction* ShowWindow1;
    QAction* Showbackupwindow1;
    QAction* Showrestorewindow1;
    QAction* HideWindow1;
    QAction* Exit1;
    QAction* Action1;  // F1: help
    QAction* Action2;  // F2: property editor
    QAction* Action3;  // F3: window browser

    SchedulerTimer& Scheduler() { return *scheduler_; }

    // The windows the buttons and the menu show (created after this one).
    void SetWindows(TFBackup* backup, QWidget* restore, QDialog* about, QWidget* propEditor,
                    QWidget* windowBrowser);
    // A backup run is going on: a scheduled one or one started by hand.
    bool RunGoingOn() const;

    // Shows or hides the notification-area icon; without a notification
    // area the window stays reachable instead.
    void ApplyTrayMode(bool trayOn);
    bool TrayVisible() const;

    // Exit1: ends the program after the questions.
    void RequestExit();
    // The desktop session ends or a termination signal came: a running
    // backup stops as by the user's stop and the program ends, without
    // questions.
    void EndSession();

    // Whether the program is on its way out (the event loop is being left).
    bool Ending() const { return ending_; }

    // The notification-area icon's state: all well, a backup running, or
    // something the user has not looked at yet (shell/health.h decides).
    using TrayState = pellmar::TrayState;
    TrayState CurrentTrayState() const { return health_.State(); }
    // Shows a failure on the desktop: the tray's message, else a desktop
    // notification. Tests replace it.
    std::function<void(const QString& title, const QString& text)> notify;
    // Reads the run history and the session files off the user-interface
    // thread; then the tool tip names each active session's last success,
    // and an overdue session is announced, once a day at most.
    void CheckHealth();
    // Judges the facts read elsewhere (after a run, at start) and shows it.
    void UpdateHealth(const pellmar::HealthFacts& facts);
    // The desktop notifications' sender, used where there is no notification area.
    DesktopNotifier& Notifier() { return *notifier_; }

  signals:
    // The close query allowed the program to end.
    void programEnding();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void ShowFromTray();
    // What the health decided: the icon, the tool tip, the notifications.
    void ShowHealth();
    void NotifyDesktop(const QString& title, const QString& text);
    void ShowWindowOnce(QWidget* window);
    // A click on a failure's notification: the backup window with the run's log.
    void OpenFailedRunLog();
    void FinishClose(bool canClose);
    TSkinButton* AddPictureButton(const char* name, const QString& text, const QString& icon,
                                  QPoint at);

    TDM& dm_;
    TFSettings& settingsDialog_;
    const AppSettings& settings_;
    SchedulerTimer* scheduler_;
    DesktopNotifier* notifier_ = nullptr;
    TFBackup* backup_ = nullptr;
    QWidget* restore_ = nullptr;
    QDialog* about_ = nullptr;
    QWidget* propEditor_ = nullptr;
    QWidget* windowBrowser_ = nullptr;
    bool exitFlag_ = false;
    bool sessionEnding_ = false;
    bool waitingForStop_ = false;
    bool ending_ = false;
    bool trayWanted_ = false;
    pellmar::HealthMonitor health_;
    Background* background_;
};

}  // namespace pellmar::ui
