// The restore window made short: it opens on the selected session's folder
// at its newest point, says what to do when there is nothing to restore,
// restores a file on a double click, and proposes a new folder to restore
// into that is made only when the user confirms.

#include <QLabel>
#include <QtTest>

#include "restore/restore_window_fixture.h"

using namespace pellmar;
using namespace pellmar::uitest;

namespace {

// The user's home while it lives: proposed targets are made there.
class UserHome {
  public:
    UserHome() : old_(qgetenv("HOME")) { qputenv("HOME", dir_.path().toUtf8()); }
    ~UserHome() { qputenv("HOME", old_); }
    std::string Path() const { return QDir::cleanPath(dir_.path()).toStdString(); }

  private:
    QTemporaryDir dir_;
    QByteArray old_;
};

// The program over the repository's sessions, the restore window not opened yet.
struct Opening {
    explicit Opening(Repository& repo) : program(home, nullptr) {
        repo.DescribeSessions(home);
        program.app->DM().Sessions().ReloadSessionList();
        w = program.app->Restore();
    }
    ~Opening() { w->hide(); }
    // Opens the window with the backup window's selection on `row`; what
    // the opening reads comes later, off the user-interface thread.
    bool Open(int row) {
        w->hide();
        program.app->DM().Sessions().SetCurrentRow(row);
        w->show();
        const bool pending = w->Listing();
        return QTest::qWaitFor([this] { return !w->Listing(); }, 20000) && pending;
    }
    QString Loaded() const {
        return w->Point() ? QString::fromStdString(w->Point()->ArchivePath()).section('/', -1)
                          : QString();
    }
    QString Guidance() const { return w->LGuidance->isHidden() ? QString() : w->LGuidance->text(); }

    TempHome home;
    Program program;
    TFRestore* w = nullptr;
};

// A double click on a grid row, as the user makes it.
void DoubleClick(ui::TFRMGridSess* grid, int row) {
    QWidget* viewport = grid->View()->viewport();
    const QPoint at = grid->CellRect(row, 1).center();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

class RestoreOpeningTest : public QObject {
    Q_OBJECT
  private slots:
    void init() { MessageBox::SetNextAnswer(QMessageBox::NoButton); }

    void opensOnTheSelectedSessionsNewestPointElseTheFirstSessions() {
        Repository repo;
        MakeHistory(repo);
        Opening o(repo);
        TFRestore* w = o.w;
        const struct {
            int selectedRow;
            int session;
            QStringList times;
            int currentRow;
            QString loaded;
        } cases[] = {
            {0, 1, {"10:00", "18:30"}, 2, "20120120_1830.prt"},  // none selected: the first
            {2, 2, {"11:00"}, 1, "20120120_1100.prt"},
            {1, 1, {"10:00", "18:30"}, 2, "20120120_1830.prt"},
        };
        for (const auto& c : cases) {
            QVERIFY(o.Open(c.selectedRow));
            QCOMPARE(w->ESourceDir->text(), Q(repo.Dest()));
            QCOMPARE(w->CBSessions->currentIndex(), c.session);
            QCOMPARE(w->CBYear->currentText(), QString("2012"));
            QCOMPARE(w->Calendar1->selectedDate(), QDate(2012, 1, 20));
            QCOMPARE(w->Calendar1->monthShown(), 1);
            QCOMPARE(Column(w->FRMGridSessDateM, 2), c.times);
            QCOMPARE(w->FRMGridSessDateM->CurrentRow(), c.currentRow);
            QCOMPARE(o.Loaded(), c.loaded);
            // Its tree is loaded and open, ready to pick a folder.
            const QModelIndex root = w->TreeModel()->index(0, 0);
            QCOMPARE(root.data().toString(), Q(repo.Dest()));
            QVERIFY(w->TVDirsM->isExpanded(root));
            QCOMPARE(o.Guidance(), QString());
        }

        // A folder chosen by hand stays when the window opens again.
        const std::string other = repo.Target("copy");
        fs::copy(repo.Dest(), other, fs::copy_options::recursive);
        ui::TFAlt_DrvSel::SetNextChoice(Q(other));
        w->SBBrowseSessDirClick();
        QTRY_VERIFY(!w->Listing());
        o.Open(2);
        QCOMPARE(w->ESourceDir->text(), Q(other));
    }

    void saysWhatToDoWhenThereIsNoSessionOrNoPoint() {
        {
            TempHome home;
            Program program(home, nullptr);
            TFRestore* w = program.app->Restore();
            w->show();
            QTRY_VERIFY(!w->Listing());
            QVERIFY(!w->LGuidance->isHidden());
            QCOMPARE(w->LGuidance->text(), Q(Message(Msg::RestoreNoSession, {"Ctrl+N"})));
            QVERIFY(w->ESourceDir->text().isEmpty());
            w->hide();
        }
        Repository repo;  // the sessions have not run yet
        Opening o(repo);
        TFRestore* w = o.w;
        QVERIFY(o.Open(1));
        QCOMPARE(o.Guidance(),
                 Q(Message(Msg::RestoreNoPoint, {"Docs 0001", repo.Dest(), "Ctrl+E"})));
        QCOMPARE(w->ESourceDir->text(), Q(repo.Dest()));
        QVERIFY(Column(w->FRMGridSessDateM, 1).isEmpty());
        QVERIFY(!w->Point());
        // Empty lists show no blank row that would read as a point or a result.
        for (ui::TFRMGridSess* grid :
             {w->FRMGridSessDateM, w->FRMGridSessFilesM, w->FRMGridSessFilterM})
            QVERIFY(grid->ShowsNoRow());

        // After its first run the window opens on that run's point.
        repo.Write("a.txt", "a");
        repo.Run("2012.01.20 10:00");
        QVERIFY(o.Open(1));
        QCOMPARE(o.Guidance(), QString());
        QCOMPARE(o.Loaded(), QString("20120120_1000.prt"));

        // The other session shares the folder but has no point of its own yet.
        QVERIFY(o.Open(2));
        QCOMPARE(o.Guidance(),
                 Q(Message(Msg::RestoreNoPoint, {"Docs 0002", repo.Dest(), "Ctrl+E"})));
        QCOMPARE(w->CBSessions->count(), 2);  // "Összes" and the session that ran
    }

    void aDoubleClickRestoresAFileFromTheFileGridOrTheFoundFiles() {
        Repository repo;
        MakeHistory(repo);
        Window win(repo);
        TFRestore* w = win.w;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const std::string newest = repo.Dest() + "/2012/0001/Data/20120120_1830.prt";
        QCOMPARE(QString::fromStdString(w->Point()->ArchivePath()), Q(newest));
        win.SelectFolder("docs");
        const int row = Column(w->FRMGridSessFilesM, 1).indexOf("e.txt") + 1;
        QVERIFY(row > 0);
        const std::string target = repo.Target("from-files");
        AnswerDialog(target);
        QVERIFY(win.RunJob([&] { DoubleClick(w->FRMGridSessFilesM, row); }));
        QCOMPARE(ReadAll(target + "/docs/e.txt"), repo.points[newest]["docs/e.txt"]);

        // A found file comes in its newest copy up to its own point.
        AnswerDialog("", true, {"c.txt"});
        QVERIFY(win.RunJob([w] { w->Search(); }));
        const int found = Column(w->FRMGridSessFilterM, 3).indexOf("10") + 1;
        QVERIFY(found > 0);
        const std::string target2 = repo.Target("from-found");
        AnswerDialog(target2);
        QVERIFY(win.RunJob([&] { DoubleClick(w->FRMGridSessFilterM, found); }));
        QCOMPARE(ReadAll(target2 + "/docs/c.txt"), std::string("c first"));
        w->hide();
    }

    void theProposedTargetIsANewFolderMadeOnlyOnOk() {
        UserHome userHome;
        Repository repo;
        MakeHistory(repo);
        Window win(repo);
        TFRestore* w = win.w;
        const std::string newest = repo.Dest() + "/2012/0001/Data/20120120_1830.prt";
        win.SelectFolder("");
        w->FRMGridSessFilesM->SetCurrentRow(Column(w->FRMGridSessFilesM, 1).indexOf("a.txt") + 1);
        // The user already has a folder of the proposed name, with a file
        // of the name restored.
        const std::string base =
            userHome.Path() + "/" + Message(Msg::RestoredFolderName, {"Docs 0001", "2012-01-20"});
        fs::create_directories(base);
        std::ofstream(base + "/a.txt") << "the user's own";
        const std::string fresh = base + " (2)";

        QString offered;
        TFFilterDlgRES1::SetNextAnswer([&](TFFilterDlgRES1& d) {
            offered = d.ESourceDir->text();
            return false;
        });
        w->RestoreSelectedFile();
        QCOMPARE(offered, Q(fresh));
        QVERIFY(!fs::exists(fresh));  // cancelled: nothing made

        TFFilterDlgRES1::SetNextAnswer([&](TFFilterDlgRES1& d) {
            offered = d.ESourceDir->text();
            return true;
        });
        QVERIFY(win.RunJob([w] { w->RestoreSelectedFile(); }));
        QCOMPARE(offered, Q(fresh));
        QCOMPARE(ReadAll(fresh + "/a.txt"), repo.points[newest]["a.txt"]);
        QCOMPARE(ReadAll(base + "/a.txt"), std::string("the user's own"));
    }
};

#include "restore_opening_test.moc"
PELLMAR_UI_TEST(RestoreOpeningTest)
