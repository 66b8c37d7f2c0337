#include <gtest/gtest.h>

#include <filesystem>

#include "common/errors.h"
#include "restore/backup_browser.h"
#include "restore/browser_model.h"
#include "restore/restore_filter_dialog.h"
#include "restore/restore_target.h"
#include "scan/work_filters.h"
#include "support/temp_dir.h"

namespace pellmar {
namespace {

using testing::ReadFile;
using testing::TempDir;
namespace fs = std::filesystem;

// Session-year folders with their catalogue, and point archives below them.
void MakeBackups(const TempDir& dir, std::initializer_list<const char*> sessionYears,
                 std::initializer_list<const char*> points) {
    for (const char* rel : sessionYears) {
        dir.Write(std::string(rel) + "/dirnames.dda", "d");
        dir.Write(std::string(rel) + "/filenames.dda", "f");
    }
    for (const char* point : points)
        dir.Write(point, "zip");
}

// --- the newest point and the window opening on it ---

TEST(NewestPoint, TheLatestNameAcrossYearsAndSessionsOrOfOneSession) {
    TempDir dir;
    MakeBackups(dir, {"2011/0003", "2012/0003", "2012/0004"},
                {"2011/0003/Data/20111231_2359.prt", "2012/0003/Data/20120105_0800.prt",
                 "2012/0003/Data/20120130_2130.prt", "2012/0004/Data/20120130_2130.prt",
                 "2012/0004/Data/20120110_1000.prt"});
    dir.Write("2012/0003/Data/20129999_x.prt", "junk");  // not a point name
    fs::create_directories(dir / "2012/0005/Data");

    const std::optional<BackupPoint> all = NewestPoint(dir.path());
    ASSERT_TRUE(all);
    // The same minute in two sessions: the higher number, deterministically.
    EXPECT_EQ(all->session, "0004");
    EXPECT_EQ(all->year, "2012");
    EXPECT_EQ(all->archivePath, dir / "2012/0004/Data/20120130_2130.prt");
    EXPECT_EQ(all->timeText, "21:30");

    struct Case {
        const char* session;
        const char* newest;  // nullptr: none
    } cases[] = {
        {"0003", "20120130_2130.prt"},
        {"0004", "20120130_2130.prt"},
        {"0005", nullptr},  // a session folder without points
        {"0009", nullptr},  // a session that never ran here
    };
    for (const Case& c : cases) {
        const std::optional<BackupPoint> p = NewestPoint(dir.path(), c.session);
        if (!c.newest) {
            EXPECT_FALSE(p) << c.session;
            continue;
        }
        ASSERT_TRUE(p) << c.session;
        EXPECT_EQ(p->session, c.session);
        EXPECT_EQ(p->archiveName, c.newest);
    }
    TempDir empty;
    EXPECT_FALSE(NewestPoint(empty.path()));
    EXPECT_FALSE(NewestPoint(empty / "missing"));
}

TEST(RestoreBrowser, AListingForASessionOpensOnThatSessionsNewestPoint) {
    TempDir dir, home;
    MakeBackups(dir, {"2011/0003", "2011/0004", "2012/0004"},
                {"2011/0003/Data/20110301_0900.prt", "2011/0003/Data/20110915_1200.prt",
                 "2012/0004/Data/20120707_0700.prt"});
    home.Write("sessions/sess0003.sss", "[General]\r\nEDescript = Docs\r\nESourceDir = /d\r\n");

    RestoreBrowser b(home / "sessions", {2026, 6, 15});
    b.ListLater();
    b.ShowBackupFolder(
        RestoreBrowser::ListBackupFolder(dir.path(), "", 2026, home / "sessions", "0003"));
    EXPECT_EQ(b.SelectedSession(), 1);
    EXPECT_EQ(b.Years()[static_cast<std::size_t>(b.SelectedYear())], "2011");
    EXPECT_EQ(b.SelectedMonth(), 8);
    EXPECT_EQ(b.Calendar(), (CalendarDay{2011, 9, 15}));
    const std::optional<PointsQuery> wanted = b.PointsWanted();
    ASSERT_TRUE(wanted);
    b.SetListedPoints(*wanted, PointsOfSessionYear(dir.path(), "2011", "0003"));
    ASSERT_EQ(b.TakePointToOpen(), std::optional<std::size_t>(0));
    EXPECT_EQ(b.Points()[0].archiveName, "20110915_1200.prt");
    EXPECT_EQ(b.SessionLabel("0003"), "Docs");

    // Moving away before the listing came drops the point to open.
    b.ShowBackupFolder(
        RestoreBrowser::ListBackupFolder(dir.path(), dir.path(), 2026, home / "sessions", "0003"));
    EXPECT_TRUE(b.PointToOpenPending());
    b.SetCalendar({2011, 3, 1});
    b.SetListedPoints(*b.PointsWanted(), PointsOfSessionYear(dir.path(), "2011", "0003"));
    EXPECT_EQ(b.Points().size(), 1u);
    EXPECT_EQ(b.TakePointToOpen(), std::nullopt);
    EXPECT_FALSE(b.PointToOpenPending());

    // A session without points here: the first session and year, nothing to open.
    MakeBackups(dir, {"2011/0005"}, {});
    b.ShowBackupFolder(
        RestoreBrowser::ListBackupFolder(dir.path(), dir.path(), 2026, home / "sessions", "0005"));
    EXPECT_EQ(b.SelectedSession(), 1);
    EXPECT_EQ(b.Calendar(), (CalendarDay{2011, 1, 1}));
    EXPECT_FALSE(b.PointToOpenPending());
}

// --- the proposed restore target ---

TEST(RestoreTarget, TheNameCarriesTheSessionAndTheDayAsAFolderNameCan) {
    const std::string longLabel = std::string(159, 'x') + "\xC3\xA1";  // 161 bytes, cut inside á
    struct Case {
        std::string label;
        PointDateParts day;
        std::string name;
    } cases[] = {
        {"Docs", {2012, 1, 30}, "Visszaállítva Docs 2012-01-30"},
        {"a/b\tc", {2024, 12, 5}, "Visszaállítva a b c 2024-12-05"},
        {"  0003 ", {2020, 2, 29}, "Visszaállítva 0003 2020-02-29"},
        {longLabel, {2012, 1, 1}, "Visszaállítva " + std::string(159, 'x') + " 2012-01-01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RestoreTargetBase("/home/u", c.label, c.day), "/home/u/" + c.name) << c.label;
}

TEST(RestoreTarget, ATakenNameGetsTheFirstFreeNumberAndIsNeverReused) {
    TempDir home;
    const std::string base = home / "Restored";
    EXPECT_EQ(FreeFolderName(base), base);
    fs::create_directories(base);
    home.Write("Restored (2)", "a file takes the name as well");
    EXPECT_EQ(FreeFolderName(base), base + " (3)");
    EXPECT_EQ(CreateFreshFolder(base), base + " (3)");
    EXPECT_TRUE(fs::is_directory(base + " (3)"));
    EXPECT_EQ(CreateFreshFolder(base), base + " (4)");
    EXPECT_EQ(ReadFile(base + " (2)"), "a file takes the name as well");

    try {
        CreateFreshFolder(home / "missing/Restored");
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(home / "missing/Restored"), std::string::npos);
    }
}

TEST(RestoreTarget, TheDialogOffersANewFolderAndMakesItOnlyOnConfirmation) {
    TempDir home;
    TFFWorkFilters filters;
    RestoreFilterDialog dlg;
    const std::string day1 = home / "Restored Docs 2012-01-30";
    const std::string day2 = home / "Restored Docs 2012-02-04";

    // Offered, not made: a cancelled dialog leaves nothing behind.
    dlg.Prepare(RestoreFilterDialog::Use::OneFile);
    dlg.OfferTarget(day1);
    EXPECT_EQ(dlg.values.target, day1);
    EXPECT_TRUE(dlg.TargetIsPendingOffer());
    EXPECT_FALSE(fs::exists(day1));

    // A search shows no target and makes nothing.
    dlg.Prepare(RestoreFilterDialog::Use::Search);
    dlg.Confirm(filters);
    dlg.EndSearch();
    EXPECT_FALSE(fs::exists(day1));

    // Something took the name after the offer: the next number is made.
    fs::create_directories(day1);
    dlg.Prepare(RestoreFilterDialog::Use::OneFile);
    dlg.Confirm(filters);
    EXPECT_EQ(dlg.values.target, day1 + " (2)");
    EXPECT_TRUE(fs::is_directory(day1 + " (2)"));
    EXPECT_FALSE(dlg.TargetIsPendingOffer());

    // The same session's day keeps the folder made for it; another day gets its own.
    dlg.OfferTarget(day1);
    EXPECT_EQ(dlg.values.target, day1 + " (2)");
    dlg.OfferTarget(day2);
    EXPECT_EQ(dlg.values.target, day2);
    EXPECT_TRUE(dlg.TargetIsPendingOffer());

    // The user's own target stays, also blank-padded ones; a blank one is offered anew.
    dlg.values.target = "/my/place";
    dlg.OfferTarget(day1);
    EXPECT_EQ(dlg.values.target, "/my/place");
    dlg.values.target = "   ";
    dlg.OfferTarget(day2);
    EXPECT_EQ(dlg.values.target, day2);
    dlg.Prepare(RestoreFilterDialog::Use::LoadedPoint);
    dlg.Confirm(filters);
    EXPECT_TRUE(fs::is_directory(day2));

    // A folder that cannot be made refuses the confirmation.
    dlg.values.target.clear();
    dlg.OfferTarget(home / "missing/Restored");
    EXPECT_THROW(dlg.Confirm(filters), Error);
    EXPECT_TRUE(dlg.TargetIsPendingOffer());
}

}  // namespace
}  // namespace pellmar
