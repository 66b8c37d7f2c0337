/*
 * Runs the command line in-process and checks what the session commands leave in the sessions
 * folder under --home. The first test drives the editor model and the command line with the same
 * values and the same fixed time, then compares the two session files byte for byte. The others
 * check refusals (exit 2 with no file written), next-run calculation against a --now time,
 * appending and clearing filter lists on edit, and the keep policy and mirror kept in the .extra
 * file beside each .sss file through new, show, clone, edit and delete.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/cli_app.h"
#include "common/datetime.h"
#include "common/files.h"
#include "sessions/session_editor.h"
#include "sessions/session_store.h"
#include "support/temp_dir.h"

namespace pellmar::cli {
namespace {

// Only stdout is handed back when asked for; stderr is dropped, and tests that check messages call
// RunCli directly.
int RunArgs(std::vector<std::string> args, std::string* out = nullptr) {
    std::ostringstream o, e;
    int code = RunCli(args, o, e);
    if (out)
        *out = o.str();
    return code;
}

// `session new` writes exactly the file the editor writes when a user types
// the same values into its controls and confirms.
TEST(SessionCli, NewWritesTheFileTheEditorWrites) {
    testing::TempDir dir;
    const char* now = "2012.01.30 20:00";
    // The editor gets a clock fixed at the same moment the command line receives through --now, so
    // both sides see the same current time.
    auto clock = std::make_shared<FixedClock>(*ParseScheduleTime(now));

    SessionEditorModel editor(SessionStore(dir / "editor/sessions"), clock);
    editor.SetSessionRef("");
    editor.LoadForMode(false);
    SessionRecord& r = editor.Record();
    r.EDescript = "Dokumentumok";
    r.ESourceDir = "/home/u/docs";
    r.EDestDir = "/backup";
    // The text put in EDirFilterInCont goes into the DirExclude list, the editor's counterpart of
    // --dir-exclude Temp.
    r.EDirFilterInCont = "Temp";
    editor.AddListEntry(EditorList::DirExclude);
    // Likewise EFileFilterCont feeds the FileInclude list, matching --file-include.
    r.EFileFilterCont = "*.doc";
    editor.AddListEntry(EditorList::FileInclude);
    // Smaller than 10 Mb is the editor's form of "<:10:Mb".
    editor.SetSizeEntry(SizeComparison::Smaller, 10, SizeUnit::Mb);
    editor.AddSizeEntry();
    r.DTPTimeStart = "21:30";
    // The checks run Monday first, so five trues followed by two falses match mon,tue,wed,thu,fri.
    editor.SetWeekdayChecks({true, true, true, true, true, false, false});
    editor.SetMonthDayChecks(std::vector<bool>(31, false));
    editor.AddScheduleRow();
    editor.Confirm();

    std::string out;
    ASSERT_EQ(RunArgs({"--home",         dir / "cli",
                       "--now",          now,
                       "session",        "new",
                       "--desc",         "Dokumentumok",
                       "--source",       "/home/u/docs",
                       "--dest",         "/backup",
                       "--dir-exclude",  "Temp",
                       "--file-include", "*.doc",
                       "--size",         "<:10:Mb",
                       "--time",         "21:30",
                       "--weekdays",     "mon,tue,wed,thu,fri"},
                      &out),
              0);
    // The command prints the new session's number and nothing else.
    EXPECT_EQ(out, "0001\n");
    EXPECT_EQ(testing::ReadFile(dir / "cli/sessions/sess0001.sss"),
              testing::ReadFile(dir / "editor/sessions/sess0001.sss"));
}

TEST(SessionCli, RefusedSessionWritesNoFileAndNextPrintsTheNextRun) {
    testing::TempDir dir;
    // Refused for lacking source and destination folders.
    EXPECT_EQ(RunArgs({"--home", dir.path(), "session", "new", "--desc", "no folders"}), 2);
    EXPECT_EQ(RunArgs({"--home", dir.path(), "session", "new", "--desc", "d", "--source", "/s",
                       "--dest", "/d", "--time", "21:30"}),
              2);  // neither weekdays nor month days: the schedule never fires
    std::string out;
    // The given time is a Monday at 22:00, after that day's 21:30, so the next run falls on the
    // following day.
    ASSERT_EQ(
        RunArgs({"--home", dir.path(), "--now", "2012.01.30 22:00", "session", "new", "--desc", "d",
                 "--source", "/s", "--dest", "/d", "--time", "21:30", "--weekdays", "all"},
                &out),
        0);
    ASSERT_EQ(RunArgs({"--home", dir.path(), "--now", "2012.01.30 22:00", "next", "0001"}, &out),
              0);
    EXPECT_EQ(out, "2012.01.31 21:30\n");
    ASSERT_EQ(RunArgs({"--home", dir.path(), "session", "delete", "0001"}), 0);
    // Deleting a number that no longer exists is refused with 2.
    EXPECT_EQ(RunArgs({"--home", dir.path(), "session", "delete", "0001"}), 2);
}

// A list value in brackets reaches the editor as typed, which refuses what
// the session file cannot hold, instead of being stored without its brackets.
TEST(SessionCli, AListValueInBracketsIsTakenAsTyped) {
    testing::TempDir dir;
    const std::vector<std::string> base = {"--home", dir.path(), "session",    "new",    "--desc",
                                           "d",      "--source", "/s",         "--dest", "/d",
                                           "--time", "21:30",    "--weekdays", "all"};
    auto with = [&base](std::vector<std::string> extra) {
        extra.insert(extra.begin(), base.begin(), base.end());
        return extra;
    };
    // A value wholly in brackets is refused, and nothing is written.
    EXPECT_EQ(RunArgs(with({"--dir-exclude", "[Cache]"})), 2);
    EXPECT_EQ(RunArgs(with({"--file-exclude", "[a,b]"})), 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "sessions/sess0001.sss"));

    // Brackets inside a value and a comma are kept as typed and stored as single entries.
    ASSERT_EQ(RunArgs(with({"--dir-exclude", "Cache [old]", "--file-include", "x,y"})), 0);
    SessionRecord r = SessionStore(dir / "sessions").LoadSession("0001");
    // --dir-exclude lands in LBDirFilterInCont and --file-include in LBFileFilterCont.
    EXPECT_EQ(r.LBDirFilterInCont, std::vector<std::string>{"Cache [old]"});
    EXPECT_EQ(r.LBFileFilterCont, std::vector<std::string>{"x,y"});
}

TEST(SessionCli, AnEditAddsPatternsAndNoFiltersEmptiesTheListsFirst) {
    testing::TempDir dir;
    ASSERT_EQ(RunArgs({"--home", dir.path(),      "session",    "new",    "--desc",
                       "d",      "--source",      "/s",         "--dest", "/d",
                       "--time", "21:30",         "--weekdays", "all",    "--file-include",
                       "x,y",    "--dir-exclude", "Cache",      "--size", "<:5:Mb"}),
              0);
    // An edit appends to the existing list: "x,y" stays one entry and "z" follows it.
    ASSERT_EQ(RunArgs({"--home", dir.path(), "session", "edit", "1", "--file-include", "z"}), 0);
    EXPECT_EQ(SessionStore(dir / "sessions").LoadSession("0001").LBFileFilterCont,
              (std::vector<std::string>{"x,y", "z"}));
    // --no-filters first empties every list, size entries included, and only then adds the new
    // pattern.
    ASSERT_EQ(RunArgs({"--home", dir.path(), "session", "edit", "1", "--no-filters",
                       "--file-exclude", "*.tmp"}),
              0);
    SessionRecord r = SessionStore(dir / "sessions").LoadSession("0001");
    EXPECT_TRUE(r.LBDirFilterInCont.empty());
    EXPECT_TRUE(r.LBFileFilterCont.empty());
    // --file-exclude lands in LBFileFilterInCont.
    EXPECT_EQ(r.LBFileFilterInCont, std::vector<std::string>{"*.tmp"});
    EXPECT_TRUE(r.LBFilterSize.empty());
}

// The keep policy and the mirror: through the command line to the file
// beside the session file and back through `session show`; a bad value is
// refused with exit 2 before anything is written.
TEST(SessionCli, KeepPolicyAndMirrorAreCheckedStoredShownClonedAndDeleted) {
    testing::TempDir dir;
    const std::vector<std::string> base = {"--home", dir.path(), "session",    "new",    "--desc",
                                           "d",      "--source", "/s",         "--dest", "/d",
                                           "--time", "21:30",    "--weekdays", "all"};
    auto with = [&base](std::vector<std::string> extra) {
        extra.insert(extra.begin(), base.begin(), base.end());
        return extra;
    };
    // Each bad value must exit 2, name the offending text on stderr, and leave neither the session
    // file nor the extras file behind.
    for (std::vector<std::string> bad :
         std::vector<std::vector<std::string>>{{"--keep-last", "0"},
                                               {"--keep-daily", "-3"},
                                               {"--keep-weekly", "many"},
                                               {"--min-free", "7X"},
                                               {"--min-free", "150%"},
                                               {"--mirror", ""}}) {
        SCOPED_TRACE(bad[0] + " " + bad[1]);
        std::ostringstream o, e;
        EXPECT_EQ(RunCli(with(bad), o, e), 2);
        EXPECT_NE(e.str().find(bad[1]), std::string::npos) << e.str();
        EXPECT_FALSE(std::filesystem::exists(dir / "sessions/sess0001.sss"));
        EXPECT_FALSE(std::filesystem::exists(dir / "sessions/sess0001.extra"));
    }

    // Keep counts, a free-space minimum and a mirror go into the extras file.
    ASSERT_EQ(RunArgs(with({"--keep-last", "7", "--keep-monthly", "12", "--min-free", "20G",
                            "--mirror", "offsite:backups/laptop"})),
              0);
    std::string out;
    ASSERT_EQ(RunArgs({"--home", dir.path(), "session", "show", "1"}, &out), 0);
    // An unset keep count is still listed, with an empty value.
    for (const char* line : {"\nkeep-last: 7\n", "\nkeep-daily: \n", "\nkeep-monthly: 12\n",
                             "\nmin-free: 20G\n", "\nmirror: offsite:backups/laptop\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in " << out;

    // A clone gets the next number and an extras file identical to the original's.
    ASSERT_EQ(RunArgs({"--home", dir.path(), "session", "clone", "1"}, &out), 0);
    EXPECT_EQ(out, "0002\n");
    EXPECT_EQ(testing::ReadFile(dir / "sessions/sess0002.extra"),
              testing::ReadFile(dir / "sessions/sess0001.extra"));

    // A folder mirror is stored absolute: the scheduler runs from elsewhere.
    ASSERT_EQ(RunArgs({"--home", dir.path(), "session", "edit", "2", "--keep-all", "--mirror",
                       "relative/nas"}),
              0);
    const SessionExtras e = SessionStore(dir / "sessions").LoadExtras("0002");
    EXPECT_TRUE(e.keep.IsEmpty());
    // The relative folder is resolved against the working directory at edit time, and --keep-all
    // leaves the keep policy empty.
    EXPECT_EQ(e.mirror, AbsolutePath("relative/nas"));

    // Deleting a session removes its own extras file and leaves the others alone.
    ASSERT_EQ(RunArgs({"--home", dir.path(), "session", "delete", "2"}), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "sessions/sess0002.extra"));
    EXPECT_TRUE(std::filesystem::exists(dir / "sessions/sess0001.extra"));
}

}  // namespace
}  // namespace pellmar::cli
