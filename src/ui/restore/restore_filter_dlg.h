#pragma once
// The restore side's filter dialog: the session editor's base without a
// session file. It asks for the restore target and the directory and
// file-name patterns before a restore or a search, keeps them for the rest
// of the program run, and hands them to the restore's filter set when it is
// confirmed. Each caller prepares it for its use (one file, the loaded
// point, a search), which decides the visible fields and the usable tabs.

#include <functional>

#include "restore/restore_filter_dialog.h"
#include "scan/work_filters.h"
#include "ui/widgets/filter_dialog.h"

namespace pellmar::ui {

class TDM;
class TFAlt_DrvSel;

class TFFilterDlgRES1 : public TFInhFilterDlg {
    Q_OBJECT
  public:
    using Use = pellmar::RestoreFilterDialog::Use;

    TFFilterDlgRES1(TDM& dm, TFAlt_DrvSel* folderPicker, QWidget* parent = nullptr);

    pellmar::RestoreFilterDialog& RestoreModel() { return restore_; }
    // What the controls held when the dialog was last closed (confirmed or not).
    const pellmar::RestoreFilterValues& Values() const { return restore_.values; }
    // The restore's filter set as the last confirmation left it.
    pellmar::TFFWorkFilters& Filters() { return filters_; }

    // Prepares the dialog for `use`, shows it modally and returns true when
    // it was confirmed with BtnOK. The values persist between uses; the
    // target hidden for a search is visible again afterwards.
    bool ExecuteFor(Use use);

    // Tests: the next ExecuteFor prepares the dialog and calls `preset`
    // instead of showing it; when the preset returns true, OK is pressed
    // through the same checks as the button (one-shot).
    static void SetNextAnswer(std::function<bool(TFFilterDlgRES1&)> preset);

  private:
    void Prepare(Use use);
    void EndUse(Use use);
    void SetTargetVisible(bool visible);
    void OnTabChanged(int index);
    // BtnOK: false when the input was refused (the dialog stays open).
    bool Confirm();
    void ValuesToControls();
    void ControlsToValues();

    pellmar::RestoreFilterDialog restore_;
    pellmar::TFFWorkFilters filters_;
};

}  // namespace pellmar::ui
