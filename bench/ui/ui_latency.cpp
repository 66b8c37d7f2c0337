// How responsive the desktop program stays: the time from the start of the
// process to the main window on screen, and, while a scheduled run backs up
// the corpus on the worker thread, the longest gap between the ticks of a
// 10 ms timer on the user-interface thread (a stall the user would feel).
//
//   ui_latency        (application folder from PELLMAR_HOME)
//
// Prints "shown_ms", "run_s", "probe_ticks", "stall_max_ms", "stall_p99_ms"
// lines. Start-up is the real one (splash pauses included).

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "ui/engine_module.h"
#include "ui/main_frm.h"
#include "ui/scheduler_timer.h"
#include "ui/startup.h"
#include "ui/theme.h"

using namespace pellmar::ui;

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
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
    SchedulerTimer& scheduler = main->Scheduler();
    bool ranOne = false;
    QObject::connect(&scheduler, &SchedulerTimer::checkFinished,
                     [&](const pellmar::ScheduleCheckResult&) {
                         ranOne = true;
                         QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
                     });
    QObject::connect(&scheduler, &SchedulerTimer::workerStarted, [&] {
        run.start();
        probeClock.start();
        probe.start();
    });
    QTimer::singleShot(0, [&] { scheduler.Tick(); });
    // A check that finds nothing due ends without a run: stop waiting then.
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (scheduler.HasWorker() && !scheduler.WorkerRunning() && !ranOne)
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
