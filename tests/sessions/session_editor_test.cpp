/*
 * Drives SessionEditorModel the way the session dialog would, against a SessionStore in a scratch
 * folder and a clock fixed at Monday 2012.01.30 20:00. Each test picks a mode with SetSessionRef
 * and LoadForMode: an empty ref makes a new session, a number edits that session and a leading "+"
 * clones it. The test then edits the record and its extras in place through Record and Extras, and
 * calls ValidateInput or Confirm. Failures arrive as Error exceptions whose text is compared,
 * while ActiveTab and FocusControl report where the dialog would send the user. Disk contents are
 * compared before and after Confirm to show that a refused or cancelled edit writes nothing.
 */
#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/files.h"
#include "sessions/session_editor.h"
#include "test_support.h"

namespace pellmar {
namespace {

using test::ClockAt;
using test::ReadBytes;
using test::ScratchFolder;

// Gives each test its own scratch folder. Every editor built here shares that folder with the
// SessionStore objects the tests open to check what reached disk.
class EditorTest : public ::testing::Test {
  protected:
    // Monday 2012.01.30 20:00.
    SessionEditorModel MakeEditor(EditorLayout layout = {}) {
        // Each editor gets a SessionStore over the fixture's folder and a clock fixed at Monday
        // 20:00. The layout defaults to an empty EditorLayout; only HiddenFieldsAreNotRequired
        // passes another.
        return SessionEditorModel(SessionStore(dir.Path()), ClockAt("2012.01.30 20:00"), layout);
    }

    // A complete session 0001 on disk: workdays at 21:30, one filter.
    void SaveSource() {
        // Saved straight through the store rather than an editor, so the file exists before any
        // editor loads it.
        SessionRecord r;
        r.number = "0001";
        r.EDescript = "Docs";
        r.ESourceDir = "/home/u/docs";
        r.EDestDir = "/backup";
        r.LBFileFilterCont = {"*.odt"};
        // Columns are time, hourly repeat, week period, weekday mask and month-day mask. 31 sets
        // the five low bits, Monday to Friday, as GridTextsComeFromTheCaptions shows.
        r.FRMGridSessTimeSt = {{"21:30", "0", "1", "31", "0"}};
        r.ELastExecute = "2012.01.27 21:30";
        // With the clock at Monday 20:00, the first workday 21:30 still ahead is the same evening.
        r.ENextExecute = "2012.01.30 21:30";
        SessionStore(dir.Path()).SaveSession(r);
    }

    // A new session whose required fields and schedule are filled in.
    SessionEditorModel FilledNewEditor() {
        // An empty ref with LoadForMode(false) gives a new session, numbered 0001 in an empty
        // folder, so confirming an editor from here writes sess0001.sss.
        SessionEditorModel editor = MakeEditor();
        editor.SetSessionRef("");
        editor.LoadForMode(false);
        SessionRecord& r = editor.Record();
        r.EDescript = "d";
        r.ESourceDir = "/s";
        r.EDestDir = "/d";
        r.FRMGridSessTimeSt = {{"21:30", "0", "1", "31", "0"}};
        return editor;
    }

    // Returns the text of the Error the action throws, or a marker no case expects as a message.
    // This lets a case table compare outcomes with EXPECT_EQ instead of separate throw checks.
    static std::string FailureOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const Error& e) {
            return e.what();
        }
        return "(no failure)";
    }

    // gtest builds a fixture per test, so each TEST_F starts with its own folder.
    ScratchFolder dir;
};

// Each row fills the fields up to the one it leaves bad, so the table also fixes the checking
// order: description, source, destination, presence of a schedule, a schedule with no selected
// day, and one that does not fire within 400 days. The second row shows that a description of one
// space counts as missing.
TEST_F(EditorTest, ValidationNamesTheFirstMissingFieldInOrder) {
    struct Case {
        const char* desc;
        const char* source;
        const char* dest;
        GridRow schedule;
        const char* message;
        EditorTab tab;
        const char* focus;
    } cases[] = {
        {"", "", "", {}, "Nem töltötte ki a(z) \"Leírás\" mezőt!", EditorTab::General, "EDescript"},
        {" ",
         "/s",
         "/d",
         {},
         "Nem töltötte ki a(z) \"Leírás\" mezőt!",
         EditorTab::General,
         "EDescript"},
        {"d",
         "",
         "",
         {},
         "Nem töltötte ki a(z) \"Forrás könyvtár\" mezőt!",
         EditorTab::General,
         "ESourceDir"},
        {"d",
         "/s",
         "",
         {},
         "Nem töltötte ki a(z) \"Cél könyvtár\" mezőt!",
         EditorTab::General,
         "EDestDir"},
        {"d",
         "/s",
         "/d",
         {},
         "Nem vett fel időzítést a folyamathoz!",
         EditorTab::Schedule,
         "FRMGridSessTimeSt"},
        {"d",
         "/s",
         "/d",
         {"21:30", "0", "1", "0", "0"},
         "The schedule never fires: neither a weekday nor a day of the month is selected",
         EditorTab::Schedule,
         "FRMGridSessTimeSt"},
        {"d",
         "/s",
         "/d",
         {"21:30", "0", "60", "127", "0"},
         "The schedule never fires within the next 400 days: shorten the week period or check the "
         "exceptions",
         EditorTab::Schedule,
         "FRMGridSessTimeSt"},
    };
    // A fresh editor per case, so a tab or focus left by an earlier case cannot satisfy the
    // expectations.
    for (const auto& c : cases) {
        SessionEditorModel editor = MakeEditor();
        editor.ClearEditor(true);
        editor.Record().EDescript = c.desc;
        editor.Record().ESourceDir = c.source;
        editor.Record().EDestDir = c.dest;
        // An empty GridRow means the schedule grid stays as ClearEditor left it.
        if (!c.schedule.empty())
            editor.Record().FRMGridSessTimeSt = {c.schedule};
        EXPECT_EQ(FailureOf([&] { editor.ValidateInput(); }), c.message);
        EXPECT_EQ(editor.ActiveTab(), c.tab) << c.message;
        EXPECT_EQ(editor.FocusControl(), c.focus) << c.message;
    }
}

// ValidateInput does more than check: on success it stores the next execution in the record. Here
// that is the same Monday at 21:30, because the clock reads 20:00.
TEST_F(EditorTest, ValidationSetsTheNextExecution) {
    SessionEditorModel editor = MakeEditor();
    editor.ClearEditor(false);
    editor.Record().EDescript = "d";
    editor.Record().ESourceDir = "/s";
    editor.Record().EDestDir = "/d";
    editor.Record().FRMGridSessTimeSt = {{"21:30", "0", "1", "31", "0"}};
    editor.ValidateInput();
    EXPECT_EQ(editor.Record().ENextExecute, "2012.01.30 21:30");
}

TEST_F(EditorTest, HiddenFieldsAreNotRequired) {
    // With this layout the empty description and destination are not reported, so the first
    // message is about the source directory.
    EditorLayout restoreFilter{false, true, false, false};
    SessionEditorModel editor = MakeEditor(restoreFilter);
    editor.SetSessionRef("none");
    editor.LoadForMode(true);
    EXPECT_EQ(FailureOf([&] { editor.ValidateInput(); }),
              "Nem töltötte ki a(z) \"Forrás könyvtár\" mezőt!");
    editor.Record().ESourceDir = "/s";
    // Confirm then succeeds without adding any session file, so in this layout OK checks the
    // entries but stores no session.
    EXPECT_NO_THROW(editor.Confirm());
    EXPECT_TRUE(SessionStore(dir.Path()).ListSessions().empty());
}

// Session 0001 exists, so a new session is offered 0002, and no sess0002.sss appears until
// Confirm.
TEST_F(EditorTest, NewSessionGetsTheFreeNumberAndIsWrittenOnlyOnConfirm) {
    SaveSource();
    SessionEditorModel editor = MakeEditor();
    editor.SetSessionRef("");
    editor.LoadForMode(true);
    EXPECT_EQ(editor.SessionNumber(), "0002");
    EXPECT_TRUE(editor.Record().EDescript.empty());
    EXPECT_EQ(editor.ActiveTab(), EditorTab::General);
    EXPECT_EQ(editor.FocusControl(), "EDescript");
    EXPECT_FALSE(FileExists(dir.File("sess0002.sss")));

    // Cancelled: opening again hands out the same number.
    editor.LoadForMode(true);
    // Because the first load wrote nothing, loading again offers the same number.
    EXPECT_EQ(editor.SessionNumber(), "0002");

    editor.Record().EDescript = "New";
    editor.Record().ESourceDir = "/a";
    editor.Record().EDestDir = "/b";
    editor.Record().DTPTimeStart = "06:00";
    // All seven weekdays at 06:00: today's 06:00 has passed at 20:00, so the next run is Tuesday
    // 2012.01.31 06:00.
    editor.SetWeekdayChecks({true, true, true, true, true, true, true});
    editor.AddScheduleRow();
    editor.Confirm();
    SessionRecord saved = SessionStore(dir.Path()).LoadSession("0002");
    EXPECT_EQ(saved.EDescript, "New");
    EXPECT_EQ(saved.ENextExecute, "2012.01.31 06:00");
}

// The number chosen at load is checked again on Confirm. When that file appeared in between, the
// session moves to the next free number, 0002, and the other program's file keeps its bytes.
TEST_F(EditorTest, NewSessionDoesNotOverwriteANumberTakenMeanwhile) {
    SessionEditorModel editor = MakeEditor();
    editor.SetSessionRef("");
    editor.LoadForMode(false);
    ASSERT_EQ(editor.SessionNumber(), "0001");
    SaveSource();  // another program saves session 0001 while the dialog is open
    const std::string other = ReadBytes(dir.File("sess0001.sss"));
    editor.Record().EDescript = "Mine";
    editor.Record().ESourceDir = "/a";
    editor.Record().EDestDir = "/b";
    editor.Record().FRMGridSessTimeSt = {{"21:30", "0", "1", "31", "0"}};
    editor.Confirm();
    EXPECT_EQ(editor.SessionNumber(), "0002");
    EXPECT_EQ(ReadBytes(dir.File("sess0001.sss")), other);
    EXPECT_EQ(SessionStore(dir.Path()).LoadSession("0002").EDescript, "Mine");
}

TEST_F(EditorTest, CloneKeepsTheSessionButNotItsNumberOrLastExecution) {
    SaveSource();
    const std::string sourceBytes = ReadBytes(dir.File("sess0001.sss"));
    // One and two leading plus signs both clone 0001. The clone gets the next free number and an
    // empty last execution, and keeps the source's next execution, filters and schedule.
    for (const char* ref : {"+0001", "++0001"}) {
        SessionEditorModel editor = MakeEditor();
        editor.SetSessionRef(ref);
        editor.LoadForMode(false);
        const SessionRecord& r = editor.Record();
        EXPECT_EQ(r.number, "0002") << ref;
        EXPECT_EQ(r.ELastExecute, "");
        EXPECT_EQ(r.ENextExecute, "2012.01.30 21:30");
        EXPECT_EQ(r.LBFileFilterCont, std::vector<std::string>{"*.odt"});
        EXPECT_EQ(r.FRMGridSessTimeSt, (std::vector<GridRow>{{"21:30", "0", "1", "31", "0"}}));
    }
    SessionEditorModel editor = MakeEditor();
    editor.SetSessionRef("+0001");
    editor.LoadForMode(false);
    // Confirming the unedited clone writes a copy under 0002 and leaves the source file's bytes as
    // they were.
    editor.Confirm();
    EXPECT_EQ(ReadBytes(dir.File("sess0001.sss")), sourceBytes);
    EXPECT_EQ(SessionStore(dir.Path()).LoadSession("0002").EDescript, "Docs");
}

// After 0001 loads, a failed load of 0009 must not leave 0001's record or number behind. The error
// text is the missing file's path followed by a fixed suffix.
TEST_F(EditorTest, FailedLoadLeavesTheClearedRecordAndSavesNothing) {
    SaveSource();
    SessionEditorModel editor = MakeEditor();
    editor.SetSessionRef("0001");
    editor.LoadForMode(false);
    editor.SetSessionRef("0009");
    EXPECT_EQ(FailureOf([&] { editor.LoadForMode(false); }),
              dir.File("sess0009.sss") + " session file not found!");
    EXPECT_TRUE(editor.Record().EDescript.empty());
    EXPECT_TRUE(editor.SessionNumber().empty());
    // Filled in and confirmed, it cannot land on the session loaded before.
    const std::string before = ReadBytes(dir.File("sess0001.sss"));
    editor.Record().EDescript = "x";
    editor.Record().ESourceDir = "/x";
    editor.Record().EDestDir = "/y";
    editor.Record().FRMGridSessTimeSt = {{"21:30", "0", "1", "31", "0"}};
    // With no session number, Confirm throws InputError even though every required field is
    // filled, so sess0001.sss keeps its bytes.
    EXPECT_THROW(editor.Confirm(), InputError);
    EXPECT_EQ(ReadBytes(dir.File("sess0001.sss")), before);
}

// Several fields are changed and the editor is cleared again; the record must equal the first
// clear, so ClearEditor sets each field to a fixed default whatever the previous session held.
TEST_F(EditorTest, ClearEditorDoesNotDependOnThePreviousSession) {
    SessionEditorModel editor = MakeEditor();
    editor.ClearEditor(false);
    const SessionRecord cleared = editor.Record();
    editor.Record().ChBAllSet = false;
    editor.Record().ChLBRepeatMDays = 12345;
    editor.Record().ChBactive = false;
    editor.Record().LBDirFilterCont = {"x"};
    editor.Record().FRMGridSessTimeStExc = {{"1", "1", "0"}, {"1", "2", "0"}};
    editor.ClearEditor(false);
    EXPECT_EQ(editor.Record(), cleared);
    // Defaults: active, ChBAllSet on, no month days, start time 00:00 and week period 1.
    EXPECT_TRUE(cleared.ChBactive);
    EXPECT_TRUE(cleared.ChBAllSet);
    EXPECT_EQ(cleared.ChLBRepeatMDays, 0);
    EXPECT_EQ(cleared.DTPTimeStart, "00:00");
    EXPECT_EQ(cleared.SERepeatWeekly, 1);

    // SetAllDays(true) checks all 31 month days, and SetAllDays(false) sets the month-day mask
    // back to 0.
    editor.SetAllDays(true);
    EXPECT_EQ(editor.MonthDayChecks(), std::vector<bool>(31, true));
    editor.SetAllDays(false);
    EXPECT_EQ(editor.Record().ChLBRepeatMDays, 0);
}

// Entries go into the list as typed, with surrounding spaces and duplicates kept. An entry made
// only of whitespace is not added, yet the entry field is still empty afterwards.
TEST_F(EditorTest, AddButtonsTakeTheEntryUnchanged) {
    SessionEditorModel editor = MakeEditor();
    editor.ClearEditor(false);
    SessionRecord& r = editor.Record();
    r.EDirFilterCont = "  Temp ";
    editor.AddListEntry(EditorList::DirInclude);
    r.EDirFilterCont = "Temp";
    editor.AddListEntry(EditorList::DirInclude);
    r.EDirFilterCont = "Temp";
    editor.AddListEntry(EditorList::DirInclude);
    r.EDirFilterCont = " \t ";
    editor.AddListEntry(EditorList::DirInclude);
    EXPECT_EQ(r.LBDirFilterCont, (std::vector<std::string>{"  Temp ", "Temp", "Temp"}));
    EXPECT_TRUE(r.EDirFilterCont.empty());

    r.EFileFilterInCont = "*.tmp";
    editor.AddListEntry(EditorList::FileExclude);
    // Deleting index 0 removes only the first of the equal entries. DeleteAllListEntries touches
    // only the named list: the FileExclude entry is still in LBFileFilterInCont.
    editor.DeleteListEntry(EditorList::DirInclude, 0);
    EXPECT_EQ(r.LBDirFilterCont, (std::vector<std::string>{"Temp", "Temp"}));
    editor.DeleteAllListEntries(EditorList::DirInclude);
    EXPECT_TRUE(r.LBDirFilterCont.empty());
    EXPECT_EQ(r.LBFileFilterInCont, std::vector<std::string>{"*.tmp"});
}

// Sizes are stored in kilobytes. Mb multiplies by 1024 (5 gives 5120), Gb by 1024 × 1024 (1 gives
// 1048576, 1024 gives 1073741824), and Kb is kept as it is. SEFilterSize keeps the number as
// entered, not the converted one.
TEST_F(EditorTest, SizeEntryBuildsTheCondition) {
    struct Case {
        SizeComparison comparison;
        int value;
        SizeUnit unit;
        const char* text;
    } cases[] = {
        {SizeComparison::Smaller, 5, SizeUnit::Mb, "méret < 5120"},
        {SizeComparison::Greater, 1, SizeUnit::Gb, "méret > 1048576"},
        {SizeComparison::Equal, 10, SizeUnit::Kb, "méret = 10"},
        {SizeComparison::Greater, 1024, SizeUnit::Gb, "méret > 1073741824"},
    };
    SessionEditorModel editor = MakeEditor();
    editor.ClearEditor(false);
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        editor.SetSizeEntry(c.comparison, c.value, c.unit);
        editor.AddSizeEntry();
        expected.push_back(c.text);
        EXPECT_EQ(editor.Record().SEFilterSize, c.value);
    }
    EXPECT_EQ(editor.Record().LBFilterSize, expected);
    // A size of zero is refused when it is entered, before any Add.
    EXPECT_THROW(editor.SetSizeEntry(SizeComparison::Equal, 0, SizeUnit::Kb), InputError);
}

// AddScheduleRow replaces the only row instead of appending one. The second row pads 8:05 to 08:05
// and has hourly 3, week period 2, no weekdays and month mask 2, which is day 2. The next run is
// therefore 2012.02.02 08:05, the first 2nd of a month after Monday 30 January.
TEST_F(EditorTest, ScheduleRowIsReplacedNotAdded) {
    SessionEditorModel editor = MakeEditor();
    editor.ClearEditor(false);
    SessionRecord& r = editor.Record();
    r.DTPTimeStart = "21:30";
    editor.SetWeekdayChecks({true, true, true, true, true});
    editor.AddScheduleRow();
    EXPECT_EQ(r.ENextExecute, "2012.01.30 21:30");
    r.DTPTimeStart = "8:05";
    r.SERepeatHourly = 3;
    r.SERepeatWeekly = 2;
    editor.SetWeekdayChecks({});
    editor.SetMonthDayChecks({false, true});
    editor.AddScheduleRow();
    EXPECT_EQ(r.FRMGridSessTimeSt, (std::vector<GridRow>{{"08:05", "3", "2", "0", "2"}}));
    EXPECT_EQ(r.ENextExecute, "2012.02.02 08:05");
}

TEST_F(EditorTest, ExceptionRowsAppendAndDelete) {
    SessionEditorModel editor = MakeEditor();
    editor.ClearEditor(false);
    SessionRecord& r = editor.Record();
    r.DTPTimeStart = "21:30";
    editor.SetWeekdayChecks({true, true, true, true, true});
    editor.AddScheduleRow();
    r.LBDirFilterCont = {"keep"};

    // Exception rows hold week period, weekday mask and month-day mask. Excluding Mondays (mask 1)
    // moves the next run to Tuesday the 31st. Adding Tuesdays (mask 2) moves it to Wednesday 1
    // February, and deleting the Monday row brings it back to Monday the 30th.
    editor.SetWeekdayChecks({true});  // Mondays off
    editor.AddExceptionRow();
    EXPECT_EQ(r.FRMGridSessTimeStExc, (std::vector<GridRow>{{"1", "1", "0"}}));
    EXPECT_EQ(r.ENextExecute, "2012.01.31 21:30");
    editor.SetWeekdayChecks({false, true});  // Tuesdays off
    editor.AddExceptionRow();
    EXPECT_EQ(r.FRMGridSessTimeStExc.size(), 2u);
    EXPECT_EQ(r.ENextExecute, "2012.02.01 21:30");

    editor.DeleteExceptionRow(0);
    EXPECT_EQ(r.FRMGridSessTimeStExc, (std::vector<GridRow>{{"1", "2", "0"}}));
    EXPECT_EQ(r.ENextExecute, "2012.01.30 21:30");
    editor.DeleteExceptionRow(0);
    // Deleting the last row leaves one blank three-cell row, not an empty grid;
    // DeleteAllExceptionRows ends the same way.
    EXPECT_EQ(r.FRMGridSessTimeStExc, std::vector<GridRow>{GridRow(3)});

    editor.AddExceptionRow();
    editor.AddExceptionRow();
    editor.DeleteAllExceptionRows();
    EXPECT_EQ(r.FRMGridSessTimeStExc, std::vector<GridRow>{GridRow(3)});
    // Clearing the exceptions leaves the filter lists and the schedule row untouched.
    EXPECT_EQ(r.LBDirFilterCont, std::vector<std::string>{"keep"});
    EXPECT_EQ(r.FRMGridSessTimeSt, (std::vector<GridRow>{{"21:30", "0", "1", "31", "0"}}));
}

// PickScheduleRow copies a row into the entry fields. Weekday mask 96 is bits 5 and 6, Saturday
// and Sunday.
TEST_F(EditorTest, DoubleClickLoadsARowIntoTheEntries) {
    SessionEditorModel editor = MakeEditor();
    editor.ClearEditor(false);
    SessionRecord& r = editor.Record();
    r.FRMGridSessTimeSt = {{"07:45", "2", "3", "96", "1"}};
    editor.PickScheduleRow(0);
    EXPECT_EQ(r.DTPTimeStart, "07:45");
    EXPECT_EQ(r.SERepeatHourly, 2);
    EXPECT_EQ(r.SERepeatWeekly, 3);
    EXPECT_EQ(editor.WeekdayChecks(),
              (std::vector<bool>{false, false, false, false, false, true, true}));
    EXPECT_EQ(r.ChLBRepeatMDays, 1);

    // Cells that do not read fall back without throwing: the time to the clock's current 20:00,
    // the hourly repeat to 24 and the week period to 1.
    r.FRMGridSessTimeSt = {{"soon", "often", "", "0", "0"}};
    editor.PickScheduleRow(0);
    EXPECT_EQ(r.DTPTimeStart, "20:00");  // the current time
    EXPECT_EQ(r.SERepeatHourly, 24);
    EXPECT_EQ(r.SERepeatWeekly, 1);

    // Exception columns go to SERepeatWeekly, ChLBRepeatWeekly and ChLBRepeatMDays in that order.
    r.FRMGridSessTimeStExc = {{"4", "2", "3"}, GridRow(3)};
    editor.PickExceptionRow(0);
    EXPECT_EQ(r.SERepeatWeekly, 4);
    EXPECT_EQ(r.ChLBRepeatWeekly, 2);
    EXPECT_EQ(r.ChLBRepeatMDays, 3);
}

TEST_F(EditorTest, DoubleClickOnABlankRowLoadsNothing) {
    // The empty row of a cleared grid: no conversion message for its empty
    // masks, and every entry keeps what was typed.
    SessionEditorModel editor = MakeEditor();
    editor.ClearEditor(false);
    SessionRecord& r = editor.Record();
    r.DTPTimeStart = "06:15";
    r.SERepeatHourly = 2;
    r.SERepeatWeekly = 5;
    r.ChLBRepeatWeekly = 9;
    r.ChLBRepeatMDays = 6;
    const SessionRecord typed = r;
    // Index 0 of a cleared grid is its blank row, so picking it changes nothing.
    EXPECT_EQ(FailureOf([&] { editor.PickExceptionRow(0); }), "(no failure)");
    EXPECT_EQ(FailureOf([&] { editor.PickScheduleRow(0); }), "(no failure)");
    EXPECT_EQ(r, typed);
    // Cells that hold only whitespace count as blank too.
    r.FRMGridSessTimeStExc = {{" ", "", "\t"}};
    const SessionRecord blanks = r;
    EXPECT_EQ(FailureOf([&] { editor.PickExceptionRow(0); }), "(no failure)");
    EXPECT_EQ(r, blanks);

    // A row with something in it still reports a mask that does not read.
    r.FRMGridSessTimeStExc = {{"2", "", ""}};
    // Once any cell has content, the empty masks are parsed and fail with the conversion message.
    EXPECT_EQ(FailureOf([&] { editor.PickExceptionRow(0); }), "'' is not a valid integer value");
}

// Grid titles come from caption labels, with column 0 left empty, and mask cells become day names
// joined by "; ". Month mask 1073741825 is 2^30 + 1, days 1 and 31. Exception weekday mask 64 is
// bit 6, Sunday. The unreadable month cell "x" shows as empty text without throwing.
TEST_F(EditorTest, GridTextsComeFromTheCaptions) {
    SessionEditorModel editor = MakeEditor();
    editor.ClearEditor(false);
    EXPECT_EQ(
        editor.ScheduleTitles(),
        (std::vector<std::string>{"", "időpont", "óránként", "hetenként", "nap", "hónap napján"}));
    EXPECT_EQ(editor.ExceptionTitles(),
              (std::vector<std::string>{"", "hetenként", "nap", "hónap napján"}));

    editor.Record().FRMGridSessTimeSt = {{"21:30", "0", "1", "31", "1073741825"}};
    editor.Record().FRMGridSessTimeStExc = {{"2", "64", "x"}};
    EXPECT_EQ(editor.ScheduleCellText(0, 1), "21:30");
    EXPECT_EQ(editor.ScheduleCellText(0, 4), "Hétfő; Kedd; Szerda; Csütörtök; Péntek");
    EXPECT_EQ(editor.ScheduleCellText(0, 5), "1; 31");
    EXPECT_EQ(editor.ScheduleHint(0, 4), "Hétfő; Kedd; Szerda; Csütörtök; Péntek");
    EXPECT_EQ(editor.ScheduleHint(0, 3), "");
    // Hints exist only for the day-name columns, and they are empty for rows outside the grid,
    // including -1.
    EXPECT_EQ(editor.ScheduleHint(7, 4), "");  // no such row
    EXPECT_EQ(editor.ExceptionCellText(0, 1), "2");
    EXPECT_EQ(editor.ExceptionCellText(0, 2), "Vasárnap");
    EXPECT_EQ(editor.ExceptionCellText(0, 3), "");
    EXPECT_EQ(editor.ExceptionHint(0, 2), "Vasárnap");
    EXPECT_EQ(editor.ExceptionHint(0, 1), "");
    EXPECT_EQ(editor.ExceptionHint(1, 2), "");  // no such row
    EXPECT_EQ(editor.ExceptionHint(-1, 3), "");

    // A language's captions, with capitals beyond ASCII.
    editor.Captions().Label9 = "ÓRA ÉS PERC:";
    editor.Captions().Label10 = "ДЕНЬ:";
    TStringHolder system;
    // Day names come from the BCK_STRDAYSNAME section. filterComparisons keeps its three entries
    // because this text has no section for it.
    system.LoadText("[BCK_STRDAYSNAME]\nMon\nTue\nWed\nThu\nFri\nSat\nSun\n");
    editor.Captions().ApplySystemTexts(system);
    EXPECT_EQ(editor.ScheduleTitles()[1], "óra és perc");
    EXPECT_EQ(editor.ScheduleTitles()[4], "день");
    EXPECT_EQ(editor.ScheduleCellText(0, 4), "Mon; Tue; Wed; Thu; Fri");
    EXPECT_EQ(editor.Captions().filterComparisons.size(), 3u);  // no section: kept
}

// Confirm checks that each value can be written to the session file. A list entry starting with
// "[" is refused with the field named, and the dialog moves to the Filter tab and that list. A
// destination with a trailing space is refused too and points at EDestDir; neither attempt writes
// a file.
TEST_F(EditorTest, ConfirmRefusesValuesTheFileCannotHold) {
    SessionEditorModel editor = FilledNewEditor();
    SessionRecord& r = editor.Record();
    r.EFileFilterCont = "[ab]*";
    editor.AddListEntry(EditorList::FileInclude);
    EXPECT_EQ(FailureOf([&] { editor.Confirm(); }),
              "The value \"[ab]*\" of \"LBFileFilterCont\" cannot be stored: a list entry must not "
              "begin with \"[\"");
    EXPECT_FALSE(FileExists(dir.File("sess0001.sss")));
    // The dialog goes to the control that holds the value.
    EXPECT_EQ(editor.ActiveTab(), EditorTab::Filter);
    EXPECT_EQ(editor.FocusControl(), "LBFileFilterCont");
    r.LBFileFilterCont.clear();
    r.EDestDir = "/d ";
    EXPECT_THROW(editor.Confirm(), InputError);
    EXPECT_EQ(editor.ActiveTab(), EditorTab::General);
    EXPECT_EQ(editor.FocusControl(), "EDestDir");
    EXPECT_FALSE(FileExists(dir.File("sess0001.sss")));
}

// The keep tab and the mirror field: loaded with the session, written
// beside it on OK, and a typed value that does not read stops the OK
// before either file is written.
TEST_F(EditorTest, KeepPolicyAndMirrorLoadAndSaveBesideTheSession) {
    SaveSource();
    SessionExtras stored;
    stored.keep.last = 7;
    stored.keep.monthly = 12;
    // ParseFreeSpaceFloor turns the text into the floor value that Extras compares and the store
    // writes.
    stored.keep.minFree = ParseFreeSpaceFloor("20G");
    stored.mirror = "offsite:pellmar";
    SessionStore(dir.Path()).SaveExtras("0001", stored);

    SessionEditorModel editor = MakeEditor();
    editor.SetSessionRef("0001");
    editor.LoadForMode(false);
    // Extras load together with the session, and the free-space entry shows the stored floor as
    // text.
    EXPECT_EQ(editor.Extras(), stored);
    EXPECT_EQ(editor.MinFreeEntry(), "20G");

    editor.Extras().keep.last = 0;
    editor.Extras().keep.daily = 14;
    // The typed entry is trimmed, so " 5% " stores the same floor as "5%".
    editor.SetMinFreeEntry(" 5% ");
    editor.Confirm();
    SessionExtras expected = stored;
    expected.keep.last = 0;
    expected.keep.daily = 14;
    expected.keep.minFree = ParseFreeSpaceFloor("5%");
    EXPECT_EQ(SessionStore(dir.Path()).LoadExtras("0001"), expected);

    // A clone carries them; a blank entry lifts the floor.
    editor.SetSessionRef("+0001");
    // Cloning copies the edited extras. A blank entry then clears the floor only in the clone's
    // file, and 0001 stays at 5%.
    editor.LoadForMode(false);
    EXPECT_EQ(editor.Extras(), expected);
    editor.SetMinFreeEntry("");
    editor.Confirm();
    expected.keep.minFree = {};
    EXPECT_EQ(SessionStore(dir.Path()).LoadExtras("0002"), expected);
    EXPECT_EQ(SessionStore(dir.Path()).LoadExtras("0001").keep.minFree.Text(), "5%");
}

// 0% and 1000 are refused just like 7X and 150%. A mirror with a leading space or a tab is
// refused. The last case shows the mirror is checked before the free-space entry: both are bad,
// yet the failure points at EMirror on the General tab.
TEST_F(EditorTest, ConfirmRefusesAFreeSpaceOrMirrorThatDoesNotReadAndWritesNothing) {
    struct Case {
        const char* minFree;
        const char* mirror;
        EditorTab tab;
        const char* focus;
        const char* field;
    } cases[] = {
        {"7X", "", EditorTab::Keep, "EMinFree", "\"Szabad hely a célon\""},
        {"150%", "", EditorTab::Keep, "EMinFree", "\"Szabad hely a célon\""},
        {"0%", "", EditorTab::Keep, "EMinFree", "\"Szabad hely a célon\""},
        {"1000", "", EditorTab::Keep, "EMinFree", "\"Szabad hely a célon\""},
        {"20G", " offsite:x", EditorTab::General, "EMirror", "\"Tükör\""},
        {"7X", "offsite:\tx", EditorTab::General, "EMirror", "\"Tükör\""},
    };
    for (const Case& c : cases) {
        SessionEditorModel editor = FilledNewEditor();
        editor.Extras().keep.last = 3;
        editor.Extras().mirror = c.mirror;
        editor.SetMinFreeEntry(c.minFree);
        const std::string failure = FailureOf([&] { editor.Confirm(); });
        // The message names the field's label and quotes the offending text.
        EXPECT_NE(failure.find(c.field), std::string::npos) << c.minFree << ": " << failure;
        EXPECT_NE(failure.find(std::string(c.focus) == "EMinFree" ? c.minFree : c.mirror),
                  std::string::npos)
            << failure;
        EXPECT_EQ(editor.ActiveTab(), c.tab) << c.minFree;
        EXPECT_EQ(editor.FocusControl(), c.focus);
        EXPECT_FALSE(FileExists(dir.File("sess0001.sss"))) << c.minFree;
        EXPECT_FALSE(FileExists(dir.File("sess0001.extra"))) << c.minFree;
        // What the user typed stays in the field to be corrected.
        EXPECT_EQ(editor.MinFreeEntry(), c.minFree);
        EXPECT_EQ(editor.Extras().mirror, c.mirror);
    }
}

// A mirror without a remote prefix is a local folder and is stored as an absolute path, and the
// editor's copy takes the stored value. A remote such as offsite:backups/laptop is stored as
// typed.
TEST_F(EditorTest, AFolderMirrorIsStoredAsAnAbsolutePath) {
    SaveSource();
    SessionEditorModel editor = MakeEditor();
    editor.SetSessionRef("0001");
    editor.LoadForMode(false);
    editor.Extras().mirror = "mirror-here";
    editor.Confirm();
    const std::string stored = SessionStore(dir.Path()).LoadExtras("0001").mirror;
    EXPECT_EQ(stored, AbsolutePath("mirror-here"));
    EXPECT_EQ(stored.front(), '/');
    EXPECT_EQ(editor.Extras().mirror, stored);
    // A remote stays as typed.
    editor.Extras().mirror = "offsite:backups/laptop";
    editor.Confirm();
    EXPECT_EQ(SessionStore(dir.Path()).LoadExtras("0001").mirror, "offsite:backups/laptop");
}

// ShownKeepPolicy takes the floor from the typed entry only when it reads. 500M and 12% are shown;
// 5 has no unit and blank is empty, so both show no floor. The counts stay in every case.
TEST_F(EditorTest, ShownKeepPolicyLeavesOutAnEntryStillBeingTyped) {
    SessionEditorModel editor = MakeEditor();
    editor.SetSessionRef("");
    editor.LoadForMode(false);
    editor.Extras().keep.weekly = 8;
    editor.Extras().keep.minFree = ParseFreeSpaceFloor("1G");
    EXPECT_EQ(editor.ShownKeepPolicy(), editor.Extras().keep);  // nothing typed yet
    const std::pair<const char*, const char*> cases[] = {
        {"500M", "500M"}, {"5", ""}, {"", ""}, {"12%", "12%"}};
    for (const auto& [typed, floor] : cases) {
        editor.SetMinFreeEntry(typed);
        const KeepPolicy shown = editor.ShownKeepPolicy();
        EXPECT_EQ(shown.minFree.Text(), floor) << typed;
        EXPECT_EQ(shown.weekly, 8u);
    }
}

}  // namespace
}  // namespace pellmar
