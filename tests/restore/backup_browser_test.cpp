/*
 * Tests the helpers that read backup point names, chain a point's archives, recognise and scan a
 * backup folder, describe a session and list points. Each test builds a folder tree in a temporary
 * directory, with small files whose bytes are never read as archives, then checks what the helpers
 * return.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/errors.h"
#include "restore/backup_browser.h"
#include "support/temp_dir.h"

namespace pellmar {
namespace {

using testing::TempDir;

// A session folder needs both table files; the test below shows one table alone is not enough.
void MakeSession(const TempDir& dir, const std::string& rel) {
    dir.Write(rel + "/dirnames.dda", "d");
    dir.Write(rel + "/filenames.dda", "f");
}

TEST(BackupPoints, NamesReadBack) {
    EXPECT_EQ(PointTimeText("/b/2012/0003/Data/20120130_2130.prt"), "21:30");
    EXPECT_EQ(PointTimeText("20120130_21.prt"), "");
    EXPECT_EQ(PointTimeText("20120130.prt"), "");
    EXPECT_EQ(PointDate("/x/20120130_2130.prt"), (PointDateParts{2012, 1, 30}));
    EXPECT_EQ(PointDate("2012_x.prt"), (PointDateParts{0, 0, 0}));
    // Only the date digits followed by "hh:mm" give a name; the same digits without the colon give
    // an empty string.
    EXPECT_EQ(PointArchiveName("2012013021:30"), "20120130_2130.prt");
    EXPECT_EQ(PointArchiveName("201201302130"), "");
    // The session is the folder holding Data, so a bare archive name has none.
    EXPECT_EQ(PointSession("/b/2012/0003/Data/20120130_2130.prt"), "0003");
    EXPECT_EQ(PointSession("20120130_2130.prt"), "");
    // Rejected: a short time, a letter in the date, an upper-case extension, a dash separator and
    // a longer extension.
    for (const char* junk : {"2012_x.prt", "20120130_21.prt", "2012013x_2130.prt",
                             "20120130_2130.PRT", "20120130-2130.prt", "20120130_2130.prtx"})
        EXPECT_FALSE(IsPointName(junk)) << junk;
    EXPECT_TRUE(IsPointName("20120130_2130.prt"));
}

TEST(ArchiveChain, OldestFirstUpToThePointAndNothingWhenThePointIsGone) {
    TempDir dir;
    for (const char* n : {"20120101_1000.prt", "20120110_1000.prt", "20120120_1000.prt",
                          "2012_x.prt", "20120105_10.prt", "20120115_1000.tmp"})
        dir.Write(std::string("Data/") + n, "zip");
    // Malformed names and the .tmp file stay out of the chain.
    EXPECT_EQ(ArchiveChain(dir / "Data/20120110_1000.prt"),
              (std::vector<std::string>{"20120101_1000.prt", "20120110_1000.prt"}));
    EXPECT_EQ(ArchiveChain(dir / "Data/20120120_1000.prt").size(), 3u);
    // A point missing from disk yields an empty chain, even with older archives present.
    EXPECT_TRUE(ArchiveChain(dir / "Data/20120125_1000.prt").empty());
}

TEST(BackupFolder, CheckNeedsAFourDigitSessionWithBothTablesWithinFiftyYears) {
    TempDir dir;
    EXPECT_FALSE(IsBackupFolder(dir.path(), 2026));
    MakeSession(dir, "2026/12");  // not four digits
    dir.Write("2025/0001/dirnames.dda", "only one table");
    EXPECT_FALSE(IsBackupFolder(dir.path(), 2026));
    // Where the boolean check says false, the checking form throws InputError.
    EXPECT_THROW(CheckBackupFolder(dir.path(), 2026), InputError);
    // With 2026 as the current year, 1976 is the oldest year accepted.
    MakeSession(dir, "1975/0002");  // 51 years back: outside the window
    EXPECT_FALSE(IsBackupFolder(dir.path(), 2026));
    MakeSession(dir, "1976/0002");  // 50 years back: inside
    EXPECT_TRUE(IsBackupFolder(dir.path(), 2026));
}

TEST(BackupFolder, ScanListsYearsAndSessionsOnce) {
    TempDir dir;
    MakeSession(dir, "2011/0003");
    MakeSession(dir, "2012/0003");
    MakeSession(dir, "2012/0001");
    for (const char* junk :
         {"1899/0004", "Temp/0005", "Data/0006", "2012/Temp", "2012/10000", "2012/abc"})
        std::filesystem::create_directories(dir / junk);
    // A plain file with a year's name is not taken as a year.
    dir.Write("2013", "a file, not a year");
    BackupFolderContents c = ScanBackupFolder(dir.path());
    EXPECT_EQ(c.years, (std::vector<std::string>{"2011", "2012"}));
    // Session 0003 appears under two years but is listed once.
    EXPECT_EQ(c.sessions, (std::vector<std::string>{"0001", "0003"}));
}

TEST(BackupFolder, DescribeSessionReadsTheSessionFile) {
    TempDir home;
    home.Write("sessions/sess0003.sss",
               "[General]\r\nEDescript = Dokumentumok\r\nESourceDir = /home/docs\r\n");
    EXPECT_EQ(DescribeSession("0003", home / "sessions"),
              "0003 - Leírás:Dokumentumok - Elérés:/home/docs");
    EXPECT_EQ(DescribeSession("0004", home / "sessions"), "0004 - ismeretlen");
}

TEST(BackupFolder, PointsOfADayAndAllPointsInTimeOrder) {
    TempDir dir;
    MakeSession(dir, "2012/0003");
    MakeSession(dir, "2012/0001");
    for (const char* n :
         {"20120130_2130.prt", "20120130_0900.prt", "20120130_21.prt", "20120131_0800.prt"})
        dir.Write(std::string("2012/0003/Data/") + n, "zip");
    dir.Write("2012/0001/Data/20120130_1000.prt", "zip");
    // Only the two well-formed 30 January points of session 0003 come back, ordered by time.
    auto day = PointsOfDay(dir.path(), "2012", "0003", 2012, 1, 30);
    ASSERT_EQ(day.size(), 2u);
    EXPECT_EQ(day[0].timeText, "09:00");
    EXPECT_EQ(day[1].archiveName, "20120130_2130.prt");
    auto all = ListPoints(dir.path());
    // Four points across both sessions, ordered by time, so session 0001's 10:00 point comes
    // second.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1].session, "0001");
    EXPECT_EQ(all[1].archiveName, "20120130_1000.prt");
    EXPECT_EQ(ListPoints(dir.path(), "0003", "2012", 2012, 1, 31).size(), 1u);
}

}  // namespace
}  // namespace pellmar
