#pragma once
// Windows whose full contents are not built yet. They exist from start-up
// on with their names and bases, so the start-up order, the main window's
// buttons and the language files already find them; until they are built
// each says which pellmar-cli command does its job.

#include "ui/base_windows.h"

class QWidget;

namespace pellmar::ui {

// Adds the "not built yet" note to a window's area.
void AddPendingNote(QWidget* area, const char* cliCommands);

// The session editor's base dialog; start-up keeps one hidden instance.
class TFInhFilterDlg : public TFInh_SaveForm {
    Q_OBJECT
  public:
    explicit TFInhFilterDlg(QWidget* parent = nullptr);
    QWidget* Panel01;
};

class TFFilterDlgBCK : public TFInhFilterDlg {
    Q_OBJECT
  public:
    explicit TFFilterDlgBCK(QWidget* parent = nullptr);
};

class TFFilterDlgRES1 : public TFInhFilterDlg {
    Q_OBJECT
  public:
    explicit TFFilterDlgRES1(QWidget* parent = nullptr);
};

class TFToolPropEditor : public TFInh_SaveForm {
    Q_OBJECT
  public:
    explicit TFToolPropEditor(QWidget* parent = nullptr);
};

class TFToolWndbrowser : public TFInh_SaveForm {
    Q_OBJECT
  public:
    explicit TFToolWndbrowser(QWidget* parent = nullptr);
};

class TFRestoreProc : public TFInhFrms {
    Q_OBJECT
  public:
    explicit TFRestoreProc(QWidget* parent = nullptr);
};

class TFRestore : public TFInhFrms {
    Q_OBJECT
  public:
    explicit TFRestore(QWidget* parent = nullptr);
};

}  // namespace pellmar::ui
