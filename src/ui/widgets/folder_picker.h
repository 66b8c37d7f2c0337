#pragma once
// The folder picker: a folder tree, the selected folder's entries beside
// it, and an edit that shows the chosen path and takes a typed one. Both
// views sit on QFileSystemModel, which lists on its own thread, so a slow
// or network folder never freezes the window. A new folder can be made in
// the folder on show by typing its name.

#include <QString>
#include <optional>

#include "ui/widgets/base_windows.h"

class QCheckBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QListView;
class QModelIndex;
class QPushButton;
class QTreeView;

namespace pellmar::ui {

class TFAlt_DrvSel : public TFInh_SaveForm {
    Q_OBJECT
  public:
    explicit TFAlt_DrvSel(QWidget* parent = nullptr);

    QTreeView* ShellTreeView;  // folders only
    QListView* ShellListView;  // the entries of the selected folder
    QLabel* Label1;
    QLineEdit* EFolder;  // the chosen path; the user may type one
    QLabel* Label2;
    QLineEdit* ENewFolder;  // the name of a new folder in the folder on show
    QPushButton* BtnNewFolder;
    QCheckBox* ChBHidden;
    QPushButton* BtnOK;
    QPushButton* BtnCancel;

    // Shows modally, starting at `start` (an existing folder; else its nearest existing parent;
    // else the user's home). Returns the chosen folder (absolute, no trailing "/"), or nullopt on
    // Cancel.
    std::optional<QString> Choose(const QString& start);
    // Tests: the next Choose returns this without showing anything (one-shot).
    static void SetNextChoice(std::optional<QString> choice);

    // The folder the tree and the entry list show.
    QString ShownFolder() const { return shown_; }
    // Selects `folder` in the tree, opened to show its sub-folders, and lists its entries.
    void ShowFolder(const QString& folder);
    // Makes the folder ENewFolder names in the folder on show and shows it;
    // a name that cannot be used is refused in an error box, naming why.
    // Returns whether it was made.
    bool MakeNewFolder();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void OnCurrentChanged(const QModelIndex& current);
    void OnEntryActivated(const QModelIndex& entry);
    void OnDirectoryLoaded(const QString& folder);
    void OnOk();
    void ApplyHiddenFilter();
    void ListEntries(const QString& folder);

    QFileSystemModel* folders_;
    QFileSystemModel* entries_;
    QString shown_;
    std::optional<QString> chosen_;
};

}  // namespace pellmar::ui
