// How responsive the desktop program stays. Starts the program as pellmar
// does (the application folder from PELLMAR_HOME, splash pauses included)
// and prints "key value" lines:
//
//   ui_latency              shown_ms, then a scheduled run of the due session
//   ui_latency --by-hand    shown_ms, then a run of the first session started
//                           from the backup window
//   ui_latency --list       shown_ms, then list_ms: the backup window's list
//                           rebuilt from the session files and shown
//
// For the runs: run_s, and the gaps between the ticks of a 10 ms timer on
// the user-interface thread while the run goes on (stall_max_ms,
// stall_p99_ms, probe_ticks): a stall is what the user would feel.

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ui/backup_frm.h"
#include "ui/engine_module.h"
#include "ui/grid_frame.h"
#include "ui/main_frm.h"
#include "ui/scheduler_timer.h"
#include "ui/startup.h"
#include "ui/theme.h"

using namespace pellmar::ui;

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool byHand = argc > 1 && std::strcmp(argv[1], "--by-hand") == 0;
    const bool listOnly = argc > 1 && std::strcmp(argv[1], "--list") == 0;
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    theme::Apply(app);

    Application program;
    if (!program.Start())
        return 1;
    TFMainFrm* main = program.MainFrm();
    // Shown: exposed on the screen, as the user sees it.
    while (!(main->windowHandle() && main->windowHandle()->isExposed()) &&
           sinceStart.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    std::printf("shown_ms %lld\n", static_cast<long long>(sinceStart.elapsed()));

    TFBackup* backup = program.Backup();
    if (listOnly) {
        backup->show();
        QApplication::processEvents();
        QElapsedTimer list;
        list.start();
        backup->ReloadSessionList();
        backup->repaint();
        std::printf("list_ms %lld\nlist_rows %d\n", static_cast<long long>(list.elapsed()),
                    backup->FRMGridSessSS->Grid().DataRowCount());
        return 0;
    }

    std::vector<double> gaps;
    QElapsedTimer probeClock;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        gaps.push_back(probeClock.nsecsElapsed() / 1e6);
        probeClock.restart();
    });
    QElapsedTimer run;
    auto started = [&] {
        run.start();
        probeClock.start();
        probe.start();
    };
    bool ranOne = false;
    auto ended = [&] {
        ranOne = true;
        QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    };

    SchedulerTimer& scheduler = main->Scheduler();
    if (byHand) {
        scheduler.Timer1()->stop();
        backup->show();
        QObject::connect(backup, &TFBackup::runFinished,
                         [&](const pellmar::RunResult&) { ended(); });
        QTimer::singleShot(0, [&] {
            backup->FRMGridSessSS->SetCurrentRow(1);
            started();
            backup->Act_RunSess->trigger();
        });
    } else {
        QObject::connect(&scheduler, &SchedulerTimer::checkFinished,
                         [&](const pellmar::ScheduleCheckResult&) { ended(); });
        QObject::connect(&scheduler, &SchedulerTimer::workerStarted, started);
        QTimer::singleShot(0, [&] { scheduler.Tick(); });
    }
    // A check that finds nothing due ends without a run: stop waiting then.
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (!byHand && scheduler.HasWorker() && !scheduler.WorkerRunning() && !ranOne)
            QCoreApplication::exit(0);
    });
    watchdog.start(500);
    app.exec();
    probe.stop();
    if (!ranOne) {
        std::fprintf(stderr, "no session was due: nothing was run\n");
        return 1;
    }
    std::printf("run_s %.2f\n", run.elapsed() / 1000.0);
    std::sort(gaps.begin(), gaps.end());
    const double worst = gaps.empty() ? 0 : gaps.back();
    const double p99 = gaps.empty() ? 0 : gaps[static_cast<size_t>(0.99 * (gaps.size() - 1))];
    std::printf("probe_ticks %zu\nstall_max_ms %.1f\nstall_p99_ms %.1f\n", gaps.size(), worst, p99);
    return 0;
}
