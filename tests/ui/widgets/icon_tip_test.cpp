// Buttons that show only a picture: their tool tip names them with their
// shortcut in every window, whether hints are shown or not; the setting
// still governs the other, longer hints.

#include <QListWidget>
#include <QToolTip>
#include <QtTest>

#include "ui/backup/backup_frm.h"
#include "ui/backup/session_editor_dialog.h"
#include "ui/main/hint_switch.h"
#include "ui/restore/restore_frm.h"
#include "ui/widgets/skin_button.h"
#include "ui_fixture.h"
#include "ui_test_registry.h"

using namespace pellmar;
using namespace pellmar::uitest;

namespace {

// Gone at once, not after the tip's fading out.
void HideTip() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->inherits("QTipLabel"))
            window->hide();
}

// The tool tip the widget shows when the pointer rests on it; empty when none.
QString TipOf(QWidget* widget) {
    HideTip();
    const QPoint at(widget->width() / 2, widget->height() / 2);
    QHelpEvent event(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
    HideTip();
    return shown;
}

}  // namespace

class IconTipTest : public QObject {
    Q_OBJECT
  private slots:
    void iconButtonsNameThemselvesWithTheirShortcuts() {
        TempHome home;
        SteeredRunner runner;
        Program program(home, &runner);
        QVERIFY(program.started);
        ui::TFBackup* backup = program.app->Backup();
        ui::TFRestore* restore = program.app->Restore();
        ui::TFFilterDlgBCK* editor = program.app->SessionEditor();
        const std::pair<QWidget*, const char*> table[] = {
            {backup->SB1(), "Új folyamat (Ctrl+N)"},    {backup->SB2, "Módosítás (Ctrl+D)"},
            {backup->SB3, "Törlés (Ctrl+Q)"},           {backup->SB4, "Klónozás (Ctrl+M)"},
            {backup->SB5, "Futtatás (Ctrl+E)"},         {backup->SB6, "Leállítás (Ctrl+S)"},
            {restore->SB1(), "Visszaállítás (Ctrl+R)"}, {restore->SB2, "Keresés (Ctrl+F)"},
            {editor->SBAddTimed, "Új időzítés"},        {editor->SBAddTimedExc, "Új kivétel"},
        };
        for (QWidget* window : {static_cast<QWidget*>(backup), static_cast<QWidget*>(restore),
                                static_cast<QWidget*>(editor)}) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
        }
        // Another control's longer hint: shown only while hints are on.
        backup->LBLogs->setToolTip(QStringLiteral("the log of the runs"));
        for (const bool hints : {false, true}) {
            ui::HintSwitch::Instance().SetHintsShown(hints);
            for (const auto& [button, tip] : table)
                QCOMPARE(TipOf(button), QString::fromUtf8(tip));
            QCOMPARE(TipOf(backup->LBLogs), hints ? QString("the log of the runs") : QString());
        }
        // A shortcut the language changes is the one the tip names.
        backup->Act_NewSess->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
        QCOMPARE(TipOf(backup->SB1()), QString("Új folyamat (Ctrl+J)"));
        for (QWidget* window : {static_cast<QWidget*>(backup), static_cast<QWidget*>(restore),
                                static_cast<QWidget*>(editor)})
            window->hide();
    }
};

PELLMAR_UI_TEST(IconTipTest)
#include "icon_tip_test.moc"
