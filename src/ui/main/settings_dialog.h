#pragma once
// The settings dialog: show in the notification area, start with the
// desktop session, hints, the exit question, the language and the
// compression of the runs. The controls
// hold the settings while the program runs; the settings file keeps them.

#include <functional>

#include "i18n/resource_strings.h"
#include "ui/widgets/base_windows.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace pellmar::ui {

class TDM;

class TFSettings : public TFInhFrms {
    Q_OBJECT
  public:
    explicit TFSettings(TDM& dm, QWidget* parent = nullptr);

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

    // Reads the settings file into the controls and applies the tray mode.
    // Throws Error when a value does not read.
    void LoadSettings();
    // Switches the language when it changed, then writes the settings file.
    void SaveSettings();
    // The notification-area mode of the controls, applied through onTrayMode.
    void ApplyTrayMode(bool fromUser);
    void ApplyHints();
    // Applies the chosen language (texts of every window, system texts,
    // help file, messages); unless forced, only when it differs from the file.
    void ApplyLanguage(bool force);
    // Start-up: load, hints, language (forced).
    void InitSettings();

    bool Confirmed() const { return confirmed_; }

    // Set by the main window: shows or hides the notification-area icon.
    std::function<void(bool shown)> onTrayMode;
    // Number of language applications (tests: OK without a change must not reload).
    int LanguageApplications() const { return languageApplications_; }

  public slots:
    void done(int result) override;

  protected:
    // The compression choices in the language's words.
    void ApplyTexts() override;

  private:
    void OnOk();
    void OnAutoStartClicked(bool checked);
    void FillLanguageList();

    TDM& dm_;
    TLng_Machen messages_;
    bool confirmed_ = false;
    bool loading_ = false;
    int languageApplications_ = 0;
};

}  // namespace pellmar::ui
