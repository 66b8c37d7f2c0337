/*
 * Tests three shell helpers: choosing the session a restore starts from, the guidance line shown
 * when a restore cannot start, and the folder picker's new-folder maker. Sessions builds a
 * GridModel the way the backup window fills it, with row 0 as the title row and one row for each
 * triple. RestoreStartSessionOf reads that grid through a selected row. MakeNewFolder runs inside
 * a TempDir, and the refused names are tried before any folder is made so that the directory can
 * be counted afterwards.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "common/errors.h"
#include "common/messages.h"
#include "sessions/backup_window.h"
#include "shell/new_folder.h"
#include "shell/restore_start.h"
#include "support/temp_dir.h"

namespace pellmar {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// A session list as the backup window holds it: number, description, destination per row.
GridModel Sessions(const std::vector<std::array<const char*, 3>>& rows) {
    GridModel grid(kSessionGridColumns);
    // One extra row for the title row at index 0, so four triples give a row count of 5 and the
    // triples fill rows 1 to 4.
    grid.SetRowCount(static_cast<int>(rows.size()) + 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        grid.SetCell(row, kColNumber, rows[i][0]);
        grid.SetCell(row, kColDescription, rows[i][1]);
        grid.SetCell(row, kColDest, rows[i][2]);
    }
    return grid;
}

// Traced cases: row 4 has a destination but a blank description, so its label falls back to its
// number "0004". Row 2 has no destination, so the first row that has one, row 3, is chosen. Row 1
// is blank, row 0 is the title row, and -1 and 9 are out of range, so all of them also fall back
// to row 3.
TEST(RestoreStart, TheSelectedSessionsDestinationElseTheFirstSessions) {
    const GridModel grid = Sessions({
        {"", "", ""},                       // a blank row
        {"0002", "cannot load", ""},        // no destination
        {"0003", "Docs", "/backups/docs"},  // the first usable one
        {"0004", "  ", "/backups/photos"},  // no description: named by its number
    });
    struct Case {
        int current;
        const char* number;
        const char* label;
        const char* destination;
    } cases[] = {
        {4, "0004", "0004", "/backups/photos"},
        {3, "0003", "Docs", "/backups/docs"},
        {2, "0003", "Docs", "/backups/docs"},  // the selected row has no destination
        {1, "0003", "Docs", "/backups/docs"},
        {0, "0003", "Docs", "/backups/docs"},  // the title row
        {-1, "0003", "Docs", "/backups/docs"},
        {9, "0003", "Docs", "/backups/docs"},
    };
    for (const Case& c : cases) {
        const std::optional<RestoreStartSession> s = RestoreStartSessionOf(grid, c.current);
        ASSERT_TRUE(s) << c.current;
        EXPECT_EQ(s->number, c.number) << c.current;
        EXPECT_EQ(s->label, c.label) << c.current;
        EXPECT_EQ(s->destination, c.destination) << c.current;
    }
    // With no row that has a destination, or no rows at all, the result is empty whatever row is
    // selected.
    EXPECT_FALSE(RestoreStartSessionOf(Sessions({{"", "", ""}}), 1));
    EXPECT_FALSE(RestoreStartSessionOf(GridModel(kSessionGridColumns), 0));
}

TEST(RestoreStart, TheGuidanceLineSaysWhatToDoNext) {
    EXPECT_EQ(RestoreGuidanceLine(RestoreGuidance::None, "Docs", "/b", "Ctrl+N", "Ctrl+E"), "");
    EXPECT_EQ(RestoreGuidanceLine(RestoreGuidance::NoSession, "", "", "Ctrl+N", "Ctrl+E"),
              Message(Msg::RestoreNoSession, {"Ctrl+N"}));
    // The template must hold a placeholder; otherwise the shortcut passed above would not show in
    // the message and the equality could still pass.
    EXPECT_NE(Text(Msg::RestoreNoSession).find("%s"), std::string::npos);
    const std::string session =
        RestoreGuidanceLine(RestoreGuidance::NoPoint, "Docs", "/b", "Ctrl+N", "Ctrl+E");
    for (const char* part : {"\"Docs\"", "\"/b\"", "Ctrl+E"})
        EXPECT_NE(session.find(part), std::string::npos) << part;
    const std::string folder =
        RestoreGuidanceLine(RestoreGuidance::NoPoint, "", "/b", "Ctrl+N", "Ctrl+E");
    EXPECT_NE(folder.find("\"/b\""), std::string::npos);
    EXPECT_NE(folder.find("Ctrl+E"), std::string::npos);
    // With an empty session name the line must use a wording without the session, not quote an
    // empty name.
    EXPECT_EQ(folder.find("\"\""), std::string::npos) << "no empty session name";
}

// --- the folder picker's new folder ---

TEST(NewFolder, ANameIsCheckedBeforeTheFolderIsMade) {
    TempDir dir;
    dir.Write("taken.txt", "x");
    fs::create_directories(dir / "old");
    struct Case {
        std::string name;
        Msg reason;
    } refused[] = {
        {"", Msg::NewFolderNameBlank},
        {"   ", Msg::NewFolderNameBlank},
        {".", Msg::NewFolderNameInvalid},
        {" .. ", Msg::NewFolderNameInvalid},
        {"a/b", Msg::NewFolderNameInvalid},
        {"tab\there", Msg::NewFolderNameInvalid},
        {std::string("nul\0in", 6), Msg::NewFolderNameInvalid},
        {std::string(256, 'n'), Msg::NewFolderNameTooLong},
        {"old", Msg::NewFolderExists},
        {"taken.txt", Msg::NewFolderExists},  // a file has the name
    };
    // Each refused name must throw InputError, and nothing else counts as a refusal.
    for (const Case& c : refused) {
        try {
            MakeNewFolder(dir.path(), c.name);
            ADD_FAILURE() << "accepted: " << c.name;
        } catch (const InputError& e) {
            const std::string text = Text(c.reason);
            // Only the template's text up to the first placeholder is compared, because the rest
            // is filled per case; with no placeholder, npos keeps the whole text.
            const std::string head = text.substr(0, text.find("%s"));
            EXPECT_EQ(std::string(e.what()).substr(0, head.size()), head) << c.name;
        }
    }
    // Nothing was made by a refused name.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path()))
        ++entries;
    // Only taken.txt and old exist, so no refused name left a folder or file behind.
    EXPECT_EQ(entries, 2u);

    // Surrounding spaces are trimmed and non-ASCII letters are accepted; 255 characters are
    // accepted where 256 were refused.
    EXPECT_EQ(MakeNewFolder(dir.path(), "  Új mappa "), dir / "Új mappa");
    EXPECT_TRUE(fs::is_directory(dir / "Új mappa"));
    EXPECT_EQ(MakeNewFolder(dir.path(), std::string(255, 'n')), dir / std::string(255, 'n'));
    // The folder just made now counts as an existing name.
    EXPECT_THROW(MakeNewFolder(dir.path(), "Új mappa"), InputError);
    // A parent that is gone: the disk's reason, naming the folder.
    try {
        // A missing parent is a disk error, not a naming error: an InputError lands in the first
        // handler and fails the test. The message must name the full path of the folder that could
        // not be made.
        MakeNewFolder(dir / "gone", "x");
        FAIL();
    } catch (const InputError&) {
        FAIL() << "not a naming problem";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(dir / "gone/x"), std::string::npos);
    }
}

}  // namespace
}  // namespace pellmar
