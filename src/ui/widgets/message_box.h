#pragma once
// The program's questions and error boxes. Tests preset the next answer
// (one-shot), so a question never blocks a test run; without a preset the
// standard modal box is shown.

#include <QMessageBox>
#include <QString>
#include <optional>

namespace pellmar::ui {

class MessageBox {
  public:
    // Yes/No question; true for Yes. Enter answers Yes unless defaultYes is false.
    static bool AskYesNo(QWidget* parent, const QString& text, bool defaultYes = true);
    // The standard error box (an error that reached a window's event handling).
    static void ShowError(QWidget* parent, const QString& text);
    static void ShowInformation(QWidget* parent, const QString& text);

    // The answer the next box takes without showing (Yes, No, Ok).
    static void SetNextAnswer(QMessageBox::StandardButton answer);
    // The text of the last box shown or answered (tests).
    static QString LastText();
    static int ShownCount();

  private:
    static QMessageBox::StandardButton Show(
        QWidget* parent, QMessageBox::Icon icon, const QString& text,
        QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
};

}  // namespace pellmar::ui
