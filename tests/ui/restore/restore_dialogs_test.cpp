// The restore side's filter dialog and progress window: the fields and tabs
// each use shows, the refused blank target, the values that live on from
// use to use into the restore's filter set, cancel; the progress window's
// hold on the other windows, close as cancel, its labels and indicator.

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>

#include "scan/work_filters.h"
#include "ui/program/engine_module.h"
#include "ui/restore/restore_filter_dlg.h"
#include "ui/restore/restore_proc.h"
#include "ui/widgets/folder_picker.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/skin_button.h"
#include "ui_fixture.h"
#include "ui_test_registry.h"

using namespace pellmar;
using namespace pellmar::uitest;
using ui::MessageBox;
using ui::TFAlt_DrvSel;
using ui::TFFilterDlgRES1;
using ui::TFRestoreProc;
using Use = TFFilterDlgRES1::Use;

Q_DECLARE_METATYPE(TFFilterDlgRES1::Use)

namespace {

const QString kBlankTarget = QStringLiteral("Nem töltötte ki a(z) \"Visszatöltés helye\" mezőt!");

// The program, and a restore filter dialog of its own over the program's
// engine module and folder picker.
struct Fixture {
    TempHome home;
    SteeredRunner runner;
    Program program{home, &runner};
    TFFilterDlgRES1 dialog{program.app->DM(), program.app->FolderPicker()};
};

// One use through the preset path; `act` works the prepared dialog.
bool Preset(TFFilterDlgRES1& d, Use use, std::function<bool(TFFilterDlgRES1&)> act) {
    TFFilterDlgRES1::SetNextAnswer(std::move(act));
    return d.ExecuteFor(use);
}

// One use shown modally; `act` runs inside the dialog's event loop and
// Cancel closes it when `act` left it open.
bool Modal(TFFilterDlgRES1& d, Use use, const std::function<void()>& act) {
    QTimer::singleShot(0, &d, [&] {
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        act();
        if (d.isVisible())
            d.BtnCancel->click();
    });
    return d.ExecuteFor(use);
}

void Add(QLineEdit* edit, QToolButton* button, const QString& text) {
    edit->setText(text);
    button->click();
}

QStringList Items(const QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

// Shown when its tab is: the panel of another tab hides it too.
bool Shown(const QWidget* w) {
    return !w->isHidden();
}

void ClickTab(QTabBar* bar, int index) {
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

}  // namespace

class RestoreDialogsTest : public QObject {
    Q_OBJECT
  private slots:
    void init() { MessageBox::SetNextAnswer(QMessageBox::NoButton); }

    void eachUseShowsItsFieldsAndTabs_data() {
        QTest::addColumn<Use>("use");
        QTest::addColumn<bool>("checkBox");
        QTest::addColumn<bool>("target");
        QTest::addColumn<QList<int>>("tabAfterClick");  // clicking tab 0, 1
        QTest::newRow("one file") << Use::OneFile << false << true << QList<int>{0, 0};
        QTest::newRow("loaded point") << Use::LoadedPoint << true << true << QList<int>{0, 1};
        QTest::newRow("search") << Use::Search << true << false << QList<int>{1, 1};
    }

    void eachUseShowsItsFieldsAndTabs() {
        QFETCH(Use, use);
        QFETCH(bool, checkBox);
        QFETCH(bool, target);
        QFETCH(QList<int>, tabAfterClick);
        Fixture f;
        TFFilterDlgRES1& d = f.dialog;
        QCOMPARE(d.windowTitle(), QString("Visszatöltés szűrő"));
        QCOMPARE(d.Label7->text(), QString("Visszatöltés helye:"));
        QCOMPARE(d.ChBactive->text(),
                 QString("Csak a megadott időpontú fájlszerkezet visszatöltése"));

        bool ran = false;
        const auto check = [&](TFFilterDlgRES1& p) {
            ran = true;
            // The first tab its rule allows, its panel the one enabled.
            QCOMPARE(p.FlatTCMain->currentIndex(), use == Use::Search ? 1 : 0);
            QCOMPARE(p.PanelHost->currentIndex(), p.FlatTCMain->currentIndex());
            QCOMPARE(Shown(p.ChBactive), checkBox);
            for (QWidget* w : {static_cast<QWidget*>(p.Label7), static_cast<QWidget*>(p.ESourceDir),
                               static_cast<QWidget*>(p.FlatSpeedButton7)})
                QCOMPARE(Shown(w), target);
            // Never shown, whatever the use.
            for (QWidget* w :
                 {static_cast<QWidget*>(p.EDescript), static_cast<QWidget*>(p.EDestDir),
                  static_cast<QWidget*>(p.FlatSpeedButton6), static_cast<QWidget*>(p.GroupBox3)}) {
                QVERIFY(!Shown(w));
                QVERIFY(!w->isEnabled());
            }
            QVERIFY(!Shown(p.Lsessionnumber));
            QVERIFY(!p.FlatTCMain->isTabVisible(2));
            // Another tab than the rule allows brings the allowed one back.
            for (int tab : {0, 1, 2}) {
                p.FlatTCMain->setCurrentIndex(tab);
                const int expected = tab < 2 ? tabAfterClick[tab] : (use == Use::Search ? 1 : 0);
                QCOMPARE(p.FlatTCMain->currentIndex(), expected);
                QCOMPARE(p.PanelHost->currentIndex(), expected);
                QVERIFY(p.PanelHost->widget(expected)->isEnabled());
                QVERIFY(!p.PanelHost->widget(1 - expected)->isEnabled());
            }
        };
        Preset(d, use, [&](TFFilterDlgRES1& p) {
            check(p);
            return false;
        });
        QVERIFY(ran);
        // The search hides the target for its own use only.
        QVERIFY(Shown(d.ESourceDir) && Shown(d.FlatSpeedButton7));
    }

    void searchOpensOnTheFilterTabAndNeedsNoTarget() {
        Fixture f;
        TFFilterDlgRES1& d = f.dialog;
        const bool confirmed = Modal(d, Use::Search, [&] {
            QCOMPARE(d.FlatTCMain->currentIndex(), 1);
            QVERIFY(!d.ESourceDir->isVisible());
            ClickTab(d.FlatTCMain, 0);
            QCOMPARE(d.FlatTCMain->currentIndex(), 1);
            QVERIFY(d.Panel02->isVisible() && d.Panel02->isEnabled());
            Add(d.EFileFilterCont, d.FlatSpeedButton3, "*.odt");
            d.BtnOK->click();
        });
        QVERIFY(confirmed);
        QVERIFY(d.Values().target.empty());
        QCOMPARE(d.Filters().FileFilterCont(), std::vector<std::string>{"*.odt"});
        QVERIFY(Shown(d.ESourceDir));
    }

    void blankTargetIsRefusedOnTheFirstTab() {
        Fixture f;
        TFFilterDlgRES1& d = f.dialog;
        // Shown: the refusal keeps the dialog open on the target's tab.
        const bool confirmed = Modal(d, Use::LoadedPoint, [&] {
            ClickTab(d.FlatTCMain, 1);
            QCOMPARE(d.FlatTCMain->currentIndex(), 1);
            Add(d.EFileFilterInCont, d.FlatSpeedButton4, "*.tmp");
            const int shown = MessageBox::ShownCount();
            MessageBox::SetNextAnswer(QMessageBox::Ok);
            d.BtnOK->click();
            QCOMPARE(MessageBox::ShownCount(), shown + 1);
            QCOMPARE(MessageBox::LastText(), kBlankTarget);
            QVERIFY(d.isVisible());
            QCOMPARE(d.FlatTCMain->currentIndex(), 0);
            QVERIFY(d.Panel01->isEnabled());
            QTRY_COMPARE(QApplication::focusWidget(), d.ESourceDir);
        });
        QVERIFY(!confirmed);
        QVERIFY(d.Filters().FileFilterInCont().empty());

        // Through the preset the same check refuses, for a file too; a
        // blank of spaces is no target either.
        for (const QString& blank : {QString(), QString("   ")}) {
            MessageBox::SetNextAnswer(QMessageBox::Ok);
            QVERIFY(!Preset(d, Use::OneFile, [&](TFFilterDlgRES1& p) {
                p.ESourceDir->setText(blank);
                return true;
            }));
            QCOMPARE(MessageBox::LastText(), kBlankTarget);
        }
    }

    void valuesLiveOnFromUseToUseIntoTheFilters() {
        Fixture f;
        TFFilterDlgRES1& d = f.dialog;
        // At start: no target, no patterns, every box checked.
        QVERIFY(d.ChBactive->isChecked());
        QVERIFY(d.ChBDirFilterCharC->isChecked() && d.ChBFileFilterCharC->isChecked());
        QVERIFY(d.Values().structureOnly);

        // Patterns entered for a search ...
        QVERIFY(Preset(d, Use::Search, [](TFFilterDlgRES1& p) {
            Add(p.EDirFilterInCont, p.FlatSpeedButton2, "Temp");
            Add(p.EFileFilterInCont, p.FlatSpeedButton4, "*.tmp");
            p.ChBFileFilterCharC->click();  // letter case counts for names now
            return true;
        }));
        TFFWorkFilters& filters = d.Filters();
        QVERIFY(!filters.PassesFilter("Temp", kFilterDir));
        QVERIFY(!filters.PassesFilter("a.tmp", kFilterFile));
        QVERIFY(filters.PassesFilter("A.TMP", kFilterFile));

        // ... are still there for the next point restore, which unchecks the
        // structure box and names a target.
        const QString target = QString::fromStdString(f.home.File("restored"));
        QVERIFY(Preset(d, Use::LoadedPoint, [&](TFFilterDlgRES1& p) {
            [&] {
                QCOMPARE(Items(p.LBDirFilterInCont), QStringList{"Temp"});
                QCOMPARE(Items(p.LBFileFilterInCont), QStringList{"*.tmp"});
                QVERIFY(!p.ChBFileFilterCharC->isChecked());
            }();
            p.ESourceDir->setText(target);
            p.ChBactive->click();
            p.FlatTCMain->setCurrentIndex(1);
            p.ChBFileFilterCharC->click();  // and letter case is ignored again
            return !QTest::currentTestFailed();
        }));
        QCOMPARE(QString::fromStdString(d.Values().target), target);
        QVERIFY(!d.Values().structureOnly);
        QVERIFY(!filters.PassesFilter("Temp", kFilterDir));
        QVERIFY(!filters.PassesFilter("A.TMP", kFilterFile));
        QVERIFY(filters.FilterSize().empty());

        // The box's state is there for the next use of the point restore,
        // and a one-file restore (box hidden) leaves it alone.
        QVERIFY(Preset(d, Use::OneFile, [](TFFilterDlgRES1&) { return true; }));
        bool seen = false;
        Preset(d, Use::LoadedPoint, [&](TFFilterDlgRES1& p) {
            seen = !p.ChBactive->isChecked() && p.ESourceDir->text() == target;
            return false;
        });
        QVERIFY(seen);
        QVERIFY(!d.Values().structureOnly);
    }

    void cancelKeepsThePreviousFilters() {
        Fixture f;
        TFFilterDlgRES1& d = f.dialog;
        QVERIFY(Preset(d, Use::LoadedPoint, [](TFFilterDlgRES1& p) {
            p.ESourceDir->setText("/tmp/first");
            p.FlatTCMain->setCurrentIndex(1);
            Add(p.EFileFilterCont, p.FlatSpeedButton3, "*.odt");
            return true;
        }));
        // Shown and cancelled, and cancelled through the preset.
        QVERIFY(!Modal(d, Use::LoadedPoint, [&] {
            ClickTab(d.FlatTCMain, 1);
            Add(d.EFileFilterCont, d.FlatSpeedButton3, "*.txt");
            d.BtnCancel->click();
        }));
        QVERIFY(!Preset(d, Use::OneFile, [](TFFilterDlgRES1& p) {
            p.ESourceDir->setText("/tmp/second");
            return false;
        }));
        QCOMPARE(d.Filters().FileFilterCont(), std::vector<std::string>{"*.odt"});
        QVERIFY(!d.Filters().PassesFilter("a.txt", kFilterFile));
        // The dialog keeps what was typed for its next use.
        QCOMPARE(Items(d.LBFileFilterCont), QStringList({"*.odt", "*.txt"}));
        QCOMPARE(d.ESourceDir->text(), QString("/tmp/second"));
    }

    void browseStartsAtTheTargetAndFillsIt() {
        Fixture f;
        TFFilterDlgRES1& d = f.dialog;
        TFAlt_DrvSel* picker = f.program.app->FolderPicker();
        const QString existing = QString::fromStdString(f.home.Path());
        const QString chosen = QString::fromStdString(f.home.File("chosen"));
        QString shownAt;
        QVERIFY(Preset(d, Use::OneFile, [&](TFFilterDlgRES1& p) {
            p.ESourceDir->setText(existing);
            QTimer::singleShot(0, picker, [&] {
                shownAt = picker->ShownFolder();
                picker->BtnCancel->click();
            });
            p.FlatSpeedButton7->click();
            TFAlt_DrvSel::SetNextChoice(chosen);
            p.FlatSpeedButton7->click();
            return true;
        }));
        QCOMPARE(QDir(shownAt), QDir(existing));
        QCOMPARE(QString::fromStdString(d.Values().target), chosen);
    }

    // --- the progress window ---

    void beginHoldsTheOtherWindowsAndFinishReleasesOnlyThose() {
        Fixture f;
        TFRestoreProc proc;
        TFRestoreProc idle;
        idle.Finish();  // without Begin: nothing happens
        QVERIFY(!idle.isVisible());

        QWidget* already = f.program.app->FolderPicker();
        already->setEnabled(false);
        QWidget* active = &f.dialog;
        active->show();
        active->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(active));

        proc.Begin();
        QVERIFY(proc.isVisible() && proc.isEnabled() && proc.Running());
        QVERIFY(!proc.Cancelled());
        QVERIFY(proc.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(proc.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(proc.ClientArea()->cursor().shape(), Qt::BusyCursor);
        QCOMPARE(proc.StatusText(),
                 QString(" További információkért nézze meg az \"Esemény\" listadobozt!"));
        int others = 0;
        for (QWidget* w : ui::TFInh_SaveForm::All())
            if (w != &proc) {
                QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
                ++others;
            }
        QVERIFY(others > 5);

        proc.Finish();
        QVERIFY(!proc.isVisible() && !proc.Running());
        for (QWidget* w : ui::TFInh_SaveForm::All())
            QCOMPARE(w->isEnabled(), w != already);
        QTRY_COMPARE(QApplication::activeWindow(), active);
        proc.Finish();  // twice: nothing more happens
        QVERIFY(!already->isEnabled() && active->isEnabled());
        active->hide();
    }

    void closingInAnyWayIsOneCancel_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("SB2") << 0;
        QTest::newRow("Escape") << 1;
        QTest::newRow("window close") << 2;
        QTest::newRow("reject") << 3;
    }

    void closingInAnyWayIsOneCancel() {
        QFETCH(int, how);
        TFRestoreProc proc;
        QSignalSpy cancels(&proc, &TFRestoreProc::cancelRequested);
        const std::function<void()> closeIt[] = {
            [&] { proc.SB2->click(); },
            [&] { QTest::keyClick(&proc, Qt::Key_Escape); },
            [&] { proc.close(); },
            [&] { proc.reject(); },
        };
        for (int round = 0; round < 2; ++round) {
            proc.Begin();
            QVERIFY(!proc.Cancelled());
            closeIt[how]();
            closeIt[how]();
            QVERIFY(proc.Cancelled());
            QCOMPARE(cancels.count(), round + 1);
            // Up until the work has stopped.
            QVERIFY(proc.isVisible());
            proc.Finish();
            QVERIFY(!proc.isVisible());
        }
    }

    void updateProgressFillsTheLabels() {
        TFRestoreProc proc;
        proc.resize(800, proc.height());
        proc.Begin();
        QCOMPARE(proc.LabelDat->text(), QString("Dátum:"));
        QCOMPARE(proc.LabelFile->text(), QString("Másolt állomány:"));
        proc.UpdateProgress("/backup/0003/2012/Data/20120130_2130.prt", "sub/dir/a.txt");
        QCOMPARE(proc.LabelDatValue->text(), QString("2012.01.30"));
        QCOMPARE(proc.LabelTimeValue->text(), QString("21:30"));
        QCOMPARE(proc.LabelDirValue->text(), QString("sub/dir"));
        QCOMPARE(proc.LabelFileValue->text(), QString("a.txt"));

        // A file of another folder keeps the point's date and time.
        proc.UpdateProgress("", "other/b.txt");
        QCOMPARE(proc.LabelDatValue->text(), QString("2012.01.30"));
        QCOMPARE(proc.LabelDirValue->text(), QString("other"));
        QCOMPARE(proc.LabelFileValue->text(), QString("b.txt"));
        // An archive that is no point's name shows no date.
        proc.UpdateProgress("/backup/Data/junk.prt", "");
        QVERIFY(proc.LabelDatValue->text().isEmpty());
        QCOMPARE(proc.LabelFileValue->text(), QString("b.txt"));

        proc.UpdateProgress("", "");
        for (QLabel* l :
             {proc.LabelDatValue, proc.LabelTimeValue, proc.LabelDirValue, proc.LabelFileValue})
            QVERIFY(l->text().isEmpty());

        // A new operation starts with empty labels.
        proc.UpdateProgress("/b/Data/20120130_2130.prt", "x/y.txt");
        proc.Finish();
        proc.Begin();
        QVERIFY(proc.LabelDatValue->text().isEmpty() && proc.LabelFileValue->text().isEmpty());
        proc.Finish();
    }

    void indicatorMovesWhileTheEventLoopRuns() {
        TFRestoreProc proc;
        proc.Begin();
        QLabel* dir = proc.LabelDirValue;
        const QRegularExpression zeros("^0{0,16}$");
        QStringList seen;
        // No folder: the indicator shows and moves on the timer alone.
        QTRY_VERIFY((seen << dir->text(), seen.removeDuplicates(), seen.size() >= 3));
        for (const QString& text : seen)
            QVERIFY2(zeros.match(text).hasMatch(), qPrintable(text));

        // A folder holds its place against the timer; a file in the root
        // brings the indicator back.
        proc.UpdateProgress("", "docs/a.txt");
        QTest::qWait(3 * proc.Timer1->interval());
        QCOMPARE(dir->text(), QString("docs"));
        proc.UpdateProgress("", "root.txt");
        QTRY_VERIFY(!dir->text().isEmpty() && zeros.match(dir->text()).hasMatch());
        proc.Finish();
        QVERIFY(!proc.Timer1->isActive());
    }
};

PELLMAR_UI_TEST(RestoreDialogsTest)
#include "restore_dialogs_test.moc"
