/*
 * Builds the settings dialog's controls and ties them to a SettingsOwner. ShowSettings fills the
 * check boxes and drop-downs from an AppSettings, and Edited reads them back. OK hands Edited() to
 * the owner's ConfirmSettings and then reads the file again. Any other close reloads the file, so
 * unconfirmed changes, including the autostart entry and the tray mode previewed while the dialog
 * was open, go back to what the file says. Without an owner, loading, confirming, previewing and
 * autostart do nothing.
 */
#include "ui/main/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/errors.h"
#include "common/text.h"
#include "i18n/system_texts.h"
#include "ui/program/engine_module.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/skin_button.h"

namespace pellmar::ui {

TFSettings::TFSettings(TDM& dm, SettingsOwner* owner, QWidget* parent)
    : TFInhFrms(parent), dm_(dm), owner_(owner) {
    setObjectName(QStringLiteral("TFSettings"));
    setWindowTitle(QStringLiteral("Beállítások"));
    setModal(true);
    SB1()->hide();
    MenuPanel()->hide();

    auto* box = new QVBoxLayout(ClientArea());
    box->setContentsMargins(16, 14, 16, 10);
    box->setSpacing(8);
    ChBServStartW = new QCheckBox(QStringLiteral("Program start on desktop start"), ClientArea());
    ChBServStartW->setObjectName(QStringLiteral("ChBServStartW"));
    ChBServStartW->setToolTip(QStringLiteral(
        "This application will be start automatically when the desktop session starts"));
    ChBServStartW->setStatusTip(ChBServStartW->toolTip());
    ChBShowSTray = new QCheckBox(QStringLiteral("Show in system tray"), ClientArea());
    ChBShowSTray->setObjectName(QStringLiteral("ChBShowSTray"));
    ChBHint = new QCheckBox(QStringLiteral("Show hints"), ClientArea());
    ChBHint->setObjectName(QStringLiteral("ChBHint"));
    ChBAskOnExit = new QCheckBox(QStringLiteral("Don't ask question on exit"), ClientArea());
    ChBAskOnExit->setObjectName(QStringLiteral("ChBAskOnExit"));
    ChBNotify = new QCheckBox(QStringLiteral("Notify when a scheduled backup fails"), ClientArea());
    ChBNotify->setObjectName(QStringLiteral("ChBNotify"));
    // Checked until ShowSettings sets it, so a dialog without an owner shows notifications as on.
    ChBNotify->setChecked(true);
    for (QCheckBox* check : {ChBServStartW, ChBShowSTray, ChBHint, ChBAskOnExit, ChBNotify})
        box->addWidget(check);

    // Labels in one column, so the two drop-downs line up.
    auto* choices = new QGridLayout;
    Label1 = new QLabel(QStringLiteral("Nyelv:"), ClientArea());
    Label1->setObjectName(QStringLiteral("Label1"));
    CBLng = new QComboBox(ClientArea());
    CBLng->setObjectName(QStringLiteral("CBLng"));
    CBLng->setMinimumWidth(180);
    Label1->setBuddy(CBLng);
    choices->addWidget(Label1, 0, 0);
    choices->addWidget(CBLng, 0, 1);

    LCompression = new QLabel(QStringLiteral("Tömörítés:"), ClientArea());
    LCompression->setObjectName(QStringLiteral("LCompression"));
    CBCompression = new QComboBox(ClientArea());
    CBCompression->setObjectName(QStringLiteral("CBCompression"));
    // Items in the order of CompressionLevel, so an item's index is its level.
    CBCompression->addItem(QStringLiteral("Gyors (nagyobb archívum)"));
    CBCompression->addItem(QStringLiteral("Normál"));
    CBCompression->addItem(QStringLiteral("Kicsi (lassabb)"));
    // The cast only picks the right item while the three items above keep the order of
    // CompressionLevel.
    CBCompression->setCurrentIndex(static_cast<int>(kDefaultCompression));
    LCompression->setBuddy(CBCompression);
    choices->addWidget(LCompression, 1, 0);
    choices->addWidget(CBCompression, 1, 1);
    // Only the drop-down column stretches, so the labels keep their width and the drop-downs take
    // the spare room.
    choices->setColumnStretch(1, 1);
    box->addSpacing(4);
    box->addLayout(choices);
    box->addStretch(1);

    auto* buttons = new QHBoxLayout;
    BtnOK = new QPushButton(QStringLiteral("&OK"), ClientArea());
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnOK->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("&Mégsem"), ClientArea());
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    buttons->addStretch(1);
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnCancel);
    box->addLayout(buttons);

    connect(BtnOK, &QPushButton::clicked, this, &TFSettings::OnOk);
    // Clearing confirmed_ before reject() makes done() reload the file and undo what the user
    // changed.
    connect(BtnCancel, &QPushButton::clicked, this, [this] {
        confirmed_ = false;
        reject();
    });
    // A click shows the notification-area mode at once.
    connect(ChBShowSTray, &QCheckBox::clicked, this, [this](bool on) {
        // Raised and activated before the preview, so the modal dialog stays in front of whatever
        // the tray-mode change shows or hides.
        raise();
        activateWindow();
        if (owner_)
            owner_->PreviewTrayMode(on);
    });
    // Autostart follows the box at once, also when showing the settings
    // changes it, so closing without OK puts back what the file says.
    connect(ChBServStartW, &QCheckBox::toggled, this, &TFSettings::OnAutoStartToggled);
    // The width is at least 360 pixels; the height is whatever the layout asks for.
    resize(sizeHint().expandedTo(QSize(360, 0)));
}

// The owner's ReloadSettings may throw Error, which passes to the caller before the controls
// change. Without an owner the controls keep what they show.
void TFSettings::LoadSettings() {
    if (!owner_)
        return;
    owner_->ReloadSettings();
    ShowSettings(owner_->CurrentSettings());
}

void TFSettings::ShowSettings(const AppSettings& s) {
    ChBShowSTray->setChecked(s.ShowSysTray);
    ChBServStartW->setChecked(s.BRWinStart);
    ChBHint->setChecked(s.BoxHint);
    ChBAskOnExit->setChecked(s.AskOnExit);
    ChBNotify->setChecked(s.NotifyFailures);
    // The language list is rebuilt on every call, so names read anew from the file replace the old
    // items. clear() also leaves the index at -1 until it is set below.
    CBLng->clear();
    if (owner_)
        for (const std::string& name : owner_->LanguageNames())
            CBLng->addItem(QString::fromStdString(name));
    // A stored index outside the list selects nothing. For example, Lang 5 with three names gives
    // -1, and Edited() then reports -1.
    CBLng->setCurrentIndex(s.Lang >= 0 && s.Lang < CBLng->count() ? s.Lang : -1);
    CBCompression->setCurrentIndex(static_cast<int>(s.Compression));
}

// Starts from a default-constructed AppSettings, so any field no control holds gets its default,
// not the setting in force.
AppSettings TFSettings::Edited() const {
    AppSettings s;
    s.ShowSysTray = ChBShowSTray->isChecked();
    s.BRWinStart = ChBServStartW->isChecked();
    s.BoxHint = ChBHint->isChecked();
    s.AskOnExit = ChBAskOnExit->isChecked();
    s.NotifyFailures = ChBNotify->isChecked();
    s.Lang = CBLng->currentIndex();
    s.Compression = static_cast<CompressionLevel>(CBCompression->currentIndex());
    return s;
}

int TFSettings::LanguageApplications() const {
    // Without an owner the count is 0.
    return owner_ ? owner_->LanguageApplications() : 0;
}

void TFSettings::ApplyTexts() {
    // Replaces the compression texts by index, up to the shorter of the two lists. Blank entries
    // keep the built-in text. For example, two names rename only "fast" and "normal".
    const auto names = dm_.SHSystem().GetSection(system_sections::kCompressionNames);
    for (int i = 0; i < CBCompression->count() && i < static_cast<int>(names.size()); ++i)
        if (!IsBlank(names[static_cast<std::size_t>(i)]))
            CBCompression->setItemText(i,
                                       QString::fromStdString(names[static_cast<std::size_t>(i)]));
}

void TFSettings::OnOk() {
    // Set first so that done(), reached through accept(), skips the reload. It is reset on Error,
    // so a later Cancel still reverts.
    confirmed_ = true;
    try {
        if (owner_)
            owner_->ConfirmSettings(Edited());
        // After saving, the file is read again, so the controls and the settings in force show
        // what was written. An Error here also keeps the dialog open.
        LoadSettings();
    } catch (const Error& e) {
        confirmed_ = false;
        MessageBox::ShowError(this, QString::fromStdString(e.what()));
        return;  // the dialog stays open with what the user chose
    }
    accept();
}

void TFSettings::OnAutoStartToggled(bool checked) {
    if (!owner_)
        return;
    try {
        // Called on every toggle, including the one setChecked causes in ShowSettings, so loading
        // can rewrite the entry too.
        owner_->SetStartWithDesktop(checked);
    } catch (const Error& e) {
        // The box keeps its new state; OK records it.
        MessageBox::ShowError(this, QString::fromStdString(e.what()));
    }
}

// Every close, whether OK, Cancel, Escape or the window's close button, passes here. An
// unconfirmed close reloads the file, which puts the autostart box back through its toggled signal
// and the tray mode back through ReloadSettings.
void TFSettings::done(int result) {
    if (!confirmed_) {
        try {
            LoadSettings();
        } catch (const Error& e) {
            // A reload error is shown, but the dialog still closes.
            MessageBox::ShowError(this, QString::fromStdString(e.what()));
        }
    }
    // Reset so the next showing starts out unconfirmed.
    confirmed_ = false;
    TFInhFrms::done(result);
}

}  // namespace pellmar::ui
