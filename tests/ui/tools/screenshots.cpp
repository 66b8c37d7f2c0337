// Renders the desktop program's windows into PNG files, for the README and
// for looking at them as a user would. Starts the program as pellmar does
// (same start-up, same windows, the application folder of PELLMAR_HOME) on
// whatever display it is given, and grabs each window once it is painted.
//
//   ui_screenshots OUTDIR [SUFFIX]

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QTimer>
#include <QTreeView>
#include <cstdio>

#include "common/messages.h"
#include "restore/backup_browser.h"
#include "ui/backup/backup_frm.h"
#include "ui/backup/session_editor_dialog.h"
#include "ui/main/about_box.h"
#include "ui/main/main_frm.h"
#include "ui/main/scheduler_timer.h"
#include "ui/main/settings_dialog.h"
#include "ui/program/splash.h"
#include "ui/program/startup.h"
#include "ui/restore/restore_filter_dlg.h"
#include "ui/restore/restore_frm.h"
#include "ui/restore/restore_proc.h"
#include "ui/restore/restore_tree_model.h"
#include "ui/widgets/folder_picker.h"
#include "ui/widgets/grid_frame.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/theme.h"

using namespace pellmar::ui;

namespace {

// Lets the window system and the windows' queued work settle before a picture.
void Settle() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QEventLoop pause;
        QTimer::singleShot(30, &pause, &QEventLoop::quit);
        pause.exec();
    }
}

bool Save(QWidget& window, const QString& folder, const QString& name, const QString& suffix,
          bool settle = true) {
    window.show();
    window.raise();
    if (settle)
        Settle();
    else
        window.repaint();
    const QString path = QDir(folder).filePath(name + suffix + ".png");
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Waits until the restore window's job has ended.
void WaitForJob(TFRestore& restore) {
    QElapsedTimer waited;
    waited.start();
    while ((restore.Busy() || restore.Listing()) && waited.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// The restore window on the sample's backup folder: the first session's
// newest point opened, a folder of it selected; then a search's results;
// the filter dialog as a point restore asks, and the progress window.
bool RestoreShots(Application& program, const QString& folder, const QString& suffix) {
    bool ok = true;
    TFRestore& restore = *program.Restore();
    restore.resize(1180, 760);
    const QString backup = QString::fromLocal8Bit(qgetenv("PELLMAR_SAMPLE")) + "/backup";
    TFAlt_DrvSel::SetNextChoice(backup);
    restore.SBBrowseSessDirClick();
    WaitForJob(restore);
    const auto points = pellmar::ListPoints(backup.toStdString(), "0001");
    if (points.empty()) {
        std::fprintf(stderr, "the sample has no backup point\n");
        return false;
    }
    const pellmar::BackupPoint& newest = points.back();
    const pellmar::PointDateParts day = pellmar::PointDate(newest.archiveName);
    restore.CBYear->setCurrentIndex(restore.CBYear->findText(QString::fromStdString(newest.year)));
    restore.Calendar1->setSelectedDate(QDate(day.year, day.month, day.day));
    WaitForJob(restore);
    restore.FRMGridSessDateM->SetCurrentRow(restore.FRMGridSessDateM->Grid().DataRowCount());
    restore.show();
    restore.LoadPointStructure();
    WaitForJob(restore);
    if (const pellmar::LoadedPoint* point = restore.Point()) {
        restore.TVDirsM->expandAll();
        const int node = point->Tree().FindNodeByPath("Letters");
        restore.TVDirsM->setCurrentIndex(restore.TreeModel()->IndexOf(node));
    }
    ok &= Save(restore, folder, "restore", suffix);

    // The dialog is grabbed as the point restore prepares it, then cancelled.
    TFFilterDlgRES1::SetNextAnswer([&](TFFilterDlgRES1& dialog) {
        dialog.ESourceDir->setText(QString::fromLocal8Bit(qgetenv("PELLMAR_SAMPLE")) + "/Restored");
        ok &= Save(dialog, folder, "restore_filter", suffix);
        dialog.hide();
        return false;
    });
    restore.RestoreLoadedPoint();

    TFFilterDlgRES1::SetNextAnswer([](TFFilterDlgRES1& dialog) {
        for (QListWidget* list : {dialog.LBDirFilterCont, dialog.LBDirFilterInCont,
                                  dialog.LBFileFilterCont, dialog.LBFileFilterInCont})
            list->clear();
        dialog.LBFileFilterCont->addItem(QStringLiteral("*.txt"));
        dialog.LBFileFilterCont->addItem(QStringLiteral("*.jpg"));
        return true;
    });
    MessageBox::SetNextAnswer(QMessageBox::Yes);
    restore.CBYear->setCurrentIndex(0);
    restore.CBSessions->setCurrentIndex(0);
    WaitForJob(restore);
    restore.Search();
    WaitForJob(restore);
    ok &= Save(restore, folder, "restore_search", suffix);

    TFRestoreProc& progress = *program.RestoreProc();
    progress.Begin();
    progress.UpdateProgress(QString::fromStdString(newest.archivePath),
                            QStringLiteral("Letters/application.txt"));
    ok &= Save(progress, folder, "restore_progress", suffix);
    progress.Finish();
    restore.hide();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc < 2) {
        std::fprintf(stderr, "usage: ui_screenshots OUTDIR [SUFFIX]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString suffix = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QDir().mkpath(folder);
    theme::Apply(app);

    bool ok = true;
    {
        TFBevezeto splash;
        TFBevezeto::SetPauseMs(0);
        splash.show();
        splash.SplashStep(4);
        ok &= Save(splash, folder, "splash", suffix);
        splash.hide();
    }

    TFBevezeto::SetPauseMs(0);
    Application program;
    if (!program.Start())
        return 1;
    ok &= Save(*program.MainFrm(), folder, "main", suffix);

    // A scheduled run, so the backup window shows its log.
    SchedulerTimer& scheduler = program.MainFrm()->Scheduler();
    scheduler.Tick();
    QElapsedTimer waited;
    waited.start();
    while (scheduler.WorkerRunning() && waited.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    Settle();
    TFBackup& backup = *program.Backup();
    backup.resize(1120, 520);

    // A run started by hand of the big session (the last row), caught when
    // its progress bar is about half full, and again when it has ended.
    bool ended = false;
    QObject::connect(&backup, &TFBackup::runFinished,
                     [&ended](const pellmar::RunResult&) { ended = true; });
    backup.show();
    backup.FRMGridSessSS->SetCurrentRow(backup.FRMGridSessSS->Grid().DataRowCount());
    backup.Act_RunSess->trigger();
    waited.restart();
    // The phase line of the packing, in the program's language.
    const QString packing =
        QString::fromStdString(pellmar::Text(pellmar::Msg::FilePacking)).trimmed();
    auto halfWay = [&backup, &packing] {
        const int value = backup.ProgressBar1->value();
        return backup.PanelMsgProc->text().endsWith(packing) && value >= 35 && value <= 75;
    };
    while (!ended && waited.elapsed() < 120000 && !halfWay())
        QApplication::processEvents(QEventLoop::AllEvents, 2);
    // Grabbed at once: the run goes on meanwhile.
    ok &= Save(backup, folder, "backup_running", suffix, false);
    while (!ended && waited.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ok &= Save(backup, folder, "backup", suffix);
    backup.hide();

    // The editor on each tab, with the filled-in first session.
    TFFilterDlgBCK& editor = *program.SessionEditor();
    editor.Open("0001");
    const std::pair<pellmar::EditorTab, const char*> tabs[] = {
        {pellmar::EditorTab::General, "editor_general"},
        {pellmar::EditorTab::Filter, "editor_filter"},
        {pellmar::EditorTab::Schedule, "editor_schedule"},
        {pellmar::EditorTab::Keep, "editor_keep"}};
    for (auto [tab, name] : tabs) {
        editor.ShowTab(tab);
        ok &= Save(editor, folder, name, suffix);
    }
    editor.hide();

    TFAlt_DrvSel& picker = *program.FolderPicker();
    picker.ShowFolder(QString::fromLocal8Bit(qgetenv("PELLMAR_SAMPLE")) + "/Documents");
    ok &= Save(picker, folder, "folder_picker", suffix);
    picker.hide();
    ok &= Save(*program.Settings(), folder, "settings", suffix);
    program.Settings()->hide();
    ok &= Save(*program.About(), folder, "about", suffix);
    program.About()->hide();
    ok &= RestoreShots(program, folder, suffix);
    return ok ? 0 : 1;
}
