/*
 * Builds the main window as a small fixed square of four picture buttons above a status bar. It
 * wires that window to the tray icon and its menu, the run reporter, the scheduler timer, the
 * desktop notifier and a half-hourly health check. Health facts come from the scheduler, the
 * backup window or a background read and pass through UpdateHealth into health_. ShowHealth then
 * turns health_'s state into the tray icon, the tool tip and the notices. Every close goes through
 * closeEvent, which ignores the event and then hides to the tray, waits for running backups to
 * stop, or calls FinishClose, which emits programEnding. Until SetWindows is called, the controls
 * that open other windows do nothing.
 */
#include "ui/main/main_frm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QFrame>
#include <QMenu>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>

#include "common/messages.h"
#include "sessions/schedule_check.h"
#include "ui/backup/backup_frm.h"
#include "ui/main/desktop_notifier.h"
#include "ui/main/help.h"
#include "ui/main/scheduler_timer.h"
#include "ui/main/settings_dialog.h"
#include "ui/program/engine_module.h"
#include "ui/runs/background.h"
#include "ui/runs/run_reporter.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/skin_button.h"
#include "ui/widgets/theme.h"

namespace pellmar::ui {

namespace {
// kShape is the side of each coloured square in pixels. The window's client part is 2 * kShape =
// 208 pixels square.
constexpr int kShape = 104;

QFrame* Square(QWidget* parent, const char* name, QRect geometry, const QColor& colour) {
    auto* shape = new QFrame(parent);
    shape->setObjectName(QString::fromLatin1(name));
    shape->setGeometry(geometry);
    // Without autoFillBackground the palette's Window colour would not be painted, and the frame
    // would stay transparent.
    shape->setAutoFillBackground(true);
    QPalette p = shape->palette();
    p.setColor(QPalette::Window, colour);
    shape->setPalette(p);
    return shape;
}

QString Q(Msg id) {
    return QString::fromStdString(Text(id));
}
}  // namespace

TFMainFrm::TFMainFrm(TDM& dm, TFSettings& settingsDialog, const AppSettings& settings,
                     RunReporter& reporter, QWidget* parent)
    : TFInhFrms(parent),
      dm_(dm),
      settingsDialog_(settingsDialog),
      settings_(settings),
      health_(dm.ClockRef()),
      background_(new Background(this)) {
    setObjectName(QStringLiteral("TFMainFrm"));
    setWindowTitle(QApplication::applicationName());
    setWindowIcon(QIcon(QStringLiteral(":/icons/pellmar.svg")));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // SB1() is hidden and disabled, and ClientArea() is hidden, so only the menu panel and the
    // status bar remain.
    SB1()->hide();
    SB1()->setEnabled(false);
    ClientArea()->hide();
    MenuPanel()->setFixedHeight(2 * kShape);
    Square(MenuPanel(), "Shape1", QRect(0, 0, kShape, kShape), theme::kAccentDeep);
    // The second square starts one pixel inside the first one's bottom-right corner at (103,103),
    // so the two diagonal squares meet without a gap.
    Square(MenuPanel(), "Shape2", QRect(kShape - 1, kShape - 1, kShape, kShape),
           theme::kDarkSquare);

    // The four 84-pixel buttons form a 2x2 grid over the 208-pixel panel: x is 13 or 109, and y is
    // 13 or about 109.
    SB01 = AddPictureButton("SB01", QStringLiteral("Backup"), QStringLiteral("backup"), {13, 13});
    SB02 =
        AddPictureButton("SB02", QStringLiteral("Restore"), QStringLiteral("restore"), {109, 13});
    SB03 =
        AddPictureButton("SB03", QStringLiteral("Settings"), QStringLiteral("settings"), {13, 109});
    SB04 = AddPictureButton("SB04", QStringLiteral("About"), QStringLiteral("about"), {109, 110});
    connect(SB01, &QToolButton::clicked, this, [this] { ShowWindowOnce(backup_); });
    connect(SB02, &QToolButton::clicked, this, [this] { ShowWindowOnce(restore_); });
    connect(SB03, &QToolButton::clicked, this, [this] { settingsDialog_.exec(); });
    // about_ stays null until SetWindows supplies it. exec shows the dialog modally.
    connect(SB04, &QToolButton::clicked, this, [this] {
        if (about_)
            about_->exec();
    });

    Action1 = AddAction(QStringLiteral("Action1"), QKeySequence(Qt::Key_F1));
    Action2 = AddAction(QStringLiteral("Action2"), QKeySequence(Qt::Key_F2));
    Action3 = AddAction(QStringLiteral("Action3"), QKeySequence(Qt::Key_F3));
    // F1 uses the help file named in dm_. A bare file name is looked up in the home path.
    connect(Action1, &QAction::triggered, this,
            [this] { ShowHelpContents(this, dm_.helpFile, dm_.Paths().home); });
    connect(Action2, &QAction::triggered, this, [this] { ShowWindowOnce(propEditor_); });
    connect(Action3, &QAction::triggered, this, [this] { ShowWindowOnce(windowBrowser_); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto item = [this](const char* name, const QString& caption) {
        QAction* action = PopupMenu1->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    ShowWindow1 = item("ShowWindow1", QStringLiteral("&Show window"));
    PopupMenu1->setDefaultAction(ShowWindow1);
    Showbackupwindow1 = item("Showbackupwindow1", QStringLiteral("Show backup window"));
    Showrestorewindow1 = item("Showrestorewindow1", QStringLiteral("Show restore window"));
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N2"));
    HideWindow1 = item("HideWindow1", QStringLiteral("&Hide window"));
    Exit1 = item("Exit1", QStringLiteral("Exit"));
    connect(ShowWindow1, &QAction::triggered, this, &TFMainFrm::ShowFromTray);
    connect(Showbackupwindow1, &QAction::triggered, this, [this] { ShowWindowOnce(backup_); });
    connect(Showrestorewindow1, &QAction::triggered, this, [this] { ShowWindowOnce(restore_); });
    // Hiding goes through close(). With the tray icon visible, closeEvent turns that into hiding
    // the window.
    connect(HideWindow1, &QAction::triggered, this, &QWidget::close);
    connect(Exit1, &QAction::triggered, this, &TFMainFrm::RequestExit);

    TrayIcon = new QSystemTrayIcon(QIcon(QStringLiteral(":/icons/tray_healthy.svg")), this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->setToolTip(QStringLiteral("Pellmar backup and restore"));
    TrayIcon->setContextMenu(PopupMenu1);
    connect(TrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason r) {
                // Only a single or double click restores the window. The context click opens
                // PopupMenu1 by itself.
                if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
                    ShowFromTray();
            });
    connect(&reporter, &RunReporter::runStarting, this,
            [this](const QString& title, const QString& text, bool announce) {
                // The Running state is shown before the optional 10-second balloon. The balloon
                // appears only when the tray icon is visible.
                health_.RunStarting();
                ShowHealth();
                if (announce && TrayVisible())
                    TrayIcon->showMessage(title, text, QSystemTrayIcon::Information, 10000);
            });
    // A click on a failure's message opens the run's log.
    connect(TrayIcon, &QSystemTrayIcon::messageClicked, this, &TFMainFrm::OpenFailedRunLog);
    notifier_ = new DesktopNotifier(QDBusConnection::sessionBus(), this);
    connect(notifier_, &DesktopNotifier::clicked, this, &TFMainFrm::OpenFailedRunLog);
    // ShowHealth sends every notice through notify, so replacing this function redirects all
    // failure notices away from the tray and the desktop service.
    notify = [this](const QString& title, const QString& text) { NotifyDesktop(title, text); };

    scheduler_ = new SchedulerTimer(dm_, reporter, this);
    connect(
        scheduler_, &SchedulerTimer::schedulerHeldElsewhere, this, [this](const QString& holder) {
            Panel()->SetText(
                QString::fromStdString(Message(Msg::UiSchedulerHeldBy, {holder.toStdString()})));
        });
    connect(scheduler_, &SchedulerTimer::schedulerTaken, this,
            [this] { Panel()->SetText(Q(Msg::UiSchedulerTaken)); });
    connect(scheduler_, &SchedulerTimer::checkFinished, this,
            [this](const ScheduleCheckResult& result) {
                // The current NotifyFailures setting is passed in before the result is judged, so
                // a setting changed since start applies to this run.
                health_.SetNotify(settings_.NotifyFailures);
                health_.ScheduledRunEnded(result);
                ShowHealth();
            });
    connect(scheduler_, &SchedulerTimer::healthRead, this, &TFMainFrm::UpdateHealth);
    // Overdue sessions are looked for now and then, not only after runs.
    auto* healthTimer = new QTimer(this);
    healthTimer->setObjectName(QStringLiteral("HealthTimer"));
    // 30 * 60 * 1000 = 1,800,000 ms, that is, a check every 30 minutes.
    healthTimer->setInterval(30 * 60 * 1000);
    connect(healthTimer, &QTimer::timeout, this, &TFMainFrm::CheckHealth);
    healthTimer->start();

    // The picture buttons' hints go to the status bar only, also after a
    // language gave them texts.
    afterTexts = [](TFInh_SaveForm& window) {
        // SB01 to SB04 are found by name after texts are applied, and their tool tips are cleared
        // again.
        for (int i = 1; i <= 4; ++i)
            if (auto* button = window.findChild<QToolButton*>(QStringLiteral("SB0%1").arg(i)))
                button->setToolTip(QString());
    };
    StBMain()->setSizeGripEnabled(false);  // the window keeps its size
    // Fixed size: 208 wide, and 208 plus the status bar's preferred height tall.
    setFixedSize(2 * kShape, 2 * kShape + StBMain()->sizeHint().height());
}

TFMainFrm::~TFMainFrm() = default;

TSkinButton* TFMainFrm::AddPictureButton(const char* name, const QString& text, const QString& icon,
                                         QPoint at) {
    auto* button = new TSkinButton(MenuPanel());
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(at.x(), at.y(), 84, 84);
    button->setIcon(QIcon(QStringLiteral(":/icons/%1.svg").arg(icon)));
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Only the font colour is changed. The button's other colours are kept.
    ButtonColours colours = button->Colours();
    colours.font = theme::kAccent;
    button->SetColours(colours);
    // The hint goes to the status bar only, never as a pop-up.
    button->setStatusTip(text);
    button->setToolTip(QString());
    return button;
}

void TFMainFrm::SetWindows(TFBackup* backup, QWidget* restore, QDialog* about, QWidget* propEditor,
                           QWidget* windowBrowser) {
    backup_ = backup;
    if (backup_) {
        // With a null backup window, no manual run results or health facts come from it.
        connect(backup_, &TFBackup::runFinished, this, [this](const pellmar::RunResult& r) {
            health_.ManualRunEnded(r);
            ShowHealth();
        });
        connect(backup_, &TFBackup::healthRead, this, &TFMainFrm::UpdateHealth);
    }
    // After start-up: it reads the history and the session files.
    QTimer::singleShot(0, this, &TFMainFrm::CheckHealth);
    restore_ = restore;
    about_ = about;
    propEditor_ = propEditor;
    windowBrowser_ = windowBrowser;
}

void TFMainFrm::ShowWindowOnce(QWidget* window) {
    if (!window)
        return;
    // The user looks at the runs: a failure has been seen.
    if (window == backup_ && health_.State() == TrayState::Attention) {
        health_.Seen();
        ShowHealth();
    }
    // show() is called only for a hidden window. raise and activate run in every case, so an
    // already open window comes to the front.
    if (!window->isVisible())
        window->show();
    window->raise();
    window->activateWindow();
}

void TFMainFrm::CheckHealth() {
    TDM* dm = &dm_;
    // The reader lambda captures only the TDM pointer and runs in Background. Its facts go to
    // UpdateHealth, and an error text goes to the panel.
    background_->Run<HealthFacts>(
        [dm] { return ReadHealthFacts(dm->Sessions(), dm->Paths().logs); },
        [this](HealthFacts& facts) { UpdateHealth(facts); },
        [this](const std::string& error) { Panel()->SetText(QString::fromStdString(error)); });
}

void TFMainFrm::UpdateHealth(const HealthFacts& facts) {
    // The history was read off this thread with the facts; the list shows
    // its successes from them.
    if (backup_)
        backup_->ShowLastSuccesses(facts.runs);
    health_.SetNotify(settings_.NotifyFailures);
    health_.Update(facts);
    ShowHealth();
}

void TFMainFrm::ShowHealth() {
    const TrayState state = health_.State();
    // Attention takes precedence over Running, and Running over the healthy icon.
    const char* icon = state == TrayState::Attention ? ":/icons/tray_attention.svg"
                       : state == TrayState::Running ? ":/icons/tray_running.svg"
                                                     : ":/icons/tray_healthy.svg";
    TrayIcon->setIcon(QIcon(QString::fromLatin1(icon)));
    // The tool tip has a fixed first line, followed by one line per entry from health_, joined
    // with newlines.
    QStringList lines{QStringLiteral("Pellmar backup and restore")};
    for (const std::string& line : health_.ToolTipLines())
        lines << QString::fromStdString(line);
    TrayIcon->setToolTip(lines.join(QLatin1Char('\n')));
    // Each notice taken from health_ is passed to notify as a separate title and text.
    for (const HealthNotice& notice : health_.TakeNotices())
        notify(QString::fromStdString(notice.title), QString::fromStdString(notice.text));
}

void TFMainFrm::NotifyDesktop(const QString& title, const QString& text) {
    if (TrayVisible()) {
        // The tray balloon shows as a warning for 30 seconds. Its click arrives through
        // messageClicked.
        TrayIcon->showMessage(title, text, QSystemTrayIcon::Warning, 30000);
        return;
    }
    // No notification area: the desktop's notification service, when there is one.
    notifier_->Notify(title, text);
}

void TFMainFrm::OpenFailedRunLog() {
    // A click arriving after the failure was seen, when the state is no longer Attention, does
    // nothing.
    if (health_.State() == TrayState::Attention)
        ShowWindowOnce(backup_);
}

void TFMainFrm::ShowFromTray() {
    show();
    raise();
    activateWindow();
    // Showing from the tray re-applies the tray mode, so the minimise button again matches whether
    // the icon is shown.
    ApplyTrayMode(settings_.ShowSysTray);
}

void TFMainFrm::ApplyTrayMode(bool trayOn) {
    trayWanted_ = trayOn;
    // trayWanted_ keeps the request even when the desktop has no notification area, and the icon
    // then stays hidden.
    const bool tray = trayOn && QSystemTrayIcon::isSystemTrayAvailable();
    TrayIcon->setVisible(tray);
    // In the notification area the window has no minimise button: it hides instead.
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowMinimizeButtonHint, !tray);
    if (visible)
        show();
}

bool TFMainFrm::RunGoingOn() const {
    // Either the scheduler's worker or a run started in the backup window counts.
    return scheduler_->WorkerRunning() || (backup_ && backup_->RunInProgress());
}

bool TFMainFrm::TrayVisible() const {
    return TrayIcon->isVisible();
}

void TFMainFrm::RequestExit() {
    // exitFlag_ makes the next closeEvent allow ending even with the tray icon visible. closeEvent
    // then clears it again.
    exitFlag_ = true;
    close();
}

void TFMainFrm::EndSession() {
    // sessionEnding_ is never cleared. From here on, every close skips the questions.
    sessionEnding_ = true;
    close();
}

void TFMainFrm::closeEvent(QCloseEvent* event) {
    // The program ends through FinishClose only; the window itself never
    // closes here, so hiding to the notification area keeps it.
    event->ignore();
    // While the program is ending or waiting for runs to stop, further close requests are ignored.
    if (ending_ || waitingForStop_)
        return;
    // Ending is allowed for a session end, Exit1, or when there is no visible tray icon. For
    // example, with the tray shown, the title bar's close button gives false and the window only
    // hides.
    bool canClose = sessionEnding_ || exitFlag_ || !TrayVisible();
    exitFlag_ = false;
    if (canClose && RunGoingOn()) {
        // At a session end the run is stopped without asking. Answering No keeps the program
        // running.
        if (sessionEnding_ || MessageBox::AskYesNo(this, Q(Msg::ConfirmStopBackup))) {
            // Both kinds of run stop as by the user's stop; the program
            // goes on closing once both threads have ended.
            waitingForStop_ = true;
            Panel()->SetText(Q(Msg::UiStopping));
            // The scheduler's worker is stopped first and the manual run second. Only after both
            // report back does FinishClose(true) go on.
            scheduler_->StopWorker([this] {
                auto finish = [this] {
                    waitingForStop_ = false;
                    FinishClose(true);
                };
                if (backup_)
                    backup_->StopRun(finish);
                else
                    finish();
            });
            return;
        }
        canClose = false;
    }
    FinishClose(canClose);
}

void TFMainFrm::FinishClose(bool canClose) {
    if (canClose && !sessionEnding_ && !settings_.AskOnExit)
        canClose = MessageBox::AskYesNo(this, Q(Msg::ConfirmExit));
    // When ending is refused and a tray icon is visible, the main window hides and open backup and
    // restore windows close. Without a tray icon nothing changes and the window stays open.
    if (!canClose) {
        if (TrayVisible()) {
            hide();
            for (QWidget* window : {static_cast<QWidget*>(backup_), restore_})
                if (window && window->isVisible())
                    window->close();
        }
        return;
    }
    // ending_ is set first so that any later close request returns at once. All top-level windows
    // and the tray icon are hidden, but none is destroyed, before programEnding is emitted.
    ending_ = true;
    for (QWidget* window : QApplication::topLevelWidgets())
        window->hide();
    TrayIcon->hide();
    emit programEnding();
}

}  // namespace pellmar::ui
