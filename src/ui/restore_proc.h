#pragma once
// The progress window of the restore side's long operations.

#include "ui/base_windows.h"

namespace pellmar::ui {

class TFRestoreProc : public TFInhFrms {
    Q_OBJECT
  public:
    explicit TFRestoreProc(QWidget* parent = nullptr);
};

}  // namespace pellmar::ui
