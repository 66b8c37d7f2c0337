/*
 * Builds the restore filter dialog on the session editor base, with an editor model over the
 * session store and clock, the session reference set to "none", and a note about pending features
 * at the top of the main layout.
 */
#include "ui/restore_filter_dlg.h"

#include <QVBoxLayout>

#include "ui/engine_module.h"
#include "ui/pending_windows.h"

namespace pellmar::ui {

TFFilterDlgRES1::TFFilterDlgRES1(TDM& dm, TFAlt_DrvSel* folderPicker, QWidget* parent)
    : TFInhFilterDlg(SessionEditorModel(SessionStore(dm.Paths().sessions), dm.ClockRef(),
                                        EditorLayout{false, true, false, false}),
                     &dm.SHSystem(), folderPicker, parent) {
    setObjectName(QStringLiteral("TFFilterDlgRES1"));
    setWindowTitle(QStringLiteral("Szűrés"));
    Model().SetSessionRef("none");
    auto* note = new QWidget(this);
    AddPendingNote(note, "pellmar-cli restore, pellmar-cli search");
    MainLayout()->insertWidget(0, note);
}

}  // namespace pellmar::ui
