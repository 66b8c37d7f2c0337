#pragma once
// The progress window of the restore side's long operations (loading a
// point, restoring, searching): the point's date and time, the folder and
// file at work, and an activity indicator that moves on its own while the
// work runs on a worker thread. While it is up the program's other windows
// are disabled, so the user can only cancel; closing it in any way is the
// cancel, and it stays up until the operation has ended.

#include <QList>
#include <QPointer>
#include <QString>

#include "ui/widgets/base_windows.h"

class QAction;
class QLabel;
class QTimer;

namespace pellmar::ui {

class TSkinButton;

class TFRestoreProc : public TFInhFrms {
    Q_OBJECT
  public:
    explicit TFRestoreProc(QWidget* parent = nullptr);

    // Shows the window with empty labels, clears Cancelled, remembers the
    // active window and disables the program's other windows.
    void Begin();
    // Closes the window, enables again the windows Begin disabled (only
    // those) and activates the window that was active before. Harmless when
    // the window is not up.
    void Finish();
    bool Running() const { return running_; }

    // The date and time from the archive's point name, the folder and the
    // name of the file. An empty argument leaves its labels as they are;
    // both empty clear all four.
    void UpdateProgress(const QString& archivePath, const QString& filePath);

    void SetStatusText(const QString& text);
    QString StatusText() const;

    // The user closed the window since the last Begin.
    bool Cancelled() const { return cancelled_; }
    // While the window is up, rejecting it is the cancel as well.
    void reject() override;

    QLabel* LabelDat;
    QLabel* LabelTime;
    QLabel* LabelDir;
    QLabel* LabelFile;
    QLabel* LabelDatValue;
    QLabel* LabelTimeValue;
    QLabel* LabelDirValue;  // the folder, or the activity indicator when there is none
    QLabel* LabelFileValue;
    TSkinButton* SB2;
    QAction* Action1;
    QTimer* Timer1;  // moves the activity indicator

  signals:
    // Once per operation, when the user first closes the window.
    void cancelRequested();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void RequestCancel();
    void ClearLabels();
    void ShowFolder();
    void Tick();

    bool running_ = false;
    bool cancelled_ = false;
    QString folder_;
    QString indicator_;
    QPointer<QWidget> previousActive_;
    QList<QPointer<QWidget>> disabled_;
};

}  // namespace pellmar::ui
