#pragma once
// The settings dialog: show in the notification area, start with the
// desktop session, hints, the exit question, the failure notifications,
// the language and the compression of the runs. It shows the settings the
// application holds and forwards what the user does: the application
// saves them and applies them (shell/settings.h, shell/language_setup.h,
// shell/autostart.h do the work).

#include <string>
#include <vector>

#include "shell/settings.h"
#include "ui/widgets/base_windows.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace pellmar::ui {

class TDM;

// What the settings dialog forwards to: the owner of the settings.
class SettingsOwner {
  public:
    virtual ~SettingsOwner() = default;
    // The settings in force.
    virtual const AppSettings& CurrentSettings() const = 0;
    // The choices of the language list, in file order.
    virtual std::vector<std::string> LanguageNames() const = 0;
    // Reads the settings file into the settings in force and applies the
    // notification-area mode. Throws Error when a value does not read.
    virtual void ReloadSettings() = 0;
    // The user confirmed `edited`: the language when it changed, the file,
    // the hints. Throws Error when the file cannot be written; the
    // settings in force stay as they were then.
    virtual void ConfirmSettings(const AppSettings& edited) = 0;
    // The notification-area box was clicked: its state shows at once.
    virtual void PreviewTrayMode(bool on) = 0;
    // The start-with-the-desktop box changed: the entry follows at once.
    // Throws Error when it cannot be written or removed.
    virtual void SetStartWithDesktop(bool on) = 0;
    // How often a language was applied (tests: OK without a change must not reload).
    virtual int LanguageApplications() const = 0;
};

class TFSettings : public TFInhFrms {
    Q_OBJECT
  public:
    // Without an owner the dialog only shows its built-in texts.
    explicit TFSettings(TDM& dm, SettingsOwner* owner = nullptr, QWidget* parent = nullptr);

    QCheckBox* ChBServStartW;
    QCheckBox* ChBShowSTray;
    QCheckBox* ChBHint;
    QCheckBox* ChBAskOnExit;
    QCheckBox* ChBNotify;  // a failed scheduled backup is announced
    QLabel* Label1;
    QComboBox* CBLng;
    QLabel* LCompression;
    QComboBox* CBCompression;  // fast, normal, small: what every run packs with
    QPushButton* BtnOK;
    QPushButton* BtnCancel;

    // The owner reads the settings file; the controls show it. Throws
    // Error when a value does not read.
    void LoadSettings();
    // The controls show `settings` (the language list read anew).
    void ShowSettings(const AppSettings& settings);
    // The settings as the controls hold them.
    AppSettings Edited() const;

    bool Confirmed() const { return confirmed_; }
    int LanguageApplications() const;

  public slots:
    void done(int result) override;

  protected:
    // The compression choices in the language's words.
    void ApplyTexts() override;

  private:
    void OnOk();
    void OnAutoStartToggled(bool checked);

    TDM& dm_;
    SettingsOwner* owner_;
    bool confirmed_ = false;
};

}  // namespace pellmar::ui
