#pragma once
// Start-up: the engine module, then every window once, in the order the
// windows depend on each other, with the splash moving on after each;
// then the settings and the language. The windows live until the program
// ends and are shown and hidden, never re-created. The application object
// owns the settings in force: the settings dialog edits them, every window
// reads them from here.

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/clock.h"
#include "i18n/resource_strings.h"
#include "shell/settings.h"
#include "ui/main/settings_dialog.h"

namespace pellmar {
class BackupRunner;
}

namespace pellmar::ui {

class TDM;
class RunReporter;
class TFInhFilterDlg;
class TFSettings;
class TFMainFrm;
class TFBevezeto;
class TFToolPropEditor;
class TFToolWndbrowser;
class TFAlt_DrvSel;
class TFFilterDlgBCK;
class TFFilterDlgRES1;
class TFRestoreProc;
class TFBackup;
class TFRestore;
class TFAlt_Intro;

struct StartupOptions {
    std::optional<std::string> home;     // else PELLMAR_HOME, the portable folder or XDG
    std::shared_ptr<const Clock> clock;  // else the system clock
    BackupRunner* runner = nullptr;      // else the backup engine (tests put a fake here)
    int timerIntervalMs = 20000;
    // Called with each step's name before the step runs; a throw fails that step (tests).
    std::function<void(const QString& step)> beforeStep;
};

class Application : public QObject, public SettingsOwner {
    Q_OBJECT
  public:
    explicit Application(StartupOptions options = {});
    // Leaves the process as it found it: the built-in texts in force again.
    ~Application() override;

    // Runs start-up. Returns false when a window failed to build: its
    // message was shown and the program must end without the event loop.
    bool Start();

    // What start-up did, in order ("create TFBackup", "splash 5", ...).
    const QStringList& Steps() const { return steps_; }
    // Whether the main window was shown at start (not in the notification area).
    bool MainWindowShownAtStart() const { return shownAtStart_; }

    TDM& DM() { return *dm_; }
    RunReporter& Reporter() { return *reporter_; }
    TFMainFrm* MainFrm() const { return mainFrm_.get(); }
    TFSettings* Settings() const { return settings_.get(); }
    TFBackup* Backup() const { return backup_.get(); }
    TFRestore* Restore() const { return restore_.get(); }
    TFRestoreProc* RestoreProc() const { return restoreProc_.get(); }
    TFFilterDlgRES1* RestoreFilter() const { return filterRes_.get(); }
    TFAlt_Intro* About() const { return about_.get(); }
    TFFilterDlgBCK* SessionEditor() const { return filterBck_.get(); }
    TFAlt_DrvSel* FolderPicker() const { return folderPicker_.get(); }

    // The settings (SettingsOwner).
    const AppSettings& CurrentSettings() const override { return current_; }
    std::vector<std::string> LanguageNames() const override;
    void ReloadSettings() override;
    void ConfirmSettings(const AppSettings& edited) override;
    void PreviewTrayMode(bool on) override;
    void SetStartWithDesktop(bool on) override;
    int LanguageApplications() const override { return languageApplications_; }

  private:
    void Step(const QString& name);
    void SplashStep(int k);
    void CloseSplash();
    // Applies the settings' language when it differs from the file's, or
    // always when forced: messages, system texts, every window's texts,
    // the help file; a problem is said in one notice.
    void ApplyLanguage(int selected, bool force);
    void ApplyHints();

    StartupOptions options_;
    AppSettings current_;
    TLng_Machen messages_;
    int languageApplications_ = 0;
    QStringList steps_;
    bool shownAtStart_ = false;
    std::unique_ptr<TFInhFilterDlg> hiddenFilterDlg_;
    std::unique_ptr<TDM> dm_;
    std::unique_ptr<RunReporter> reporter_;
    std::unique_ptr<TFSettings> settings_;
    std::unique_ptr<TFMainFrm> mainFrm_;
    std::unique_ptr<TFBevezeto> splash_;
    std::unique_ptr<TFToolPropEditor> propEditor_;
    std::unique_ptr<TFToolWndbrowser> windowBrowser_;
    std::unique_ptr<TFAlt_DrvSel> folderPicker_;
    std::unique_ptr<TFFilterDlgBCK> filterBck_;
    std::unique_ptr<TFFilterDlgRES1> filterRes_;
    std::unique_ptr<TFRestoreProc> restoreProc_;
    std::unique_ptr<TFBackup> backup_;
    std::unique_ptr<TFRestore> restore_;
    std::unique_ptr<TFAlt_Intro> about_;
    QElapsedTimer splashShown_;
};

}  // namespace pellmar::ui
