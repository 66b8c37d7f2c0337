// The session editor dialog: the files it writes against the command line's
// for the same values, what confirming refuses and where it leaves the user,
// the list and grid popup, the size entry, the schedule and exception rows
// with their drawing, hint and double click, and "Mindent kijelöl".

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <numeric>

#include "common/messages.h"
#include "ui/backup/session_editor_dialog.h"
#include "ui/program/engine_module.h"
#include "ui/widgets/folder_picker.h"
#include "ui/widgets/grid_frame.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/skin_button.h"
#include "ui_fixture.h"
#include "ui_test_registry.h"

using namespace pellmar;
using namespace pellmar::uitest;
using ui::MessageBox;
using ui::TFAlt_DrvSel;
using ui::TFFilterDlgBCK;
using ui::TFRMGridSess;

namespace {

// Path of the command-line program under the build folder, joined at compile time by string
// literal concatenation; the tests run it beside the dialog so the two can be compared file for
// file.
const QString kCli = PELLMAR_BINARY_DIR "/src/cli/pellmar-cli";

// Runs pellmar-cli on its own application folder, "now" being the minute
// the program's clock stands at; returns the exit code.
int RunCli(const QTemporaryDir& home, const QStringList& args) {
    // A QProcess on the stack: each call starts a separate process and waits for it, so calls run
    // one after another.
    QProcess cli;
    // The home folder and the fixed "now" come before the test's own arguments, so both programs
    // work from the same minute and next-run times can be compared byte for byte.
    cli.start(kCli, QStringList{"--home", home.path(), "--now", kDueMinute} + args);
    // A process that has not finished after 60 seconds gives -1, which no expected exit code of 0
    // matches.
    if (!cli.waitForFinished(60000))
        return -1;
    // Only a failing run prints its arguments and standard error, so the log shows why the
    // comparison below failed.
    if (cli.exitCode() != 0)
        qWarning() << args << cli.readAllStandardError();
    return cli.exitCode();
}

// A file that cannot be opened reads as an empty array rather than failing here; the comparisons
// and contains checks that use it decide the outcome.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncate replaces the whole file, so the patched text read from the same path is written back in
// full.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // QVERIFY in a void helper records the failure and returns from this helper only; the calling
    // test goes on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Session files are named "sess" plus the four-digit number with the ".sss" extension in the
// home's sessions folder, e.g. home "/tmp/x" and "0001" give "/tmp/x/sessions/sess0001.sss".
QString SessionFile(const std::string& home, const char* number) {
    return QString::fromStdString(home) + "/sessions/sess" + number + ".sss";
}

// Item texts in list order, so a comparison also checks order and duplicates.
QStringList Items(const QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

// Clears every item first, so afterwards exactly the given rows are checked; an empty list of rows
// leaves none checked.
void Check(QListWidget* list, std::initializer_list<int> rows) {
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(Qt::Unchecked);
    for (int row : rows)
        list->item(row)->setCheckState(Qt::Checked);
}

// Row indexes of checked items in ascending order, the form the tests compare against the weekday
// and month-day selections.
QList<int> Checked(const QListWidget* list) {
    QList<int> rows;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            rows << i;
    return rows;
}

// Opens the popup menu on a control as a right click there would.
void RightClick(QAbstractScrollArea* area, const QPoint& at = QPoint(4, 4)) {
    // The menu event goes to the viewport because item views take mouse and context events there;
    // the global position is mapped from the same local point so the menu opens where a click
    // would be.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, area->viewport()->mapToGlobal(at));
    QApplication::sendEvent(area->viewport(), &event);
}

// Both clicks and hovers aim at the middle of a cell, away from the grid lines.
QPoint CellCentre(const TFRMGridSess* grid, int row, int col) {
    return grid->CellRect(row, col).center();
}

// A real double click on a row: the first click's press and release, then
// the double-click event in place of the second press.
void DoubleClick(TFRMGridSess* grid, int row) {
    // The events go to the viewport, where the grid view receives mouse input.
    QWidget* viewport = grid->View()->viewport();
    // Column 1 is used because the first column is not a data column in these grids.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, CellCentre(grid, row, 1));
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, CellCentre(grid, row, 1));
}

// Both sides of a drawing comparison are rendered into same-sized transparent ARGB32 images, so
// QImage equality compares them pixel by pixel.
QImage Render(const std::function<void(QPainter&, const QRect&)>& draw, const QSize& size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter, QRect(QPoint(0, 0), size));
    // The painter is still open when the image is returned; its drawing is done because draw has
    // returned.
    return image;
}

// The program with its editor, shown without blocking for the tests that
// work the controls directly.
struct Editor {
    TempHome home;
    SteeredRunner runner;
    Program program{home, &runner};
    TFFilterDlgBCK* dialog = program.app->SessionEditor();

    // Hides the dialog before the members are destroyed in reverse order, so the program goes
    // before the runner and home it was given.
    ~Editor() { dialog->hide(); }

    // A new session in the dialog, on the tab given.
    void OpenNew(EditorTab tab) {
        // An empty reference opens a new session, given the next free number.
        QVERIFY(dialog->Open(""));
        dialog->show();
        // Waiting for the window to be exposed gives the grids real sizes, which the width, hover
        // and rendering checks depend on.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        dialog->ShowTab(tab);
    }

    // Typing then clicking the add button is how an entry reaches a list; the button empties the
    // edit afterwards, as the add-button test shows.
    void Add(QLineEdit* edit, QToolButton* button, const QString& text) {
        edit->setText(text);
        button->click();
    }

    // The entry of a schedule or exception row.
    void Entry(const QTime& time, int hourly, int weekly, std::initializer_list<int> weekdays,
               std::initializer_list<int> days = {}) {
        // Fills every control of the schedule entry; the month days default to none, and Check
        // clears any days left from an earlier entry.
        dialog->DTPTimeStart->setTime(time);
        dialog->SERepeatHourly->setValue(hourly);
        dialog->SERepeatWeekly->setValue(weekly);
        Check(dialog->ChLBRepeatWeekly, weekdays);
        Check(dialog->ChLBRepeatMDays, days);
    }
};

}  // namespace

// Each slot makes its own Editor or RunEditor call, so every case starts from a fresh home folder
// and program.
class SessionEditorTest : public QObject {
    Q_OBJECT
  private slots:
    // Drives the dialog through new, edit and clone, and after each step runs the command line
    // with the same values in a second home and requires both session files to be equal byte for
    // byte.
    void createEditAndCloneWriteWhatTheCommandLineWrites() {
        // The clock and the command line's "now" share kDueMinute, so computed next runs match.
        Editor e;
        TFFilterDlgBCK* d = e.dialog;
        QTemporaryDir cli;
        // The program's own home, where the dialog writes; cli is the command line's separate
        // home.
        const std::string gui = e.home.Path();

        // New: every tab, the folder picker, the lists, the size entry, a
        // schedule row and an exception row.
        const bool created = RunEditor(*d, "", [&] {
            // The first free number in an empty sessions folder is 0001, and a new session opens
            // on the General tab with the description focused.
            QCOMPARE(d->Lsessionnumber->text(), QString("0001"));
            QCOMPARE(d->CurrentTab(), EditorTab::General);
            QCOMPARE(d->focusWidget(), d->EDescript);
            d->EDescript->setText("Iratok = 2012 ősz");
            // The next folder choice is preset so each browse button fills its field without
            // showing the picker; button 7 sets the source and button 6 the destination, as the
            // later command line's --source and --dest show.
            TFAlt_DrvSel::SetNextChoice(QString("/data/iratok"));
            d->FlatSpeedButton7->click();
            TFAlt_DrvSel::SetNextChoice(QString("/backup/cél"));
            d->FlatSpeedButton6->click();

            // Tab index 1 is the filter tab, where the four pattern lists and the size entry live.
            d->FlatTCMain->setCurrentIndex(1);
            e.Add(d->EDirFilterCont, d->FlatSpeedButton1, "src");
            e.Add(d->EDirFilterCont, d->FlatSpeedButton1, "doc*");
            e.Add(d->EDirFilterInCont, d->FlatSpeedButton2, "Temp");
            e.Add(d->EFileFilterCont, d->FlatSpeedButton3, "*.odt");
            e.Add(d->EFileFilterInCont, d->FlatSpeedButton4, "*.tmp");
            // The file case-sensitivity box matches --file-case-sensitive below.
            d->ChBFileFilterCharC->click();
            // Comparison index 1, value 5 and unit index 1 make the size condition that --size
            // "<:5:Mb" gives.
            d->CBFilterCont->setCurrentIndex(1);
            d->SEFilterSize->setValue(5);
            d->CBFilterSize->setCurrentIndex(1);
            d->FlatSpeedButton5->click();

            d->FlatTCMain->setCurrentIndex(2);
            // Weekdays 0 to 4 at 22:00, weekly 1, are the "mon,tue,wed,thu,fri" schedule below;
            // the exception row with weekday 1 is "1:tue:".
            e.Entry(QTime(22, 0), 0, 1, {0, 1, 2, 3, 4});
            d->SBAddTimed->click();
            e.Entry(QTime(22, 0), 0, 1, {1});
            d->SBAddTimedExc->click();
            // Confirming closes the dialog, so RunEditor returns true only when the session was
            // written.
            d->BtnOK->click();
        });
        QVERIFY(created);
        QCOMPARE(RunCli(cli, {"session",
                              "new",
                              "--desc",
                              "Iratok = 2012 ősz",
                              "--source",
                              "/data/iratok",
                              "--dest",
                              "/backup/cél",
                              "--dir-include",
                              "src",
                              "--dir-include",
                              "doc*",
                              "--dir-exclude",
                              "Temp",
                              "--file-include",
                              "*.odt",
                              "--file-exclude",
                              "*.tmp",
                              "--file-case-sensitive",
                              "--size",
                              "<:5:Mb",
                              "--time",
                              "22:00",
                              "--weekdays",
                              "mon,tue,wed,thu,fri",
                              "--exception",
                              "1:tue:"}),
                 0);
        QByteArray written = ReadFile(SessionFile(gui, "0001"));
        // Equality of the whole files covers every field, including the computed next execution
        // and the line endings.
        QCOMPARE(written, ReadFile(SessionFile(cli.path().toStdString(), "0001")));
        // Tuesday is an exception: the next run is on Wednesday.
        QVERIFY(written.contains("ENextExecute = 2012.02.01 22:00\r\n"));

        // Both sessions ran once.
        for (const QString& file :
             {SessionFile(gui, "0001"), SessionFile(cli.path().toStdString(), "0001")})
            WriteFile(file, ReadFile(file).replace("ELastExecute = \r\n",
                                                   "ELastExecute = 2012.01.30 22:00\r\n"));

        // Edit: the schedule row is loaded by a double click and changed.
        const bool edited = RunEditor(*d, "0001", [&] {
            QCOMPARE(d->EDescript->text(), QString("Iratok = 2012 ősz"));
            QCOMPARE(d->ELastExecute->text(), QString("2012.01.30 22:00"));
            QCOMPARE(Items(d->LBDirFilterCont), QStringList({"src", "doc*"}));
            d->EDescript->setText("Iratok");
            // Clicking the active box turns it off, which --inactive matches on the command line.
            d->ChBactive->click();
            d->FlatTCMain->setCurrentIndex(1);
            e.Add(d->EFileFilterInCont, d->FlatSpeedButton4, "~*");
            d->FlatTCMain->setCurrentIndex(2);
            // Loading the schedule row fills the entry with its weekdays; adding again then
            // replaces the one schedule row rather than adding a second.
            DoubleClick(d->FRMGridSessTimeSt, 1);
            QCOMPARE(Checked(d->ChLBRepeatWeekly), QList<int>({0, 1, 2, 3, 4}));
            d->DTPTimeStart->setTime(QTime(6, 0));
            d->SERepeatHourly->setValue(3);
            d->SBAddTimed->click();
            d->BtnOK->click();
        });
        QVERIFY(edited);
        // Only the changed fields are passed to "session edit"; equal files afterwards show the
        // dialog kept everything else unchanged too.
        QCOMPARE(RunCli(cli, {"session", "edit", "0001", "--desc", "Iratok", "--inactive",
                              "--file-exclude", "~*", "--time", "06:00", "--hourly", "3"}),
                 0);
        written = ReadFile(SessionFile(gui, "0001"));
        QCOMPARE(written, ReadFile(SessionFile(cli.path().toStdString(), "0001")));
        QVERIFY(written.contains("ELastExecute = 2012.01.30 22:00\r\n"));

        // Clone: a new number, no last execution, the source untouched.
        const QByteArray source = written;
        // A "+" before a number clones that session under the next free number, here 0002.
        const bool cloned = RunEditor(*d, "+0001", [&] {
            QCOMPARE(d->Lsessionnumber->text(), QString("0002"));
            // A clone starts with no last execution, both in the field and in the written file
            // below.
            QCOMPARE(d->ELastExecute->text(), QString());
            d->EDescript->setText("Iratok másolat");
            d->BtnOK->click();
        });
        QVERIFY(cloned);
        QCOMPARE(RunCli(cli, {"session", "clone", "0001", "--desc", "Iratok másolat"}), 0);
        QCOMPARE(ReadFile(SessionFile(gui, "0002")),
                 ReadFile(SessionFile(cli.path().toStdString(), "0002")));
        QVERIFY(ReadFile(SessionFile(gui, "0002")).contains("ELastExecute = \r\n"));
        QCOMPARE(ReadFile(SessionFile(gui, "0001")), source);
    }

    void confirmingStaysOpenOnTheTabAndFieldConcerned() {
        Editor e;
        TFFilterDlgBCK* d = e.dialog;
        const QString sessions = QString::fromStdString(e.home.File("sessions"));
        // Each case fills the fields, confirms from startTab, and expects one message, the tab the
        // dialog moves to and the control that gets focus; startTab differs from tab so the move
        // is seen.
        struct Case {
            const char* what;
            std::function<void()> fill;
            EditorTab startTab;
            QString message;
            EditorTab tab;
            QWidget* focus;
        };
        // Sets the three required General fields at once.
        auto general = [&](const char* desc, const char* source, const char* dest) {
            d->EDescript->setText(desc);
            d->ESourceDir->setText(source);
            d->EDestDir->setText(dest);
        };
        // Makes a valid General tab and adds one schedule row with the given weekdays, so the
        // failing case is the one named.
        auto schedule = [&](std::initializer_list<int> weekdays) {
            general("d", "/s", "/d");
            d->ShowTab(EditorTab::Schedule);
            e.Entry(QTime(21, 0), 0, 1, weekdays);
            d->SBAddTimed->click();
        };
        // Description is checked before source and destination: with all three empty the message
        // is about the description, and a description of spaces counts as empty.
        const Case cases[] = {
            {"nothing filled", [&] { general("", "", ""); }, EditorTab::Filter,
             "Nem töltötte ki a(z) \"Leírás\" mezőt!", EditorTab::General, d->EDescript},
            {"blank description", [&] { general("  ", "/s", "/d"); }, EditorTab::Schedule,
             "Nem töltötte ki a(z) \"Leírás\" mezőt!", EditorTab::General, d->EDescript},
            {"no source", [&] { general("d", "", "/d"); }, EditorTab::Schedule,
             "Nem töltötte ki a(z) \"Forrás könyvtár\" mezőt!", EditorTab::General, d->ESourceDir},
            {"no destination", [&] { general("d", "/s", ""); }, EditorTab::Filter,
             "Nem töltötte ki a(z) \"Cél könyvtár\" mezőt!", EditorTab::General, d->EDestDir},
            {"no schedule", [&] { general("d", "/s", "/d"); }, EditorTab::General,
             "Nem vett fel időzítést a folyamathoz!", EditorTab::Schedule,
             d->FRMGridSessTimeSt->View()},
            {"schedule without days", [&] { schedule({}); }, EditorTab::Filter,
             QString::fromStdString(Text(Msg::ScheduleNoDays)), EditorTab::Schedule,
             d->FRMGridSessTimeSt->View()},
            {"a list entry the file cannot hold",
             [&] {
                 // Passes every earlier check, so only the list entry starting with "[" is
                 // refused, with the message naming the list by its control name.
                 schedule({0});
                 d->ShowTab(EditorTab::Filter);
                 e.Add(d->EDirFilterCont, d->FlatSpeedButton1, "[abc]");
             },
             EditorTab::General,
             "The value \"[abc]\" of \"LBDirFilterCont\" cannot be stored: a list entry must "
             "not begin with \"[\"",
             EditorTab::Filter, d->LBDirFilterCont},
        };
        for (const Case& c : cases) {
            // Message count before the attempt, so exactly one new message per confirm is
            // required.
            const int shown = MessageBox::ShownCount();
            bool stayedOpen = false;
            const bool confirmed = RunEditor(*d, "", [&] {
                c.fill();
                d->ShowTab(c.startTab);
                // The preset answer closes the message box by itself, so the modal box does not
                // stop the test.
                MessageBox::SetNextAnswer(QMessageBox::Ok);
                d->BtnOK->click();
                // Read right after the click, while still inside RunEditor, to see that a refused
                // confirm leaves the dialog up.
                stayedOpen = d->isVisible();
                QCOMPARE(MessageBox::ShownCount(), shown + 1);
                QCOMPARE(MessageBox::LastText(), c.message);
                QCOMPARE(d->CurrentTab(), c.tab);
                QCOMPARE(d->PanelHost->currentIndex(), static_cast<int>(c.tab));
                // Only the panel of the tab concerned is enabled; every other panel must be
                // disabled.
                for (int i = 0; i < d->PanelHost->count(); ++i)
                    QCOMPARE(d->PanelHost->widget(i)->isEnabled(), i == static_cast<int>(c.tab));
                QCOMPARE(d->focusWidget(), c.focus);
                // The controls keep what was typed: confirming again gives the same.
                MessageBox::SetNextAnswer(QMessageBox::Ok);
                // A second confirm with nothing changed gives the same message, showing the
                // refusal changed none of the controls.
                d->BtnOK->click();
                QCOMPARE(MessageBox::LastText(), c.message);
            });
            QVERIFY2(stayedOpen, c.what);
            // RunEditor returns false here, as the dialog was not confirmed.
            QVERIFY2(!confirmed, c.what);
            // Cancel wrote nothing.
            QVERIFY2(QDir(sessions).entryList(QDir::Files).isEmpty(), c.what);
        }
    }

    // One popup menu serves every list and grid; PopupTarget records which control the right click
    // opened it on, and the actions work on that control only.
    void listPopupActsOnTheListItWasOpenedOn() {
        Editor e;
        TFFilterDlgBCK* d = e.dialog;
        e.OpenNew(EditorTab::Filter);
        for (const char* pattern : {"a", "b", "c"})
            e.Add(d->EDirFilterCont, d->FlatSpeedButton1, pattern);
        for (const char* pattern : {"x", "y"})
            e.Add(d->EFileFilterInCont, d->FlatSpeedButton4, pattern);
        // Adds one size condition so the size list has an entry that must survive the deletes
        // below.
        d->FlatSpeedButton5->click();

        // Nothing selected: "Törlés" deletes nothing.
        RightClick(d->LBDirFilterCont);
        // The opening right click sets the target before any action runs.
        QCOMPARE(d->PopupTarget(), d->LBDirFilterCont);
        QVERIFY(d->PopupMenu1->isVisible());
        QCOMPARE(d->ActDelete->text(), QString("Törlés"));
        QCOMPARE(d->ActDeleteAll->text(), QString("Mindent töröl"));
        // With no current row, Delete removes nothing.
        d->ActDelete->trigger();
        d->PopupMenu1->hide();
        QCOMPARE(Items(d->LBDirFilterCont), QStringList({"a", "b", "c"}));

        // Row 1 is "b", so the list keeps "a" and "c".
        d->LBDirFilterCont->setCurrentRow(1);
        RightClick(d->LBDirFilterCont);
        d->ActDelete->trigger();
        d->PopupMenu1->hide();
        QCOMPARE(Items(d->LBDirFilterCont), QStringList({"a", "c"}));

        RightClick(d->LBFileFilterInCont);
        QCOMPARE(d->PopupTarget(), d->LBFileFilterInCont);
        // Delete All empties only the file exclude list; the directory list and the size list keep
        // their entries.
        d->ActDeleteAll->trigger();
        d->PopupMenu1->hide();
        QVERIFY(Items(d->LBFileFilterInCont).isEmpty());
        QCOMPARE(Items(d->LBDirFilterCont), QStringList({"a", "c"}));
        QCOMPARE(d->LBFilterSize->count(), 1);

        // The record follows: what the lists show is what is saved.
        d->ToRecord();
        QCOMPARE(d->Model().Record().LBDirFilterCont, (std::vector<std::string>{"a", "c"}));
        QVERIFY(d->Model().Record().LBFileFilterInCont.empty());
    }

    // Deleting exception rows from the popup also recomputes the next run; with the clock on
    // Tuesday 31 January 2012 at 21:30, weekdays at 22:00 first give that evening.
    void exceptionGridPopupDeletesRowsAndRecomputesTheNextRun() {
        Editor e;
        TFFilterDlgBCK* d = e.dialog;
        e.OpenNew(EditorTab::Filter);
        e.Add(d->EDirFilterCont, d->FlatSpeedButton1, "keep");
        d->ShowTab(EditorTab::Schedule);
        // Weekdays at 22:00 from Tuesday 21:30; Tuesday and Wednesday excepted.
        e.Entry(QTime(22, 0), 0, 1, {0, 1, 2, 3, 4});
        d->SBAddTimed->click();
        // Before any exception the next run is the same day, 2012.01.31 22:00.
        QCOMPARE(d->ENextExecute->text(), QString("2012.01.31 22:00"));
        e.Entry(QTime(22, 0), 0, 1, {1});
        d->SBAddTimedExc->click();
        e.Entry(QTime(22, 0), 0, 1, {2});
        d->SBAddTimedExc->click();
        TFRMGridSess* grid = d->FRMGridSessTimeStExc;
        // Three rows: the title row and the two exception rows.
        QCOMPARE(grid->RowCount(), 3);
        // Tuesday and Wednesday excepted move the next run to Thursday, 2012.02.02 22:00.
        QCOMPARE(d->ENextExecute->text(), QString("2012.02.02 22:00"));

        // Row 2 is Wednesday's exception; after deleting it Tuesday's row, with weekday mask 2
        // (bit 1), stays and the next run becomes Wednesday, 2012.02.01.
        grid->SetCurrentRow(2);
        RightClick(grid->View());
        QCOMPARE(d->PopupTarget(), grid);
        d->ActDelete->trigger();
        d->PopupMenu1->hide();
        QCOMPARE(grid->RowCount(), 2);
        QCOMPARE(grid->Cell(1, 2), QString("2"));  // Tuesday's row stays
        QCOMPARE(d->ENextExecute->text(), QString("2012.02.01 22:00"));

        RightClick(grid->View());
        // Delete All leaves two rows: the title row and one blank row, with every data cell empty.
        d->ActDeleteAll->trigger();
        d->PopupMenu1->hide();
        QCOMPARE(grid->RowCount(), 2);
        for (int col = 1; col < grid->ColumnCount(); ++col)
            QVERIFY(grid->Cell(1, col).isEmpty());
        // With no exception left the next run is back to 2012.01.31 22:00.
        QCOMPARE(d->ENextExecute->text(), QString("2012.01.31 22:00"));
        // Only the exception grid was emptied.
        QCOMPARE(d->FRMGridSessTimeSt->Cell(1, 1), QString("22:00"));
        QCOMPARE(Items(d->LBDirFilterCont), QStringList({"keep"}));
    }

    // The size condition is value times unit: unit 0 is bytes, 1 multiplies by 1024 and 2 by
    // 1048576; comparison 0 is "=", 1 "<" and 2 ">".
    void sizeEntryBuildsTheConditionAndKeepsTheEntry() {
        Editor e;
        TFFilterDlgBCK* d = e.dialog;
        e.OpenNew(EditorTab::Filter);
        struct Case {
            int value;
            int comparison;
            int unit;
            const char* entry;
            int shownValue;
        } cases[] = {
            {5, 1, 1, "méret < 5120", 5},
            {1, 2, 2, "méret > 1048576", 1},
            {1024, 0, 0, "méret = 1024", 1024},
            {0, 0, 0, "méret = 1", 1},                 // below the spin edit's minimum
            {5000, 2, 2, "méret > 1073741824", 1024},  // above its maximum
        };
        // The comparison combo has three items.
        QCOMPARE(d->CBFilterCont->count(), 3);
        QCOMPARE(d->CBFilterCont->itemText(1), QString("kisebb"));
        for (const Case& c : cases) {
            d->SEFilterSize->setValue(c.value);
            d->CBFilterCont->setCurrentIndex(c.comparison);
            d->CBFilterSize->setCurrentIndex(c.unit);
            d->FlatSpeedButton5->click();
            QCOMPARE(d->LBFilterSize->item(d->LBFilterSize->count() - 1)->text(), QString(c.entry));
            // After adding, the spin box, comparison and unit keep their values, so another
            // condition can be added from the same entry.
            QCOMPARE(d->SEFilterSize->value(), c.shownValue);
            QCOMPARE(d->CBFilterCont->currentIndex(), c.comparison);
            QCOMPARE(d->CBFilterSize->currentIndex(), c.unit);
        }
        QCOMPARE(d->LBFilterSize->count(), static_cast<int>(std::size(cases)));
    }

    // Each of the four pattern lists takes text as typed: surrounding spaces kept, blank or empty
    // text skipped, duplicates added again, and the edit emptied after every click.
    void addButtonsAppendTheEntryUnchanged() {
        Editor e;
        TFFilterDlgBCK* d = e.dialog;
        e.OpenNew(EditorTab::Filter);
        const struct {
            QLineEdit* edit;
            QToolButton* button;
            QListWidget* list;
        } rows[] = {
            {d->EDirFilterCont, d->FlatSpeedButton1, d->LBDirFilterCont},
            {d->EDirFilterInCont, d->FlatSpeedButton2, d->LBDirFilterInCont},
            {d->EFileFilterCont, d->FlatSpeedButton3, d->LBFileFilterCont},
            {d->EFileFilterInCont, d->FlatSpeedButton4, d->LBFileFilterInCont},
        };
        for (const auto& row : rows) {
            for (const char* typed : {"  *.doc ", "   ", "", "*.doc", "*.doc"}) {
                // keyClicks types into the edit key by key, as a user would.
                QTest::keyClicks(row.edit, typed);
                row.button->click();
                QVERIFY(row.edit->text().isEmpty());
            }
            // Of the five clicks only three add: the spaced pattern and both plain ones; "   " and
            // "" add nothing.
            QCOMPARE(Items(row.list), QStringList({"  *.doc ", "*.doc", "*.doc"}));
        }
    }

    // The schedule grid holds one row, replaced by each add; exception rows are added one after
    // another, and weekday and month-day masks show as captions.
    void scheduleRowIsReplacedAndMasksShowTheirCaptions() {
        Editor e;
        TFFilterDlgBCK* d = e.dialog;
        e.OpenNew(EditorTab::Schedule);
        TFRMGridSess* grid = d->FRMGridSessTimeSt;
        // Six columns: column 0 and then time, hourly, weekly, weekday mask and month-day mask.
        QCOMPARE(grid->ColumnCount(), 6);
        QCOMPARE(grid->Cell(0, 1), QString("időpont"));
        QCOMPARE(grid->Cell(0, 5), QString("hónap napján"));
        QCOMPARE(d->FRMGridSessTimeStExc->Cell(0, 3), QString("hónap napján"));

        e.Entry(QTime(8, 15), 2, 1, {0}, {});
        d->SBAddTimed->click();
        // Weekdays {0, 1} give mask 1 + 2 = 3; days {0, 30} give 1 + 2^30 = 1073741825; the cells
        // hold these numbers.
        e.Entry(QTime(23, 45), 0, 3, {0, 1}, {0, 30});
        d->SBAddTimed->click();
        // Two rows, the title row and one data row, since the second add replaced the first entry.
        QCOMPARE(grid->RowCount(), 2);  // one schedule row, holding the second entry
        const QStringList cells = {grid->Cell(1, 1), grid->Cell(1, 2), grid->Cell(1, 3),
                                   grid->Cell(1, 4), grid->Cell(1, 5)};
        QCOMPARE(cells, QStringList({"23:45", "0", "3", "3", "1073741825"}));
        QVERIFY(!d->ENextExecute->text().isEmpty());

        // The mask cells show the captions of their set items, framed.
        const QSize size = grid->CellRect(1, 4).size();
        // The expected look of a mask cell: its caption painted and a raised frame around it.
        auto captionCell = [&](int col, const QString& text) {
            return Render(
                [&](QPainter& p, const QRect& r) {
                    grid->PaintCell(p, r, 1, col, text);
                    grid->DrawRaised(p, r);
                },
                size);
        };
        auto drawn = [&](int col) {
            return Render([&](QPainter& p, const QRect& r) { grid->DrawGridCell(p, r, 1, col); },
                          size);
        };
        // Weekday mask 3 is drawn as the captions of its two set days; drawing the number "3"
        // would differ.
        QCOMPARE(drawn(4), captionCell(4, "Hétfő; Kedd"));
        QCOMPARE(drawn(5), captionCell(5, "1; 31"));
        QVERIFY(drawn(4) != captionCell(4, "3"));
        // Wide enough for what they show.
        const QFontMetrics metrics(grid->View()->font());
        // The weekday column is at least as wide as its caption.
        QVERIFY(grid->ColumnWidth(4) >= metrics.horizontalAdvance("Hétfő; Kedd"));

        // The hint over a mask column is its text; elsewhere none.
        QWidget* viewport = grid->View()->viewport();
        // A synthetic mouse move over a cell's centre; the grid sets the viewport's tool tip from
        // it.
        auto hover = [&](int col) {
            const QPoint at = CellCentre(grid, 1, col);
            QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
            return viewport->toolTip();
        };
        QCOMPARE(hover(4), QString("Hétfő; Kedd"));
        QCOMPARE(hover(5), QString("1; 31"));
        // The time column has no hint.
        QCOMPARE(hover(1), QString());

        // Exception rows are appended after the first one.
        TFRMGridSess* exceptions = d->FRMGridSessTimeStExc;
        // Weekday {6} with weekly 2 gives mask 2^6 = 64; the next entry's day {14} gives 2^14 =
        // 16384 in the exception grid's month-day column 3.
        e.Entry(QTime(0, 0), 0, 2, {6});
        d->SBAddTimedExc->click();
        QCOMPARE(exceptions->RowCount(), 2);
        e.Entry(QTime(0, 0), 0, 1, {}, {14});
        d->SBAddTimedExc->click();
        QCOMPARE(exceptions->RowCount(), 3);
        const QStringList exceptionCells = {exceptions->Cell(1, 1), exceptions->Cell(1, 2),
                                            exceptions->Cell(2, 3)};
        QCOMPARE(exceptionCells, QStringList({"2", "64", "16384"}));
        const QSize exceptionSize = exceptions->CellRect(1, 2).size();
        // Exception mask 64 is drawn as the caption of weekday item 6.
        QCOMPARE(Render([&](QPainter& p, const QRect& r) { exceptions->DrawGridCell(p, r, 1, 2); },
                        exceptionSize),
                 Render(
                     [&](QPainter& p, const QRect& r) {
                         exceptions->PaintCell(p, r, 1, 2, "Vasárnap");
                         exceptions->DrawRaised(p, r);
                     },
                     exceptionSize));
    }

    // With all days chosen the caption texts are too long; the mask columns are narrowed so the
    // grid fits its viewport, drawn elided and hinted in full.
    void longMasksAreNarrowedToKeepTheGridInSight() {
        Editor e;
        TFFilterDlgBCK* d = e.dialog;
        e.OpenNew(EditorTab::Schedule);
        // Day indexes 0 to 30, all 31 days of the month.
        std::vector<int> allDays(31);
        std::iota(allDays.begin(), allDays.end(), 0);
        auto everyDay = [&] {
            e.Entry(QTime(6, 0), 0, 1, {0, 1, 2, 3, 4, 5, 6});
            Check(d->ChLBRepeatMDays, {});
            for (int day : allDays)
                d->ChLBRepeatMDays->item(day)->setCheckState(Qt::Checked);
        };
        everyDay();
        d->SBAddTimed->click();
        everyDay();
        d->SBAddTimedExc->click();

        const QFontMetrics metrics(d->FRMGridSessTimeSt->View()->font());
        // Total of every column width, which must fit the viewport width.
        auto width = [](TFRMGridSess* grid) {
            int total = 0;
            for (int col = 0; col < grid->ColumnCount(); ++col)
                total += grid->ColumnWidth(col);
            return total;
        };
        auto hover = [](TFRMGridSess* grid, int col) {
            QWidget* viewport = grid->View()->viewport();
            const QPoint at = CellCentre(grid, 1, col);
            QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
            return viewport->toolTip();
        };
        struct Case {
            // Weekday and month-day column indexes differ: 4 and 5 in the schedule grid, 2 and 3
            // in the exception grid.
            TFRMGridSess* grid;
            int weekdays, monthDays;
            std::function<std::string(int, int)> text;
        };
        const SessionEditorModel& model = d->Model();
        const Case cases[] = {
            {d->FRMGridSessTimeSt, 4, 5,
             [&](int i, int col) { return model.ScheduleCellText(i, col); }},
            {d->FRMGridSessTimeStExc, 2, 3,
             [&](int i, int col) { return model.ExceptionCellText(i, col); }},
        };
        // A column is never narrower than its title, and its cell is drawn with the text elided to
        // the width less 5 pixels, so the rendering must equal painting that cut text.
        auto checkInSight = [&](const Case& c) {
            QVERIFY2(width(c.grid) <= c.grid->View()->viewport()->width(),
                     qPrintable(QString("%1 > %2")
                                    .arg(width(c.grid))
                                    .arg(c.grid->View()->viewport()->width())));
            for (int col : {c.weekdays, c.monthDays}) {
                const QString full = QString::fromStdString(c.text(0, col));
                // Never narrower than the title, cut short with an ellipsis,
                // the whole text in the hint.
                QVERIFY(c.grid->ColumnWidth(col) >=
                        metrics.horizontalAdvance(c.grid->Cell(0, col)));
                const QSize size = c.grid->CellRect(1, col).size();
                const QString cut = metrics.elidedText(full, Qt::ElideRight, size.width() - 5);
                // The cut must differ from the full text, proving the column was narrowed.
                QVERIFY(cut != full);
                QCOMPARE(
                    Render([&](QPainter& p, const QRect& r) { c.grid->DrawGridCell(p, r, 1, col); },
                           size),
                    Render(
                        [&](QPainter& p, const QRect& r) {
                            c.grid->PaintCell(p, r, 1, col, cut);
                            c.grid->DrawRaised(p, r);
                        },
                        size));
                QCOMPARE(hover(c.grid, col), full);
            }
        };
        for (const Case& c : cases)
            checkInSight(c);
        // All 31 days give 2^31 − 1 = 2147483647.
        QCOMPARE(d->FRMGridSessTimeSt->Cell(1, 5), QString("2147483647"));

        // With room enough the columns show their whole texts again; made
        // small again, the grid is back in sight.
        const QSize original = d->size();
        // Widened to 4000 pixels; QTRY waits for the resize to reach the viewport.
        d->resize(4000, original.height());
        QTRY_VERIFY(d->FRMGridSessTimeSt->View()->viewport()->width() > 3000);
        for (const Case& c : cases)
            for (int col : {c.weekdays, c.monthDays})
                QVERIFY(c.grid->ColumnWidth(col) >=
                        metrics.horizontalAdvance(QString::fromStdString(c.text(0, col))));
        // Back at the first size the narrowing applies again.
        d->resize(original);
        QTRY_VERIFY(d->FRMGridSessTimeSt->View()->viewport()->width() < 1000);
        for (const Case& c : cases)
            checkInSight(c);
    }

    // A double click on a blank row emits the signal but changes nothing and shows no message; a
    // filled row loads its values into the entry.
    void doubleClickLoadsARowAndABlankRowNothing() {
        Editor e;
        TFFilterDlgBCK* d = e.dialog;
        e.OpenNew(EditorTab::Schedule);
        e.Entry(QTime(7, 45), 2, 3, {5, 6}, {0});
        d->SBAddTimed->click();
        const int shown = MessageBox::ShownCount();

        // A blank exception row: no message, the entry stays as typed.
        e.Entry(QTime(1, 2), 4, 5, {2}, {3});
        // Counts the grid's double-click signal, so the blank row is seen to be clicked though
        // nothing loads.
        QSignalSpy opened(d->FRMGridSessTimeStExc, &TFRMGridSess::rowDoubleClicked);
        // Should a message appear, this answer closes it instead of leaving the test waiting on a
        // modal box.
        MessageBox::SetNextAnswer(QMessageBox::Ok);  // so a wrong message cannot block
        DoubleClick(d->FRMGridSessTimeStExc, 1);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(MessageBox::ShownCount(), shown);
        QCOMPARE(d->DTPTimeStart->time(), QTime(1, 2));
        QCOMPARE(d->SERepeatHourly->value(), 4);
        QCOMPARE(d->SERepeatWeekly->value(), 5);
        QCOMPARE(Checked(d->ChLBRepeatWeekly), QList<int>({2}));
        QCOMPARE(Checked(d->ChLBRepeatMDays), QList<int>({3}));

        // The schedule row loads time, hourly, weekly, weekdays {5, 6} and day {0} back into the
        // entry.
        DoubleClick(d->FRMGridSessTimeSt, 1);
        QCOMPARE(d->DTPTimeStart->time(), QTime(7, 45));
        QCOMPARE(d->SERepeatHourly->value(), 2);
        QCOMPARE(d->SERepeatWeekly->value(), 3);
        QCOMPARE(Checked(d->ChLBRepeatWeekly), QList<int>({5, 6}));
        QCOMPARE(Checked(d->ChLBRepeatMDays), QList<int>({0}));

        e.Entry(QTime(0, 0), 0, 2, {0}, {});
        d->SBAddTimedExc->click();
        e.Entry(QTime(0, 0), 0, 4, {}, {9, 19});
        d->SBAddTimedExc->click();
        // Exception rows load weekly, weekdays and days, each row its own values.
        DoubleClick(d->FRMGridSessTimeStExc, 2);
        QCOMPARE(d->SERepeatWeekly->value(), 4);
        QCOMPARE(Checked(d->ChLBRepeatWeekly), QList<int>());
        QCOMPARE(Checked(d->ChLBRepeatMDays), QList<int>({9, 19}));
        DoubleClick(d->FRMGridSessTimeStExc, 1);
        QCOMPARE(d->SERepeatWeekly->value(), 2);
        QCOMPARE(Checked(d->ChLBRepeatWeekly), QList<int>({0}));
        QCOMPARE(Checked(d->ChLBRepeatMDays), QList<int>());
        // The time stays 00:00 from the entry above, as an exception row carries no time.
        QCOMPARE(d->DTPTimeStart->time(), QTime(0, 0));  // an exception row has no time
        QCOMPARE(MessageBox::ShownCount(), shown);
    }

    // The all-days box sets or clears all 31 month days and leaves the weekdays alone.
    void allDaysBoxSetsAndClearsEveryDayOfTheMonth() {
        Editor e;
        TFFilterDlgBCK* d = e.dialog;
        e.OpenNew(EditorTab::Schedule);
        // A new session starts with the box checked and no day chosen.
        QVERIFY(d->ChBAllSet->isChecked());
        QVERIFY(Checked(d->ChLBRepeatMDays).isEmpty());
        QCOMPARE(d->ChLBRepeatMDays->count(), 31);
        Check(d->ChLBRepeatWeekly, {3});
        Check(d->ChLBRepeatMDays, {4});

        d->ChBAllSet->click();  // off: every day cleared
        QVERIFY(Checked(d->ChLBRepeatMDays).isEmpty());
        d->ChBAllSet->click();  // on: every day set
        QCOMPARE(Checked(d->ChLBRepeatMDays).size(), 31);
        QCOMPARE(Checked(d->ChLBRepeatWeekly), QList<int>({3}));
        d->SBAddTimed->click();
        // All 31 days give 2147483647, and weekday 3 gives 2^3 = 8.
        QCOMPARE(d->FRMGridSessTimeSt->Cell(1, 5), QString("2147483647"));
        QCOMPARE(d->FRMGridSessTimeSt->Cell(1, 4), QString("8"));
    }

    void aSessionThatDoesNotLoadIsReportedAndNotShown() {
        Editor e;
        TFFilterDlgBCK* d = e.dialog;
        // "0042" is an edit and "+0042" a clone of a session that does not exist.
        for (const char* ref : {"0042", "+0042"}) {
            MessageBox::SetNextAnswer(QMessageBox::Ok);
            const int shown = MessageBox::ShownCount();
            // Execute returns false, shows one message naming the missing file, and does not show
            // the dialog.
            QVERIFY(!d->Execute(ref));
            QCOMPARE(MessageBox::ShownCount(), shown + 1);
            QVERIFY2(MessageBox::LastText().endsWith("sess0042.sss session file not found!"),
                     qPrintable(MessageBox::LastText()));
            QVERIFY(!d->isVisible());
            // The controls show the cleared record.
            QVERIFY(d->EDescript->text().isEmpty());
            // The first schedule row's time cell is empty, as in the cleared record.
            QCOMPARE(d->FRMGridSessTimeSt->Cell(1, 1), QString());
        }
    }

    // Checks object names, captions, tab shape, spin limits, read-only fields and the grids'
    // colour source.
    void controlsCarryTheirNamesCaptionsAndLimits() {
        Editor e;
        TFFilterDlgBCK* d = e.dialog;
        // Language files find the controls by these names.
        for (const char* name : {"FlatTCMain",
                                 "Panel01",
                                 "Panel02",
                                 "Panel03",
                                 "BtnOK",
                                 "BtnCancel",
                                 "ChBactive",
                                 "Lsessionnumber",
                                 "Label6",
                                 "EDescript",
                                 "Label7",
                                 "ESourceDir",
                                 "FlatSpeedButton7",
                                 "Label8",
                                 "EDestDir",
                                 "FlatSpeedButton6",
                                 "GroupBox1",
                                 "Label1",
                                 "EDirFilterCont",
                                 "FlatSpeedButton1",
                                 "LBDirFilterCont",
                                 "Label2",
                                 "EDirFilterInCont",
                                 "FlatSpeedButton2",
                                 "LBDirFilterInCont",
                                 "ChBDirFilterCharC",
                                 "GroupBox2",
                                 "Label3",
                                 "EFileFilterCont",
                                 "FlatSpeedButton3",
                                 "LBFileFilterCont",
                                 "Label4",
                                 "EFileFilterInCont",
                                 "FlatSpeedButton4",
                                 "LBFileFilterInCont",
                                 "ChBFileFilterCharC",
                                 "GroupBox3",
                                 "Label5",
                                 "CBFilterCont",
                                 "SEFilterSize",
                                 "CBFilterSize",
                                 "FlatSpeedButton5",
                                 "LBFilterSize",
                                 "PopupMenu1",
                                 "FlatGroupBox2",
                                 "Label9",
                                 "DTPTimeStart",
                                 "SERepeatHourly",
                                 "Label12",
                                 "FlatGroupBox1",
                                 "SERepeatWeekly",
                                 "Label11",
                                 "Label10",
                                 "ChLBRepeatWeekly",
                                 "FlatGroupBox3",
                                 "ChBAllSet",
                                 "ChLBRepeatMDays",
                                 "SBAddTimed",
                                 "FRMGridSessTimeSt",
                                 "Label15",
                                 "SBAddTimedExc",
                                 "FRMGridSessTimeStExc",
                                 "Label13",
                                 "ELastExecute",
                                 "Label14",
                                 "ENextExecute"})
            QVERIFY2(d->findChildren<QObject*>(name).size() == 1, name);
        QCOMPARE(d->windowTitle(), QString("Folyamat beállítás"));
        QCOMPARE(d->FlatTCMain->count(), 4);
        QCOMPARE(d->FlatTCMain->tabText(2), QString("Időzítő"));
        QCOMPARE(d->FlatTCMain->tabText(3), QString("Megtartás"));
        QCOMPARE(d->FlatTCMain->shape(), QTabBar::RoundedSouth);
        QCOMPARE(d->ChLBRepeatWeekly->item(6)->text(), QString("Vasárnap"));
        const struct {
            QSpinBox* spin;
            int minimum;
            int maximum;
        } spins[] = {
            {d->SEFilterSize, 1, 1024}, {d->SERepeatHourly, 0, 1024}, {d->SERepeatWeekly, 1, 1024}};
        for (const auto& s : spins) {
            QCOMPARE(s.spin->minimum(), s.minimum);
            QCOMPARE(s.spin->maximum(), s.maximum);
        }
        QCOMPARE(d->DTPTimeStart->displayFormat(), QString("HH:mm"));
        // The folders are set only through the browse buttons, and the run times only by the
        // program.
        QVERIFY(d->ESourceDir->isReadOnly() && d->EDestDir->isReadOnly());
        QVERIFY(d->ELastExecute->isReadOnly() && d->ENextExecute->isReadOnly());
        // Both grids take their colours from the schedule add button.
        QCOMPARE(d->FRMGridSessTimeSt->ColorSource(), d->SBAddTimed);
        QCOMPARE(d->FRMGridSessTimeStExc->ColorSource(), d->SBAddTimed);
    }

    void systemTextsNameTheTabsItemsAndGridTitles() {
        Editor e;
        TFFilterDlgBCK* d = e.dialog;
        // System texts with three tab names, three comparison words and seven day names replace
        // the captions when TextsStep runs.
        e.program.app->DM().SHSystem().LoadText(
            "[BCK_TABS]\nGeneral\nFilter\nTimer\n\n"
            "[BCK_STRFILTERCONST]\nequal\nsmaller\ngreater\n\n"
            "[BCK_STRDAYSNAME]\nMon\nTue\nWed\nThu\nFri\nSat\nSun\n\n");
        // The time column's title follows Label9: "Start Time:" becomes "start time".
        d->Label9->setText("Start Time:");
        d->CBFilterCont->setCurrentIndex(2);
        d->TextsStep();
        QCOMPARE(d->FlatTCMain->tabText(2), QString("Timer"));
        // A tab the section does not name yet keeps its caption.
        QCOMPARE(d->FlatTCMain->tabText(3), QString("Megtartás"));
        QCOMPARE(d->CBFilterCont->itemText(2), QString("greater"));
        // Renaming the comparison items keeps the current selection.
        QCOMPARE(d->CBFilterCont->currentIndex(), 2);
        QCOMPARE(d->ChLBRepeatWeekly->item(0)->text(), QString("Mon"));
        QCOMPARE(d->FRMGridSessTimeSt->Cell(0, 1), QString("start time"));

        e.OpenNew(EditorTab::Schedule);
        e.Entry(QTime(9, 0), 0, 1, {0, 6});
        d->SBAddTimed->click();
        // The mask captions use the new day names: weekdays {0, 6} read "Mon; Sun".
        QCOMPARE(d->Model().ScheduleCellText(0, 4), std::string("Mon; Sun"));
    }
};

PELLMAR_UI_TEST(SessionEditorTest)
#include "session_editor_test.moc"
