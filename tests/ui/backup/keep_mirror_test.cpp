// The keep policy and the mirror in the desktop program: the editor's keep
// tab and mirror field against the file beside the session, a free space
// that does not read refused with nothing written, the keep and mirror
// steps of a real run in the backup window's log, and the mirror's state in
// the tray's tool tip.

#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTimer>
#include <QtTest>

#include "common/messages.h"
#include "keep/keep_texts.h"
#include "sessions/session_store.h"
#include "shell/run_history.h"
#include "ui/backup/backup_frm.h"
#include "ui/backup/session_editor_dialog.h"
#include "ui/main/main_frm.h"
#include "ui/restore/restore_frm.h"
#include "ui/widgets/folder_picker.h"
#include "ui/widgets/grid_frame.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/skin_button.h"
#include "ui_fixture.h"
#include "ui_test_registry.h"

using namespace pellmar;
using namespace pellmar::uitest;
using ui::MessageBox;
using ui::TFFilterDlgBCK;

namespace {

QString S(const std::string& text) {
    return QString::fromStdString(text);
}

QStringList LogLines(const QListWidget* logs) {
    QStringList lines;
    for (int i = 0; i < logs->count(); ++i)
        lines << logs->item(i)->text();
    return lines;
}

// The part of a message before its first value.
QString Lead(Msg msg) {
    const std::string text = Text(msg);
    return S(text.substr(0, text.find("%s")));
}

// The mirror's line for an archive sent, up to its size.
QString SentLine(const QString& archive) {
    const std::string line = Message(Msg::MirrorSent, {archive.toStdString(), "\x01"});
    return S(line.substr(0, line.find('\x01')));
}

// The archive names the restore window's points grid lists.
QStringList Points(const ui::TFRestore* w) {
    QStringList names;
    const ui::TFRMGridSess* grid = w->FRMGridSessDateM;
    for (int row = 1; row < grid->RowCount(); ++row)
        if (!grid->Cell(row, 1).isEmpty())
            names << grid->Cell(row, 3);
    return names;
}

}  // namespace

class KeepMirrorTest : public QObject {
    Q_OBJECT
  private slots:
    void init() { MessageBox::SetNextAnswer(QMessageBox::NoButton); }

    void keepTabAndMirrorFieldLoadAndSaveTheFileBesideTheSession() {
        TempHome home;
        home.AddDueSession("0001", "/data", "/backup");
        SessionStore store(home.File("sessions"));
        SessionExtras stored;
        stored.keep.last = 3;
        stored.keep.weekly = 4;
        stored.keep.minFree = ParseFreeSpaceFloor("20G");
        stored.mirror = "offsite:pellmar";
        store.SaveExtras("0001", stored);
        SteeredRunner runner;
        Program program(home, &runner);
        TFFilterDlgBCK* d = program.app->SessionEditor();

        SessionExtras expected = stored;
        expected.keep.last = 0;
        expected.keep.daily = 7;
        expected.keep.minFree = ParseFreeSpaceFloor("5%");
        expected.mirror = home.File("mirror");
        const bool saved = RunEditor(*d, "0001", [&] {
            QCOMPARE(d->FlatTCMain->count(), 4);
            QCOMPARE(d->FlatTCMain->tabText(static_cast<int>(EditorTab::Keep)),
                     QString("Megtartás"));
            QCOMPARE(d->EMirror->text(), QString("offsite:pellmar"));
            const std::pair<QSpinBox*, int> spins[] = {{d->SEKeepLast, 3},
                                                       {d->SEKeepDaily, 0},
                                                       {d->SEKeepWeekly, 4},
                                                       {d->SEKeepMonthly, 0},
                                                       {d->SEKeepYearly, 0}};
            for (const auto& [spin, value] : spins)
                QCOMPARE(spin->value(), value);
            QCOMPARE(d->EMinFree->text(), QString("20G"));
            QCOMPARE(d->LKeepSummary->text(), S(KeepPolicySummary(stored.keep)));

            d->ShowTab(EditorTab::Keep);
            d->SEKeepLast->setValue(0);
            d->SEKeepDaily->setValue(7);
            d->EMinFree->setText("5%");
            // The summary follows the fields as they change.
            QCOMPARE(d->LKeepSummary->text(), S(KeepPolicySummary(expected.keep)));
            d->EMinFree->setText("5");  // half typed: the rules still show
            KeepPolicy partial = expected.keep;
            partial.minFree = {};
            QCOMPARE(d->LKeepSummary->text(), S(KeepPolicySummary(partial)));
            d->EMinFree->setText("5%");
            d->ShowTab(EditorTab::General);
            d->EMirror->setText(S(expected.mirror));
            d->BtnOK->click();
        });
        QVERIFY(saved);
        QCOMPARE(store.LoadExtras("0001"), expected);
        // The session file itself holds none of it.
        const QByteArray session = QByteArray::fromStdString(home.Read("sessions/sess0001.sss"));
        QVERIFY(!session.contains("mirror") && !session.contains("5%"));

        // Opened again, the fields show what was saved; emptied, the file goes.
        const bool cleared = RunEditor(*d, "0001", [&] {
            QCOMPARE(d->EMirror->text(), S(expected.mirror));
            QCOMPARE(d->SEKeepDaily->value(), 7);
            QCOMPARE(d->EMinFree->text(), QString("5%"));
            for (QSpinBox* spin : {d->SEKeepLast, d->SEKeepDaily, d->SEKeepWeekly, d->SEKeepMonthly,
                                   d->SEKeepYearly})
                spin->setValue(0);
            d->EMinFree->clear();
            d->EMirror->clear();
            QCOMPARE(d->LKeepSummary->text(), S(Text(Msg::KeepSummaryNone)));
            d->BtnOK->click();
        });
        QVERIFY(cleared);
        QVERIFY(!QFileInfo::exists(S(store.ExtrasPathOf("0001"))));
        QCOMPARE(store.LoadExtras("0001"), SessionExtras{});
    }

    void aFreeSpaceThatDoesNotReadIsRefusedAndNothingIsWritten() {
        TempHome home;
        SteeredRunner runner;
        Program program(home, &runner);
        TFFilterDlgBCK* d = program.app->SessionEditor();
        const QString sessions = S(home.File("sessions"));
        for (const char* typed : {"7X", "150%", "20 GB extra"}) {
            const int shown = MessageBox::ShownCount();
            bool stayedOpen = false;
            const bool confirmed = RunEditor(*d, "", [&] {
                d->EDescript->setText("d");
                d->ESourceDir->setText("/s");
                d->EDestDir->setText("/d");
                d->ShowTab(EditorTab::Schedule);
                d->ChLBRepeatWeekly->item(0)->setCheckState(Qt::Checked);
                d->SBAddTimed->click();
                d->ShowTab(EditorTab::Keep);
                d->SEKeepLast->setValue(5);
                d->EMinFree->setText(typed);
                d->ShowTab(EditorTab::General);
                MessageBox::SetNextAnswer(QMessageBox::Ok);
                d->BtnOK->click();
                stayedOpen = d->isVisible();
                QCOMPARE(MessageBox::ShownCount(), shown + 1);
                const QString message = MessageBox::LastText();
                QVERIFY2(message.contains("\"Szabad hely a célon\"") && message.contains(typed),
                         qPrintable(message));
                // On the keep tab, in the field, with what was typed.
                QCOMPARE(d->CurrentTab(), EditorTab::Keep);
                QCOMPARE(d->PanelHost->currentWidget(), d->Panel04);
                QVERIFY(d->Panel04->isEnabled());
                QCOMPARE(d->focusWidget(), d->EMinFree);
                QCOMPARE(d->EMinFree->text(), QString(typed));
                QCOMPARE(d->SEKeepLast->value(), 5);
            });
            QVERIFY2(stayedOpen, typed);
            QVERIFY2(!confirmed, typed);
            QVERIFY2(QDir(sessions).entryList(QDir::Files).isEmpty(), typed);
        }
    }

    // A real run with a keep policy and a folder as the mirror: the keep
    // step's drops and the mirror step's lines come into the window's log
    // through the run reporter, as the command line prints them.
    void theLogShowsWhatKeepingDroppedAndWhatWentToTheMirror() {
        TempHome home;
        const std::string source = home.File("source"), dest = home.File("dest");
        const std::string mirror = home.File("mirror");
        WriteRandomFiles(source, 20, 16 * 1024);
        home.AddDueSession("0001", source, dest);
        SessionStore store(home.File("sessions"));
        SessionExtras extras;
        extras.keep.last = 1;
        extras.mirror = mirror;
        store.SaveExtras("0001", extras);
        Program program(home, nullptr);
        QVERIFY(program.started);
        ui::TFBackup* w = program.app->Backup();
        QSignalSpy finished(w, &ui::TFBackup::runFinished);

        w->Act_RunSess->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        QCOMPARE(finished.first().at(0).value<RunResult>().outcome, RunOutcome::Succeeded);
        const QString first = "2012/0001/Data/20120131_2130.prt";
        QVERIFY(QFileInfo::exists(S(mirror) + "/" + first));
        QStringList lines = LogLines(w->LBLogs);
        auto has = [&lines](const QString& text) {
            return std::any_of(lines.begin(), lines.end(),
                               [&](const QString& line) { return line.contains(text); });
        };
        QVERIFY2(has(S(Message(Msg::MirrorStart, {mirror}))), qPrintable(lines.join('\n')));
        QVERIFY2(has(SentLine(first)), qPrintable(lines.join('\n')));
        QVERIFY(has(Lead(Msg::MirrorSummary)));
        QVERIFY(!has(Lead(Msg::KeepPointDropped)));  // one point: nothing to drop

        // The next day a changed source: the first point goes, the second
        // is mirrored.
        program.clock->Set(At("2012.02.01 21:30"));
        WriteRandomFiles(source + "/more", 3, 4096);
        w->LBLogs->clear();
        w->Act_RunSess->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 60000);
        QCOMPARE(finished.last().at(0).value<RunResult>().outcome, RunOutcome::Succeeded);
        lines = LogLines(w->LBLogs);
        QVERIFY2(has(Lead(Msg::KeepPointDropped)), qPrintable(lines.join('\n')));
        QVERIFY(has(Lead(Msg::ForgetSummary)));
        QVERIFY(has(SentLine("2012/0001/Data/20120201_2130.prt")));
        QVERIFY(QFileInfo::exists(S(mirror) + "/2012/0001/Data/20120201_2130.prt"));
        QVERIFY(!QFileInfo::exists(S(dest) + "/" + first));
        // The keep lines come before the mirror's: what was dropped is not sent.
        const auto indexOf = [&lines](const QString& text) {
            for (int i = 0; i < lines.size(); ++i)
                if (lines[i].contains(text))
                    return i;
            return -1;
        };
        QVERIFY(indexOf(Lead(Msg::KeepPointDropped)) <
                indexOf(S(Message(Msg::MirrorStart, {mirror}))));
    }

    // The restore window lists the points of a day; a run whose keep policy
    // drops one of them leaves the list as the folder now is.
    void theRestoreWindowsPointsFollowARunsKeeping() {
        TempHome home;
        const std::string source = home.File("source"), dest = home.File("dest");
        WriteRandomFiles(source, 5, 4096);
        home.AddDueSession("0001", source, dest);
        SessionExtras extras;
        extras.keep.last = 1;
        SessionStore(home.File("sessions")).SaveExtras("0001", extras);
        Program program(home, nullptr);
        ui::TFBackup* w = program.app->Backup();
        QSignalSpy finished(w, &ui::TFBackup::runFinished);
        w->Act_RunSess->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);

        ui::TFRestore* r = program.app->Restore();
        ui::TFAlt_DrvSel::SetNextChoice(S(dest));
        r->SBBrowseSessDirClick();
        QTRY_VERIFY(!r->Listing());
        r->CBSessions->setCurrentIndex(r->CBSessions->count() - 1);
        r->CBYear->setCurrentIndex(r->CBYear->findText("2012"));
        r->Calendar1->setSelectedDate({2012, 1, 31});
        QTRY_VERIFY(!r->Listing());
        QCOMPARE(Points(r), QStringList{"20120131_2130.prt"});

        program.clock->Set(At("2012.01.31 22:30"));
        w->Act_RunSess->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 60000);
        QTRY_COMPARE(Points(r), QStringList{"20120131_2230.prt"});
        QTRY_VERIFY(!r->Listing());
    }

    // As `pellmar-cli status` judges it: a backup not mirrored for more
    // than a day needs attention, and the tool tip says since when.
    void theTrayToolTipSaysTheMirrorIsBehind() {
        TempHome home;
        home.AddDueSession("0001");
        home.AddDueSession("0002");
        SessionStore store(home.File("sessions"));
        SessionExtras extras;
        extras.mirror = "offsite:pellmar";
        store.SaveExtras("0001", extras);
        store.SaveExtras("0002", extras);
        // time, number, outcome, detail, files, bytes, seconds, archive, step
        constexpr auto kOk = RunHistoryOutcome::Success;
        constexpr auto kBackup = RunHistoryStep::Backup, kMirror = RunHistoryStep::Mirror;
        const RunHistoryEntry history[] = {
            {"2012.01.29 21:30:02", "0001", kOk, "", 0, 0, 0, "", kBackup},
            {"2012.01.29 21:31:00", "0001", RunHistoryOutcome::Failed, "offsite: unreachable", 0, 0,
             0, "", kMirror},
            {"2012.01.31 21:00:02", "0002", kOk, "", 0, 0, 0, "", kBackup},
            {"2012.01.31 21:01:00", "0002", kOk, "", 0, 0, 0, "", kMirror},
        };
        for (const RunHistoryEntry& e : history)
            AppendRunHistory(home.File("logs"), e);
        SteeredRunner runner;
        Program program(home, &runner);
        ui::TFMainFrm* main = program.app->MainFrm();
        const QString behind = S(Message(Msg::UiMirrorBehind, {"2012.01.29 21:30"}));
        QTRY_VERIFY(main->TrayIcon->toolTip().contains(behind));
        const QStringList tip = main->TrayIcon->toolTip().split('\n');
        QVERIFY2(std::any_of(tip.begin(), tip.end(),
                             [&](const QString& line) {
                                 return line.startsWith("0001 ") && line.endsWith(behind);
                             }),
                 qPrintable(tip.join('\n')));
        QVERIFY2(std::any_of(tip.begin(), tip.end(),
                             [](const QString& line) {
                                 return line.startsWith("0002 ") &&
                                        line.endsWith(S(Text(Msg::UiMirrorInStep)));
                             }),
                 qPrintable(tip.join('\n')));
        // Found at start-up; the notification's click shows the runs, and it is seen.
        QCOMPARE(main->CurrentTrayState(), ui::TFMainFrm::TrayState::Attention);
        emit main->TrayIcon->messageClicked();
        QCOMPARE(main->CurrentTrayState(), ui::TFMainFrm::TrayState::Healthy);
        program.app->Backup()->hide();
    }
};

PELLMAR_UI_TEST(KeepMirrorTest)
#include "keep_mirror_test.moc"
