#pragma once
// The session editor of the backup window: the base dialog's tabs, the
// mirror below the destination, the schedule tab with its entry controls,
// the schedule row and the exception rows, and the keep tab. It creates,
// edits and clones session files exactly as the command line's session
// commands do, through the same editor model.

#include <vector>

#include "ui/widgets/filter_dialog.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QTimeEdit;

namespace pellmar::ui {

class TDM;
class TFAlt_DrvSel;
class TFRMGridSess;
class TSkinButton;

class TFFilterDlgBCK : public TFInhFilterDlg {
    Q_OBJECT
  public:
    TFFilterDlgBCK(TDM& dm, TFAlt_DrvSel* folderPicker, QWidget* parent = nullptr);

    void ToRecord() override;
    void FromRecord() override;

    // Tab "Időzítő".
    QGroupBox* FlatGroupBox2;
    QLabel* Label9;
    QTimeEdit* DTPTimeStart;
    QSpinBox* SERepeatHourly;
    QLabel* Label12;
    QGroupBox* FlatGroupBox1;
    QSpinBox* SERepeatWeekly;
    QLabel* Label11;
    QLabel* Label10;
    QListWidget* ChLBRepeatWeekly;
    QGroupBox* FlatGroupBox3;
    QCheckBox* ChBAllSet;
    QListWidget* ChLBRepeatMDays;
    TSkinButton* SBAddTimed;
    TFRMGridSess* FRMGridSessTimeSt;
    QLabel* Label15;
    TSkinButton* SBAddTimedExc;
    TFRMGridSess* FRMGridSessTimeStExc;
    QLabel* Label13;
    QLineEdit* ELastExecute;
    QLabel* Label14;
    QLineEdit* ENextExecute;

    // Tab "Általános", below the destination.
    QLabel* LMirror;
    QLineEdit* EMirror;
    QLabel* LMirrorHint;

    // Tab "Megtartás": a spin box per keep rule (0: the rule is off), the
    // free-space floor, what the policy keeps, and a note.
    QWidget* Panel04;
    QLabel* LKeepLast;
    QSpinBox* SEKeepLast;
    QLabel* LKeepDaily;
    QSpinBox* SEKeepDaily;
    QLabel* LKeepWeekly;
    QSpinBox* SEKeepWeekly;
    QLabel* LKeepMonthly;
    QSpinBox* SEKeepMonthly;
    QLabel* LKeepYearly;
    QSpinBox* SEKeepYearly;
    QLabel* LMinFree;
    QLineEdit* EMinFree;
    QLabel* LMinFreeHint;
    QLabel* LKeepSummary;
    QLabel* LKeepNote;

  protected:
    void ApplyTexts() override;
    bool PopupAction(QWidget* target, bool all) override;

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // A mask column's width as fitted to its texts, and the least it may be
    // narrowed to: what its title needs.
    struct MaskWidth {
        int col;
        int fitted;
        int least;
    };

    void BuildScheduleTab();
    // In session_editor_keep.cpp.
    void BuildMirrorRow();
    void BuildKeepTab();
    void KeepToModel();
    void KeepFromModel();
    void ShowKeepSummary();
    void SetUpGrid(TFRMGridSess* grid, int columns);
    void ShowGrids();
    void ShowMaskHint(int row, int col);
    void ShowExceptionHint(int row, int col);
    // Narrows the mask columns, the widest first, until every column of the
    // grid is in sight, none below its least width.
    void KeepMasksInView(TFRMGridSess* grid);

    std::vector<MaskWidth> scheduleMasks_;
    std::vector<MaskWidth> exceptionMasks_;
    bool showingKeep_ = false;  // KeepFromModel is filling the fields
};

}  // namespace pellmar::ui
