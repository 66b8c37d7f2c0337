// The restore window over a backup folder written by real runs: choosing
// the folder, narrowing to a day, opening a point's structure, restoring
// one file, a point and a found file, searching, and cancelling long work.

#include <QtTest>
#include <atomic>
#include <thread>

#include "restore/restore_ops.h"
#include "restore/restore_window_fixture.h"

using namespace pellmar;
using namespace pellmar::uitest;

class RestoreWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void init() { MessageBox::SetNextAnswer(QMessageBox::NoButton); }

    void choosingAFolderListsSessionsAndYearsAndRefusesOthers() {
        Repository repo;
        MakeHistory(repo);
        Window win(repo);
        TFRestore* w = win.w;
        const QString all = QString::fromStdString(Text(Msg::All));
        QCOMPARE(w->ESourceDir->text(), QString::fromStdString(repo.Dest()));
        QVERIFY(w->ESourceDir->isReadOnly());
        QCOMPARE(Items(w->CBSessions),
                 QStringList({all,
                              QString::fromStdString("0001 - Leírás:Docs 0001 - Elérés:" +
                                                     repo.Source("0001")),
                              QString::fromStdString("0002 - Leírás:Docs 0002 - Elérés:" +
                                                     repo.Source("0002"))}));
        QCOMPARE(Items(w->CBYear), QStringList({all, "2011", "2012"}));
        // The newest point's session, year and day are selected.
        QCOMPARE(w->CBSessions->currentIndex(), 1);
        QCOMPARE(w->CBSessions->toolTip(), w->CBSessions->currentText());
        QCOMPARE(w->CBYear->currentText(), QString("2012"));
        QCOMPARE(w->Calendar1->selectedDate(), QDate(2012, 1, 20));
        QCOMPARE(w->CBMonth->currentIndex(), 0);
        QCOMPARE(w->CBMonth->count(), 12);
        QCOMPARE(w->CBMonth->itemText(0),
                 QLocale::system().standaloneMonthName(1, QLocale::LongFormat).trimmed());

        // A folder that holds no catalogue is refused and nothing changes.
        const std::string empty = repo.Target("empty/2012/0001/Data");
        fs::create_directories(empty);
        MessageBox::SetNextAnswer(QMessageBox::Ok);
        win.Choose(repo.Target("empty"));
        QCOMPARE(MessageBox::LastText(), QString::fromStdString(Text(Msg::NotBackupFolder)));
        QCOMPARE(w->ESourceDir->text(), QString::fromStdString(repo.Dest()));
        QCOMPARE(w->CBSessions->count(), 3);

        // Cancelling the picker changes nothing either.
        ui::TFAlt_DrvSel::SetNextChoice(std::nullopt);
        w->SBBrowseSessDirClick();
        QCOMPARE(w->ESourceDir->text(), QString::fromStdString(repo.Dest()));
    }

    void narrowingToADayListsItsPoints() {
        Repository repo;
        MakeHistory(repo);
        Window win(repo);
        TFRestore* w = win.w;
        const QString all = QString::fromStdString(Text(Msg::All));
        struct Case {
            int session;
            QString year;
            QDate day;
            QStringList times;
        } cases[] = {
            {1, "2012", {2012, 1, 20}, {"10:00", "18:30"}},
            {2, "2012", {2012, 1, 20}, {"11:00"}},
            {1, "2012", {2012, 1, 21}, {}},
            {1, "2011", {2011, 12, 20}, {"10:00"}},
            {0, "2012", {2012, 1, 20}, {}},  // every session: no points
        };
        for (const Case& c : cases) {
            win.Narrow(c.session, c.year, c.day);
            QCOMPARE(Column(w->FRMGridSessDateM, 2), c.times);
            // The month list names the calendar's month.
            QCOMPARE(w->CBMonth->currentIndex(), c.day.month() - 1);
        }
        win.Narrow(1, "2012", {2012, 1, 20});
        QCOMPARE(Column(w->FRMGridSessDateM, 1), QStringList({"0001", "0001"}));
        QCOMPARE(Column(w->FRMGridSessDateM, 3),
                 QStringList({"20120120_1000.prt", "20120120_1830.prt"}));
        // Days with points stand out in the calendar.
        QCOMPARE(w->Calendar1->dateTextFormat(QDate(2012, 1, 10)).fontWeight(), int(QFont::Bold));
        QVERIFY(w->Calendar1->dateTextFormat(QDate(2012, 1, 11)).fontWeight() != QFont::Bold);

        // A month moves the calendar to its first day.
        w->CBYear->setCurrentIndex(w->CBYear->findText("2011"));
        w->CBMonth->setCurrentIndex(11);
        QCOMPARE(w->Calendar1->selectedDate(), QDate(2011, 12, 1));
        // "Összes" years: the calendar shows today (the program's clock), no points.
        w->CBYear->setCurrentIndex(w->CBYear->findText(all));
        QCOMPARE(w->Calendar1->selectedDate(), QDate(2012, 1, 31));
        QCOMPARE(w->CBMonth->currentIndex(), -1);
        QVERIFY(Column(w->FRMGridSessDateM, 1).isEmpty());
    }

    void openingAPointShowsItsTreeAndFiles() {
        Repository repo;
        MakeHistory(repo);
        Window win(repo);
        TFRestore* w = win.w;
        win.Narrow(1, "2012", {2012, 1, 20});
        // What a running backup keeps in the session's Temp folder is never touched.
        const std::string running = repo.Dest() + "/2012/0001/Temp/RUNNING1/dirnames.dda";
        fs::create_directories(fs::path(running).parent_path());
        std::ofstream(running) << "a run's new catalogue";
        // A double click on the points grid opens the row's point.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(win.RunJob([w] {
            QWidget* viewport = w->FRMGridSessDateM->View()->viewport();
            const QPoint first = w->FRMGridSessDateM->CellRect(1, 1).center();
            QTest::mouseClick(viewport, Qt::LeftButton, {}, first);
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, first);
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, first);
        }));
        QVERIFY(w->Point());
        QCOMPARE(ReadAll(running), std::string("a run's new catalogue"));
        // The root's caption is the backup folder; the hint names the point.
        const QModelIndex root = w->TreeModel()->index(0, 0);
        QCOMPARE(root.data().toString(), QString::fromStdString(repo.Dest()));
        QVERIFY(w->TVDirsM->isExpanded(root));
        QCOMPARE(w->TVDirsM->toolTip(), QString::fromStdString(PointInfoText("20120120_1000.prt")));
        QCOMPARE(w->TreeModel()->rowCount(root), 1);
        QCOMPARE(w->TreeModel()->index(0, 0, root).data().toString(), QString("docs"));

        win.SelectFolder("");
        QCOMPARE(Column(w->FRMGridSessFilesM, 1), QStringList({"a.txt", "b.txt", "árvíztűrő.txt"}));
        QCOMPARE(Column(w->FRMGridSessFilesM, 2), QStringList({"", "", ""}));
        // The file deleted before this point is not in its structure.
        win.SelectFolder("docs");
        QCOMPARE(Column(w->FRMGridSessFilesM, 1), QStringList({"c.txt"}));
        QCOMPARE(Column(w->FRMGridSessFilesM, 2), QStringList({"docs/"}));

        // A point whose archive cannot be read is named in an error box and
        // the tree keeps the point shown before.
        const std::string broken = repo.Dest() + "/2012/0001/Data/20120120_2300.prt";
        std::ofstream(broken, std::ios::binary) << "not a zip archive";
        w->Calendar1->setSelectedDate(QDate(2012, 1, 21));
        w->Calendar1->setSelectedDate(QDate(2012, 1, 20));
        MessageBox::SetNextAnswer(QMessageBox::Ok);
        QVERIFY(win.Load("20120120_2300.prt"));
        QVERIFY(MessageBox::LastText().contains("20120120_2300.prt"));
        QCOMPARE(w->TreeModel()->index(0, 0).data().toString(),
                 QString::fromStdString(repo.Dest()));
        fs::remove(broken);

        // Moving the calendar keeps the loaded point.
        w->Calendar1->setSelectedDate(QDate(2012, 1, 10));
        QCOMPARE(QString::fromStdString(w->Point()->ArchivePath()).section('/', -1),
                 QString("20120120_1000.prt"));

        // Expand and collapse everything.
        w->Mindentkibont1->trigger();
        QVERIFY(w->TVDirsM->isExpanded(
            w->TreeModel()->IndexOf(w->Point()->Tree().FindNodeByPath("docs"))));
        w->Mindentvisszazr1->trigger();
        QVERIFY(!w->TVDirsM->isExpanded(root));

        // The grid titles come from the language's system texts, after each load.
        win.program.app->DM().SHSystem().LoadText(
            "[RST_STRGRFILESM]\r\n|Name|Folder\r\n\r\n[RST_STRGRDATEM]\r\n|Session|Time|"
            "Archive\r\n");
        w->TextsStep();
        QCOMPARE(w->FRMGridSessFilesM->Cell(0, 2), QString("Folder"));
        QCOMPARE(w->FRMGridSessDateM->Cell(0, 3), QString("Archive"));
        QCOMPARE(w->FRMGridSessFilesM->Cell(1, 1), QString("c.txt"));
    }

    void restoringOneFileKeepsItsBytesTimeAndMode() {
        Repository repo;
        MakeHistory(repo);
        Window win(repo);
        TFRestore* w = win.w;
        win.Narrow(1, "2012", {2012, 1, 20});
        QVERIFY(win.Load("20120120_1830.prt"));
        win.SelectFolder("");
        const std::string target = repo.Target("one");
        const std::string point = repo.Dest() + "/2012/0001/Data/20120120_1830.prt";
        // b.txt never changed: it comes from the year's first (full) archive.
        const int bRow = Column(w->FRMGridSessFilesM, 1).indexOf("b.txt") + 1;
        AnswerDialog(target);
        QVERIFY(win.RunJob([&] { PopupOnRow(w->FRMGridSessFilesM, bRow, w->MenuItem2); }));
        QCOMPARE(ReadAll(target + "/b.txt"), repo.points[point]["b.txt"]);
        QVERIFY(EventsHave(w, QString::fromStdString(Message(
                                  Msg::FileExtracted,
                                  {"b.txt", repo.Dest() + "/2012/0001/Data/20120110_1000.prt"}))));
        // The hint of the event list is the line under the pointer.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QListWidget* events = w->LBLogsRestore;
        QTest::mouseMove(events->viewport(), events->visualItemRect(events->item(0)).center());
        QCOMPARE(events->toolTip(), events->item(0)->text());
        QTest::mouseMove(events->viewport(), events->viewport()->rect().bottomRight());
        QCOMPARE(events->toolTip(), QString());
        struct stat st {};
        QCOMPARE(::stat((target + "/b.txt").c_str(), &st), 0);
        QCOMPARE(static_cast<long>(st.st_mtime), 1300000000L);
        QCOMPARE(st.st_mode & 0777, 0640u);

        // A file of a sub-folder lands below the target in that folder.
        win.SelectFolder("docs");
        w->FRMGridSessFilesM->SetCurrentRow(Column(w->FRMGridSessFilesM, 1).indexOf("e.txt") + 1);
        AnswerDialog(target);
        QVERIFY(win.RunJob([w] { w->RestoreSelectedFile(); }));
        QCOMPARE(ReadAll(target + "/docs/e.txt"), std::string("e new"));

        // A cancelled dialog restores nothing.
        AnswerDialog(repo.Target("never"), true, {}, {}, false);
        w->RestoreSelectedFile();
        QVERIFY(!w->Busy());
        QVERIFY(!fs::exists(repo.Target("never")));
    }

    void restoringOneFileTakesItsNameByteForByte() {
        // Linux names need not be UTF-8; the grid shows such a name with a
        // replacement character, but the file restored must get its own bytes.
        Repository repo;
        const std::map<std::string, std::string> files = {{"caf\xe9.txt", "latin-1 name"},
                                                          {"docs/x\xff.bin", "in a folder"}};
        for (const auto& [rel, bytes] : files)
            repo.Write(rel, bytes);
        repo.Run("2012.01.20 10:00");
        Window win(repo);
        TFRestore* w = win.w;
        win.Narrow(1, "2012", {2012, 1, 20});
        QVERIFY(win.Load("20120120_1000.prt"));
        const std::string target = repo.Target("bytes");
        for (const auto& [rel, bytes] : files) {
            win.SelectFolder(fs::path(rel).parent_path().string());
            w->FRMGridSessFilesM->SetCurrentRow(1);  // the folder's one file
            AnswerDialog(target);
            QVERIFY(win.RunJob([w] { w->RestoreSelectedFile(); }));
            QCOMPARE(ReadAll(target + "/" + rel), bytes);
        }
    }

    void restoringAPointGivesItsFilesAsTheyWere() {
        Repository repo;
        MakeHistory(repo);
        Window win(repo);
        TFRestore* w = win.w;
        win.Narrow(1, "2012", {2012, 1, 20});
        const std::string point = repo.Dest() + "/2012/0001/Data/20120120_1000.prt";
        QVERIFY(win.Load("20120120_1000.prt"));

        // The structure with a file-name filter: the point's files but *.txt in docs.
        const std::string structure = repo.Target("structure");
        AnswerDialog(structure, true, {}, {"e.txt", "c.txt"});
        QVERIFY(win.RunJob([w] { w->RestoreLoadedPoint(); }));
        Tree expected = repo.points[point];
        expected.erase("docs/c.txt");
        QCOMPARE(FilesBelow(structure), expected);
        QVERIFY(fs::is_directory(structure + "/docs/deep"));
        QVERIFY(
            EventsHave(w, QString::fromStdString(Message(Msg::UiRestoreSummary, {"4", "0", "0"}))));

        // A file that cannot be written is named and the others are restored.
        const std::string blocked = repo.Target("blocked");
        fs::create_directories(blocked);
        std::ofstream(blocked + "/docs") << "a file where the folder should be";
        AnswerDialog(blocked, true);
        QVERIFY(win.RunJob([w] { w->RestoreLoadedPoint(); }));
        QCOMPARE(ReadAll(blocked + "/a.txt"), repo.points[point]["a.txt"]);
        QVERIFY(EventsHave(w, "docs/c.txt"));
        const QString summary = w->LBLogsRestore->item(w->LBLogsRestore->count() - 1)->text();
        const QString restoredNone =
            QString::fromStdString(Message(Msg::UiRestoreSummary, {"3", "0", "@"}));
        QVERIFY2(summary.startsWith(restoredNone.section('@', 0, 0)), qPrintable(summary));
        QVERIFY(summary != QString::fromStdString(Message(Msg::UiRestoreSummary, {"3", "0", "0"})));

        // Everything the chain holds: also the file deleted before the point.
        const std::string full = repo.Target("full");
        AnswerDialog(full, false);
        QVERIFY(win.RunJob([w] { w->RestoreLoadedPoint(); }));
        expected = repo.points[point];
        expected["docs/old.tmp"] = "scratch";
        QCOMPARE(FilesBelow(full), expected);

        // "Teljes visszaállítás" loads the row's point first.
        const std::string later = repo.Target("later");
        w->FRMGridSessDateM->SetCurrentRow(2);
        AnswerDialog(later);
        QSignalSpy finished(w, &TFRestore::jobFinished);
        w->Teljesvisszallts1->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 20000);
        QCOMPARE(FilesBelow(later), repo.points[repo.Dest() + "/2012/0001/Data/20120120_1830.prt"]);
    }

    void searchingListsMatchesAndRestoresAFoundFile() {
        Repository repo;
        MakeHistory(repo);
        Window win(repo);
        TFRestore* w = win.w;

        // No pattern: the information message, nothing searched.
        AnswerDialog("");
        MessageBox::SetNextAnswer(QMessageBox::Ok);
        w->Search();
        QCOMPARE(MessageBox::LastText(), QString::fromStdString(Text(Msg::NoFilterGiven)));
        QVERIFY(!w->Busy());

        // A "*" asks first; No leaves the grid as it was.
        AnswerDialog("", true, {"*.txt"});
        MessageBox::SetNextAnswer(QMessageBox::No);
        w->Search();
        QCOMPARE(MessageBox::LastText(), QString::fromStdString(Text(Msg::TooManyMatches)));
        QVERIFY(!w->Busy());
        QVERIFY(w->Found().empty());

        // c.txt in every point of 0001 in every year, once per point.
        w->CBYear->setCurrentIndex(0);
        AnswerDialog("", true, {"c.txt"});
        QVERIFY(win.RunJob([w] { w->Search(); }));
        QCOMPARE(Column(w->FRMGridSessFilterM, 4),
                 QStringList({"10:00", "10:00", "10:00", "18:30"}));
        QCOMPARE(Column(w->FRMGridSessFilterM, 1), QStringList({"2011", "2012", "2012", "2012"}));
        QCOMPARE(Column(w->FRMGridSessFilterM, 3), QStringList({"20", "10", "20", "20"}));
        QCOMPARE(Column(w->FRMGridSessFilterM, 7),
                 QStringList({"docs/", "docs/", "docs/", "docs/"}));
        QVERIFY(EventsHave(w, QString::fromStdString(Message(Msg::UiSearchSummary, {"4", "4"}))));

        // The 10 January row restores c.txt as it was then.
        const std::string target = repo.Target("found");
        AnswerDialog(target);
        QVERIFY(win.RunJob([&] { PopupOnRow(w->FRMGridSessFilterM, 2, w->MenuItem2); }));
        QCOMPARE(ReadAll(target + "/docs/c.txt"), std::string("c first"));

        // Year 2012 with every session: both sessions' points.
        w->CBSessions->setCurrentIndex(0);
        w->CBYear->setCurrentIndex(w->CBYear->findText("2012"));
        AnswerDialog("", true, {"x.txt", "a.txt"});
        QVERIFY(win.RunJob([w] { w->Search(); }));
        QCOMPARE(Column(w->FRMGridSessFilterM, 5), QStringList({"0001", "0001", "0001", "0002"}));
    }

    void cancellingLongWorkStopsItAndLeavesNoPartFile() {
        Repository repo;
        for (int d = 0; d < 20; ++d)
            WriteRandomFiles(repo.Source() + "/d" + std::to_string(d), 60, 8192);
        repo.Run("2012.01.20 10:00");
        repo.Run("2012.01.20 11:00");
        Window win(repo);
        TFRestore* w = win.w;
        ui::TFRestoreProc* progress = win.program.app->RestoreProc();
        win.Narrow(1, "2012", {2012, 1, 20});
        QVERIFY(win.Load("20120120_1000.prt"));

        // The job is held at its first report of the wanted kind until the
        // user's cancel reached it, so the cancel falls in the middle.
        std::atomic<bool> reached{false};
        auto holdAt = [&](bool wantMatch) {
            reached = false;
            w->Worker()->onReport = [&reached, w, wantMatch](bool match) {
                if (match != wantMatch || reached.exchange(true))
                    return;
                for (int i = 0; i < 10000 && !w->Worker()->StopRequested(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            };
        };
        auto cancelWhenReached = [&] {
            QTRY_VERIFY_WITH_TIMEOUT(reached.load(), 20000);
            // The work runs behind the progress window, the window stays live.
            QVERIFY(progress->isVisible());
            QVERIFY(w->Busy());
            emit progress->cancelRequested();
        };

        const std::string target = repo.Target("cancelled");
        holdAt(false);
        AnswerDialog(target, false);
        QVERIFY(win.RunJob([&] {
            w->RestoreLoadedPoint();
            cancelWhenReached();
        }));
        QVERIFY(EventsHave(w, QString::fromStdString(Text(Msg::UiRestoreStopped))));
        QVERIFY(!progress->isVisible());
        const Tree source = FilesBelow(repo.Source());
        const Tree restored = FilesBelow(target);
        QVERIFY(restored.size() < source.size());
        for (const auto& [rel, bytes] : restored) {
            QVERIFY2(rel.find(".pellmar-") == std::string::npos, rel.c_str());
            QVERIFY2(source.count(rel) && source.at(rel) == bytes, rel.c_str());
        }

        // A search stopped at its first match keeps what it found.
        holdAt(true);
        AnswerDialog("", true, {"*.bin"});
        MessageBox::SetNextAnswer(QMessageBox::Yes);
        QVERIFY(win.RunJob([&] {
            w->Search();
            cancelWhenReached();
        }));
        QVERIFY(EventsHave(w, QString::fromStdString(Text(Msg::UiSearchStopped))));
        QVERIFY(!w->Found().empty());
        QVERIFY(w->Found().size() < 2 * source.size());
        QCOMPARE(static_cast<std::size_t>(Column(w->FRMGridSessFilterM, 6).size()),
                 w->Found().size());
        w->Worker()->onReport = nullptr;

        // Left alone, the search lists every match of both points, more than
        // the grid takes in one turn of the event loop, before its summary.
        AnswerDialog("", true, {"*.bin"});
        MessageBox::SetNextAnswer(QMessageBox::Yes);
        QVERIFY(win.RunJob([w] { w->Search(); }));
        const QString all = QString::number(2 * source.size());
        QCOMPARE(QString::number(Column(w->FRMGridSessFilterM, 6).size()), all);
        QCOMPARE(w->LBLogsRestore->item(w->LBLogsRestore->count() - 1)->text(),
                 QString::fromStdString(Message(Msg::UiSearchSummary, {all.toStdString(), "2"})));
    }

    void aNewRunAppearsWhenTheFolderIsChosenAgain() {
        Repository repo;
        MakeHistory(repo);
        Window win(repo);
        TFRestore* w = win.w;
        win.Narrow(1, "2012", {2012, 1, 20});
        repo.Run("2012.01.20 21:00");
        QCOMPARE(Column(w->FRMGridSessDateM, 2), QStringList({"10:00", "18:30"}));
        win.Choose(repo.Dest());
        win.Narrow(1, "2012", {2012, 1, 20});
        QCOMPARE(Column(w->FRMGridSessDateM, 2), QStringList({"10:00", "18:30", "21:00"}));
    }
};

#include "restore_window_test.moc"
PELLMAR_UI_TEST(RestoreWindowTest)
