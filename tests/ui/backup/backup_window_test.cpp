// The backup window: its actions, runs started by hand on a worker thread,
// the stop toggle, and the session list's rebuilds.

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <random>

#include "common/messages.h"
#include "sessions/backup_window.h"
#include "shell/run_history.h"
#include "ui/backup/backup_frm.h"
#include "ui/main/main_frm.h"
#include "ui/program/engine_module.h"
#include "ui/runs/run_reporter.h"
#include "ui/widgets/grid_frame.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/skin_button.h"
#include "ui_fixture.h"
#include "ui_test_registry.h"

using namespace pellmar;
using namespace pellmar::uitest;
using ui::MessageBox;
using ui::TFBackup;

namespace {
// Matches a substring of each line, so the text need only appear somewhere inside one log entry.
bool LogHas(QListWidget* logs, const QString& text) {
    for (int i = 0; i < logs->count(); ++i)
        if (logs->item(i)->text().contains(text))
            return true;
    return false;
}

// Shortcuts act in the active window only.
void Activate(QWidget* w) {
    w->show();
    w->activateWindow();
    // Waits until the window really is active before the caller sends key clicks to it.
    QVERIFY(QTest::qWaitForWindowActive(w));
}

}  // namespace

// Each slot builds its own TempHome and Program, so no files or windows carry over between tests.
// Program gets either a SteeredRunner that the test holds and releases, or nullptr; the tests that
// pass nullptr end up with a real archive on disk.
class BackupWindowTest : public QObject {
    Q_OBJECT
  private slots:
    // QtTest runs init before every slot; it resets the queued answer so one set by an earlier
    // test is not used here.
    void init() { MessageBox::SetNextAnswer(QMessageBox::NoButton); }

    void actionsAndShortcuts() {
        TempHome home;
        SteeredRunner runner;
        Program program(home, &runner);
        TFBackup* w = program.app->Backup();
        // Each session action paired with the exact key sequence its shortcut must have.
        const std::pair<QAction*, QKeySequence> table[] = {
            {w->Act_NewSess, QKeySequence(Qt::CTRL | Qt::Key_N)},
            {w->Act_EditSess, QKeySequence(Qt::CTRL | Qt::Key_D)},
            {w->Act_DelSess, QKeySequence(Qt::CTRL | Qt::Key_Q)},
            {w->Act_CloneSess, QKeySequence(Qt::CTRL | Qt::Key_M)},
            {w->Act_RunSess, QKeySequence(Qt::CTRL | Qt::Key_E)},
            {w->Act_StopSess, QKeySequence(Qt::CTRL | Qt::Key_S)},
        };
        for (auto [action, keys] : table)
            QCOMPARE(action->shortcut(), keys);
        // findChild looks widgets up by objectName, so renaming any of these fails the test; the
        // name is also the failure message.
        for (const char* name :
             {"SB1", "SB2", "SB3", "SB4", "SB5", "SB6", "FRMGridSessSS", "Splitter1", "PTop",
              "PBottom", "PanelMsgProc", "ProgressBar1", "LBLogs", "StBMain"})
            QVERIFY2(w->findChild<QObject*>(name), name);
        QVERIFY(w->SB6->isCheckable());
    }

    // A run by hand goes to a worker: the event loop keeps running while it
    // backs up, and the archive appears.
    void runByHandKeepsTheWindowLive() {
        TempHome home;
        const std::string source = home.File("source"), dest = home.File("dest");
        // 200 random files with 128 * 1024 as the size argument, so the run is still busy while
        // the probe timer fires.
        WriteRandomFiles(source, 200, 128 * 1024);
        home.AddDueSession("0001", source, dest);
        Program program(home, nullptr);
        TFBackup* w = program.app->Backup();
        Activate(w);
        QSignalSpy finished(w, &TFBackup::runFinished);
        QSignalSpy balloon(&program.app->Reporter(), &ui::RunReporter::runStarting);
        // The 1 ms timer ticks only when the GUI thread's event loop runs, so a tick seen while
        // the engine is busy shows the run did not block that loop.
        int ticks = 0, ticksWhileBusy = 0;
        QTimer probe;
        connect(&probe, &QTimer::timeout, [&] {
            ++ticks;
            if (program.app->DM().Engine().IsBusy())
                ++ticksWhileBusy;
        });
        probe.start(1);
        // Ctrl+E reaches Act_RunSess only because the window was made active first.
        QTest::keyClick(w, Qt::Key_E, Qt::ControlModifier);
        // The run already counts as in progress right after the key press, before the event loop
        // has turned.
        QVERIFY(w->RunInProgress());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        probe.stop();
        QVERIFY2(ticksWhileBusy > 0, "the event loop did not run during the run");
        // The archive name carries 2012 and 20120131_2130, the same moment the last-success column
        // shows after a run in the run-history test below.
        QVERIFY(
            QFileInfo::exists(QString::fromStdString(dest + "/2012/0001/Data/20120131_2130.prt")));
        QVERIFY(LogHas(w->LBLogs, QString::fromStdString(Text(Msg::PhaseSucceeded))));
        // One run gives exactly one runStarting notice, and its first argument is the Running
        // text.
        QCOMPARE(balloon.count(), 1);
        QCOMPARE(balloon.first().at(0).toString(), QString::fromStdString(Text(Msg::Running)));
        QVERIFY(!w->RunInProgress());
    }

    void stopToggleStopsTheRunAndKeepsNewOnesFromStarting() {
        TempHome home;
        home.AddDueSession("0001");
        SteeredRunner runner;
        Program program(home, &runner);
        TFBackup* w = program.app->Backup();
        QSignalSpy finished(w, &TFBackup::runFinished);
        // Hold keeps the steered run busy until Release, so the stop arrives in the middle of a
        // run.
        runner.Hold();
        QTest::mouseClick(w->SB5, Qt::LeftButton);
        QTRY_VERIFY(runner.busy);
        // One click on SB6 both stops the running session (sawStop, outcome Stopped) and leaves
        // the toggle down.
        QTest::mouseClick(w->SB6, Qt::LeftButton);
        QVERIFY(w->SB6->isChecked());
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(runner.sawStop);
        QCOMPARE(finished.first().at(0).value<RunResult>().outcome, RunOutcome::Stopped);
        // While the toggle is down nothing starts.
        runner.Release();
        runner.sawStop = false;
        // With the toggle still down the trigger still ends in runFinished (count 2), but the
        // runner is never called, so runs stays 1.
        w->Act_RunSess->trigger();
        QTRY_COMPARE(finished.count(), 2);
        QCOMPARE(runner.runs.load(), 1);
        // Raising the toggle clears the program's stop flag, so the next run reaches the runner
        // (runs 2) and succeeds.
        QTest::mouseClick(w->SB6, Qt::LeftButton);
        QVERIFY(!program.app->DM().Stop().IsSet());
        w->Act_RunSess->trigger();
        QTRY_COMPARE(finished.count(), 3);
        QCOMPARE(runner.runs.load(), 2);
        QCOMPARE(finished.last().at(0).value<RunResult>().outcome, RunOutcome::Succeeded);
    }

    void actionsDoNothingDuringARun() {
        TempHome home;
        home.AddDueSession("0001");
        SteeredRunner runner;
        Program program(home, &runner);
        TFBackup* w = program.app->Backup();
        int editorOpened = 0;
        // The comma expression counts the call and then returns false, so no real editor dialog
        // opens.
        w->openEditor = [&](const std::string&) { return ++editorOpened, false; };
        runner.Hold();
        w->Act_RunSess->trigger();
        QTRY_VERIFY(runner.busy);
        // Baseline count: no action during the run may show a box, including the delete
        // confirmation.
        const int shown = MessageBox::ShownCount();
        for (QAction* a :
             {w->Act_NewSess, w->Act_EditSess, w->Act_CloneSess, w->Act_DelSess, w->Act_RunSess})
            a->trigger();
        QCOMPARE(editorOpened, 0);
        QCOMPARE(MessageBox::ShownCount(), shown);
        // The session file is still there, so Delete did nothing while the run was busy.
        QVERIFY(QFileInfo::exists(QString::fromStdString(home.File("sessions/sess0001.sss"))));
        runner.Release();
        QTRY_VERIFY(!w->RunInProgress());
        // Still one run: the second Act_RunSess trigger during the run started nothing.
        QCOMPARE(runner.runs.load(), 1);
        // Afterwards they work again.
        w->Act_EditSess->trigger();
        QCOMPARE(editorOpened, 1);
    }

    void deleteAsksFirst() {
        TempHome home;
        home.AddDueSession("0001");
        home.AddDueSession("0002");
        SteeredRunner runner;
        Program program(home, &runner);
        TFBackup* w = program.app->Backup();
        Activate(w);
        // Row 2 is session 0002; row 0 of the grid is the header row, as the Cell(0, ...) check in
        // the last-success test shows.
        w->FRMGridSessSS->SetCurrentRow(2);
        MessageBox::SetNextAnswer(QMessageBox::No);
        QTest::keyClick(w, Qt::Key_Q, Qt::ControlModifier);
        // The confirmation names the session number; answering No keeps both the file and its grid
        // row.
        QVERIFY(MessageBox::LastText().contains("0002"));
        QVERIFY(QFileInfo::exists(QString::fromStdString(home.File("sessions/sess0002.sss"))));
        QCOMPARE(w->FRMGridSessSS->Grid().DataRowCount(), 2);
        MessageBox::SetNextAnswer(QMessageBox::Yes);
        // Yes deletes the file, leaving a single data row, 0001 in row 1.
        w->Act_DelSess->trigger();
        QVERIFY(!QFileInfo::exists(QString::fromStdString(home.File("sessions/sess0002.sss"))));
        QCOMPARE(w->FRMGridSessSS->Grid().DataRowCount(), 1);
        QCOMPARE(w->FRMGridSessSS->Grid().Cell(1, kColNumber), std::string("0001"));
    }

    // With no session the window says how to make one and shows no row
    // (no blank current row); the first session replaces the line.
    void withoutSessionsTheWindowSaysHowToMakeOne() {
        TempHome home;
        SteeredRunner runner;
        Program program(home, &runner);
        TFBackup* w = program.app->Backup();
        Activate(w);
        QVERIFY(w->LNoSessions->isVisible());
        const QString line = w->LNoSessions->text();
        // The hint must quote SB1's status tip and Ctrl+N, the shortcut of the new-session action.
        QVERIFY2(line.contains(w->SB1()->statusTip()) && line.contains("Ctrl+N"), qPrintable(line));
        QVERIFY(w->FRMGridSessSS->ShowsNoRow());
        const QImage shown = w->FRMGridSessSS->View()->viewport()->grab().toImage();
        const QColor focus = w->SB1()->Colours().focus;
        // Samples every second pixel in each direction; any pixel in SB1's focus colour would be a
        // drawn current row.
        for (int y = 0; y < shown.height(); y += 2)
            for (int x = 0; x < shown.width(); x += 2)
                QVERIFY2(shown.pixelColor(x, y) != focus, "a current row is drawn");
        // Edit, clone, delete and run find nothing to act on.
        w->Act_EditSess->trigger();
        w->Act_RunSess->trigger();
        // No editor is open and the runner was never called, since there was no session to act on.
        QVERIFY(!program.app->DM().Sessions().EditorOpen());
        QCOMPARE(runner.runs.load(), 0);

        home.AddDueSession("0001");
        // After the rebuild the single session's row replaces the hint line.
        w->ReloadSessionList();
        QVERIFY(!w->LNoSessions->isVisible());
        QVERIFY(!w->FRMGridSessSS->ShowsNoRow());
        QCOMPARE(w->FRMGridSessSS->View()->model()->rowCount(), 1);
        // The last session deleted, the line is back.
        MessageBox::SetNextAnswer(QMessageBox::Yes);
        w->Act_DelSess->trigger();
        QVERIFY(w->LNoSessions->isVisible());
        QVERIFY(w->FRMGridSessSS->ShowsNoRow());
    }

    // The last success comes from the run history, beside the schedule's
    // last execution, and follows a run by hand.
    void theLastSuccessColumnShowsTheRunHistory() {
        TempHome home;
        const std::string source = home.File("source");
        WriteRandomFiles(source, 2, 1024);
        home.AddDueSession("0001", source, home.File("dest"));
        home.AddDueSession("0002");
        // Builds a run history entry from a session number, an outcome and a time text with
        // seconds.
        auto entry = [](const char* number, RunHistoryOutcome outcome, const char* time) {
            RunHistoryEntry e;
            e.number = number;
            e.outcome = outcome;
            e.time = time;
            return e;
        };
        QDir().mkpath(QString::fromStdString(home.File("logs")));
        // 0001 has a success on the 29th and a later failure on the 30th, 0002 only a failure, so
        // the column must show the latest success rather than the latest run.
        AppendRunHistory(home.File("logs"),
                         entry("0001", RunHistoryOutcome::Success, "2012.01.29 08:15:00"));
        AppendRunHistory(home.File("logs"),
                         entry("0001", RunHistoryOutcome::Failed, "2012.01.30 08:15:00"));
        AppendRunHistory(home.File("logs"),
                         entry("0002", RunHistoryOutcome::Failed, "2012.01.30 09:00:00"));
        Program program(home, nullptr);
        TFBackup* w = program.app->Backup();
        const ui::TFRMGridSess* grid = w->FRMGridSessSS;
        QCOMPARE(grid->Cell(0, kColLastSuccess), QString("Utolsó sikeres mentés"));
        // The stored 08:15:00 is shown without seconds.
        QCOMPARE(grid->Cell(1, kColLastSuccess), QString("2012.01.29 08:15"));
        QCOMPARE(grid->Cell(1, kColLast), QString());  // never run by the schedule
        QCOMPARE(grid->Cell(2, kColLastSuccess), QString());

        QSignalSpy finished(w, &TFBackup::runFinished);
        // Row 1 is 0001, whose source holds files and whose destination lies in the home, so the
        // real run succeeds.
        w->FRMGridSessSS->SetCurrentRow(1);
        w->Act_RunSess->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        QCOMPARE(finished.first().at(0).value<RunResult>().outcome, RunOutcome::Succeeded);
        // Polled until the cell shows the run's own time; 0002's cell stays empty because only
        // 0001 ran.
        QTRY_COMPARE(w->FRMGridSessSS->Cell(1, kColLastSuccess), QString("2012.01.31 21:30"));
        QCOMPARE(w->FRMGridSessSS->Cell(2, kColLastSuccess), QString());
    }

    void brokenAndGoneSessionFilesInTheList() {
        TempHome home;
        // SEFilterSize holds a non-number, yet the session still gets a row whose description
        // carries "many", and the log names the file.
        home.Write("sessions/sess0001.sss", "[General]\r\nSEFilterSize = many\r\n");
        home.AddDueSession("0002");
        home.AddDueSession("0003");
        SteeredRunner runner;
        Program program(home, &runner);
        TFBackup* w = program.app->Backup();
        GridModel grid = w->FRMGridSessSS->Grid();
        QCOMPARE(grid.DataRowCount(), 3);
        QVERIFY(QString::fromStdString(grid.Cell(1, kColDescription)).contains("many"));
        // The broken file does not shift the order: 0003 is still the third data row.
        QCOMPARE(grid.Cell(3, kColNumber), std::string("0003"));
        QVERIFY(LogHas(w->LBLogs, "sess0001.sss"));
        // A file removed behind the window's back drops out of the list on the next rebuild.
        QFile::remove(QString::fromStdString(home.File("sessions/sess0003.sss")));
        w->ReloadSessionList();
        QCOMPARE(w->FRMGridSessSS->Grid().DataRowCount(), 2);
    }

    // Edit and new go through the session editor; OK reloads the list,
    // Cancel changes nothing.
    void editorFromTheWindow() {
        TempHome home;
        home.AddDueSession("0001");
        SteeredRunner runner;
        Program program(home, &runner);
        TFBackup* w = program.app->Backup();
        // The zero-delay timer fires once the modal editor's own event loop runs, while trigger is
        // still blocked; it checks the editor's object name, types a description if one is given
        // and clicks the named button.
        auto answer = [](const QString& description, const char* button) {
            QTimer::singleShot(0, [description, button] {
                QWidget* editor = QApplication::activeModalWidget();
                QVERIFY(editor && editor->objectName() == "TFFilterDlgBCK");
                if (!description.isEmpty())
                    editor->findChild<QLineEdit*>("EDescript")->setText(description);
                QTest::mouseClick(editor->findChild<QPushButton*>(button), Qt::LeftButton);
            });
        };
        answer("Renamed", "BtnOK");
        w->Act_EditSess->trigger();
        QCOMPARE(w->FRMGridSessSS->Grid().Cell(1, kColDescription), std::string("Renamed"));
        answer("Never saved", "BtnCancel");
        w->Act_EditSess->trigger();
        // Cancel leaves the description from the earlier OK and closes the editor.
        QCOMPARE(w->FRMGridSessSS->Grid().Cell(1, kColDescription), std::string("Renamed"));
        QVERIFY(!program.app->DM().Sessions().EditorOpen());
        answer("Cancelled new", "BtnCancel");
        w->Act_NewSess->trigger();
        // A cancelled new session adds no row.
        QCOMPARE(w->FRMGridSessSS->Grid().DataRowCount(), 1);
    }

    // A run that fails before its first phase says why in its log, not
    // only in the run history.
    void aFailedPreparationIsNamedInTheLog() {
        TempHome home;
        const std::string source = home.File("source");
        WriteRandomFiles(source, 1, 16);
        const std::string dest = home.File("unplugged/backup");
        // The destination lies below a folder that does not exist, so the run fails before its
        // first phase.
        home.AddDueSession("0001", source, dest);
        Program program(home, nullptr);
        TFBackup* w = program.app->Backup();
        QSignalSpy finished(w, &TFBackup::runFinished);
        w->Act_RunSess->trigger();
        QTRY_COMPARE(finished.count(), 1);
        const RunResult result = finished.first().at(0).value<RunResult>();
        QCOMPARE(result.outcome, RunOutcome::Failed);
        QVERIFY(!result.error.empty());
        // The run's error text must appear in a log line; it is also the failure message.
        QVERIFY2(LogHas(w->LBLogs, QString::fromStdString(result.error)), result.error.c_str());
    }

    void exitDuringARunByHandStopsItFirst() {
        TempHome home;
        home.AddDueSession("0001");
        SteeredRunner runner;
        Program program(home, &runner);
        ui::TFMainFrm* main = program.app->MainFrm();
        TFBackup* w = program.app->Backup();
        runner.Hold();
        w->Act_RunSess->trigger();
        QTRY_VERIFY(runner.busy);
        // programEnding is counted once the main window really ends the program.
        QSignalSpy ending(main, &ui::TFMainFrm::programEnding);
        // This Yes answers the box whose text is ConfirmStopBackup.
        MessageBox::SetNextAnswer(QMessageBox::Yes);
        main->close();  // no tray here: the close ends the program
        QCOMPARE(MessageBox::LastText(), QString::fromStdString(Text(Msg::ConfirmStopBackup)));
        // Another Yes is queued for a further box, if any, shown while the program ends.
        MessageBox::SetNextAnswer(QMessageBox::Yes);
        QTRY_COMPARE(ending.count(), 1);
        // The stop reached the runner and the run had finished before the program ended.
        QVERIFY(runner.sawStop);
        QVERIFY(!w->RunInProgress());
    }
};

PELLMAR_UI_TEST(BackupWindowTest)
#include "backup_window_test.moc"
