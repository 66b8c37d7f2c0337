#pragma once
// The session editor of the backup window: the base dialog's tabs and the
// schedule tab with its entry controls, the schedule row and the exception
// rows. It creates, edits and clones session files exactly as the command
// line's session commands do, through the same editor model.

#include "ui/filter_dialog.h"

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

  protected:
    void ApplyTexts() override;
    bool PopupAction(QWidget* target, bool all) override;

  private:
    void BuildScheduleTab();
    void SetUpGrid(TFRMGridSess* grid, int columns);
    void ShowGrids();
    void ShowMaskHint(int row, int col);
};

}  // namespace pellmar::ui
