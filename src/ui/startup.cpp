/*
 * Application builds the program in a fixed order in Start: the folders and language, the data
 * module and the reporter, then the settings, the main window with its scheduler lock, and the
 * splash. The remaining windows follow, with a splash step after each group, then the wiring
 * between the windows and the initialisation of the settings. Step records each stage name in
 * steps_, after first calling options_.beforeStep, so a caller can watch or act at each stage. An
 * exception while the windows are built closes the splash, shows the error and makes Start return
 * false; folder and settings errors are swallowed.
 */
#include "ui/startup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include "common/app_paths.h"
#include "common/errors.h"
#include "shell/engine_runner.h"
#include "shell/language_setup.h"
#include "ui/about_box.h"
#include "ui/backup_frm.h"
#include "ui/engine_module.h"
#include "ui/folder_picker.h"
#include "ui/main_frm.h"
#include "ui/message_box.h"
#include "ui/restore_filter_dlg.h"
#include "ui/restore_frm.h"
#include "ui/restore_proc.h"
#include "ui/run_reporter.h"
#include "ui/scheduler_timer.h"
#include "ui/session_editor_dialog.h"
#include "ui/settings_dialog.h"
#include "ui/splash.h"
#include "ui/tool_prop_editor.h"
#include "ui/tool_wndbrowser.h"

namespace pellmar::ui {

// A missing clock is replaced by the system clock, so the data module always receives one.
Application::Application(StartupOptions options) : options_(std::move(options)) {
    if (!options_.clock)
        options_.clock = std::make_shared<SystemClock>();
}

Application::~Application() {
    // The scheduler's worker ends before the windows and the engine go.
    mainFrm_.reset();
}

void Application::Step(const QString& name) {
    if (options_.beforeStep)
        options_.beforeStep(name);
    steps_ << name;
}

// This assumes splash_ is set, which holds only between its creation and CloseSplash.
void Application::SplashStep(int k) {
    steps_ << QStringLiteral("splash %1").arg(k);
    splash_->SplashStep(k);
}

// Both pointers are checked because the failure path can arrive here before the backup window
// exists.
void Application::CloseSplash() {
    if (backup_)
        backup_->close();
    if (splash_) {
        splash_->close();
        splash_.reset();
    }
}

bool Application::Start() {
    QApplication::setApplicationName(QStringLiteral("Pellmar backup & restore"));

    Step(QStringLiteral("create TFInhFilterDlg"));
    hiddenFilterDlg_ = std::make_unique<TFInhFilterDlg>();

    Step(QStringLiteral("create TDM"));
    AppPaths paths = ResolveProgramPaths(options_.home);
    StandInForMissingLanguages(paths, DefaultCacheFolder());
    try {
        EnsureAppFolders(paths);
    } catch (const Error&) {
        // Reported by the first operation that needs the folders.
    }
    // A first start speaks the user's language: the locale's choice is in
    // pellmar.ini before the settings are read.
    ChooseLanguageAtFirstStart(paths, ProcessEnvironment());
    // The data module takes the resolved paths together with the clock and runner from the
    // options.
    dm_ = std::make_unique<TDM>(paths, options_.clock, options_.runner);
    // The reporter shares the data module's stop flag, so StopRequested sees a stop set through
    // the data module.
    reporter_ = std::make_unique<RunReporter>(dm_->Stop());
    // The raw reporter pointer is captured, so reporter_ must stay alive for as long as the
    // sessions can call this callback.
    dm_->Sessions().onRunStarting = [reporter = reporter_.get()](const std::string& title,
                                                                 const std::string& text,
                                                                 bool announce) {
        reporter->RunStarting(title, text, announce);
    };

    Step(QStringLiteral("create TFSettings"));
    settings_ = std::make_unique<TFSettings>(*dm_);

    Step(QStringLiteral("create TFMainFrm"));
    mainFrm_ = std::make_unique<TFMainFrm>(*dm_, *settings_, *reporter_);
    mainFrm_->Scheduler().Timer1()->setInterval(options_.timerIntervalMs);
    // Taken at once, so a daemon started later waits for this program.
    mainFrm_->Scheduler().TakeSchedulerLock();
    try {
        settings_->LoadSettings();
    } catch (const Error&) {
        // A broken settings file leaves the defaults; start-up goes on.
    }
    // The settings have already been loaded, so the tray choice they hold decides whether the main
    // window appears at start.
    shownAtStart_ = !mainFrm_->TrayVisible();
    if (shownAtStart_)
        mainFrm_->show();

    Step(QStringLiteral("create TFBevezeto"));
    splash_ = std::make_unique<TFBevezeto>();
    splash_->show();
    // repaint and processEvents draw the splash now, before the window creation that follows keeps
    // the event loop busy.
    splash_->repaint();
    QCoreApplication::processEvents();

    try {
        Step(QStringLiteral("create TFToolPropEditor"));
        propEditor_ = std::make_unique<TFToolPropEditor>(&dm_->SHSystem());
        Step(QStringLiteral("create TFToolWndbrowser"));
        windowBrowser_ = std::make_unique<TFToolWndbrowser>(&dm_->SHSystem());
        Step(QStringLiteral("create TFAlt_DrvSel"));
        folderPicker_ = std::make_unique<TFAlt_DrvSel>();
        SplashStep(1);
        Step(QStringLiteral("create TFFilterDlgBCK"));
        // The folder picker is shared by both filter dialogs, which keep its pointer;
        // folderPicker_ must outlive them.
        filterBck_ = std::make_unique<TFFilterDlgBCK>(*dm_, folderPicker_.get());
        SplashStep(2);
        Step(QStringLiteral("create TFFilterDlgRES1"));
        filterRes_ = std::make_unique<TFFilterDlgRES1>(*dm_, folderPicker_.get());
        SplashStep(3);
        Step(QStringLiteral("create TFRestoreProc"));
        restoreProc_ = std::make_unique<TFRestoreProc>();
        SplashStep(4);
        Step(QStringLiteral("create TFBackup"));
        backup_ = std::make_unique<TFBackup>(*dm_, *reporter_);
        // The backup window opens sessions through the session editor dialog. It holds a raw
        // pointer to that dialog, which filterBck_ keeps alive.
        backup_->openEditor = [editor = filterBck_.get()](const std::string& sessionRef) {
            return editor->Execute(sessionRef);
        };
        // The backup window is shown while the splash is up, and CloseSplash closes it again at
        // the end of start-up.
        backup_->show();
        backup_->repaint();
        SplashStep(5);
        Step(QStringLiteral("create TFRestore"));
        restore_ = std::make_unique<TFRestore>(*dm_, folderPicker_.get(), filterRes_.get(),
                                               restoreProc_.get());
        SplashStep(6);
        Step(QStringLiteral("create TFAlt_Intro"));
        about_ = std::make_unique<TFAlt_Intro>();
        about_->TextsStep();
        SplashStep(7);
    } catch (const std::exception& e) {
        CloseSplash();
        MessageBox::ShowError(nullptr, QString::fromStdString(e.what()));
        return false;
    }

    mainFrm_->SetWindows(backup_.get(), restore_.get(), about_.get(), propEditor_.get(),
                         windowBrowser_.get());
    // Each finished scheduler check refreshes the session list in the backup window.
    connect(&mainFrm_->Scheduler(), &SchedulerTimer::checkFinished, backup_.get(),
            &TFBackup::ShowSessionList);
    TFRestore* restore = restore_.get();
    // This lets the scheduler ask whether the restore window is open; the captured pointer is
    // valid while restore_ lives.
    mainFrm_->Scheduler().restoreVisible = [restore] { return restore->isVisible(); };

    // The last stages are recorded directly and do not call beforeStep.
    steps_ << QStringLiteral("settings");
    try {
        settings_->InitSettings();
    } catch (const std::exception&) {
        // A broken settings or language file does not stop start-up.
    }
    // The splash stays up for TFBevezeto::Pause before it and the backup window are closed.
    steps_ << QStringLiteral("pause");
    TFBevezeto::Pause();
    CloseSplash();
    steps_ << QStringLiteral("event loop");
    // True tells the caller to go on into the event loop.
    return true;
}

}  // namespace pellmar::ui
