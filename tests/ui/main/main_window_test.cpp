// The main window: its buttons and menu, the close query's branches and
// the scheduler timer that runs checks on a worker thread.

#include <QCheckBox>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QtTest>

#include "common/messages.h"
#include "shell/scheduler_lock.h"
#include "ui/backup/backup_frm.h"
#include "ui/main/main_frm.h"
#include "ui/main/scheduler_timer.h"
#include "ui/main/settings_dialog.h"
#include "ui/program/engine_module.h"
#include "ui/restore/restore_frm.h"
#include "ui/widgets/base_windows.h"
#include "ui/widgets/grid_frame.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/skin_button.h"
#include "ui_fixture.h"
#include "ui_test_registry.h"

using namespace pellmar;
using namespace pellmar::uitest;
using ui::MessageBox;
using ui::TFMainFrm;

namespace {
// Wraps a message id's text in a QString so it can be compared with what MessageBox recorded.
QString Q(Msg id) {
    return QString::fromStdString(Text(id));
}

// A program with one due session whose scheduled run the test holds.
struct HeldRun {
    // The first flag sets whether the notification-area icon is visible. The second flag sets
    // whether the exit question is asked.
    HeldRun(bool tray, bool askOnExit) : program(home, &runner) {
        main = program.app->MainFrm();
        // In the close-query cases a true AskOnExit setting skips the question, so this stores the
        // inverse of askOnExit.
        ChangeSettings(*program.app, [askOnExit](AppSettings& s) { s.AskOnExit = !askOnExit; });
        main->TrayIcon->setVisible(tray);
    }
    TempHome home;
    SteeredRunner runner;
    // Members are built in declaration order, so the due session is written into the temporary
    // home before Program below is constructed and loads it.
    bool sessionAdded = (home.AddDueSession("0001"), true);
    Program program;
    TFMainFrm* main;
};

// Starts a check and waits until the steered runner is inside its run.
void StartHeldRun(TFMainFrm& main, SteeredRunner& runner) {
    // Hold makes the steered runner block inside its run until Release, so the worker thread stays
    // busy for as long as the test needs.
    runner.Hold();
    main.Scheduler().Tick();
    QVERIFY(main.Scheduler().HasWorker());
    // Tick only starts the worker thread; the run itself begins later on that thread, so this
    // polls until the runner reports it is inside.
    QTRY_VERIFY(runner.busy);
}
}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
  private slots:
    // QtTest calls init before each test slot. Resetting the queued answer keeps an answer left
    // over from one test from replying to the next test's box.
    void init() { MessageBox::SetNextAnswer(QMessageBox::NoButton); }

    void buttonsAndHints() {
        TempHome home;
        SteeredRunner runner;
        Program program(home, &runner);
        TFMainFrm* main = program.app->MainFrm();
        QCOMPARE(main->windowTitle(), QString("Pellmar backup & restore"));
        QCOMPARE(main->width(), 208);
        // Each skin button's object name is paired with the hint it must carry in its status tip.
        const std::pair<const char*, const char*> buttons[] = {
            {"SB01", "Backup"}, {"SB02", "Restore"}, {"SB03", "Settings"}, {"SB04", "About"}};
        for (auto [name, hint] : buttons) {
            auto* button = main->findChild<ui::TSkinButton*>(name);
            QVERIFY2(button, name);
            QCOMPARE(button->size(), QSize(84, 84));
            QCOMPARE(button->statusTip(), QString(hint));
            QVERIFY(button->toolTip().isEmpty());  // the hint shows in the status bar only
            // Hovering is not simulated. Sending the status-tip event directly is what makes the
            // main window copy the hint into its panel.
            QStatusTipEvent tip(button->statusTip());
            QApplication::sendEvent(button, &tip);
            QCOMPARE(main->Panel()->Text(), QString(hint));
        }
        QTest::mouseClick(main->SB01, Qt::LeftButton);
        QVERIFY(program.app->Backup()->isVisible());
        QTest::mouseClick(main->SB02, Qt::LeftButton);
        QVERIFY(program.app->Restore()->isVisible());
        QCOMPARE(main->Action1->shortcut(), QKeySequence(Qt::Key_F1));
        QCOMPARE(main->Action2->shortcut(), QKeySequence(Qt::Key_F2));
        QCOMPARE(main->Action3->shortcut(), QKeySequence(Qt::Key_F3));
        QStringList items;
        for (QAction* a : main->PopupMenu1->actions())
            items << a->objectName();
        // The order is checked as well as the names. N2 sits between the window entries and the
        // hide/exit entries.
        QCOMPARE(items, QStringList({"ShowWindow1", "Showbackupwindow1", "Showrestorewindow1", "N2",
                                     "HideWindow1", "Exit1"}));
        QCOMPARE(main->PopupMenu1->defaultAction(), main->ShowWindow1);
    }

    // Every branch of the close query without a running check.
    void closeQueryBranches() {
        // Each row describes one close path and what it must produce. tray sets the icon's
        // visibility. exitFlag leaves through the Exit menu action instead of close(). dontAsk is
        // the AskOnExit setting. answer is the reply queued for the box, where NoButton means none
        // is queued. asked says whether a box must appear. ends says whether programEnding must
        // fire once.
        struct Case {
            const char* name;
            bool tray;
            bool exitFlag;
            bool dontAsk;
            QMessageBox::StandardButton answer;
            bool asked;
            bool ends;
        };
        const Case cases[] = {
            {"tray: close only hides", true, false, false, QMessageBox::NoButton, false, false},
            {"tray: Exit, Yes", true, true, false, QMessageBox::Yes, true, true},
            {"tray: Exit, No hides", true, true, false, QMessageBox::No, true, false},
            {"tray: Exit without the question", true, true, true, QMessageBox::NoButton, false,
             true},
            {"no tray: close asks, Yes", false, false, false, QMessageBox::Yes, true, true},
            {"no tray: close asks, No stays", false, false, false, QMessageBox::No, true, false},
            {"no tray: close without the question", false, false, true, QMessageBox::NoButton,
             false, true},
        };
        for (const Case& c : cases) {
            TempHome home;
            SteeredRunner runner;
            Program program(home, &runner);
            TFMainFrm* main = program.app->MainFrm();
            // The backup window is opened so each case can also check whether hiding reaches the
            // other windows and not only the main one.
            program.app->Backup()->show();
            main->show();
            main->TrayIcon->setVisible(c.tray);
            ChangeSettings(*program.app, [&c](AppSettings& s) { s.AskOnExit = c.dontAsk; });
            QSignalSpy ending(main, &TFMainFrm::programEnding);
            // The box counter is global and keeps growing across cases, so only an increase from
            // this value counts as being asked.
            const int shown = MessageBox::ShownCount();
            if (c.answer != QMessageBox::NoButton)
                MessageBox::SetNextAnswer(c.answer);
            if (c.exitFlag)
                main->Exit1->trigger();
            else
                main->close();
            QVERIFY2((MessageBox::ShownCount() > shown) == c.asked, c.name);
            if (c.asked)
                QCOMPARE(MessageBox::LastText(), Q(Msg::ConfirmExit));
            QVERIFY2((ending.count() == 1) == c.ends, c.name);
            if (!c.ends) {
                // With the icon the windows hide; without it nothing changes.
                QVERIFY2(main->isVisible() == !c.tray, c.name);
                QVERIFY2(program.app->Backup()->isVisible() == !c.tray, c.name);
            }
        }
    }

    void exitDuringAScheduledRunYesStopsIt() {
        // No icon, so the question is asked. Exiting during a held run first asks whether to stop
        // the backup.
        HeldRun held(false, true);
        SteeredRunner& runner = held.runner;
        Program& program = held.program;
        TFMainFrm* main = held.main;
        StartHeldRun(*main, runner);
        QSignalSpy ending(main, &TFMainFrm::programEnding);
        MessageBox::SetNextAnswer(QMessageBox::Yes);
        main->Exit1->trigger();
        QCOMPARE(MessageBox::LastText(), Q(Msg::ConfirmStopBackup));
        // The run stops at its next check; then the exit question follows.
        MessageBox::SetNextAnswer(QMessageBox::Yes);
        QTRY_COMPARE(ending.count(), 1);
        QVERIFY(runner.sawStop);
        QCOMPARE(MessageBox::LastText(), Q(Msg::ConfirmExit));
        // By the time the program ends, the stopped worker has been cleaned up rather than left
        // behind.
        QVERIFY(!main->Scheduler().HasWorker());
        // A stopped run leaves the session due: its times were not advanced.
        QCOMPARE(program.app->DM().Sessions().Store().LoadSession("0001").ENextExecute,
                 std::string(kDueMinute));
    }

    void exitDuringAScheduledRunNoKeepsIt() {
        // With the icon visible, a No to the stop question hides the window instead of leaving it
        // on screen.
        HeldRun held(true, true);
        SteeredRunner& runner = held.runner;
        Program& program = held.program;
        TFMainFrm* main = held.main;
        StartHeldRun(*main, runner);
        QSignalSpy ending(main, &TFMainFrm::programEnding);
        MessageBox::SetNextAnswer(QMessageBox::No);
        main->Exit1->trigger();
        QCOMPARE(MessageBox::LastText(), Q(Msg::ConfirmStopBackup));
        QCOMPARE(ending.count(), 0);
        QVERIFY(!main->isVisible());  // hidden to the notification area
        // The run is untouched: the runner is still inside it and the shared stop flag was never
        // raised.
        QVERIFY(runner.busy);
        QVERIFY(!program.app->DM().Stop().IsSet());
        runner.Release();
        QTRY_VERIFY(!main->Scheduler().WorkerRunning());
        QVERIFY(!runner.sawStop);
        // After the run finishes, one tick cleans up the worker. No new check starts here because
        // ticks alternate between starting and cleaning.
        main->Scheduler().Tick();
        QVERIFY(!main->Scheduler().HasWorker());
    }

    // Ending the session stops the run and ends the program without showing any box, even though
    // the question setting asks for one.
    void sessionEndStopsTheRunWithoutQuestions() {
        HeldRun held(true, true);
        SteeredRunner& runner = held.runner;
        TFMainFrm* main = held.main;
        StartHeldRun(*main, runner);
        QSignalSpy ending(main, &TFMainFrm::programEnding);
        const int shown = MessageBox::ShownCount();
        main->EndSession();
        QTRY_COMPARE(ending.count(), 1);
        QCOMPARE(MessageBox::ShownCount(), shown);
        QVERIFY(runner.sawStop);
    }

    // Ticks alternately start a check and clean up after it; never while a run goes on.
    void timerAlternatesAndWaitsForTheRun() {
        TempHome home;
        home.AddDueSession("0001");
        SteeredRunner runner;
        Program program(home, &runner);
        ui::SchedulerTimer& timer = program.app->MainFrm()->Scheduler();
        QSignalSpy started(&timer, &ui::SchedulerTimer::workerStarted);
        QSignalSpy cleaned(&timer, &ui::SchedulerTimer::workerCleaned);
        QSignalSpy finished(&timer, &ui::SchedulerTimer::checkFinished);

        // StartHeldRun performs the first tick, so this already counts as the one start.
        StartHeldRun(*program.app->MainFrm(), runner);
        QCOMPARE(started.count(), 1);
        // While a worker exists, neither a starting nor a cleaning tick does anything. The counts
        // below prove it: still one start and no cleanup.
        timer.Tick();  // busy: nothing happens
        timer.Tick();
        QVERIFY(timer.HasWorker());
        QCOMPARE(started.count(), 1);
        QCOMPARE(cleaned.count(), 0);
        runner.Release();
        QTRY_COMPARE(finished.count(), 1);
        timer.Tick();  // cleans up
        QVERIFY(!timer.HasWorker());
        QCOMPARE(cleaned.count(), 1);
        // A second worker starts, but the runner's count stays at 1 because the finished run
        // advanced the session's times and nothing is due.
        timer.Tick();  // starts the next check (nothing is due any more)
        QCOMPARE(started.count(), 2);
        QTRY_VERIFY(!timer.WorkerRunning());
        QCOMPARE(runner.runs.load(), 1);
        // The scheduled run's log reached the backup window, and the list
        // shows the advanced times.
        QListWidget* logs = program.app->Backup()->LBLogs;
        QVERIFY(
            !logs->findItems(QString::fromStdString(runner.logLine), Qt::MatchExactly).isEmpty());
        QVERIFY(program.app->Backup()->FRMGridSessSS->Grid().Cell(1, 6) == kDueMinute);
    }

    // A broken session file is skipped by every check and said in the log
    // once, not at every check.
    void aBrokenSessionFileIsSaidOnceAndTheOthersRun() {
        TempHome home;
        home.AddDueSession("0001");
        // A session file whose filter size is not a number, placed next to a valid due session.
        home.Write("sessions/sess0002.sss", "[General]\r\nSEFilterSize = many\r\n");
        SteeredRunner runner;
        Program program(home, &runner);
        ui::SchedulerTimer& timer = program.app->MainFrm()->Scheduler();
        QListWidget* logs = program.app->Backup()->LBLogs;
        auto said = [logs] {
            int lines = 0;
            for (int i = 0; i < logs->count(); ++i)
                lines += logs->item(i)->text().contains("sess0002.sss") ? 1 : 0;
            return lines;
        };
        // Four full checks, each one started, finished and cleaned, so a repeated report would
        // show up as extra log lines.
        for (int check = 0; check < 4; ++check) {
            timer.Tick();
            QTRY_VERIFY(timer.HasWorker() && !timer.WorkerRunning());
            timer.Tick();
            QVERIFY(!timer.HasWorker());
        }
        // The broken file does not stop the valid session from running, and that session runs only
        // once.
        QCOMPARE(runner.runs.load(), 1);
        const int lines = said();
        QVERIFY(lines >= 1);
        timer.Tick();
        QTRY_VERIFY(timer.HasWorker() && !timer.WorkerRunning());
        // A fifth check adds no further line about the broken file.
        QCOMPARE(said(), lines);
    }

    void timerRunsOnItsOwnAtItsInterval() {
        TempHome home;
        home.AddDueSession("0001");
        SteeredRunner runner;
        // The third argument gives the timer an interval so it ticks by itself; the test never
        // calls Tick.
        Program program(home, &runner, 30);
        ui::SchedulerTimer& timer = program.app->MainFrm()->Scheduler();
        QSignalSpy started(&timer, &ui::SchedulerTimer::workerStarted);
        QSignalSpy cleaned(&timer, &ui::SchedulerTimer::workerCleaned);
        // At least two cleanups show the timer kept alternating on its own.
        QTRY_VERIFY(cleaned.count() >= 2);
        // The first worker may have started while the program was still
        // being built, before the spies listened.
        QVERIFY(started.count() + 1 >= cleaned.count());
        QVERIFY(started.count() <= cleaned.count() + 1);  // never two at once
        // However many checks ran, the session ran once, since the first run advanced its times.
        QCOMPARE(runner.runs.load(), 1);
    }

    void workerRunsBelowNormalWhileTheRestoreWindowShows() {
        TempHome home;
        home.AddDueSession("0001");
        SteeredRunner runner;
        Program program(home, &runner);
        // The worker's priority is chosen at start from whether the restore window is visible.
        program.app->Restore()->show();
        runner.Hold();
        ui::SchedulerTimer& timer = program.app->MainFrm()->Scheduler();
        timer.Tick();
        QTRY_VERIFY(runner.busy);
        QCOMPARE(timer.Worker()->priority(), QThread::LowPriority);
        runner.Release();
        QTRY_VERIFY(!timer.WorkerRunning());
        // This tick cleans up the first worker so the next tick can start a fresh one with a newly
        // chosen priority.
        timer.Tick();
        program.app->Restore()->hide();
        runner.Hold();
        // A second due session is added so the next check has a run to hold.
        home.AddDueSession("0002");
        timer.Tick();
        QTRY_VERIFY(runner.busy);
        QCOMPARE(timer.Worker()->priority(), QThread::NormalPriority);
        runner.Release();
        QTRY_VERIFY(!timer.WorkerRunning());
    }

    void noCheckWhileAnotherProgramHoldsTheScheduler() {
        TempHome home;
        home.AddDueSession("0001");
        // Another holder takes the scheduler lock in the same home before the program starts.
        SchedulerLock other(home.Path());
        QVERIFY(other.TryAcquire());
        other.SetHolder("pellmar-cli daemon 4242");
        SteeredRunner runner;
        Program program(home, &runner);
        ui::SchedulerTimer& timer = program.app->MainFrm()->Scheduler();
        QSignalSpy held(&timer, &ui::SchedulerTimer::schedulerHeldElsewhere);
        timer.Tick();
        // Neither tick creates a worker while the lock is held elsewhere.
        timer.Tick();
        QVERIFY(!timer.HasWorker());
        QCOMPARE(runner.runs.load(), 0);
        // The status panel names the holder as it was recorded with SetHolder.
        QVERIFY(program.app->MainFrm()->Panel()->Text().contains("pellmar-cli daemon 4242"));
        other.Release();
        // Once the lock is released, the very next tick starts a worker.
        timer.Tick();
        QVERIFY(timer.HasWorker());
        QTRY_COMPARE(runner.runs.load(), 1);
        QTRY_VERIFY(!timer.WorkerRunning());
        // The held-elsewhere signal is not repeated for each refused tick.
        QVERIFY(held.count() <= 1);
    }
};

PELLMAR_UI_TEST(MainWindowTest)
#include "main_window_test.moc"
