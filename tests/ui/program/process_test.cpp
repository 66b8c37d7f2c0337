// The program as the user and the system meet it: a second start, the
// daemon beside the desktop program, and termination signals during a run.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>
#include <csignal>
#include <random>

#include "common/messages.h"
#include "scan/catalogue_tables.h"
#include "shell/scheduler_lock.h"
#include "ui/backup/backup_frm.h"
#include "ui/main/main_frm.h"
#include "ui/main/scheduler_timer.h"
#include "ui/program/engine_module.h"
#include "ui/program/single_instance.h"
#include "ui/program/termination_signals.h"
#include "ui_fixture.h"
#include "ui_test_registry.h"

#include <QListWidget>

using namespace pellmar;
using namespace pellmar::uitest;

namespace {
const QString kPellmar = PELLMAR_BINARY_DIR "/src/app/pellmar";
const QString kCli = PELLMAR_BINARY_DIR "/src/cli/pellmar-cli";

QProcessEnvironment EnvFor(const TempHome& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PELLMAR_HOME", QString::fromStdString(home.Path()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(home.File("config")));
    env.insert("XDG_CACHE_HOME", QString::fromStdString(home.File("cache")));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(home.File("run")));
    // A runtime folder only its owner may enter, as the programs require;
    // else they fall back to one of their own in the temporary folder.
    const QString run = QString::fromStdString(home.File("run"));
    QDir().mkpath(run);
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return env;
}

void Start(QProcess& p, const TempHome& home, const QString& program,
           const QStringList& args = {}) {
    p.setProcessEnvironment(EnvFor(home));
    p.start(program, args);
    QVERIFY2(p.waitForStarted(10000), qPrintable(program));
}

// Starts the desktop program and waits until it holds the scheduler.
void StartDesktop(QProcess& p, const TempHome& home) {
    Start(p, home, kPellmar);
    QTRY_VERIFY_WITH_TIMEOUT(SchedulerLock::ReadHolder(home.Path()).rfind("pellmar ", 0) == 0,
                             15000);
}

// Ends a process with SIGTERM; true when it exited 0 within the time.
bool TerminatedCleanly(QProcess& p, int ms = 15000) {
    p.terminate();
    const bool ended = p.waitForFinished(ms);
    if (!ended || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qWarning() << p.program() << "ended" << ended << p.exitStatus() << p.exitCode()
                   << p.readAllStandardError().right(2000);
    return ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

class ProcessTest : public QObject {
    Q_OBJECT
  private slots:
    void singleInstancePerApplicationFolder() {
        TempHome home;
        // The runtime folder is the home's while the test needs it, and
        // what it was afterwards (the home goes with the test).
        struct RuntimeFolder {
            explicit RuntimeFolder(const std::string& path)
                : had(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")),
                  old(qgetenv("XDG_RUNTIME_DIR")) {
                qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(path));
            }
            ~RuntimeFolder() {
                if (had)
                    qputenv("XDG_RUNTIME_DIR", old);
                else
                    qunsetenv("XDG_RUNTIME_DIR");
            }
            bool had;
            QByteArray old;
        } runtime(home.Path());
        ui::SingleInstance first(QString::fromStdString(home.Path()));
        QVERIFY(first.Claim());
        QSignalSpy shown(&first, &ui::SingleInstance::showRequested);
        ui::SingleInstance second(QString::fromStdString(home.Path()));
        QVERIFY(!second.Claim());
        QTRY_COMPARE(shown.count(), 1);
        TempHome other;
        ui::SingleInstance elsewhere(QString::fromStdString(other.Path()));
        QVERIFY(elsewhere.Claim());
    }

    void aSecondProgramBringsTheFirstForwardAndEnds() {
        TempHome home;
        QProcess first;
        StartDesktop(first, home);
        QProcess second;
        Start(second, home, kPellmar);
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(second.readAllStandardError().contains("already running"));
        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(TerminatedCleanly(first));
    }

    void theDaemonWaitsForTheDesktopsScheduler() {
        TempHome home;
        QProcess desktop;
        StartDesktop(desktop, home);
        QProcess daemon;
        daemon.setProcessChannelMode(QProcess::SeparateChannels);
        Start(daemon, home, kCli, {"daemon"});
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += daemon.readAllStandardError()).contains("waiting"),
                                 15000);
        QVERIFY(said.contains("pellmar "));
        QVERIFY(TerminatedCleanly(desktop));
        QTRY_VERIFY_WITH_TIMEOUT((said += daemon.readAllStandardError()).contains("is free"),
                                 15000);
        QVERIFY(SchedulerLock::ReadHolder(home.Path()).rfind("pellmar-cli daemon", 0) == 0);
        QVERIFY(TerminatedCleanly(daemon));
    }

    // SIGTERM during a real run stops it as the user's stop does: no point,
    // no base catalogue, nothing half-written, the session still due.
    void sigtermDuringARunLeavesTheRepositoryAsAStoppedRun() {
        TempHome home;
        const std::string source = home.File("source");
        const std::string dest = home.File("dest");
        WriteRandomFiles(source, 400, 256 * 1024);
        home.AddDueSession("0001", source, dest);
        Program program(home, nullptr);
        QVERIFY(program.started);
        ui::TFMainFrm* main = program.app->MainFrm();
        ui::TerminationSignals terminations;
        connect(&terminations, &ui::TerminationSignals::terminationRequested, main,
                [main](int) { main->EndSession(); });
        QSignalSpy ending(main, &ui::TFMainFrm::programEnding);
        main->Scheduler().Tick();
        QTRY_VERIFY_WITH_TIMEOUT(program.app->DM().Engine().IsBusy(), 20000);
        std::raise(SIGTERM);
        QTRY_COMPARE_WITH_TIMEOUT(ending.count(), 1, 20000);
        QVERIFY(!main->Scheduler().HasWorker());
        QVERIFY(!program.app->DM().Engine().IsBusy());

        // The base catalogue stays as it was: empty before a first run.
        const std::string year = dest + "/2012/0001";
        const CatalogueData base = ReadCatalogue(year);
        QVERIFY(base.dirs.empty() && base.files.empty());
        // No half-written archive: at most a whole one, when the stop came
        // after the packing had ended.
        QDir data(QString::fromStdString(year + "/Data"));
        for (const QString& name : data.entryList(QDir::Files | QDir::Hidden)) {
            QVERIFY2(name.endsWith(".prt"), qPrintable(name));
            QVERIFY(ReadCatalogue(year).files.empty());
        }
        QDir temp(QString::fromStdString(year + "/Temp"));
        QVERIFY(temp.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        QCOMPARE(program.app->DM().Sessions().Store().LoadSession("0001").ENextExecute,
                 std::string(kDueMinute));
        QListWidget* logs = program.app->Backup()->LBLogs;
        bool stoppedLine = false;
        for (int i = 0; i < logs->count(); ++i)
            stoppedLine |=
                logs->item(i)->text().contains(QString::fromStdString(Text(Msg::UserStopped)));
        QVERIFY(stoppedLine);
    }
};

PELLMAR_UI_TEST(ProcessTest)
#include "process_test.moc"
