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
//   ui_latency --folder DEST
//                           shown_ms, then in the restore window: the backup
//                           folder DEST chosen and listed (its lists, the
//                           first session's points of its first year, the
//                           days with points marked), then the calendar on
//                           the newest point's day: folder_points,
//                           folder_load_ms, and the folder_ stall figures
//
//   ui_latency --restore DEST TARGET
//                           shown_ms, then in the restore window on the
//                           backup folder DEST: open_ms (the newest point of
//                           session 0001 opened, its tree and root files
//                           shown), open_files, one_file_ms (a file of the
//                           root restored from the file grid into TARGET),
//                           then a full restore of the point into TARGET/all
//                           with run_s and the stall figures, then a search
//                           for "*" over every point: search_s, search_rows,
//                           search_resident_mb and the search_ stall figures
//
// For the runs: run_s, and the gaps between the ticks of a 10 ms timer on
// the user-interface thread while the run goes on (stall_max_ms,
// stall_p99_ms, probe_ticks): a stall is what the user would feel.

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "restore/backup_browser.h"
#include "ui/backup/backup_frm.h"
#include "ui/main/main_frm.h"
#include "ui/main/scheduler_timer.h"
#include "ui/program/engine_module.h"
#include "ui/program/startup.h"
#include "ui/restore/restore_filter_dlg.h"
#include "ui/restore/restore_frm.h"
#include "ui/restore/restore_tree_model.h"
#include "ui/widgets/folder_picker.h"
#include "ui/widgets/grid_frame.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/theme.h"

using namespace pellmar::ui;

namespace {

// The gaps between the ticks of a 10 ms timer on the user-interface thread.
class StallProbe {
  public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            gaps_.push_back(clock_.nsecsElapsed() / 1e6);
            clock_.restart();
        });
    }
    void Start() {
        clock_.start();
        timer_.start();
    }
    void Stop() { timer_.stop(); }
    void Print(const char* prefix = "") {
        std::sort(gaps_.begin(), gaps_.end());
        const double worst = gaps_.empty() ? 0 : gaps_.back();
        const double p99 =
            gaps_.empty() ? 0 : gaps_[static_cast<size_t>(0.99 * (gaps_.size() - 1))];
        std::printf("%sprobe_ticks %zu\n%sstall_max_ms %.1f\n%sstall_p99_ms %.1f\n", prefix,
                    gaps_.size(), prefix, worst, prefix, p99);
    }

  private:
    std::vector<double> gaps_;
    QElapsedTimer clock_;
    QTimer timer_;
};

// The resident memory of this process.
long long ResidentKb() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    long long kb = 0;
    char line[256];
    while (status && std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmRSS: %lld", &kb) == 1)
            break;
    if (status)
        std::fclose(status);
    return kb;
}

// Runs an action of the restore window and waits until its job has ended.
qint64 TimedJob(TFRestore& restore, const std::function<void()>& action) {
    QElapsedTimer took;
    took.start();
    bool done = false;
    auto connection = QObject::connect(&restore, &TFRestore::jobFinished, [&] { done = true; });
    action();
    while (!done && took.elapsed() < 600000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QObject::disconnect(connection);
    return took.elapsed();
}

void AnswerDialog(const QString& target, bool structureOnly) {
    TFFilterDlgRES1::SetNextAnswer([=](TFFilterDlgRES1& dialog) {
        dialog.ESourceDir->setText(target);
        dialog.ChBactive->setChecked(structureOnly);
        for (QListWidget* list : {dialog.LBDirFilterCont, dialog.LBDirFilterInCont,
                                  dialog.LBFileFilterCont, dialog.LBFileFilterInCont})
            list->clear();
        return true;
    });
}

// Waits until the restore window's listings are shown.
void WaitForListings(TFRestore& restore) {
    QElapsedTimer waited;
    waited.start();
    while (restore.Listing() && waited.elapsed() < 600000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// A backup folder chosen in the restore window and narrowed to the day of
// its newest point, with the event loop's stalls meanwhile.
int FolderProbe(Application& program, const QString& dest) {
    TFRestore& restore = *program.Restore();
    restore.show();
    QApplication::processEvents();
    const auto points = pellmar::ListPoints(dest.toStdString(), "0001");
    if (points.empty()) {
        std::fprintf(stderr, "no backup point in %s\n", qPrintable(dest));
        return 1;
    }
    const pellmar::PointDateParts day = pellmar::PointDate(points.back().archiveName);
    StallProbe probe;
    QElapsedTimer load;
    load.start();
    probe.Start();
    TFAlt_DrvSel::SetNextChoice(dest);
    restore.SBBrowseSessDirClick();
    WaitForListings(restore);
    restore.CBYear->setCurrentIndex(
        restore.CBYear->findText(QString::fromStdString(points.back().year)));
    restore.Calendar1->setSelectedDate(QDate(day.year, day.month, day.day));
    WaitForListings(restore);
    restore.repaint();
    const qint64 took = load.elapsed();
    // A few more ticks, so a stall at the very end is measured too.
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < 50)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    probe.Stop();
    std::printf("folder_points %zu\nfolder_day_rows %d\nfolder_load_ms %lld\n", points.size(),
                restore.FRMGridSessDateM->Grid().DataRowCount(), static_cast<long long>(took));
    probe.Print("folder_");
    return restore.FRMGridSessDateM->Cell(1, 3).isEmpty() ? 1 : 0;
}

int RestoreProbe(Application& program, const QString& dest, const QString& target) {
    TFRestore& restore = *program.Restore();
    restore.show();
    TFAlt_DrvSel::SetNextChoice(dest);
    restore.SBBrowseSessDirClick();
    WaitForListings(restore);
    const auto points = pellmar::ListPoints(dest.toStdString(), "0001");
    if (points.empty()) {
        std::fprintf(stderr, "no backup point in %s\n", qPrintable(dest));
        return 1;
    }
    const pellmar::BackupPoint& newest = points.back();
    const pellmar::PointDateParts day = pellmar::PointDate(newest.archiveName);
    restore.CBYear->setCurrentIndex(restore.CBYear->findText(QString::fromStdString(newest.year)));
    restore.Calendar1->setSelectedDate(QDate(day.year, day.month, day.day));
    WaitForListings(restore);
    restore.FRMGridSessDateM->SetCurrentRow(restore.FRMGridSessDateM->Grid().DataRowCount());
    QApplication::processEvents();

    // Opened: the tree on the screen and the root's files listed.
    const qint64 open = TimedJob(restore, [&] { restore.LoadPointStructure(); });
    QElapsedTimer shown;
    shown.start();
    restore.TVDirsM->setCurrentIndex(restore.TreeModel()->index(0, 0));
    restore.repaint();
    std::printf("open_ms %lld\nopen_files %zu\n", static_cast<long long>(open + shown.elapsed()),
                restore.Point() ? restore.Point()->Files().size() : 0);
    if (!restore.Point())
        return 1;
    for (int node = 0; restore.FRMGridSessFilesM->Cell(1, 1).isEmpty() &&
                       node < static_cast<int>(restore.Point()->Tree().Size());
         ++node)
        restore.TVDirsM->setCurrentIndex(restore.TreeModel()->IndexOf(node));
    restore.FRMGridSessFilesM->SetCurrentRow(1);
    AnswerDialog(target + "/one", true);
    std::printf("one_file_ms %lld\n",
                static_cast<long long>(TimedJob(restore, [&] { restore.RestoreSelectedFile(); })));

    StallProbe probe;
    AnswerDialog(target + "/all", false);
    QElapsedTimer run;
    run.start();
    probe.Start();
    TimedJob(restore, [&] { restore.RestoreLoadedPoint(); });
    probe.Stop();
    std::printf("run_s %.2f\n", run.elapsed() / 1000.0);
    probe.Print();

    // Every file of every point found: the largest search a user can ask
    // for, with the confirmation answered yes.
    TFFilterDlgRES1::SetNextAnswer([](TFFilterDlgRES1& dialog) {
        for (QListWidget* list : {dialog.LBDirFilterCont, dialog.LBDirFilterInCont,
                                  dialog.LBFileFilterCont, dialog.LBFileFilterInCont})
            list->clear();
        dialog.LBFileFilterCont->addItem("*");
        return true;
    });
    MessageBox::SetNextAnswer(QMessageBox::Yes);
    const long long rssBefore = ResidentKb();
    StallProbe searchProbe;
    QElapsedTimer search;
    search.start();
    searchProbe.Start();
    TimedJob(restore, [&] { restore.Search(); });
    // The rows reach the grid a slice at a time after the job has ended.
    while (restore.FRMGridSessFilterM->Grid().DataRowCount() <
               static_cast<int>(restore.Found().size()) &&
           search.elapsed() < 600000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    searchProbe.Stop();
    std::printf("search_s %.2f\nsearch_rows %d\nsearch_resident_mb %lld\n",
                search.elapsed() / 1000.0, restore.FRMGridSessFilterM->Grid().DataRowCount(),
                (ResidentKb() - rssBefore) / 1024);
    searchProbe.Print("search_");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool byHand = argc > 1 && std::strcmp(argv[1], "--by-hand") == 0;
    const bool listOnly = argc > 1 && std::strcmp(argv[1], "--list") == 0;
    const bool restoreMode = argc > 3 && std::strcmp(argv[1], "--restore") == 0;
    const bool folderMode = argc > 2 && std::strcmp(argv[1], "--folder") == 0;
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

    if (folderMode) {
        main->Scheduler().Timer1()->stop();
        return FolderProbe(program, QString::fromLocal8Bit(argv[2]));
    }
    if (restoreMode) {
        main->Scheduler().Timer1()->stop();
        return RestoreProbe(program, QString::fromLocal8Bit(argv[2]),
                            QString::fromLocal8Bit(argv[3]));
    }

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

    StallProbe probe;
    QElapsedTimer run;
    auto started = [&] {
        run.start();
        probe.Start();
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
    probe.Stop();
    if (!ranOne) {
        std::fprintf(stderr, "no session was due: nothing was run\n");
        return 1;
    }
    std::printf("run_s %.2f\n", run.elapsed() / 1000.0);
    probe.Print();
    return 0;
}
