// The settings dialog: what OK writes, what Cancel and closing restore,
// the autostart entry following its box at once, and the language list.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

#include "common/errors.h"
#include "shell/autostart.h"
#include "shell/settings.h"
#include "ui/main/hint_switch.h"
#include "ui/main/settings_dialog.h"
#include "ui/program/engine_module.h"
#include "ui/widgets/message_box.h"
#include "ui_fixture.h"
#include "ui_test_registry.h"

using namespace pellmar;
using namespace pellmar::uitest;
using ui::TFSettings;

namespace {
// Two language sections, so index 0 is Magyar and index 1 is English. Each section gives the short
// code and the file names used to build paths.
const std::string kTwoLanguages =
    "[Magyar]\r\nLangShort=hu\r\nResFile=hu.res\r\nHelpFile=hu.html\r\n"
    "[English]\r\nLangShort=en\r\nResFile=en.res\r\nHelpFile=en.html\r\n";

// Runs the dialog modally and lets `act` press its buttons.
void RunDialog(TFSettings& dialog, std::function<void()> act) {
    // A zero-delay single shot is queued and only runs once exec's event loop is running. Calling
    // act directly would run before the dialog is open, and exec would then block with nobody
    // pressing a button.
    QTimer::singleShot(0, &dialog, act);
    dialog.exec();
}
}  // namespace

class SettingsTest : public QObject {
    Q_OBJECT
  private slots:
    void noFileGivesTheDefaultsAndNoLanguageList() {
        TempHome home;
        SteeredRunner runner;
        Program program(home, &runner);
        TFSettings* s = program.app->Settings();
        for (QCheckBox* box : {s->ChBServStartW, s->ChBShowSTray, s->ChBHint, s->ChBAskOnExit})
            QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
        QCOMPARE(s->CBLng->count(), 0);
        RunDialog(*s, [s] { QTest::mouseClick(s->BtnOK, Qt::LeftButton); });
        const AppSettings saved = LoadSettings(home.File("pellmar.ini"));
        // With no language list there is nothing to select, so the saved index is -1.
        QCOMPARE(saved.Lang, -1);  // nothing to select
        // The file is checked as written text, CRLF line ending included, not only through
        // LoadSettings.
        QVERIFY(home.Read("pellmar.ini").find("Lang=-1\r\n") != std::string::npos);
    }

    void okWritesTheControlsAndCancelPutsTheFileBack() {
        TempHome home;
        home.Write("languages/Lang.ini", kTwoLanguages);
        SteeredRunner runner;
        Program program(home, &runner);
        TFSettings* s = program.app->Settings();
        QCOMPARE(s->CBLng->count(), 2);
        QCOMPARE(s->CBLng->itemText(1), QString("English"));

        RunDialog(*s, [s] {
            s->ChBHint->setChecked(true);
            s->ChBAskOnExit->setChecked(true);
            s->CBLng->setCurrentIndex(1);
            QTest::mouseClick(s->BtnOK, Qt::LeftButton);
        });
        // Every field not set here must keep its default value.
        AppSettings expected;
        expected.BoxHint = true;
        expected.AskOnExit = true;
        expected.Lang = 1;
        QCOMPARE(LoadSettings(home.File("pellmar.ini")), expected);
        // OK also applies the hint choice to the process-wide hint switch right away.
        QVERIFY(ui::HintSwitch::Instance().HintsShown());
        // The help path is built from the selected language's short code and its HelpFile entry:
        // languages/en/en.html.
        QCOMPARE(program.app->DM().helpFile, home.File("languages/en/en.html"));

        // Cancel and closing leave the file and put the controls back.
        const std::string before = home.Read("pellmar.ini");
        RunDialog(*s, [s] {
            s->ChBHint->setChecked(false);
            s->CBLng->setCurrentIndex(0);
            QTest::mouseClick(s->BtnCancel, Qt::LeftButton);
        });
        QCOMPARE(home.Read("pellmar.ini"), before);
        // Cancel puts the controls back to the values last saved, not just the file.
        QVERIFY(s->ChBHint->isChecked());
        QCOMPARE(s->CBLng->currentIndex(), 1);
        // Closing the window without a button behaves like Cancel for the controls.
        RunDialog(*s, [s] {
            s->ChBAskOnExit->setChecked(false);
            s->close();
        });
        QVERIFY(s->ChBAskOnExit->isChecked());
    }

    void okWithoutALanguageChangeDoesNotReloadTheLanguage() {
        TempHome home;
        home.Write("languages/Lang.ini", kTwoLanguages);
        // Language 1 is already saved, so start-up applies it before the dialog is opened.
        home.Write("pellmar.ini", "[Data]\r\nLang=1\r\n");
        SteeredRunner runner;
        Program program(home, &runner);
        TFSettings* s = program.app->Settings();
        // LanguageApplications counts how often a language was applied. Comparing counts shows
        // whether OK reloaded one.
        const int applied = s->LanguageApplications();
        QVERIFY(applied >= 1);  // start-up applies it once
        RunDialog(*s, [s] { QTest::mouseClick(s->BtnOK, Qt::LeftButton); });
        // OK with the same index as saved applies nothing.
        QCOMPARE(s->LanguageApplications(), applied);
        RunDialog(*s, [s] {
            s->CBLng->setCurrentIndex(0);
            QTest::mouseClick(s->BtnOK, Qt::LeftButton);
        });
        QCOMPARE(s->LanguageApplications(), applied + 1);
        QCOMPARE(LoadSettings(home.File("pellmar.ini")).Lang, 0);
    }

    void compressionDropDownSavesOnOkAndCancelKeepsTheFile() {
        TempHome home;
        home.Write("pellmar.ini", "[Data]\r\nCompression=fast\r\n");
        SteeredRunner runner;
        Program program(home, &runner);
        TFSettings* s = program.app->Settings();
        // findChild finding the same objects shows the dropdown and its label carry these object
        // names.
        QCOMPARE(s->findChild<QComboBox*>("CBCompression"), s->CBCompression);
        QCOMPARE(s->findChild<QLabel*>("LCompression"), s->LCompression);
        QCOMPARE(s->LCompression->text(), QString("Tömörítés:"));
        const QStringList items = {"Gyors (nagyobb archívum)", "Normál", "Kicsi (lassabb)"};
        QCOMPARE(s->CBCompression->count(), static_cast<int>(items.size()));
        for (int i = 0; i < items.size(); ++i)
            QCOMPARE(s->CBCompression->itemText(i), items[i]);
        QCOMPARE(s->CBCompression->currentText(), items[0]);  // as the file says

        RunDialog(*s, [s] {
            // Index 2 is the "small" level, which is written to the file in lowercase.
            s->CBCompression->setCurrentIndex(2);
            QTest::mouseClick(s->BtnOK, Qt::LeftButton);
        });
        QCOMPARE(LoadSettings(home.File("pellmar.ini")).Compression, CompressionLevel::Small);
        QVERIFY(home.Read("pellmar.ini").find("Compression=small\r\n") != std::string::npos);

        const std::string before = home.Read("pellmar.ini");
        RunDialog(*s, [s] {
            s->CBCompression->setCurrentIndex(0);
            QTest::mouseClick(s->BtnCancel, Qt::LeftButton);
        });
        QCOMPARE(home.Read("pellmar.ini"), before);
        QCOMPARE(s->CBCompression->currentText(), items[2]);

        // An unknown value in the file is refused with the allowed ones, never
        // shown as one of them.
        home.Write("pellmar.ini", "[Data]\r\nCompression=tiny\r\n");
        try {
            // An unknown level makes LoadSettings throw an Error naming the bad value and the
            // three allowed ones, instead of falling back to one of them.
            s->LoadSettings();
            QFAIL("an unknown compression was accepted");
        } catch (const Error& e) {
            QVERIFY2(QString(e.what()).contains("'tiny'") &&
                         QString(e.what()).contains("fast, normal or small"),
                     e.what());
        }
    }

    void autostartFollowsTheBoxAtOnce() {
        TempHome home;
        SteeredRunner runner;
        Program program(home, &runner);
        TFSettings* s = program.app->Settings();
        const QString entry = QString::fromStdString(AutostartFilePath());
        // The entry's path lies under the temporary home, so these clicks never touch the real
        // autostart folder.
        QVERIFY(entry.startsWith(QString::fromStdString(home.Path())));
        bool existedWhileOpen = false;
        RunDialog(*s, [&] {
            // The click alone writes the entry while the dialog is still open. The check happens
            // before any button is pressed.
            s->ChBServStartW->click();
            existedWhileOpen = QFileInfo::exists(entry);
            QTest::mouseClick(s->BtnCancel, Qt::LeftButton);
        });
        QVERIFY(existedWhileOpen);
        QVERIFY(!QFileInfo::exists(entry));  // Cancel went back to the file's state
        QVERIFY(!s->ChBServStartW->isChecked());

        RunDialog(*s, [&] {
            s->ChBServStartW->click();
            QTest::mouseClick(s->BtnOK, Qt::LeftButton);
        });
        // OK keeps the entry and also saves the flag to the settings file.
        QVERIFY(QFileInfo::exists(entry));
        QVERIFY(LoadSettings(home.File("pellmar.ini")).BRWinStart);
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("Name=Pellmar backup & restore"));
        QVERIFY(text.contains("Exec="));

        // Unchecking and pressing OK removes the entry again.
        RunDialog(*s, [&] {
            s->ChBServStartW->click();
            QTest::mouseClick(s->BtnOK, Qt::LeftButton);
        });
        QVERIFY(!QFileInfo::exists(entry));
    }

    void aFailedAutostartWriteIsReportedAndTheBoxKeepsItsState() {
        TempHome home;
        SteeredRunner runner;
        Program program(home, &runner);
        TFSettings* s = program.app->Settings();
        // A folder where the entry's file should be: no write can succeed.
        QVERIFY(QDir().mkpath(QString::fromStdString(AutostartFilePath()) + "/blocked"));
        // The failure is shown in a box, and this queued answer closes it.
        ui::MessageBox::SetNextAnswer(QMessageBox::Ok);
        const int shown = ui::MessageBox::ShownCount();
        s->ChBServStartW->click();
        // Exactly one box reports the failure, and its text names the entry's file.
        QCOMPARE(ui::MessageBox::ShownCount(), shown + 1);
        QVERIFY(ui::MessageBox::LastText().contains("pellmar.desktop"));
        QVERIFY(s->ChBServStartW->isChecked());
    }

    void aBadFlagIsReportedWithItsValue() {
        TempHome home;
        SteeredRunner runner;
        Program program(home, &runner);  // starts with the defaults
        // The bad file is written only after start-up, so only the explicit reload below reads it.
        home.Write("pellmar.ini", "[Data]\r\nBoxHint=yes\r\n");
        try {
            program.app->Settings()->LoadSettings();
            QFAIL("a bad flag was accepted");
        } catch (const Error& e) {
            QVERIFY(QString(e.what()).contains("'yes' is not a valid boolean value"));
        }
    }

    void hintsOffSwallowToolTips() {
        // HintSwitch is a single process-wide instance, so the state set here reaches every
        // widget.
        ui::HintSwitch::Instance().SetHintsShown(false);
        QWidget w;
        w.setToolTip("a hint");
        QHelpEvent off(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
        // Following the Qt event-filter convention, a true result means the tooltip event is
        // consumed and never shown.
        QVERIFY(ui::HintSwitch::Instance().eventFilter(&w, &off));
        // Hints are switched back on at the end, which also leaves the shared switch on for
        // whatever runs after this test.
        ui::HintSwitch::Instance().SetHintsShown(true);
        QVERIFY(!ui::HintSwitch::Instance().eventFilter(&w, &off));
    }
};

PELLMAR_UI_TEST(SettingsTest)
#include "settings_test.moc"
