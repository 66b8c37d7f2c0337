/*
 * Checks the reading and writing of a session's extras: the keep policy with its free-space floor,
 * and the mirror target. The pure parsers come first, then the file format through
 * SaveSessionExtras and LoadSessionExtras, then CreateSession, CloneSession and EditSession over a
 * SessionStore, which keeps the extras in a file beside the session file. In every case bad input
 * must end in an InputError that names the problem and leaves the files as they were.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/errors.h"
#include "common/files.h"
#include "sessions/session_editor.h"
#include "sessions/session_extras.h"
#include "sessions/session_fields.h"
#include "sessions/session_store.h"
#include "test_support.h"

namespace pellmar {
namespace {

using test::ScratchFolder;

// Binary units, matching the parser's reading of M and G as powers of 1024.
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// Units ignore letter case, a B or iB suffix is accepted and surrounding spaces are trimmed. Text
// prints the largest unit that divides exactly: 1024M shows as 1G, while 1536K stays 1536K. Each
// shown text reads back to an equal floor.
TEST(SessionExtras, FreeSpaceFloorReadsSizesAndSharesAndRefusesTheRest) {
    struct Case {
        const char* text;
        std::uint64_t bytes;
        unsigned percent;
        const char* shown;
    } good[] = {
        {"20G", 20 * kGiB, 0, "20G"},
        {"500M", 500 * kMiB, 0, "500M"},
        {"500m", 500 * kMiB, 0, "500M"},
        {"20GB", 20 * kGiB, 0, "20G"},
        {"20GiB", 20 * kGiB, 0, "20G"},
        {" 1024M ", kGiB, 0, "1G"},
        {"1536K", 1536 * 1024, 0, "1536K"},
        {"2T", 2 * 1024 * kGiB, 0, "2T"},
        {"5%", 0, 5, "5%"},
        {"99%", 0, 99, "99%"},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.text);
        FreeSpaceFloor f = ParseFreeSpaceFloor(c.text);
        EXPECT_EQ(f.bytes, c.bytes);
        EXPECT_EQ(f.percent, c.percent);
        EXPECT_EQ(f.Text(), c.shown);
        EXPECT_EQ(ParseFreeSpaceFloor(f.Text()), f);
    }
    // A bare number is ambiguous; 0 and 100% can never mean what they say.
    for (const char* bad : {"7X", "150%", "100%", "0%", "-5%", "0G", "", "G", "1000", "1.5G",
                            "20 G G", "%", "-20G", "99999999999999999999G", "16777216T"}) {
        // Each refusal quotes the input in single quotes. 16777216T is 2^24 TiB, which is 2^64
        // bytes, one more than uint64 holds.
        SCOPED_TRACE(bad);
        try {
            ParseFreeSpaceFloor(bad);
            ADD_FAILURE() << "accepted";
        } catch (const InputError& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("'") + bad + "'"), std::string::npos)
                << e.what();
        }
    }
    // A share is taken of the total passed in: 5% of 1000 GiB is 50 GiB. With the largest uint64
    // the result equals dividing by 100 before multiplying by 5, so the product stays in range.
    FreeSpaceFloor share;
    share.percent = 5;
    EXPECT_EQ(share.RequiredBytes(1000 * kGiB), 50 * kGiB);
    EXPECT_EQ(share.RequiredBytes(~std::uint64_t{0}), ~std::uint64_t{0} / 100 * 5);
}

// Counts run from 1 to kMaxKeepCount, one million. Spaces are trimmed, and each refusal names the
// option passed in.
TEST(SessionExtras, KeepCountsAreWholeNumbersFromOne) {
    EXPECT_EQ(ParseKeepCount("--keep-last", "7"), 7u);
    EXPECT_EQ(ParseKeepCount("--keep-last", " 1 "), 1u);
    EXPECT_EQ(ParseKeepCount("--keep-last", "1000000"), kMaxKeepCount);
    for (const char* bad : {"0", "-1", "", "x", "1.5", "+", "1000001", "99999999999999999999"}) {
        SCOPED_TRACE(bad);
        try {
            ParseKeepCount("--keep-daily", bad);
            ADD_FAILURE() << "accepted";
        } catch (const InputError& e) {
            EXPECT_NE(std::string(e.what()).find("--keep-daily"), std::string::npos) << e.what();
        }
    }
}

// A mirror target may not be empty or blank, start or end with whitespace, or contain a newline or
// tab. /mnt/nas/backups, backups and ./a:b count as local folders, while nas: and
// offsite:backups/laptop do not.
TEST(SessionExtras, MirrorTargetsAndWhichOfThemAreFolders) {
    for (const char* good : {"offsite:backups/laptop", "/mnt/nas/backups", "nas:", "a b:c"})
        EXPECT_NO_THROW(CheckMirrorTarget(good)) << good;
    for (const char* bad : {"", "  ", " offsite:x", "offsite:x ", "off\nsite:x", "x\ty"})
        EXPECT_THROW(CheckMirrorTarget(bad), InputError) << bad;
    EXPECT_TRUE(MirrorIsLocalFolder("/mnt/nas/backups"));
    EXPECT_TRUE(MirrorIsLocalFolder("backups"));
    EXPECT_TRUE(MirrorIsLocalFolder("./a:b"));
    EXPECT_FALSE(MirrorIsLocalFolder("offsite:backups/laptop"));
    EXPECT_FALSE(MirrorIsLocalFolder("nas:"));
}

// The file has CRLF line ends, a [Keep] section listing only the counts and floor that are set,
// and a [Mirror] section with Remote. Saving empty extras deletes the file, and saving them again
// once it is gone does not throw. A missing file loads as empty extras.
TEST(SessionExtras, FileRoundTripsAndEmptyExtrasLeaveNoFile) {
    ScratchFolder dir;
    const std::string path = dir.File("sess0001.extra");
    SessionExtras e;
    e.keep.last = 7;
    e.keep.weekly = 4;
    e.keep.yearly = 3;
    e.keep.minFree = ParseFreeSpaceFloor("20G");
    e.mirror = "offsite:backups/laptop";
    SaveSessionExtras(path, e);
    EXPECT_EQ(ReadWholeFile(path),
              "[Keep]\r\nLast = 7\r\nWeekly = 4\r\nYearly = 3\r\nMinFree = 20G\r\n"
              "[Mirror]\r\nRemote = offsite:backups/laptop\r\n");
    EXPECT_EQ(LoadSessionExtras(path), e);

    SessionExtras mirrorOnly;
    mirrorOnly.mirror = "/mnt/nas";
    SaveSessionExtras(path, mirrorOnly);
    EXPECT_EQ(LoadSessionExtras(path), mirrorOnly);

    SaveSessionExtras(path, {});
    EXPECT_FALSE(FileExists(path));
    EXPECT_TRUE(LoadSessionExtras(path).IsEmpty());
    EXPECT_NO_THROW(SaveSessionExtras(path, {}));  // already gone
}

// A hand-edited file reads as the user meant it, or not at all: never as a
// default that would keep less, or mirror elsewhere.
TEST(SessionExtras, ADamagedFileIsAnErrorNamingTheFileAndTheLine) {
    ScratchFolder dir;
    const std::string path = dir.File("sess0002.extra");
    struct Case {
        const char* text;
        const char* line;
        const char* says;
    } cases[] = {
        {"[Keep]\r\nLast = 0\r\n", "line 2", "--keep-last"},
        {"[Keep]\r\nLast = seven\r\n", "line 2", "seven"},
        {"[Keep]\r\nLats = 7\r\n", "line 2", "Lats"},
        {"Last = 7\r\n", "line 1", "[Keep]"},
        {"[Kep]\r\nLast = 7\r\n", "line 1", "Kep"},
        {"[Keep\r\nLast = 7\r\n", "line 1", "]"},
        {"[Keep]\r\nLast 7\r\n", "line 2", "key = value"},
        {"[Keep]\r\nLast = 7\r\nlast = 9\r\n", "line 3", "twice"},
        {"[Keep]\r\nMinFree = 150%\r\n", "line 2", "150%"},
        {"[Mirror]\r\nRemote =\r\n", "line 2", "mirror"},
        {"[Mirror]\r\nRemote = x\r\nLast = 3\r\n", "line 3", "Last"},
        {"[Keep]\n\n; a comment\nDaily = 3\nDaily = 3\n", "line 5", "twice"},
    };
    // Each damaged text must fail with the path, the line number and a word pointing at the
    // problem. A key under the wrong section (Last under [Mirror]) is an error, as is a repeated
    // key even in another letter case. Line numbers count blank lines and comment lines.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFileAtomic(path, c.text);
        try {
            LoadSessionExtras(path);
            ADD_FAILURE() << "read";
        } catch (const InputError& e) {
            std::string what = e.what();
            EXPECT_NE(what.find(path), std::string::npos) << what;
            EXPECT_NE(what.find(c.line), std::string::npos) << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
        }
    }
    // Blank lines, comments, letter case and Windows line ends are fine.
    WriteFileAtomic(
        path, "; kept by hand\r\n\r\n[keep]\r\n  daily=3  \r\n[MIRROR]\r\nremote = nas:x\r\n");
    // Section and key names match in any letter case, and spaces around keys and values are
    // trimmed.
    SessionExtras e = LoadSessionExtras(path);
    EXPECT_EQ(e.keep.daily, 3u);
    EXPECT_EQ(e.mirror, "nas:x");
}

// Sessions live in a sessions subfolder of the scratch folder, and the clock is fixed at Monday
// 2012.01.30 20:00.
struct StoreFixture {
    ScratchFolder dir;
    SessionStore store{dir.File("sessions")};
    std::shared_ptr<FixedClock> clock = test::ClockAt("2012.01.30 20:00");

    // Fields that pass validation: a description, source and destination paths inside the scratch
    // folder, and every weekday at 21:30.
    SessionFields Fields() const {
        SessionFields f;
        f.description = "docs";
        f.source = dir.File("src");
        f.dest = dir.File("dest");
        f.time = "21:30";
        f.weekdays = "all";
        return f;
    }
};

// Extras go only into their own file: a session created with them has the same session-file bytes
// as one without. A clone copies them, and an edit changes only the fields it names. keepAll
// empties the policy but keeps the mirror; removing the mirror as well leaves nothing, so the
// extras file is deleted. DeleteSession removes both files.
TEST(SessionExtras, EditorSavesClonesAndDeletesThemWithTheSession) {
    StoreFixture fx;
    SessionFields f = fx.Fields();
    f.keepDaily = "7";
    f.minFree = "5%";
    f.mirror = "nas:laptop";
    const std::string n = CreateSession(fx.store, fx.clock, f);
    const std::string sessionBytes = ReadWholeFile(fx.store.PathOf(n));
    SessionExtras e = fx.store.LoadExtras(n);
    EXPECT_EQ(e.keep.daily, 7u);
    EXPECT_EQ(e.keep.minFree.percent, 5u);
    EXPECT_EQ(e.mirror, "nas:laptop");

    // The session file is the one a session without extras has.
    SessionFields plain = fx.Fields();
    const std::string other = CreateSession(fx.store, fx.clock, plain);
    EXPECT_FALSE(FileExists(fx.store.ExtrasPathOf(other)));
    EXPECT_EQ(sessionBytes, ReadWholeFile(fx.store.PathOf(other)));

    const std::string copy = CloneSession(fx.store, fx.clock, n, {});
    EXPECT_EQ(fx.store.LoadExtras(copy), e);

    // An edit changes only what it names; --keep-all clears the policy, not the mirror.
    SessionFields edit;
    edit.keepLast = "3";
    EditSession(fx.store, fx.clock, n, edit);
    EXPECT_EQ(fx.store.LoadExtras(n).keep.last, 3u);
    EXPECT_EQ(fx.store.LoadExtras(n).keep.daily, 7u);
    SessionFields clear;
    clear.keepAll = true;
    EditSession(fx.store, fx.clock, n, clear);
    EXPECT_TRUE(fx.store.LoadExtras(n).keep.IsEmpty());
    EXPECT_EQ(fx.store.LoadExtras(n).mirror, "nas:laptop");
    SessionFields noMirror;
    noMirror.noMirror = true;
    EditSession(fx.store, fx.clock, n, noMirror);
    EXPECT_FALSE(FileExists(fx.store.ExtrasPathOf(n)));

    fx.store.DeleteSession(copy);
    EXPECT_FALSE(FileExists(fx.store.PathOf(copy)));
    EXPECT_FALSE(FileExists(fx.store.ExtrasPathOf(copy)));
}

TEST(SessionExtras, ABadValueWritesNothing) {
    StoreFixture fx;
    struct Case {
        // A pointer to a SessionFields member, so one loop can set a different option in each
        // case.
        std::optional<std::string> SessionFields::*field;
        const char* value;
    } cases[] = {
        {&SessionFields::keepLast, "0"},    {&SessionFields::keepWeekly, "-2"},
        {&SessionFields::minFree, "7X"},    {&SessionFields::minFree, "150%"},
        {&SessionFields::mirror, " nas:x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        SessionFields f = fx.Fields();
        f.*(c.field) = c.value;
        // Each bad value stops the create before any session is listed.
        EXPECT_THROW(CreateSession(fx.store, fx.clock, f), InputError);
        EXPECT_TRUE(fx.store.ListSessions().empty());
    }
    SessionFields ok = fx.Fields();
    ok.keepLast = "2";
    const std::string n = CreateSession(fx.store, fx.clock, ok);
    const std::string before = ReadWholeFile(fx.store.ExtrasPathOf(n));
    SessionFields bad;
    bad.keepLast = "5";
    bad.minFree = "7X";
    // A valid keepLast next to a bad minFree still changes nothing: the extras file keeps its
    // bytes.
    EXPECT_THROW(EditSession(fx.store, fx.clock, n, bad), InputError);
    EXPECT_EQ(ReadWholeFile(fx.store.ExtrasPathOf(n)), before);
}

// A session whose extras do not read cannot be edited into a state that
// silently drops them.
TEST(SessionExtras, AnEditOfASessionWithDamagedExtrasIsRefused) {
    // Damaged extras block both an edit and a clone, so the description and the session count stay
    // as they were.
    StoreFixture fx;
    const std::string n = CreateSession(fx.store, fx.clock, fx.Fields());
    WriteFileAtomic(fx.store.ExtrasPathOf(n), "[Keep]\r\nLast = many\r\n");
    SessionFields edit;
    edit.description = "renamed";
    EXPECT_THROW(EditSession(fx.store, fx.clock, n, edit), InputError);
    EXPECT_EQ(fx.store.LoadSession(n).EDescript, "docs");
    EXPECT_THROW(CloneSession(fx.store, fx.clock, n, {}), InputError);
    EXPECT_EQ(fx.store.ListSessions().size(), 1u);
}

}  // namespace
}  // namespace pellmar
