#pragma once
// What the restore window's tests share: a backup folder written by real
// runs with the source as it was at every point, and the window over it.

#include <sys/stat.h>
#include <utime.h>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include "common/datetime.h"
#include "common/messages.h"
#include "engine/backup_engine.h"
#include "restore/restore_filter_dialog.h"
#include "sessions/session_store.h"
#include "ui/program/engine_module.h"
#include "ui/restore/restore_filter_dlg.h"
#include "ui/restore/restore_frm.h"
#include "ui/restore/restore_proc.h"
#include "ui/restore/restore_tree_model.h"
#include "ui/restore/restore_worker.h"
#include "ui/widgets/folder_picker.h"
#include "ui/widgets/grid_frame.h"
#include "ui/widgets/message_box.h"
#include "ui_fixture.h"
#include "ui_test_registry.h"

namespace pellmar::uitest {

using ui::MessageBox;
using ui::TFFilterDlgRES1;
using ui::TFRestore;
namespace fs = std::filesystem;

using Tree = std::map<std::string, std::string>;  // relative path -> bytes

inline std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every file below a folder with its bytes.
inline Tree FilesBelow(const std::string& root) {
    Tree out;
    if (!fs::exists(root))
        return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out[fs::relative(e.path(), root).string()] = ReadAll(e.path());
    return out;
}

// A source tree, backed up by the real engine into a backup folder run
// after run; what the source held at each point is kept to compare with.
class Repository {
  public:
    Repository() : clock_(std::make_shared<FixedClock>(0)) {}
    // By the bytes of the names: a name that is not UTF-8 defeats the
    // temporary folder's own removal, which goes through text.
    ~Repository() {
        std::error_code ignored;
        fs::remove_all(Root(), ignored);
    }
    std::string Root() const { return dir_.path().toStdString(); }
    std::string Source(const std::string& s = "0001") const { return Root() + "/src" + s; }
    std::string Dest() const { return Root() + "/backups"; }
    std::string Target(const std::string& name) const { return Root() + "/" + name; }

    void Write(const std::string& rel, const std::string& bytes, const std::string& s = "0001") {
        const fs::path p = Source(s) + "/" + rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    void Remove(const std::string& rel) { fs::remove_all(Source() + "/" + rel); }

    // A run of a session at a minute; returns the archive's path.
    std::string Run(const std::string& when, const std::string& session = "0001") {
        clock_->Set(At(when));
        BackupEngine engine(clock_);
        RunRequest request;
        request.number = session;
        request.sourceDir = Source(session);
        request.destDir = Dest();
        RunOptions options;
        options.threads = 2;
        const RunSummary summary = engine.RunBackup(request, NullObserver(), options);
        points[summary.archivePath] = FilesBelow(Source(session));
        return summary.archivePath;
    }

    // The session files the window describes the sessions by.
    void DescribeSessions(TempHome& home) const {
        for (const char* number : {"0001", "0002"}) {
            SessionRecord r;
            r.number = number;
            r.ChBactive = false;
            r.EDescript = std::string("Docs ") + number;
            r.ESourceDir = Source(number);
            r.EDestDir = Dest();
            fs::create_directories(home.File("sessions"));
            SessionStore(home.File("sessions")).SaveSession(r);
        }
    }

    std::map<std::string, Tree> points;  // archive path -> source files at that point

  private:
    QTemporaryDir dir_;
    std::shared_ptr<FixedClock> clock_;
};

// Two sessions over two years: 0001 at 2011.12.20 10:00, 2012.01.10 10:00,
// 2012.01.20 10:00 and 2012.01.20 18:30; 0002 at 2012.01.20 11:00.
inline void MakeHistory(Repository& repo) {
    repo.Write("a.txt", "a first");
    repo.Write("b.txt", "b first");
    repo.Write("docs/c.txt", "c first");
    repo.Write("docs/old.tmp", "scratch");
    repo.Write("docs/deep/d.txt", "d first");
    repo.Write("árvíztűrő.txt", "accented name");
    ::chmod((repo.Source() + "/b.txt").c_str(), 0640);
    const struct utimbuf old { 1300000000, 1300000000 };
    ::utime((repo.Source() + "/b.txt").c_str(), &old);
    repo.Run("2011.12.20 10:00");
    repo.Write("a.txt", "a second");
    repo.Run("2012.01.10 10:00");
    repo.Write("docs/c.txt", "c second");
    repo.Remove("docs/old.tmp");
    repo.Run("2012.01.20 10:00");
    repo.Write("docs/e.txt", "e new");
    repo.Run("2012.01.20 18:30");
    repo.Write("x.txt", "other session", "0002");
    repo.Run("2012.01.20 11:00", "0002");
}

inline QStringList Items(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

inline QStringList Column(const ui::TFRMGridSess* grid, int col) {
    QStringList out;
    for (int row = 1; row < grid->RowCount(); ++row)
        if (!grid->Cell(row, 1).isEmpty())
            out << grid->Cell(row, col);
    return out;
}

inline bool EventsHave(const TFRestore* w, const QString& text) {
    for (int i = 0; i < w->LBLogsRestore->count(); ++i)
        if (w->LBLogsRestore->item(i)->text().contains(text))
            return true;
    return false;
}

// The filter dialog's next use: the target, the structure box and the
// patterns; confirmed unless `ok` is false.
inline void AnswerDialog(const std::string& target, bool structureOnly = true,
                         const QStringList& fileInclude = {}, const QStringList& fileExclude = {},
                         bool ok = true) {
    TFFilterDlgRES1::SetNextAnswer([=](TFFilterDlgRES1& d) {
        d.ESourceDir->setText(QString::fromStdString(target));
        d.ChBactive->setChecked(structureOnly);
        for (QListWidget* list :
             {d.LBDirFilterCont, d.LBDirFilterInCont, d.LBFileFilterCont, d.LBFileFilterInCont})
            list->clear();
        d.LBFileFilterCont->addItems(fileInclude);
        d.LBFileFilterInCont->addItems(fileExclude);
        return ok;
    });
}

// The window after choosing the repository's backup folder.
struct Window {
    explicit Window(Repository& repo) : program(home, nullptr) {
        repo.DescribeSessions(home);
        w = program.app->Restore();
        Choose(repo.Dest());
    }
    // The folder's listings are read off the user-interface thread: the
    // helpers wait until they are shown.
    void Choose(const std::string& folder) {
        ui::TFAlt_DrvSel::SetNextChoice(QString::fromStdString(folder));
        w->SBBrowseSessDirClick();
        QTRY_VERIFY(!w->Listing());
    }
    // Session entry i, year entry `year`, then a day of the calendar.
    void Narrow(int session, const QString& year, QDate day) {
        w->CBSessions->setCurrentIndex(session);
        w->CBYear->setCurrentIndex(w->CBYear->findText(year));
        w->Calendar1->setSelectedDate(day);
        QTRY_VERIFY(!w->Listing());
    }
    // Runs an action that starts a job and waits for its end.
    bool RunJob(const std::function<void()>& action) {
        QSignalSpy finished(w, &TFRestore::jobFinished);
        action();
        return finished.wait(20000) || finished.count() > 0;
    }
    // Loads the point of the points grid row whose archive is `name`.
    bool Load(const QString& name) {
        if (!QTest::qWaitFor([this] { return !w->Listing(); }))
            return false;
        const int row = Column(w->FRMGridSessDateM, 3).indexOf(name) + 1;
        if (row < 1)
            return false;
        w->FRMGridSessDateM->SetCurrentRow(row);
        return RunJob([this] { w->LoadPointStructure(); });
    }
    // Selects a folder of the loaded point by its relative path.
    void SelectFolder(const std::string& rel) {
        const int node = w->Point()->Tree().FindNodeByPath(rel);
        w->TVDirsM->setCurrentIndex(w->TreeModel()->IndexOf(node));
    }

    TempHome home;
    Program program;
    TFRestore* w = nullptr;
};

// Right click on a grid row, then the popup's item, as the user does it.
inline void PopupOnRow(ui::TFRMGridSess* grid, int row, QAction* item) {
    emit grid->View()->customContextMenuRequested(grid->CellRect(row, 1).center());
    QCOMPARE(grid->CurrentRow(), row);
    item->trigger();
}

}  // namespace pellmar::uitest
