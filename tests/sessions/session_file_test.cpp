/*
 * Checks how a SessionRecord becomes the text of a sessNNNN.sss file and back again, and how
 * SessionStore numbers, lists, loads and deletes those files. Reading goes through a TStringHolder
 * loaded with text and ReadSessionFile, while saving and loading go through a store over a scratch
 * folder. Sample files under the test data folder fix the exact bytes written, and one of them
 * shows that a Windows-1250 file reads as the same text. The cases pin the defaults for missing
 * keys, flag and number parsing, the error texts of bad values, and the values a file cannot hold.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "common/errors.h"
#include "common/files.h"
#include "common/string_holder.h"
#include "sessions/session_file.h"
#include "sessions/session_store.h"
#include "test_support.h"

namespace pellmar {
namespace {

using test::ReadBytes;
using test::ScratchFolder;
using test::WriteBytes;

// PELLMAR_TEST_DATA comes from the build, and the sample .sss files lie in its sessions folder.
const std::string kData = std::string(PELLMAR_TEST_DATA) + "/sessions/";

// The record that the sample file holds.
SessionRecord SampleRecord() {
    // The writer's output for this record, including every field left at its default, must match
    // the sample file byte for byte.
    SessionRecord r;
    r.number = "0001";
    r.SEFilterSize = 10;
    r.CBFilterCont = 1;
    r.CBFilterSize = 1;
    r.EDescript = "Dokumentumok";
    r.ESourceDir = "C:\\Dokumentumok";
    r.EDestDir = "D:\\Mentes";
    r.DTPTimeStart = "21:30";
    // Weekday mask 31 is Monday to Friday, the same value as the fourth cell of the schedule row.
    r.ChLBRepeatWeekly = 31;
    r.ChBAllSet = false;
    r.ELastExecute = "2012.01.30 21:30";
    r.ENextExecute = "2012.01.31 21:30";
    r.LBDirFilterInCont = {"Temp"};
    r.LBFileFilterCont = {"*.doc", "*.xls"};
    r.LBFilterSize = {"méret < 10240"};
    r.FRMGridSessTimeSt = {{"21:30", "0", "1", "31", "0"}};
    return r;
}

// Parses the text directly, without a file or a store.
SessionRecord ReadText(const std::string& text) {
    TStringHolder h;
    h.LoadText(text);
    return ReadSessionFile(h);
}

TEST(SessionFile, WritesTheSampleByteForByte) {
    ScratchFolder dir;
    SessionStore store(dir.Path());
    store.SaveSession(SampleRecord());
    EXPECT_EQ(ReadBytes(dir.File("sess0001.sss")), ReadBytes(kData + "sample_utf8.sss"));
}

TEST(SessionFile, ReadsTheSampleBack) {
    ScratchFolder dir;
    WriteBytes(dir.File("sess0001.sss"), ReadBytes(kData + "sample_utf8.sss"));
    // Reading the sample back must give the record that writes it, so this test and the one above
    // fix both directions.
    EXPECT_EQ(SessionStore(dir.Path()).LoadSession("0001"), SampleRecord());
}

TEST(SessionFile, ReadsAWindows1250File) {
    ScratchFolder dir;
    WriteBytes(dir.File("sess0007.sss"), ReadBytes(kData + "sample_cp1250.sss"));
    // The number is taken from the file name passed to LoadSession.
    SessionRecord r = SessionStore(dir.Path()).LoadSession("0007");
    EXPECT_EQ(r.number, "0007");
    EXPECT_EQ(r.EDescript, "Dokumentumok ő és Ű");
    EXPECT_EQ(r.LBFilterSize, std::vector<std::string>{"méret < 10240"});
    ASSERT_EQ(r.FRMGridSessTimeSt.size(), 1u);
    EXPECT_EQ(r.FRMGridSessTimeSt[0], (GridRow{"21:30", "0", "1", "31", "0"}));
    ASSERT_EQ(r.FRMGridSessTimeStExc.size(), 1u);
    EXPECT_EQ(r.FRMGridSessTimeStExc[0], (GridRow{"1", "1", "0"}));
}

TEST(SessionFile, RoundTripKeepsEveryValue) {
    SessionRecord r = SampleRecord();
    r.number = "0042";
    r.ChBactive = false;
    r.ChBDirFilterCharC = false;
    // The values probe the format: a value holding "=", list entries with their own blanks, the
    // largest int as a month mask, and two exception rows.
    r.EDescript = "a = b = c";
    r.EDirFilterCont = "typed but not added";
    r.LBDirFilterCont = {" spaced ", "x"};
    r.SERepeatHourly = 3;
    r.SERepeatWeekly = 2;
    r.ChLBRepeatMDays = 2147483647;
    r.FRMGridSessTimeSt = {{"08:00", "3", "2", "127", "2147483647"}};
    r.FRMGridSessTimeStExc = {{"1", "1", "0"}, {"2", "0", "16384"}};
    ScratchFolder dir;
    SessionStore store(dir.Path());
    store.SaveSession(r);
    // The whole record is compared, so any field that does not survive the file fails here.
    EXPECT_EQ(store.LoadSession("0042"), r);
}

TEST(SessionFile, TrimsTextValues) {
    // Blanks around a value are dropped on read, while the blanks inside a list entry such as "
    // spaced " above survive.
    SessionRecord r = ReadText("[General]\r\nEDescript =   padded text  \r\n");
    EXPECT_EQ(r.EDescript, "padded text");
}

TEST(SessionFile, MissingOrEmptyKeysTakeTheirDefaults) {
    // Three inputs: no text, a section with no keys, and keys with empty values. Each must give
    // the same defaults.
    for (const char* text : {"", "[General]\r\n",
                             "[General]\r\nChBactive = \r\nSEFilterSize = \r\nSERepeatWeekly =\r\n"
                             "DTPTimeStart = \r\nCBFilterCont = \r\nChLBRepeatWeekly = \r\n"}) {
        SessionRecord r = ReadText(text);
        EXPECT_TRUE(r.ChBactive) << text;
        EXPECT_TRUE(r.ChBDirFilterCharC);
        EXPECT_TRUE(r.ChBFileFilterCharC);
        EXPECT_TRUE(r.ChBAllSet);
        EXPECT_EQ(r.SEFilterSize, 1);
        EXPECT_EQ(r.SERepeatHourly, 0);
        EXPECT_EQ(r.SERepeatWeekly, 1);
        EXPECT_EQ(r.CBFilterCont, 0);
        EXPECT_EQ(r.DTPTimeStart, "00:00");
        EXPECT_EQ(r.ChLBRepeatWeekly, 0);
        EXPECT_TRUE(r.LBDirFilterCont.empty());
        // An absent schedule reads as one empty row of five cells, and the exception grid as one
        // empty row of three.
        EXPECT_EQ(r.FRMGridSessTimeSt, std::vector<GridRow>{GridRow(5)});
        EXPECT_EQ(r.FRMGridSessTimeStExc, std::vector<GridRow>{GridRow(3)});
    }
}

TEST(SessionFile, FlagsReadByTheFlagRule) {
    struct Case {
        const char* value;
        bool on;
    } cases[] = {{"-1", true},   {"0", false},     {"1", true},
                 {"TRUE", true}, {"false", false}, {"7", true}};
    // Any nonzero integer is on and 0 is off, and TRUE and false are matched without regard to
    // case.
    for (const auto& c : cases)
        EXPECT_EQ(ReadText(std::string("[General]\r\nChBactive = ") + c.value + "\r\n").ChBactive,
                  c.on)
            << c.value;
}

TEST(SessionFile, ValuesThatDoNotConvertFailTheLoad) {
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"SEFilterSize = ten", "'ten' is not a valid integer value"},
        {"CBFilterCont = 1.5", "'1.5' is not a valid integer value"},
        {"ChLBRepeatMDays = x1", "'x1' is not a valid integer value"},
        {"ChBactive = yes", "'yes' is not a valid boolean value"},
        {"DTPTimeStart = 25:00", "'25:00' is not a valid time"},
        {"DTPTimeStart = noon", "'noon' is not a valid time"},
    };
    // Each bad value must fail the whole read with InputError, and the message quotes the value as
    // written.
    for (const auto& c : cases) {
        try {
            ReadText(std::string("[General]\r\n") + c.line + "\r\n");
            ADD_FAILURE() << c.line << " was accepted";
        } catch (const InputError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(SessionFile, ExceptionRowsStopAtTheFirstBlankKey) {
    // Rows are numbered keys whose cells each end with "¦". The empty value of key 3 ends the
    // grid, so row 4 is never read.
    SessionRecord r =
        ReadText("[FRMGridSessTimeStExc]\r\n1 = 1¦1¦0¦\r\n2 = 2¦64¦0¦\r\n3 = \r\n4 = 1¦2¦0¦\r\n");
    EXPECT_EQ(r.FRMGridSessTimeStExc, (std::vector<GridRow>{{"1", "1", "0"}, {"2", "64", "0"}}));
}

TEST(SessionFile, RefusesValuesTheFileCannotHold) {
    ScratchFolder dir;
    SessionStore store(dir.Path());
    struct Case {
        const char* what;
        std::function<void(SessionRecord&)> change;
    } cases[] = {
        {"list entry with [", [](SessionRecord& r) { r.LBFileFilterCont = {"[abc]*.txt"}; }},
        {"line break", [](SessionRecord& r) { r.EDescript = "two\nlines"; }},
        {"folder with blanks", [](SessionRecord& r) { r.ESourceDir = " /home/x"; }},
    };
    // Each case spoils one field of an otherwise valid record. SaveSession must throw InputError
    // before the file exists, so no partial file is left.
    for (const auto& c : cases) {
        SessionRecord r = SampleRecord();
        c.change(r);
        EXPECT_THROW(store.SaveSession(r), InputError) << c.what;
        EXPECT_FALSE(FileExists(dir.File("sess0001.sss"))) << c.what;
    }
}

// The first missing number from 0001 is taken. An existing file counts as taken whatever it holds,
// and a gap left by a deleted file is reused.
TEST(SessionStore, AllocatesTheFirstFreeNumber) {
    ScratchFolder dir;
    SessionStore store(dir.Path());
    EXPECT_EQ(store.AllocateNumber(), "0001");
    WriteBytes(dir.File("sess0001.sss"), "");
    EXPECT_EQ(store.AllocateNumber(), "0002");
    DeletePathSilently(dir.File("sess0001.sss"));
    WriteBytes(dir.File("sess0002.sss"), "");
    EXPECT_EQ(store.AllocateNumber(), "0001");
}

TEST(SessionStore, FailsWhenEveryNumberIsTaken) {
    ScratchFolder dir;
    SessionStore store(dir.Path());
    // With files 0001 to 9998 present, allocation must fail with the message below instead of
    // returning a number.
    for (int n = 1; n <= 9998; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "sess%04d.sss", n);
        WriteBytes(dir.File(name), "");
    }
    try {
        store.AllocateNumber();
        ADD_FAILURE() << "a number was allocated";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Out of range file count in session directory!");
    }
}

TEST(SessionStore, ListsFilesInNameOrderWithTheirNumbers) {
    ScratchFolder dir;
    for (const char* name : {"sess3.sss", "sessabc.sss", "sess0003.sss", "sess0000.sss",
                             "notes.txt", "sesssess12.sss.sss"})
        WriteBytes(dir.File(name), "");
    // A folder with a session-like name must not be listed.
    ForceDirectories(dir.File("sess0009.sss"));  // a folder, not a session
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& s : SessionStore(dir.Path()).ListSessions())
        listed.emplace_back(s.fileName, s.number);
    // Names sort by bytes, so sess0000 < sess0003 < sess3 < sessabc < sesssess. "0000" and "abc"
    // give an empty number, and notes.txt is left out.
    EXPECT_EQ(listed,
              (std::vector<std::pair<std::string, std::string>>{{"sess0000.sss", ""},
                                                                {"sess0003.sss", "0003"},
                                                                {"sess3.sss", "3"},
                                                                {"sessabc.sss", ""},
                                                                {"sesssess12.sss.sss", "12"}}));
}

TEST(SessionStore, MissingFileNamesItsPath) {
    ScratchFolder dir;
    try {
        SessionStore(dir.Path()).LoadSession("0005");
        ADD_FAILURE() << "loaded a missing session";
    } catch (const Error& e) {
        // The message carries the full path of the expected file.
        EXPECT_EQ(std::string(e.what()), dir.File("sess0005.sss") + " session file not found!");
    }
}

TEST(SessionStore, DeleteRemovesOnlyThatFile) {
    ScratchFolder dir;
    SessionStore store(dir.Path());
    WriteBytes(dir.File("sess0003.sss"), "");
    WriteBytes(dir.File("sess3.sss"), "");
    // The number is used as given, without padding: "3" removes sess3.sss and leaves sess0003.sss.
    store.DeleteSession("3");
    EXPECT_FALSE(FileExists(dir.File("sess3.sss")));
    EXPECT_TRUE(FileExists(dir.File("sess0003.sss")));
    // Deleting a file that is already gone is not an error.
    EXPECT_NO_THROW(store.DeleteSession("3"));
}

}  // namespace
}  // namespace pellmar
