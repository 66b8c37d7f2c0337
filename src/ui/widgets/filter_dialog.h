#pragma once
// The session editor's base dialog: the general and filter tabs with the
// list editing, the size entry and the lists' popup menu, and OK/Cancel,
// all over the editor model. The controls show the model's record; every
// action copies them into it, lets the model act and shows the result.
// The backup variant fills the schedule tab; the restore filter dialog
// hides what its model's layout leaves out.

#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "sessions/session_editor.h"
#include "ui/widgets/base_windows.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;

namespace pellmar {
class TStringHolder;
}

namespace pellmar::ui {

class TFAlt_DrvSel;

class TFInhFilterDlg : public TFInh_SaveForm {
    Q_OBJECT
  public:
    // The hidden instance of start-up: no sessions folder, no folder picker,
    // no schedule; it never writes a file.
    explicit TFInhFilterDlg(QWidget* parent = nullptr);

    pellmar::SessionEditorModel& Model() { return model_; }

    // Loads the record for `sessionRef` ("" new, a number edit, "+" number
    // clone, "none" keep the controls) and shows it, on the first tab with
    // the focus on the description. A load failure is shown in an error box;
    // the controls show the cleared record and false is returned.
    bool Open(const std::string& sessionRef);
    // Open, then modally; true when confirmed (the session file, unless the
    // reference is "none", was written). Nothing is shown when Open fails.
    bool Execute(const std::string& sessionRef);

    // The controls into the model's record, and the record into the controls.
    virtual void ToRecord();
    virtual void FromRecord();

    // Makes a tab active: its panel in front and enabled, the others disabled.
    void ShowTab(pellmar::EditorTab tab);
    pellmar::EditorTab CurrentTab() const;

    // Opens PopupMenu1 for a list (or another control of a variant) at a
    // global position; its items act on that control.
    void OpenPopup(QWidget* target, const QPoint& globalPos);
    QWidget* PopupTarget() const { return popupTarget_; }

    QTabBar* FlatTCMain;
    QStackedWidget* PanelHost;
    QWidget* Panel01;
    QWidget* Panel02;
    QWidget* Panel03;
    QPushButton* BtnOK;
    QPushButton* BtnCancel;

    // Tab "Általános".
    QCheckBox* ChBactive;
    QLabel* Lsessionnumber;
    QLabel* Label6;
    QLineEdit* EDescript;
    QLabel* Label7;
    QLineEdit* ESourceDir;
    QToolButton* FlatSpeedButton7;
    QLabel* Label8;
    QLineEdit* EDestDir;
    QToolButton* FlatSpeedButton6;

    // Tab "Szűrő".
    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLineEdit* EDirFilterCont;
    QToolButton* FlatSpeedButton1;
    QListWidget* LBDirFilterCont;
    QLabel* Label2;
    QLineEdit* EDirFilterInCont;
    QToolButton* FlatSpeedButton2;
    QListWidget* LBDirFilterInCont;
    QCheckBox* ChBDirFilterCharC;
    QGroupBox* GroupBox2;
    QLabel* Label3;
    QLineEdit* EFileFilterCont;
    QToolButton* FlatSpeedButton3;
    QListWidget* LBFileFilterCont;
    QLabel* Label4;
    QLineEdit* EFileFilterInCont;
    QToolButton* FlatSpeedButton4;
    QListWidget* LBFileFilterInCont;
    QCheckBox* ChBFileFilterCharC;
    QGroupBox* GroupBox3;
    QLabel* Label5;
    QComboBox* CBFilterCont;
    QSpinBox* SEFilterSize;
    QComboBox* CBFilterSize;
    QToolButton* FlatSpeedButton5;
    QListWidget* LBFilterSize;

    QMenu* PopupMenu1;
    QAction* ActDelete;     // "Törlés"
    QAction* ActDeleteAll;  // "Mindent töröl"

  protected:
    TFInhFilterDlg(pellmar::SessionEditorModel model, const pellmar::TStringHolder* systemTexts,
                   TFAlt_DrvSel* folderPicker, QWidget* parent);

    // The dialog's captions into the model (a language may have changed
    // them), the system texts' item lists and tab captions into the controls.
    void ApplyTexts() override;
    // What a confirmed dialog hands on besides the session file; the restore
    // filter dialog overrides it.
    virtual void ApplyFilters() {}
    // The popup's items on a control that is not one of the lists; false
    // when the target is none of the variant's.
    virtual bool PopupAction(QWidget* target, bool all);

    // Runs a model action between ToRecord and FromRecord; an error is shown
    // (the controls show what the model kept) and false returned.
    bool Act(const std::function<void()>& action);
    // The control of that name gets the focus (nothing when there is none).
    void FocusOn(const std::string& control);
    // The area above the tab bar's buttons, for a variant's notes.
    QVBoxLayout* MainLayout() const { return mainLayout_; }
    QWidget* ErrorParent();

  private:
    void BuildGeneralTab();
    void BuildFilterTab();
    void WireList(QListWidget* list, pellmar::EditorList which);
    void ApplyLayout();
    void OnOk();
    void OnPopup(bool all);
    void ChooseFolder(QLineEdit* edit, const std::string& start);

    pellmar::SessionEditorModel model_;
    const pellmar::TStringHolder* systemTexts_;
    QPointer<TFAlt_DrvSel> folderPicker_;
    QPointer<QWidget> popupTarget_;
    QVBoxLayout* mainLayout_;
    struct ListBinding {
        QListWidget* list;
        pellmar::EditorList which;
    };
    std::vector<ListBinding> lists_;
};

}  // namespace pellmar::ui
