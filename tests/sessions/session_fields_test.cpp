/*
 * Checks the layer that turns the loose, optional values of a session form into a stored session
 * record. CreateSession, EditSession and CloneSession validate the fields, fill the record,
 * compute its next run and save it through a SessionStore, and NextRunOf reads a stored session
 * back to schedule it. The fixture builds each store in a fresh scratch folder and fixes the clock
 * at Monday 30 January 2012, 20:00, so numbers start at 0001 and next-run times repeat exactly.
 * Refused input must leave no session behind, and errors are compared as exact message texts.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/errors.h"
#include "common/files.h"
#include "sessions/session_fields.h"
#include "support/working_folder.h"
#include "test_support.h"

namespace pellmar {
namespace {

using test::ClockAt;
using test::ScratchFolder;

class FieldsTest : public ::testing::Test {
  protected:
    // The smallest set of fields a new session accepts: a description, both folders, a start time
    // and weekdays. Each test changes from here only what it checks.
    SessionFields Complete() {
        SessionFields f;
        f.description = "Docs";
        f.source = "/home/u/docs";
        f.dest = "/backup";
        f.time = "21:30";
        f.weekdays = "mon,tue,wed,thu,fri";
        return f;
    }
    // Returns the message of the Error that CreateSession throws, or a marker text when none is
    // thrown. A wrong outcome then shows up in EXPECT_EQ as a mismatched string instead of an
    // escaped exception.
    std::string Failure(const SessionFields& f) {
        try {
            CreateSession(store, clock, f);
        } catch (const Error& e) {
            return e.what();
        }
        return "(no failure)";
    }

    ScratchFolder dir;
    // Members initialise in declaration order, so dir must stay declared above store, which takes
    // its path.
    SessionStore store{dir.Path()};
    std::shared_ptr<FixedClock> clock = ClockAt("2012.01.30 20:00");
};

TEST_F(FieldsTest, NewSessionAsTheEditorBuildsIt) {
    SessionFields f = Complete();
    // Sizes are given as OP:N:UNIT and stored as text counted in Kb: 5 Mb becomes 5 × 1024 = 5120,
    // and 1 Gb becomes 1024 × 1024 = 1048576.
    f.sizes = {"<:5:Mb", ">:1:Gb"};
    // The blank-only include pattern is dropped, since the expected list holds "*.odt" alone.
    f.fileInclude = {"*.odt", "  "};
    f.dirExclude = {"Temp"};
    f.fileCaseSensitive = true;
    f.exceptions = {"1:mon:", "1::15"};
    EXPECT_EQ(CreateSession(store, clock, f), "0001");
    SessionRecord r = store.LoadSession("0001");
    EXPECT_EQ(r.EDescript, "Docs");
    EXPECT_TRUE(r.ChBactive);
    EXPECT_EQ(r.LBFilterSize, (std::vector<std::string>{"méret < 5120", "méret > 1048576"}));
    EXPECT_EQ(r.LBFileFilterCont, std::vector<std::string>{"*.odt"});
    EXPECT_EQ(r.LBDirFilterInCont, std::vector<std::string>{"Temp"});
    // Setting fileCaseSensitive leaves the file checkbox false, while the untouched dir checkbox
    // keeps its default true, so the stored flag is the opposite of case sensitivity.
    EXPECT_TRUE(r.ChBDirFilterCharC);
    EXPECT_FALSE(r.ChBFileFilterCharC);
    // The row cells are start time, hourly repeat, weekly repeat, weekday mask and month-day mask.
    // Monday to Friday sets bits 0 to 4, which gives 1+2+4+8+16 = 31.
    EXPECT_EQ(r.FRMGridSessTimeSt, (std::vector<GridRow>{{"21:30", "0", "1", "31", "0"}}));
    // The exception cells are weeks, weekday mask and month-day mask. "1:mon:" gives weekday mask
    // 1, and "1::15" sets bit 14 for the 15th, which is 2^14 = 16384.
    EXPECT_EQ(r.FRMGridSessTimeStExc, (std::vector<GridRow>{{"1", "1", "0"}, {"1", "0", "16384"}}));
    // Without the exception, 21:30 on the clock's Monday would come first, so the expected Tuesday
    // run shows the Monday exception row taking effect.
    EXPECT_EQ(r.ENextExecute, "2012.01.31 21:30");
}

TEST_F(FieldsTest, NewSessionIsRefusedWithTheEditorsMessages) {
    SessionFields noDesc = Complete();
    noDesc.description.reset();
    EXPECT_EQ(Failure(noDesc), "Nem töltötte ki a(z) \"Leírás\" mezőt!");

    SessionFields noSchedule = Complete();
    noSchedule.time.reset();
    noSchedule.weekdays.reset();
    // With neither a time nor weekdays, no schedule row is built at all.
    EXPECT_EQ(Failure(noSchedule), "Nem vett fel időzítést a folyamathoz!");

    // Weekdays and month days left out mean none for a new session.
    SessionFields noDays = Complete();
    // The start time remains here, so a row is built, but both its weekday and month-day masks are
    // empty.
    noDays.weekdays.reset();
    EXPECT_EQ(Failure(noDays),
              "The schedule never fires: neither a weekday nor a day of the month is selected");

    // None of the refused calls may have written a session file.
    EXPECT_TRUE(store.ListSessions().empty());
}

TEST_F(FieldsTest, BadFieldValuesAreNamed) {
    struct Case {
        std::function<void(SessionFields&)> set;
        const char* message;
    } cases[] = {
        {[](SessionFields& f) { f.weekdays = "mon,funday"; },
         "'mon,funday' is not a valid list of weekdays (mon,tue,wed,thu,fri,sat,sun, all or none)"},
        {[](SessionFields& f) { f.monthdays = "0"; },
         "'0' is not a valid list of days of the month (1..31, all or none)"},
        {[](SessionFields& f) { f.monthdays = "1,32"; },
         "'1,32' is not a valid list of days of the month (1..31, all or none)"},
        {[](SessionFields& f) { f.sizes = {"<:0:Mb"}; },
         "'<:0:Mb' is not a valid size condition (OP:N:UNIT with OP =, < or >, N 1..1024, UNIT Kb, "
         "Mb or Gb)"},
        {[](SessionFields& f) { f.sizes = {"<:5:Tb"}; },
         "'<:5:Tb' is not a valid size condition (OP:N:UNIT with OP =, < or >, N 1..1024, UNIT Kb, "
         "Mb or Gb)"},
        {[](SessionFields& f) { f.sizes = {"~:5:Kb"}; },
         "'~:5:Kb' is not a valid size condition (OP:N:UNIT with OP =, < or >, N 1..1024, UNIT Kb, "
         "Mb or Gb)"},
        {[](SessionFields& f) { f.exceptions = {"1:mon"}; },
         "'1:mon' is not a valid exception (WEEKS:WEEKDAYS:MONTHDAYS)"},
        {[](SessionFields& f) { f.hourly = 2000; },
         "The value 2000 of \"SERepeatHourly\" is out of range (0..1024)"},
        {[](SessionFields& f) { f.weeks = 0; },
         "The value 0 of \"SERepeatWeekly\" is out of range (1..1024)"},
        {[](SessionFields& f) { f.time = "24:00"; }, "'24:00' is not a valid time"},
    };
    // Each case starts from the complete fields and spoils one value, so the message must come
    // from that value alone. The ranges shown are month days 1..31, size N 1..1024, hourly 0..1024
    // and weekly 1..1024.
    for (const auto& c : cases) {
        SessionFields f = Complete();
        c.set(f);
        EXPECT_EQ(Failure(f), c.message);
    }
    EXPECT_TRUE(store.ListSessions().empty());
}

TEST_F(FieldsTest, ListsAcceptAllNoneAndAnyCase) {
    // Words and day names are matched without regard to case, and blanks after commas are allowed.
    EXPECT_EQ(ParseWeekdayList("all"), std::vector<bool>(7, true));
    EXPECT_EQ(ParseWeekdayList("NONE"), std::vector<bool>(7, false));
    // Index 0 is Monday, so sat and sun land on indexes 5 and 6 whatever order they are given in.
    EXPECT_EQ(ParseWeekdayList("Sun, sat"),
              (std::vector<bool>{false, false, false, false, false, true, true}));
    EXPECT_EQ(ParseMonthDayList("all"), std::vector<bool>(31, true));
    // Day N sits at index N-1: 1 and 31 set indexes 0 and 30 and nothing else.
    std::vector<bool> days = ParseMonthDayList("31,1");
    EXPECT_TRUE(days[0] && days[30]);
    EXPECT_EQ(std::count(days.begin(), days.end(), true), 2);
}

TEST_F(FieldsTest, EditChangesOnlyTheGivenValues) {
    SessionFields f = Complete();
    f.time = "08:00";
    f.hourly = 3;
    f.weekdays = "mon";
    f.exceptions = {"1::15"};
    CreateSession(store, clock, f);

    // Fields left unset keep their stored values: the time, the hourly repeat and the exception
    // rows survive, and only the weekday mask and the active flag change.
    SessionFields change;
    change.weekdays = "all";
    change.active = false;
    EXPECT_EQ(EditSession(store, clock, "0001", change), "0001");
    SessionRecord r = store.LoadSession("0001");
    // "all" sets all seven weekday bits, which gives 127.
    EXPECT_EQ(r.FRMGridSessTimeSt, (std::vector<GridRow>{{"08:00", "3", "1", "127", "0"}}));
    EXPECT_EQ(r.FRMGridSessTimeStExc, (std::vector<GridRow>{{"1", "0", "16384"}}));
    EXPECT_FALSE(r.ChBactive);
    EXPECT_EQ(r.EDescript, "Docs");
    // Starting at 08:00 with an hourly repeat of 3 reaches 20:00 (08:00 + 4 × 3 hours), the
    // clock's own minute. That minute is expected as the next run even though the session is now
    // inactive.
    EXPECT_EQ(r.ENextExecute, "2012.01.30 20:00");

    SessionFields clear;
    clear.noExceptions = true;
    EditSession(store, clock, "0001", clear);
    // noExceptions leaves one empty three-cell row, the same shape a file without exception rows
    // reads back as.
    EXPECT_EQ(store.LoadSession("0001").FRMGridSessTimeStExc, std::vector<GridRow>{GridRow(3)});

    // Editing a number that has no file fails with InputError and must not create that file.
    EXPECT_THROW(EditSession(store, clock, "0002", change), InputError);
    EXPECT_FALSE(FileExists(dir.File("sess0002.sss")));
}

TEST_F(FieldsTest, RelativeFoldersAreTakenFromTheWorkingFolderOfTheCall) {
    // The session runs later from the scheduler, whose working folder is
    // another: what is stored must name the folders the user meant here.
    pellmar::testing::WorkingFolder inside(dir.Path());
    // After WorkingFolder has changed into the scratch folder, current_path gives that folder as
    // the process sees it, which is the base every relative case expects.
    const std::string here = std::filesystem::current_path();
    const char* homeBefore = std::getenv("HOME");
    // Restores HOME when the test ends, also when a call throws. The trailing slash in the value
    // set below must not reach the stored paths.
    struct HomeBack {
        std::string home;
        ~HomeBack() { ::setenv("HOME", home.c_str(), 1); }
    } homeBack{homeBefore ? homeBefore : ""};
    ::setenv("HOME", (here + "/home/").c_str(), 1);
    struct Case {
        std::string given, stored;
    } cases[] = {
        {"docs", here + "/docs"},
        {"./docs/", here + "/docs"},
        {"a/../docs//x", here + "/docs/x"},
        {".", here},
        {"~/docs", here + "/home/docs"},  // a "~" the shell left as it was
        {"~", here + "/home"},
        {"~//docs/", here + "/home/docs"},
        {"~user/docs", here + "/~user/docs"},  // not this user's home: a name
        {"/backup/./x", "/backup/./x"},        // absolute: kept as typed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        SessionFields f = Complete();
        f.source = c.given;
        f.dest = c.given;
        // Each case creates a new session, so numbers climb from 0001 across the loop.
        const std::string number = CreateSession(store, clock, f);
        SessionRecord r = store.LoadSession(number);
        EXPECT_EQ(r.ESourceDir, c.stored);
        EXPECT_EQ(r.EDestDir, c.stored);

        SessionFields edit;
        // The edited destination is resolved the same way: "." plus "/more" becomes here/more, and
        // "~" plus "/more" becomes the home folder's more. The absolute case keeps its "./" as
        // typed.
        edit.dest = c.given + "/more";
        EditSession(store, clock, number, edit);
        EXPECT_EQ(store.LoadSession(number).EDestDir,
                  c.stored == "/backup/./x" ? "/backup/./x/more" : c.stored + "/more");
    }
    // A value that begins with a blank is not taken for a folder name here:
    // the editor's check names it.
    SessionFields blank = Complete();
    blank.source = " docs";
    EXPECT_EQ(Failure(blank),
              "The value of \"ESourceDir\" cannot be stored: it begins or ends with a blank");
}

TEST_F(FieldsTest, NoFiltersEmptiesTheFilterTabBeforeTheGivenPatterns) {
    SessionFields f = Complete();
    f.dirExclude = {"Temp"};
    f.fileExclude = {"*.log", "*.tmp"};
    f.sizes = {"<:5:Mb"};
    // Both flags set at creation are stored false (see the first test), so their true values after
    // the edit come from noFilters restoring the defaults.
    f.dirCaseSensitive = f.fileCaseSensitive = true;
    CreateSession(store, clock, f);

    SessionFields change;
    // noFilters first clears the dir and file pattern lists and the size conditions, and then the
    // patterns given in the same edit are added.
    change.noFilters = true;
    change.fileExclude = {"*.bak"};
    EditSession(store, clock, "0001", change);
    SessionRecord r = store.LoadSession("0001");
    EXPECT_EQ(r.LBFileFilterInCont, std::vector<std::string>{"*.bak"});
    EXPECT_TRUE(r.LBDirFilterInCont.empty());
    EXPECT_TRUE(r.LBFilterSize.empty());
    EXPECT_TRUE(r.ChBDirFilterCharC);
    EXPECT_TRUE(r.ChBFileFilterCharC);
    EXPECT_EQ(r.EDescript, "Docs");  // the rest stays

    // Without it, patterns are added to what the lists hold.
    SessionFields more;
    more.fileExclude = {"*.old"};
    EditSession(store, clock, "0001", more);
    EXPECT_EQ(store.LoadSession("0001").LBFileFilterInCont,
              (std::vector<std::string>{"*.bak", "*.old"}));
}

TEST_F(FieldsTest, CloneGetsANewNumberAndLeavesTheSource) {
    CreateSession(store, clock, Complete());
    SessionRecord source = store.LoadSession("0001");
    // A last-run time is stored in the source so the clone can be seen to drop it.
    source.ELastExecute = "2012.01.27 21:30";
    store.SaveSession(source);

    SessionFields f;
    f.description = "Copy";
    // 0002 is the first free number, because the source holds 0001.
    EXPECT_EQ(CloneSession(store, clock, "0001", f), "0002");
    SessionRecord copy = store.LoadSession("0002");
    EXPECT_EQ(copy.EDescript, "Copy");
    EXPECT_EQ(copy.ELastExecute, "");
    EXPECT_EQ(copy.FRMGridSessTimeSt, source.FRMGridSessTimeSt);
    // The source read back equals what was saved before cloning, so CloneSession wrote nothing to
    // it.
    EXPECT_EQ(store.LoadSession("0001"), source);
}

TEST_F(FieldsTest, NextRunOfAStoredSession) {
    CreateSession(store, clock, Complete());
    // 3 February 2012 is a Friday, and 22:00 is past its 21:30 start, so the next weekday run is
    // Monday 6 February at 21:30.
    EXPECT_EQ(NextRunOf(store, "0001", test::At("2012.02.03 22:00")), "2012.02.06 21:30");
    // A number without a session file raises InputError rather than giving an empty result.
    EXPECT_THROW(NextRunOf(store, "0002", test::At("2012.02.03 22:00")), InputError);
}

}  // namespace
}  // namespace pellmar
