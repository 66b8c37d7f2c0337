/*
 * Tests for the restore side: reading one backup point's folder tree and file list from its
 * archive, browsing a backup folder by session, year, month and calendar day, and the restore
 * filter dialog. A `BackupChain` fixture writes source files and runs backups. `RestoreBrowser`
 * either reads the disk itself or, after `ListLater`, waits for listings it is handed and drops
 * any that no longer fit its selection. The dialog tests run one `Prepare`/`Confirm` sequence in
 * order, because values set in one use are expected to carry into the next.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/errors.h"
#include "restore/browser_model.h"
#include "restore/loaded_point.h"
#include "restore/restore_filter_dialog.h"
#include "restore/restore_fixture.h"
#include "scan/catalogue_codec.h"
#include "scan/work_filters.h"

namespace pellmar {
namespace {

using testing::BackupChain;
using testing::TempDir;
namespace fs = std::filesystem;

TEST(LoadedPoint, TheStructureComesFromThePointsOwnArchiveWithDecodedNames) {
    BackupChain c;
    c.Write("r.txt", "r");
    c.Write("d/one.txt", "1");
    c.Write("d/two.txt", "2");
    c.Write("d/\xC3\xA1rv\xE9z.txt", "3");  // UTF-8 and a lone byte
    c.MakeDir("d/e");
    // Two runs with `d/two.txt` removed in between; only the second run's archive is loaded, so it
    // must show that removal.
    c.Run(9, 0);
    c.Remove("d/two.txt");
    std::string second = c.Run(9, 1);
    // The scratch folder of the session is never touched by reading a point.
    fs::create_directories(c.SessionFolder() + "/Temp/RUNNING1");
    LoadedPoint p = LoadedPoint::FromArchive(second);
    EXPECT_TRUE(fs::exists(c.SessionFolder() + "/Temp/RUNNING1"));
    EXPECT_EQ(p.ArchivePath(), second);
    // `FindNodeByPath` gives a node index, or `kNone` when the path is absent; the empty folder
    // `e` still has a node.
    int d = p.Tree().FindNodeByPath("d");
    ASSERT_NE(d, DirTree::kNone);
    EXPECT_NE(p.Tree().FindNodeByPath("d/e"), DirTree::kNone);
    std::vector<std::string> names;
    // `FilesOf` yields indices into `Files()` for files directly inside the node. Their order is
    // not relied on, so the names are sorted before comparing.
    for (std::size_t i : p.FilesOf(d)) {
        names.push_back(p.Files()[i].name);
        EXPECT_EQ(p.FolderText(d), "d/");
    }
    std::sort(names.begin(), names.end());
    // The non-ASCII name comes back as the exact bytes written, not re-encoded.
    EXPECT_EQ(names, (std::vector<std::string>{"one.txt", "\xC3\xA1rv\xE9z.txt"}));
    // The root holds only `r.txt`; files of `d` are not counted under it.
    ASSERT_EQ(p.FilesOf(p.Tree().Root()).size(), 1u);
    EXPECT_EQ(p.FolderText(p.Tree().Root()), "");
    EXPECT_NE(p.FindFile("d/\xC3\xA1rv\xE9z.txt"), nullptr);
    // A file removed before the loaded point gives null, even though an earlier archive of the
    // chain still holds it.
    EXPECT_EQ(p.FindFile("d/two.txt"), nullptr);
    EXPECT_EQ(p.OrphanRows(), 0u);
}

// `PointInfoText` splits an archive name of the form date_time into CRLF-separated fields, for
// example `20120130_2130` gives 2012, 01, 30 and 21:30. `LoadedPointArchive` reads that text back
// into session folder + `/Data/` + name.
TEST(LoadedPoint, InformationTextNamesThePointAndLeadsBackToItsArchive) {
    std::string info = PointInfoText("20120130_2130.prt");
    EXPECT_EQ(info, "Mentés információ: \r\nÉv: 2012\r\nHónap: 01\r\nNap: 30\r\nIdőpont: 21:30");
    EXPECT_EQ(LoadedPointArchive(info, "/b/2012/0003"), "/b/2012/0003/Data/20120130_2130.prt");
    // A name without that form gives only the header line, and from that header no archive path
    // can be rebuilt.
    EXPECT_EQ(PointInfoText("junk.prt"), "Mentés információ: \r\n");
    EXPECT_EQ(LoadedPointArchive("Mentés információ: \r\n", "/b/2012/0003"), "");
}

TEST(LoadedPoint, AnArchiveWithoutCatalogueIsNamedInTheError) {
    TempDir dir;
    std::string path = dir.Write("x.prt", "not a zip at all");
    try {
        LoadedPoint::FromArchive(path);
        FAIL();
    } catch (const Error& e) {
        // The error text must contain the path of the archive that failed.
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
    }
    // Rows whose folder key the directory table lacks are counted, not placed.
    CatalogueData data;
    data.dirs = {{1, "00", "root"}};
    // The second file row has folder key `0100`, which the directory table lacks, so it is dropped
    // from `Files()`.
    data.files = {{1, "00", "a", 1}, {2, "0100", "lost", 2}};
    LoadedPoint p = LoadedPoint::FromCatalogue("p.prt", data);
    EXPECT_EQ(p.Files().size(), 1u);
    EXPECT_EQ(p.OrphanRows(), 1u);
}

// --- the browsing logic of the restore window ---

void MakeSession(const TempDir& dir, const std::string& rel) {
    // These two `.dda` files are what the tests write to make a folder count as a session folder;
    // an empty folder is refused below.
    dir.Write(rel + "/dirnames.dda", "d");
    dir.Write(rel + "/filenames.dda", "f");
}

TEST(RestoreBrowser, ChoosingAFolderFillsTheListsAndTheDaysPoints) {
    TempDir dir, home;
    MakeSession(dir, "2011/0003");
    MakeSession(dir, "2012/0003");
    // The session settings file gives the description and source folder that make up the session's
    // list entry and label.
    home.Write("sessions/sess0003.sss", "[General]\r\nEDescript = Docs\r\nESourceDir = /d\r\n");
    // `20120130_21.prt` lacks the full time and is not counted as a point, which is why only two
    // points appear for that day.
    for (const char* n : {"20120130_0900.prt", "20120130_2130.prt", "20120130_21.prt"})
        dir.Write(std::string("2012/0003/Data/") + n, "zip");
    dir.Write("2011/0003/Data/20110130_0800.prt", "zip");
    // The date given here is "today", which the calendar shows when no year is selected.
    RestoreBrowser b(home / "sessions", {2026, 6, 15});
    EXPECT_EQ(b.Months().size(), 12u);

    TempDir notBackup;
    // A failed choice must leave the browser with no backup folder.
    EXPECT_THROW(b.ChooseBackupFolder(notBackup.path(), 2026), InputError);
    EXPECT_EQ(b.BackupFolder(), "");

    b.ChooseBackupFolder(dir.path(), 2026);
    // Index 0 of the session and year lists is "Összes"; real entries start at 1, and years are
    // listed in ascending order.
    EXPECT_EQ(b.Sessions(), (std::vector<std::string>{"Összes", "0003 - Leírás:Docs - Elérés:/d"}));
    EXPECT_EQ(b.Years(), (std::vector<std::string>{"Összes", "2011", "2012"}));
    EXPECT_EQ(b.SelectedSession(), 1);
    EXPECT_EQ(b.SessionHint(), "0003 - Leírás:Docs - Elérés:/d");
    EXPECT_EQ(b.SessionLabel("0003"), "Docs");
    // An unknown session number is its own label.
    EXPECT_EQ(b.SessionLabel("0009"), "0009");
    // The newest point's day is shown, with that point to be opened.
    EXPECT_EQ(b.SelectedYear(), 2);
    // The newest point is 2012-01-30 21:30, so year index 2 and month index 0 (months are
    // zero-based) are selected, and that point, index 1 of the day's list, is offered once.
    EXPECT_EQ(b.Calendar(), (CalendarDay{2012, 1, 30}));
    EXPECT_EQ(b.SelectedMonth(), 0);
    ASSERT_EQ(b.Points().size(), 2u);
    EXPECT_EQ(b.TakePointToOpen(), std::optional<std::size_t>(1));
    EXPECT_EQ(b.TakePointToOpen(), std::nullopt) << "taken once";

    b.SelectYear(2);
    b.SelectMonth(0);
    b.SetCalendar({2012, 1, 30});
    ASSERT_EQ(b.Points().size(), 2u);
    // Points of a day are in time order, and `timeText` is the time part formatted as HH:MM.
    EXPECT_EQ(b.Points()[0].timeText, "09:00");
    EXPECT_EQ(b.Points()[1].archiveName, "20120130_2130.prt");

    b.SelectSession(0);  // "Összes": no points
    EXPECT_TRUE(b.Points().empty());
    b.SelectSession(1);
    b.SelectYear(0);  // "Összes": today, no month, no points
    EXPECT_EQ(b.Calendar(), (CalendarDay{2026, 6, 15}));
    EXPECT_EQ(b.SelectedMonth(), -1);
    EXPECT_TRUE(b.Points().empty());

    // The folder already shown is accepted even when the check would now fail.
    fs::remove_all(dir / "2012");
    fs::remove_all(dir / "2011");
    // The current folder is re-listed without the backup-folder check, so its years shrink to
    // "Összes" alone.
    EXPECT_NO_THROW(b.ChooseBackupFolder(dir.path(), 2026));
    EXPECT_EQ(b.Years(), (std::vector<std::string>{"Összes"}));
    // The folder picker starts at the chosen backup folder rather than at the given fallback.
    EXPECT_EQ(b.PickerStart("/home/u"), dir.path());
    // The session folder name is the part before the first " - ".
    EXPECT_EQ(RestoreBrowser::SessionFolderName("0003 - Leírás:a - b"), "0003");
}

TEST(RestoreBrowser, TheMonthListFollowsTheCalendarOnlyWhileAYearIsSelected) {
    TempDir dir, home;
    MakeSession(dir, "2012/0003");
    dir.Write("2012/0003/Data/20121224_1000.prt", "zip");
    RestoreBrowser b(home / "sessions", {2026, 6, 15});
    b.ChooseBackupFolder(dir.path(), 2026);
    // December is index 11; with a year selected, each calendar change moves the month, for
    // example March gives 2.
    EXPECT_EQ(b.SelectedMonth(), 11);
    b.SetCalendar({2012, 3, 1});
    EXPECT_EQ(b.SelectedMonth(), 2);
    b.SetCalendar({2012, 12, 24});
    EXPECT_EQ(b.SelectedMonth(), 11);
    EXPECT_EQ(b.Points().size(), 1u);
    b.SelectYear(0);  // no year: no month, whatever the calendar shows
    b.SetCalendar({2012, 3, 1});
    EXPECT_EQ(b.SelectedMonth(), -1);
}

// A view that must not wait for the disk lists elsewhere and hands the
// listings in; the browser never reads the folder itself then.
TEST(RestoreBrowser, ListedLaterItShowsWhatItIsHandedForTheSelectionItHasNow) {
    TempDir dir, home;
    MakeSession(dir, "2012/0003");
    MakeSession(dir, "2012/0004");
    for (const char* n : {"20120130_0900.prt", "20120130_2130.prt", "20120204_1000.prt"})
        dir.Write(std::string("2012/0003/Data/") + n, "zip");
    RestoreBrowser b(home / "sessions", {2026, 6, 15});
    // After `ListLater` the browser reads no folder itself: the view asks `PointsWanted`, lists on
    // its own, and hands the result to `SetListedPoints`.
    b.ListLater();
    BackupFolderListing listing =
        RestoreBrowser::ListBackupFolder(dir.path(), "", 2026, home / "sessions");
    EXPECT_EQ(listing.years, (std::vector<std::string>{"Összes", "2012"}));
    EXPECT_THROW(RestoreBrowser::ListBackupFolder(home.path(), "", 2026, home / "sessions"),
                 InputError);
    ASSERT_TRUE(listing.newest);
    // The newest point of the whole folder is on 2012-02-04, which the calendar then shows.
    EXPECT_EQ(listing.newest->archiveName, "20120204_1000.prt");
    b.ShowBackupFolder(listing);
    const PointsQuery q3{dir.path(), "2012", "0003"};
    // The query names the folder, year and session whose points are wanted next.
    ASSERT_EQ(b.PointsWanted(), q3);
    EXPECT_EQ(b.Calendar(), (CalendarDay{2012, 2, 4}));
    EXPECT_EQ(b.TakePointToOpen(), std::nullopt) << "waits for its listing";
    // The point to open stays pending until a listing for its selection arrives.
    EXPECT_TRUE(b.PointToOpenPending());
    b.SetCalendar({2012, 1, 30});
    EXPECT_TRUE(b.Points().empty()) << "nothing listed yet";

    // A listing for a selection that moved on is not shown.
    b.SelectSession(2);
    // The listing is for session 0003 while session index 2 is now selected, so it is ignored and
    // nothing is shown.
    b.SetListedPoints(q3, PointsOfSessionYear(dir.path(), "2012", "0003"));
    EXPECT_TRUE(b.Points().empty());
    EXPECT_TRUE(b.PointDays().empty());
    b.SelectSession(1);
    b.SetListedPoints(q3, PointsOfSessionYear(dir.path(), "2012", "0003"));
    b.SetCalendar({2012, 1, 30});
    ASSERT_EQ(b.Points().size(), 2u);
    EXPECT_EQ(b.Points()[1].archiveName, "20120130_2130.prt");
    // `PointDays` gives every day of the listing that has at least one point.
    EXPECT_EQ(b.PointDays(), (std::vector<CalendarDay>{{2012, 1, 30}, {2012, 2, 4}}));

    // Another day of the same listing needs no disk: a point written since
    // shows only with the next listing.
    dir.Write("2012/0003/Data/20120204_1100.prt", "zip");
    b.SetCalendar({2012, 2, 4});
    EXPECT_EQ(b.Points().size(), 1u);
    // Moving to another day of the same year and session asks for the same listing again.
    EXPECT_EQ(b.PointsWanted(), q3);
    b.SetListedPoints(q3, PointsOfSessionYear(dir.path(), "2012", "0003"));
    EXPECT_EQ(b.Points().size(), 2u);

    b.SelectSession(0);  // "Összes": nothing to list
    EXPECT_EQ(b.PointsWanted(), std::nullopt);
    EXPECT_TRUE(b.Points().empty());
}

// --- the restore filter dialog ---

TEST(RestoreFilterDialog, TheTargetIsRequiredWhereShownAndValuesPersist) {
    // One dialog is prepared several times in a row; values set in one use are expected to be
    // there in the next.
    RestoreFilterDialog dlg;
    TFFWorkFilters finder2;
    dlg.Prepare(RestoreFilterDialog::Use::OneFile);
    EXPECT_FALSE(dlg.CheckBoxVisible());
    // `SelectTab` returns the tab actually shown; for a one-file restore the filter tab is
    // refused.
    EXPECT_EQ(dlg.SelectTab(RestoreFilterDialog::kFilterTab), RestoreFilterDialog::kGeneralTab);
    try {
        dlg.Confirm(finder2);
        FAIL();
    } catch (const InputError& e) {
        // Confirming without a target throws, and the filters are not applied.
        EXPECT_STREQ(e.what(), "Nem töltötte ki a(z) \"Visszatöltés helye\" mezőt!");
    }

    // A search needs no target, opens on the filter tab and stays there.
    dlg.Prepare(RestoreFilterDialog::Use::Search);
    EXPECT_FALSE(dlg.TargetVisible());
    EXPECT_EQ(dlg.ActiveTab(), RestoreFilterDialog::kFilterTab);
    EXPECT_EQ(dlg.SelectTab(RestoreFilterDialog::kGeneralTab), RestoreFilterDialog::kFilterTab);
    dlg.values.fileExclude = {"*.tmp"};
    dlg.values.fileIgnoreCase = false;
    EXPECT_NO_THROW(dlg.Confirm(finder2));
    dlg.EndSearch();
    EXPECT_TRUE(dlg.TargetVisible());

    // The search's patterns also filter the next point restore.
    dlg.Prepare(RestoreFilterDialog::Use::LoadedPoint);
    EXPECT_TRUE(dlg.CheckBoxVisible());
    // For a loaded point the filter tab can be chosen, but the schedule tab cannot.
    EXPECT_EQ(dlg.SelectTab(RestoreFilterDialog::kScheduleTab), RestoreFilterDialog::kGeneralTab);
    EXPECT_EQ(dlg.SelectTab(RestoreFilterDialog::kFilterTab), RestoreFilterDialog::kFilterTab);
    dlg.values.target = "/restore/here";
    dlg.values.structureOnly = false;
    dlg.Confirm(finder2);
    EXPECT_FALSE(finder2.PassesFilter("a.tmp", kFilterFile));
    EXPECT_TRUE(finder2.PassesFilter("a.TMP", kFilterFile));
    EXPECT_TRUE(finder2.FilterSize().empty());
    dlg.Prepare(RestoreFilterDialog::Use::LoadedPoint);
    // `structureOnly` keeps the value confirmed last rather than being reset by `Prepare`.
    EXPECT_FALSE(dlg.values.structureOnly);
}

}  // namespace
}  // namespace pellmar
