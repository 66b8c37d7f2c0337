/*
 * Every box passes through Show, which records the text and counts the call, then either returns a
 * preset answer or runs a modal QMessageBox titled with the application name. AskYesNo, ShowError
 * and ShowInformation differ only in icon, buttons and default. The three file-level variables are
 * shared by all calls, so tests can read LastText and ShownCount after any box.
 */
#include "ui/widgets/message_box.h"

#include <QApplication>

namespace pellmar::ui {

namespace {
// Empty means boxes are really shown. SetNextAnswer sets it and the first Show clears it, so each
// preset answers exactly one box.
std::optional<QMessageBox::StandardButton> nextAnswer;
QString lastText;
int shownCount = 0;
}  // namespace

void MessageBox::SetNextAnswer(QMessageBox::StandardButton answer) {
    nextAnswer = answer;
}
QString MessageBox::LastText() {
    return lastText;
}
int MessageBox::ShownCount() {
    return shownCount;
}

QMessageBox::StandardButton MessageBox::Show(QWidget* parent, QMessageBox::Icon icon,
                                             const QString& text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton) {
    lastText = text;
    ++shownCount;
    // A preset answer returns before any widget is built, so parent, icon and buttons are ignored.
    // The text and count were already recorded above.
    if (nextAnswer) {
        const auto answer = *nextAnswer;
        nextAnswer.reset();
        return answer;
    }
    QMessageBox box(icon, QApplication::applicationName(), text, buttons, parent);
    box.setObjectName(QStringLiteral("PellmarMessageBox"));
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // For standard buttons, exec's int result is the StandardButton value of the button chosen.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

bool MessageBox::AskYesNo(QWidget* parent, const QString& text, bool defaultYes) {
    return Show(parent, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
                defaultYes ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
}

void MessageBox::ShowError(QWidget* parent, const QString& text) {
    Show(parent, QMessageBox::Critical, text, QMessageBox::Ok);
}

void MessageBox::ShowInformation(QWidget* parent, const QString& text) {
    Show(parent, QMessageBox::Information, text, QMessageBox::Ok);
}

}  // namespace pellmar::ui
