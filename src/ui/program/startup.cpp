#include "ui/program/startup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLayout>
#include <QTimer>
#include <future>

#include "common/app_paths.h"
#include "common/errors.h"
#include "i18n/language_paths.h"
#include "shell/autostart.h"
#include "shell/engine_runner.h"
#include "shell/health.h"
#include "shell/language_setup.h"
#include "ui/backup/backup_frm.h"
#include "ui/backup/session_editor_dialog.h"
#include "ui/main/about_box.h"
#include "ui/main/hint_switch.h"
#include "ui/main/main_frm.h"
#include "ui/main/scheduler_timer.h"
#include "ui/program/engine_module.h"
#include "ui/program/splash.h"
#include "ui/restore/restore_filter_dlg.h"
#include "ui/restore/restore_frm.h"
#include "ui/restore/restore_proc.h"
#include "ui/runs/run_reporter.h"
#include "ui/translation/language_texts.h"
#include "ui/translation/tool_prop_editor.h"
#include "ui/translation/tool_wndbrowser.h"
#include "ui/widgets/folder_picker.h"
#include "ui/widgets/message_box.h"

namespace pellmar::ui {

Application::Application(StartupOptions options) : options_(std::move(options)) {
    if (!options_.clock)
        options_.clock = std::make_shared<SystemClock>();
}

Application::~Application() {
    // The scheduler's check ends before the windows and the engine go.
    mainFrm_.reset();
    // The language was applied to the whole process: the next program
    // object (a test's) starts from the built-in texts, as a process does.
    ResetTexts();
    TFInh_SaveForm::SetPropertyFile({});
    HintSwitch::Instance().SetHintsShown(AppSettings{}.BoxHint);
}

void Application::Step(const QString& name) {
    if (options_.beforeStep)
        options_.beforeStep(name);
    steps_ << name;
}

void Application::SplashStep(int k) {
    steps_ << QStringLiteral("splash %1").arg(k);
    splash_->SplashStep(k);
}

void Application::CloseSplash() {
    if (backup_ && backup_->isVisible())
        backup_->close();
    if (!splash_)
        return;
    // The splash stays for its pauses' time, counted from when it showed;
    // the event loop closes it then, nothing waits for it.
    const qint64 left = TFBevezeto::ShownAtLeastMs() - splashShown_.elapsed();
    if (left <= 0 || !splashShown_.isValid()) {
        splash_->close();
        splash_.reset();
        return;
    }
    QTimer::singleShot(static_cast<int>(left), this, [this] {
        if (splash_) {
            splash_->close();
            splash_.reset();
        }
    });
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
    dm_ = std::make_unique<TDM>(paths, options_.clock, options_.runner);
    reporter_ = std::make_unique<RunReporter>(dm_->Stop());
    dm_->Sessions().onRunStarting = [reporter = reporter_.get()](const std::string& title,
                                                                 const std::string& text,
                                                                 bool announce) {
        reporter->RunStarting(title, text, announce);
    };

    Step(QStringLiteral("create TFSettings"));
    settings_ = std::make_unique<TFSettings>(*dm_, this);

    Step(QStringLiteral("create TFMainFrm"));
    mainFrm_ = std::make_unique<TFMainFrm>(*dm_, *settings_, current_, *reporter_);
    mainFrm_->Scheduler().Timer1()->setInterval(options_.timerIntervalMs);
    // Taken at once, so a daemon started later waits for this program.
    mainFrm_->Scheduler().TakeSchedulerLock();
    try {
        settings_->LoadSettings();
    } catch (const Error&) {
        // A broken settings file leaves the defaults; start-up goes on.
    }
    shownAtStart_ = !mainFrm_->TrayVisible();
    if (shownAtStart_)
        mainFrm_->show();

    Step(QStringLiteral("create TFBevezeto"));
    splash_ = std::make_unique<TFBevezeto>();
    splash_->show();
    splash_->repaint();
    splashShown_.start();

    // What the notification area says at start, read while the other
    // windows are built.
    std::future<HealthFacts> health;
    try {
        Step(QStringLiteral("create TFToolPropEditor"));
        propEditor_ = std::make_unique<TFToolPropEditor>(&dm_->SHSystem());
        Step(QStringLiteral("create TFToolWndbrowser"));
        windowBrowser_ = std::make_unique<TFToolWndbrowser>(&dm_->SHSystem());
        Step(QStringLiteral("create TFAlt_DrvSel"));
        folderPicker_ = std::make_unique<TFAlt_DrvSel>();
        SplashStep(1);
        Step(QStringLiteral("create TFFilterDlgBCK"));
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
        backup_->openEditor = [editor = filterBck_.get()](const std::string& sessionRef) {
            return editor->Execute(sessionRef);
        };
        // Made ready without being mapped: a window that flashes up and goes
        // again during start-up looks like a fault and fools scripts waiting
        // for it. Its layout is done now, so the first show is immediate.
        backup_->ensurePolished();
        if (QLayout* layout = backup_->layout())
            layout->activate();
        health = std::async(std::launch::async, [dm = dm_.get()] {
            return ReadHealthFacts(dm->Sessions(), dm->Paths().logs);
        });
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
    connect(&mainFrm_->Scheduler(), &SchedulerTimer::checkFinished, backup_.get(),
            &TFBackup::ShowSessionList);
    TFRestore* restore = restore_.get();
    mainFrm_->Scheduler().restoreVisible = [restore] { return restore->isVisible(); };

    steps_ << QStringLiteral("settings");
    try {
        settings_->LoadSettings();
        ApplyHints();
        // The language list's choice: the setting when it names a language.
        const int count = static_cast<int>(LanguageNames().size());
        ApplyLanguage(current_.Lang >= 0 && current_.Lang < count ? current_.Lang : -1, true);
    } catch (const std::exception&) {
        // A broken settings or language file does not stop start-up.
    }
    try {
        mainFrm_->UpdateHealth(health.get());
    } catch (const std::exception& e) {
        mainFrm_->Panel()->SetText(QString::fromStdString(e.what()));
    }
    steps_ << QStringLiteral("pause");
    CloseSplash();
    steps_ << QStringLiteral("event loop");
    return true;
}

std::vector<std::string> Application::LanguageNames() const {
    std::vector<std::string> names;
    try {
        for (const LanguageEntry& language : ReadLanguageList(dm_->Paths().languages))
            names.push_back(language.name);
    } catch (const Error&) {
        // A list that does not read offers no choice; applying says why.
    }
    return names;
}

void Application::ReloadSettings() {
    current_ = LoadSettings(dm_->Paths().settingsFile);
    if (mainFrm_)
        mainFrm_->ApplyTrayMode(current_.ShowSysTray);
}

void Application::ConfirmSettings(const AppSettings& edited) {
    // The language first, so the texts of every window speak it at once.
    ApplyLanguage(edited.Lang, false);
    SaveSettings(dm_->Paths().settingsFile, edited);
    current_ = edited;
    ApplyHints();
}

void Application::PreviewTrayMode(bool on) {
    if (mainFrm_)
        mainFrm_->ApplyTrayMode(on);
}

void Application::SetStartWithDesktop(bool on) {
    const QStringList args = QCoreApplication::arguments();
    pellmar::SetStartWithDesktop(on, QApplication::applicationName().toStdString(),
                                 args.size() > 1 ? args.at(1).toStdString() : std::string());
}

void Application::ApplyHints() {
    HintSwitch::Instance().SetHintsShown(current_.BoxHint);
}

void Application::ApplyLanguage(int selected, bool force) {
    const std::optional<int> index = LanguageToApply(dm_->Paths(), selected, force);
    if (!index)
        return;
    ++languageApplications_;
    // The messages first, so the windows' texts steps already read them.
    const LanguageSetup setup =
        pellmar::ApplyLanguage(*index, dm_->Paths(), messages_, dm_->SHSystem());
    if (setup.language) {
        ApplyPropertyFileToAll(setup.language->propertyFile);
        dm_->helpFile = setup.language->helpFile;
    }
    if (!setup.problem.empty())
        ShowLanguageNotice(QString::fromStdString(setup.problem));
}

}  // namespace pellmar::ui
