// Telling the user about scheduled backups: silent when they succeed, a
// notification naming the session and the failed phase when one fails,
// and the notification-area icon's state.

#include <QCheckBox>
#include <QSystemTrayIcon>
#include <QtTest>

#include "common/messages.h"
#include "sessions/session_store.h"
#include "shell/run_history.h"
#include "ui/backup/backup_frm.h"
#include "ui/main/desktop_notifier.h"
#include "ui/main/main_frm.h"
#include "ui/main/scheduler_timer.h"
#include "ui/main/settings_dialog.h"
#include "ui_fixture.h"
#include "ui_test_registry.h"

using namespace pellmar;
using namespace pellmar::uitest;
using State = ui::TFMainFrm::TrayState;

namespace {
// The program with a fake notifier that records what it was asked to show.
struct Watched {
    explicit Watched(bool fail) : program(home, &runner) {
        main = program.app->MainFrm();
        main->notify = [this](const QString& title, const QString& text) {
            shown << title + "|" + text;
        };
        if (fail)
            runner.failingPhase = "Csomagolás megkezdése...";
    }
    // One scheduled check, waited for to the end.
    void ScheduledRun() {
        ui::SchedulerTimer& timer = main->Scheduler();
        timer.Tick();
        QTRY_VERIFY(timer.HasWorker() && !timer.WorkerRunning());
        timer.Tick();
    }
    TempHome home;
    bool sessionAdded = (home.AddDueSession("0001"), true);
    SteeredRunner runner;
    Program program;
    ui::TFMainFrm* main;
    QStringList shown;
};
}  // namespace

class HealthTest : public QObject {
    Q_OBJECT
  private slots:
    void aSucceededRunStaysSilent() {
        Watched w(false);
        w.ScheduledRun();
        QCOMPARE(w.runner.runs.load(), 1);
        QVERIFY(w.shown.isEmpty());
        QCOMPARE(w.main->CurrentTrayState(), State::Healthy);
        QVERIFY(w.main->TrayIcon->toolTip().contains("0001 Session 0001"));
        QVERIFY(w.main->TrayIcon->toolTip().contains(kDueMinute));
    }

    void aFailedScheduledRunIsAnnouncedWithItsPhase() {
        Watched w(true);
        w.ScheduledRun();
        QCOMPARE(w.shown.size(), 1);
        const QString shown = w.shown.first();
        QVERIFY(shown.startsWith(QString::fromStdString(Text(Msg::UiRunFailedTitle))));
        QVERIFY(shown.contains("0001"));
        QVERIFY(shown.contains("Session 0001"));
        QVERIFY(shown.contains("Csomagolás megkezdése..."));
        QCOMPARE(w.main->CurrentTrayState(), State::Attention);
        QVERIFY(
            w.main->TrayIcon->toolTip().contains(QString::fromStdString(Text(Msg::UiNeverRun))));
        // The message's click opens the backup window with the log; the
        // failure has then been seen.
        emit w.main->TrayIcon->messageClicked();
        QVERIFY(w.program.app->Backup()->isVisible());
        QCOMPARE(w.main->CurrentTrayState(), State::Healthy);
    }

    // A disk left unplugged fails every check the same way: told once.
    void aFailureRepeatedAtEveryCheckIsAnnouncedOnce() {
        Watched w(true);
        w.ScheduledRun();
        w.ScheduledRun();
        w.ScheduledRun();
        QCOMPARE(w.runner.runs.load(), 3);
        QCOMPARE(w.shown.size(), 1);
        QCOMPARE(w.main->CurrentTrayState(), State::Attention);
    }

    // Without a notification area the desktop's notification is clicked.
    void aClickOnTheDesktopNotificationOpensTheLog() {
        Watched w(true);
        w.ScheduledRun();
        QCOMPARE(w.main->CurrentTrayState(), State::Attention);
        emit w.main->Notifier().clicked();
        QVERIFY(w.program.app->Backup()->isVisible());
        QCOMPARE(w.main->CurrentTrayState(), State::Healthy);
    }

    void notificationsCanBeTurnedOff() {
        Watched w(true);
        ChangeSettings(*w.program.app, [](AppSettings& s) { s.NotifyFailures = false; });
        w.ScheduledRun();
        QVERIFY(w.shown.isEmpty());
        QCOMPARE(w.main->CurrentTrayState(), State::Attention);  // the icon still says so
    }

    void theIconShowsARunGoingOn() {
        Watched w(false);
        w.runner.Hold();
        w.main->Scheduler().Tick();
        QTRY_VERIFY(w.runner.busy);
        QTRY_COMPARE(w.main->CurrentTrayState(), State::Running);
        w.runner.Release();
        QTRY_VERIFY(!w.main->Scheduler().WorkerRunning());
        QTRY_COMPARE(w.main->CurrentTrayState(), State::Healthy);
    }

    // A session that has not run for days is announced, once a day.
    void anOverdueSessionIsAnnouncedOnce() {
        TempHome home;
        home.AddDueSession("0001");
        SessionStore store(home.File("sessions"));
        SessionRecord late = store.LoadSession("0001");
        late.ENextExecute = "2012.01.28 21:30";  // three days before the program's now
        store.SaveSession(late);
        SteeredRunner runner;
        Program program(home, &runner);
        ui::TFMainFrm* main = program.app->MainFrm();
        QStringList shown;
        main->notify = [&shown](const QString& title, const QString& text) {
            shown << title + "|" + text;
        };
        QTRY_COMPARE(main->CurrentTrayState(), State::Attention);  // found at start-up
        main->CheckHealth();
        main->CheckHealth();
        QVERIFY(shown.isEmpty());  // start-up announced it already today
        QVERIFY(main->TrayIcon->toolTip().contains(QString::fromStdString(Text(Msg::UiNeverRun))));
    }

    // A success that left files out is a success, and the tooltip says what it left.
    void theTooltipSaysWhatTheLastSuccessLeftOut() {
        TempHome home;
        home.AddDueSession("0001");
        RunHistoryEntry left;
        left.time = "2012.01.30 21:30:02";
        left.number = "0001";
        left.detail = Message(Msg::RunLeftThingsOut, {"3"});
        AppendRunHistory(home.File("logs"), left);
        SteeredRunner runner;
        Program program(home, &runner);
        ui::TFMainFrm* main = program.app->MainFrm();
        QTRY_VERIFY(main->TrayIcon->toolTip().contains(
            QString::fromStdString("2012.01.30 21:30; " + left.detail)));
        QCOMPARE(main->CurrentTrayState(), State::Healthy);
    }

    void aLaterSuccessClearsTheAttention() {
        Watched w(true);
        w.ScheduledRun();
        QCOMPARE(w.main->CurrentTrayState(), State::Attention);
        w.runner.failingPhase.clear();
        w.ScheduledRun();  // still due: a failed run leaves its times
        QCOMPARE(w.runner.runs.load(), 2);
        QCOMPARE(w.main->CurrentTrayState(), State::Healthy);
        QCOMPARE(w.shown.size(), 1);
    }
};

PELLMAR_UI_TEST(HealthTest)
#include "health_test.moc"
