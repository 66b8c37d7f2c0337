#pragma once
// The restore side's filter dialog: the session editor's base with the
// description, the destination and the schedule hidden, and no session file.

#include "ui/filter_dialog.h"

namespace pellmar::ui {

class TDM;
class TFAlt_DrvSel;

class TFFilterDlgRES1 : public TFInhFilterDlg {
    Q_OBJECT
  public:
    TFFilterDlgRES1(TDM& dm, TFAlt_DrvSel* folderPicker, QWidget* parent = nullptr);
};

}  // namespace pellmar::ui
