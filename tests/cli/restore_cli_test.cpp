/*
 * Drives the command line in-process through RunCli, capturing stdout and stderr in string
 * streams, against a two-point backup chain built fresh for each test. The fixture's SetUp writes
 * the source tree and runs the chain twice, so archives[0] and snapshots[0] hold the first point
 * and archives[1] the second. Every command goes through Run, which puts --home in front so
 * settings land in a per-test temporary folder. The expected exit codes are 0 on success, 1 when
 * the work finds a problem such as a missing file or a damaged archive, and 2 when arguments or
 * folders are refused before any work starts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/cli_app.h"
#include "engine/archive/zip_reader.h"
#include "restore/restore_fixture.h"
#include "support/scratch_mount.h"

namespace pellmar::cli {
namespace {

using pellmar::testing::BackupChain;
using pellmar::testing::Lines;
using pellmar::testing::ReadFile;
using pellmar::testing::TreeOf;
namespace fs = std::filesystem;

struct Result {
    int code;
    std::string out, err;
};

class RestoreCli : public ::testing::Test {
  protected:
    // The order matters: the second run must see a changed a.txt, a new sub/c.txt and no
    // sub/b.txt, so its point differs from the first in all three ways that the tree, restore and
    // search tests check.
    void SetUp() override {
        c_.Write("a.txt", Lines("a0"));
        c_.Write("sub/b.txt", Lines("b"));
        c_.Write("sub/deep/x\xE9.bin", "x");
        c_.MakeDir("empty");
        c_.Run(10, 0);
        c_.Write("a.txt", Lines("a1"));
        c_.Write("sub/c.txt", Lines("c"));
        c_.Remove("sub/b.txt");
        c_.Run(10, 1);
    }
    // args is taken by value so --home can be prepended without touching the caller's list; stderr
    // is kept for the failure messages printed by the assertions.
    Result Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--home", home_.path()});
        std::ostringstream out, err;
        int code = RunCli(args, out, err);
        return {code, out.str(), err.str()};
    }
    // Holds the source, destination, archives and snapshots that each test reads back through
    // Path, Dest, Source and the archive list.
    BackupChain c_;
    pellmar::testing::TempDir home_;
};

// The listing order is not relied on: lines are sorted first, so "empty/" sorts before "sub/".
TEST_F(RestoreCli, TreeListsFoldersAndFilesOfThePoint) {
    Result r = Run({"tree", c_.archives[1]});
    EXPECT_EQ(r.code, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> got;
    for (std::string l; std::getline(lines, l);)
        got.push_back(l);
    std::sort(got.begin(), got.end());
    // Folders carry a trailing slash, the empty folder still appears, and sub/b.txt is absent
    // because the second point removed it.
    EXPECT_EQ(got, (std::vector<std::string>{"a.txt", "empty/", "sub/", "sub/c.txt", "sub/deep/",
                                             "sub/deep/x\xE9.bin"}));
    Result sub = Run({"tree", c_.archives[1], "--dir", "sub/deep"});
    EXPECT_EQ(sub.out, "sub/deep/x\xE9.bin\n");
    // An unknown folder is refused with 2, while an archive that does not exist counts as a
    // failure with 1.
    EXPECT_EQ(Run({"tree", c_.archives[1], "--dir", "nope"}).code, 2);
    EXPECT_EQ(Run({"tree", c_.Path("missing.prt")}).code, 1);
}

TEST_F(RestoreCli, RestorePrintsItsEventLinesAndFailsWhenAFileIsMissing) {
    std::string target = c_.Path("out/new/target");  // created when missing
    Result r = Run({"restore", c_.archives[0], target});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(TreeOf(target), TreeOf(c_.snapshots[0]));

    // sub/b.txt is not in the second point, so one success line and one not-found line are
    // printed, and the exit is 1 even though a.txt was written.
    Result one =
        Run({"restore", c_.archives[1], c_.Path("one"), "--file", "a.txt", "--file", "sub/b.txt"});
    EXPECT_EQ(one.code, 1);
    EXPECT_EQ(one.out, "a.txt állomány sikeres kibontása a " + c_.archives[1] +
                           " állományból!\nNem sikerült megtalálni a sub/b.txt állományt!\n");
    EXPECT_EQ(ReadFile(c_.Path("one/a.txt")), Lines("a1"));

    Result all =
        Run({"restore", c_.archives[1], c_.Path("all"), "--all", "--file-exclude", "c.txt"});
    EXPECT_EQ(all.code, 0) << all.out;
    // With --all, sub/b.txt comes back with its first-point content although the second point
    // removed it, while the exclude pattern keeps c.txt out.
    EXPECT_EQ(ReadFile(c_.Path("all/sub/b.txt")), Lines("b"));
    EXPECT_FALSE(fs::exists(c_.Path("all/sub/c.txt")));

    // --all and --file together are refused as conflicting arguments.
    EXPECT_EQ(Run({"restore", c_.archives[1], c_.Path("x"), "--all", "--file", "a.txt"}).code, 2);

    // Paths as a shell user types them.
    Result typed = Run({"restore", c_.archives[1], c_.Path("typed"), "--file", "./a.txt", "--file",
                        "/sub//c.txt"});
    // A leading "./", a leading "/" and doubled slashes are all reduced to the stored relative
    // names, for --file and for tree --dir alike.
    EXPECT_EQ(typed.code, 0) << typed.out;
    EXPECT_TRUE(fs::exists(c_.Path("typed/a.txt")));
    EXPECT_TRUE(fs::exists(c_.Path("typed/sub/c.txt")));
    EXPECT_EQ(Run({"tree", c_.archives[1], "--dir", "./sub/deep/"}).out, "sub/deep/x\xE9.bin\n");
}

// Files named one by one share what the restore wrote: on a disk that
// takes "Docs/x" and "docs/x" for one file (a bind mount gives that view
// here) the second is reported, not written over the first. A file named
// twice is restored once.
TEST_F(RestoreCli, FilesOneDiskTakesForOneAreNotBothRestored) {
    c_.Write("Docs/x", "upper");
    c_.Write("docs/x", "lower");
    const std::string point = c_.Run(11, 0);
    const std::string target = c_.Path("folded");
    fs::create_directories(target + "/Docs");
    // Binds target/Docs onto target/docs, so both names reach one folder, as on a case-folding
    // disk.
    pellmar::testing::ScratchMount alias(target + "/Docs", target + "/docs", nullptr, MS_BIND);
    if (!alias.Mounted())
        GTEST_SKIP() << "a bind mount needs root";
    Result r =
        Run({"restore", point, target, "--file", "Docs/x", "--file", "docs/x", "--file", "Docs/x"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "Docs/x állomány sikeres kibontása a " + point + " állományból!\n");
    // The search starts at position 1, so a match would have to be a second success line for
    // Docs/x, which the repeated --file must not produce.
    EXPECT_EQ(r.out.find("Docs/x állomány", 1), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"docs/x\" is not restored"), std::string::npos) << r.out;
    // The first file written wins; the refused "docs/x" did not overwrite it through the alias.
    EXPECT_EQ(ReadFile(target + "/Docs/x"), "upper");
}

// A value in brackets is a name like any other: it was once read as a list
// ("[a,b]" restored "a" and "b") or lost its brackets ("[draft]" as "draft").
TEST_F(RestoreCli, AFileNamedInBracketsIsRestoredAsTyped) {
    c_.Write("[a,b]", "comma");
    c_.Write("[draft]", "draft");
    // Decoy files: a wrong reading of the brackets would restore these, and the checks below catch
    // it.
    c_.Write("a", "not this");
    c_.Write("draft", "nor this");
    const std::string point = c_.Run(11, 0);
    Result r = Run({"restore", point, c_.Path("out"), "--file", "[a,b]", "--file", "[draft]"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(c_.Path("out/[a,b]")), "comma");
    EXPECT_EQ(ReadFile(c_.Path("out/[draft]")), "draft");
    EXPECT_FALSE(fs::exists(c_.Path("out/a")));
    EXPECT_FALSE(fs::exists(c_.Path("out/draft")));
    EXPECT_FALSE(fs::exists(c_.Path("out/b")));
}

TEST_F(RestoreCli, SearchPrintsOneRowPerMatchPerPoint) {
    // "?.txt" matches one-character names and "sub\\" keeps only rows from sub/, so the root a.txt
    // never appears; the columns are year, month, day, time, session, file and folder, one row per
    // point.
    Result r = Run({"search", c_.Dest(), "--file-include", "?.txt", "--dir-include", "sub\\"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "2024\t03\t05\t10:00\t0001\tb.txt\tsub/\n"
              "2024\t03\t05\t10:01\t0001\tc.txt\tsub/\n");
    // A search with no condition at all is refused rather than listing everything.
    Result none = Run({"search", c_.Dest()});
    EXPECT_EQ(none.code, 2);
    EXPECT_EQ(none.err, "A szűréshez nem adott meg egyetlen feltételt sem!\n");
    // A valid filter that matches nothing prints nothing and is not an error.
    EXPECT_EQ(Run({"search", c_.Dest(), "--year", "2023", "--file-include", "a.txt"}).out, "");
}

// --session takes a number as the session commands do; a session or year
// that cannot name a folder is refused instead of matching nothing.
TEST_F(RestoreCli, PointsAndSearchTakeSessionNumbersAsTypedAndRefuseWhatNamesNoFolder) {
    const std::string points = Run({"points", c_.Dest()}).out;
    // One line per point, so two lines for the two runs.
    ASSERT_EQ(std::count(points.begin(), points.end(), '\n'), 2) << points;
    const std::string found = Run({"search", c_.Dest(), "--file-include", "a.txt"}).out;
    ASSERT_FALSE(found.empty());
    // Leading zeros do not matter: each spelling selects session 0001 and gives the same output as
    // no session filter.
    for (const char* number : {"1", "01", "0001", "00001"}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(Run({"points", c_.Dest(), "--session", number, "--year", "2024"}).out, points);
        EXPECT_EQ(Run({"search", c_.Dest(), "--session", number, "--file-include", "a.txt"}).out,
                  found);
    }
    // A well-formed number with no folder behind it simply yields no points.
    EXPECT_EQ(Run({"points", c_.Dest(), "--session", "2"}).out, "");  // no such folder: no points
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> refused = {
        {{"points", c_.Dest(), "--session", "x"}, "'x' is not a valid session number\n"},
        {{"points", c_.Dest(), "--year", "abc"}, "'abc' is not a valid year (four digits)\n"},
        {{"points", c_.Dest(), "--year", "24"}, "'24' is not a valid year (four digits)\n"},
        {{"search", c_.Dest(), "--session", "1a", "--file-include", "a.txt"},
         "'1a' is not a valid session number\n"},
        {{"search", c_.Dest(), "--year", "20245", "--file-include", "a.txt"},
         "'20245' is not a valid year (four digits)\n"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.args[0] + " " + c.args[2] + " " + c.args[3]);
        Result r = Run(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

// The expected member count is summed over every archive, so the summary line is compared exactly.
TEST_F(RestoreCli, VerifyFindsAFlippedByteAndAMissingArchive) {
    Result sound = Run({"verify", c_.Dest()});
    EXPECT_EQ(sound.code, 0) << sound.out;
    std::size_t members = 0;
    for (const auto& a : c_.archives)
        members += pellmar::archive::ZipReader(a).Members().size();
    EXPECT_EQ(sound.out, "2 archive(s), " + std::to_string(members) +
                             " member(s), 2 point(s) checked: 0 problem(s)\n");

    // A flipped byte in the first archive's b.txt data.
    {
        pellmar::archive::ZipReader reader(c_.archives[0]);
        const auto* m = reader.Find("sub/b.txt");
        ASSERT_NE(m, nullptr);
        std::fstream f(c_.archives[0], std::ios::in | std::ios::out | std::ios::binary);
        // DataOffset points at the member's stored data, so the write lands inside b.txt's bytes
        // in the archive and not in a header.
        f.seekp(static_cast<std::streamoff>(reader.DataOffset(*m) + 3));
        f.put('\x7f');
    }
    Result flipped = Run({"verify", c_.Dest()});
    EXPECT_EQ(flipped.code, 1);
    EXPECT_NE(flipped.out.find("sub/b.txt"), std::string::npos) << flipped.out;
    // Verifying the one damaged archive on its own also reports the problem.
    EXPECT_EQ(Run({"verify", c_.archives[0]}).code, 1);

    // With the first archive gone, the second is reported as missing its predecessors.
    fs::remove(c_.archives[0]);
    Result missing = Run({"verify", c_.Dest()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.out.find("the archives before it are missing"), std::string::npos)
        << missing.out;
}

// The source folder holds plain files, not points, and each of the three commands refuses it with
// the same message and exit 2.
TEST_F(RestoreCli, AFolderThatIsNotABackupFolderIsRejected) {
    const std::vector<std::vector<std::string>> commands = {
        {"points", c_.Source()},
        {"search", c_.Source(), "--file-include", "a"},
        {"verify", c_.Source()},
    };
    for (const auto& args : commands) {
        Result r = Run(args);
        EXPECT_EQ(r.code, 2) << args[0];
        EXPECT_EQ(r.err, "A kiválasztott könyvtár nem mentési könyvtár!\n") << args[0];
    }
}

}  // namespace
}  // namespace pellmar::cli
