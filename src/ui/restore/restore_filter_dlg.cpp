/*
 * Adapts the session editor's filter dialog to restoring: no session file, the description and
 * destination hidden, the target moved up a line, and the tab bar and OK routed through the
 * RestoreFilterDialog model. The values live in restore_.values, and ValuesToControls and
 * ControlsToValues copy them to and from the editor's record and lists. ExecuteFor runs Prepare,
 * then either the modal loop or a test preset, then EndUse, which writes the controls back whether
 * the dialog was confirmed or not.
 */
#include "ui/restore/restore_filter_dlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <utility>

#include "common/errors.h"
#include "ui/program/engine_module.h"
#include "ui/widgets/message_box.h"

namespace pellmar::ui {

namespace {

// The one-shot test answer sits in a function-local static, so every dialog instance shares it.
std::function<bool(TFFilterDlgRES1&)>& NextAnswer() {
    static std::function<bool(TFFilterDlgRES1&)> preset;
    return preset;
}

// Disabled as well as hidden, so these controls cannot take focus.
void HideAndDisable(std::initializer_list<QWidget*> widgets) {
    for (QWidget* widget : widgets) {
        widget->hide();
        widget->setEnabled(false);
    }
}

}  // namespace

TFFilterDlgRES1::TFFilterDlgRES1(TDM& dm, TFAlt_DrvSel* folderPicker, QWidget* parent)
    : TFInhFilterDlg(SessionEditorModel(SessionStore(dm.Paths().sessions), dm.ClockRef(),
                                        EditorLayout{false, true, false, false}),
                     &dm.SHSystem(), folderPicker, parent) {
    setObjectName(QStringLiteral("TFFilterDlgRES1"));
    setWindowTitle(QStringLiteral("Visszatöltés szűrő"));
    // No session file: showing the dialog keeps what the controls hold.
    Model().SetSessionRef("none");

    Label7->setText(QStringLiteral("Visszatöltés helye:"));
    ChBactive->setText(QStringLiteral("Csak a megadott időpontú fájlszerkezet visszatöltése"));
    HideAndDisable({Label6, EDescript, Label8, EDestDir, FlatSpeedButton6, GroupBox3});
    Lsessionnumber->hide();

    // The target takes the description's line, right below the check box.
    if (auto* grid = qobject_cast<QGridLayout*>(Panel01->layout())) {
        // Each widget is taken out of the grid before it is placed again, so the grid holds it in
        // one cell only; Label6 and EDescript go to row 2 but stay hidden.
        for (QWidget* widget : {static_cast<QWidget*>(Label6), static_cast<QWidget*>(EDescript),
                                static_cast<QWidget*>(Label7), static_cast<QWidget*>(ESourceDir),
                                static_cast<QWidget*>(FlatSpeedButton7)})
            grid->removeWidget(widget);
        grid->addWidget(Label7, 1, 0);
        grid->addWidget(ESourceDir, 1, 1);
        grid->addWidget(FlatSpeedButton7, 1, 2, Qt::AlignLeft);
        grid->addWidget(Label6, 2, 0);
        grid->addWidget(EDescript, 2, 1, 1, 2);
    }

    // The use decides the tabs and what OK requires, so both go through the
    // restore model instead of the session editor's handling.
    FlatTCMain->disconnect(this);
    // disconnect(this) drops every connection from the button to this dialog before the restore's
    // Confirm is wired in its place.
    BtnOK->disconnect(this);
    connect(FlatTCMain, &QTabBar::currentChanged, this, &TFFilterDlgRES1::OnTabChanged);
    connect(BtnOK, &QPushButton::clicked, this, [this] { Confirm(); });

    // Builds filters_ from the initial values, so Filters() holds a set even before any
    // confirmation.
    ValuesToControls();
    ApplyRestoreFilters(restore_.values, filters_);
    resize(560, 420);
}

void TFFilterDlgRES1::SetNextAnswer(std::function<bool(TFFilterDlgRES1&)> preset) {
    NextAnswer() = std::move(preset);
}

bool TFFilterDlgRES1::ExecuteFor(Use use) {
    Prepare(use);
    bool confirmed = false;
    // std::exchange clears the preset before it runs, so it answers this one call only; Confirm
    // runs only when the preset returns true, through the same checks as the button.
    if (auto preset = std::exchange(NextAnswer(), nullptr)) {
        confirmed = preset(*this) && Confirm();
    } else {
        confirmed = exec() == QDialog::Accepted;
    }
    EndUse(use);
    return confirmed;
}

void TFFilterDlgRES1::Prepare(Use use) {
    restore_.Prepare(use);
    // The controls are filled after the model's Prepare, so they show what the model holds for
    // this use.
    ValuesToControls();
    // The search's tab cannot show the check box, so it keeps its state.
    if (use != Use::Search)
        ChBactive->setVisible(restore_.CheckBoxVisible());
    SetTargetVisible(restore_.TargetVisible());
    // The model's tab index is cast straight to EditorTab, so the two must number the tabs alike.
    ShowTab(static_cast<EditorTab>(restore_.ActiveTab()));
    if (restore_.TargetVisible())
        FlatSpeedButton7->setFocus(Qt::OtherFocusReason);
    else
        EDirFilterCont->setFocus(Qt::OtherFocusReason);
}

void TFFilterDlgRES1::EndUse(Use use) {
    // Runs after both confirm and cancel, so Values() reports what the controls last held either
    // way.
    ControlsToValues();
    if (use == Use::Search) {
        restore_.EndSearch();
        SetTargetVisible(true);
    }
}

void TFFilterDlgRES1::SetTargetVisible(bool visible) {
    Label7->setVisible(visible);
    ESourceDir->setVisible(visible);
    FlatSpeedButton7->setVisible(visible);
}

void TFFilterDlgRES1::OnTabChanged(int index) {
    // currentChanged gives -1 when the tab bar has no tab; there is nothing to select then.
    if (index < 0)
        return;
    // A tab the use does not allow sends the user back to the one it does.
    ShowTab(static_cast<EditorTab>(restore_.SelectTab(index)));
}

bool TFFilterDlgRES1::Confirm() {
    ControlsToValues();
    try {
        restore_.Confirm(filters_);
    } catch (const Error& e) {
        // A refused input shows the model's active tab and focuses the target entry; false keeps
        // the dialog open, and on the preset path ExecuteFor returns false.
        ShowTab(static_cast<EditorTab>(restore_.ActiveTab()));
        ESourceDir->setFocus(Qt::OtherFocusReason);
        MessageBox::ShowError(this, QString::fromStdString(e.what()));
        return false;
    }
    // The confirmation may have made the offered folder under a free number.
    ValuesToControls();
    accept();
    return true;
}

void TFFilterDlgRES1::ValuesToControls() {
    const RestoreFilterValues& v = restore_.values;
    ToRecord();  // the entry edits and the size entry keep what was typed
    SessionRecord& r = Model().Record();
    // The restore's target is held in the editor's ESourceDir field; the size list is emptied
    // every time, as the restore values carry no size filter.
    r.ESourceDir = v.target;
    r.ChBactive = v.structureOnly;
    r.ChBDirFilterCharC = v.dirIgnoreCase;
    r.ChBFileFilterCharC = v.fileIgnoreCase;
    Model().List(EditorList::DirInclude) = v.dirInclude;
    Model().List(EditorList::DirExclude) = v.dirExclude;
    Model().List(EditorList::FileInclude) = v.fileInclude;
    Model().List(EditorList::FileExclude) = v.fileExclude;
    Model().List(EditorList::Size).clear();
    // FromRecord redraws the controls from the record and the lists just written.
    FromRecord();
}

void TFFilterDlgRES1::ControlsToValues() {
    ToRecord();
    const SessionRecord& r = Model().Record();
    RestoreFilterValues& v = restore_.values;
    v.target = r.ESourceDir;
    v.structureOnly = r.ChBactive;
    v.dirIgnoreCase = r.ChBDirFilterCharC;
    v.fileIgnoreCase = r.ChBFileFilterCharC;
    v.dirInclude = Model().List(EditorList::DirInclude);
    v.dirExclude = Model().List(EditorList::DirExclude);
    v.fileInclude = Model().List(EditorList::FileInclude);
    v.fileExclude = Model().List(EditorList::FileExclude);
}

}  // namespace pellmar::ui
