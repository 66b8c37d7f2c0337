/*
 * Sets up a bare restore progress window: its name, its title, SB1 hidden and a starting size.
 */
#include "ui/restore_proc.h"

#include "ui/skin_button.h"

namespace pellmar::ui {

TFRestoreProc::TFRestoreProc(QWidget* parent) : TFInhFrms(parent) {
    setObjectName(QStringLiteral("TFRestoreProc"));
    setWindowTitle(QStringLiteral("Visszatöltés"));
    SB1()->hide();
    resize(420, 200);
}

}  // namespace pellmar::ui
