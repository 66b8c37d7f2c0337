// The run driver end to end: the repository it leaves, the archives as the
// standard tools read them, the catalogues against rows worked out by hand
// from the source tree, and the log.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "archive_test_support.h"
#include "run_checks.h"

namespace pellmar::runtest {
namespace {

namespace fs = std::filesystem;

TEST(BackupRun, FirstNoChangeChangedSameMinuteAndNewYearRunsGiveTheDefinedPoints) {
    Bench bench;
    const std::string big = archive::test::TextBytes(300000, 7);
    const std::string binary = archive::test::RandomBytes(70000, 3);
    std::map<std::string, std::string> tree = {
        {"a.txt", "alpha\n"},
        {"Sub/b.txt", "beta\n"},
        {"Sub/Deep/c.bin", binary},
        {"Sub/Deep/big.txt", big},
        {"K\xc3\xb6lts\xc3\xa9g.txt", "cost\n"},  // UTF-8 name, stored with escapes
        {"empty.dat", ""},
        {"Other/x.txt", "x\n"},
    };
    for (const auto& [rel, content] : tree)
        bench.Put(rel, content);
    bench.MkDir("Empty");  // a folder without files has a row and no archive entry

    // First run: every file.
    bench.At(2024, 3, 5, 14, 9);
    Outcome first = bench.Run();
    ASSERT_EQ(first.ended, Ended::Returned) << first.error;
    EXPECT_TRUE(first.summary.firstRun);
    Point p1{bench.ArchivePath(2024, "20240305_1409"), tree};
    CheckPoint(bench, first, p1);
    ASSERT_EQ(first.log.size(), 4u);
    EXPECT_EQ(first.log[0], kStart);
    EXPECT_EQ(first.log[1], kSnapshot + kOk);
    EXPECT_EQ(first.log[2], kCollect + kOk);
    EXPECT_EQ(WithoutTail(first.log[3]), ExpectedPackLine(p1));
    const std::regex stamp(R"(2024\.03\.05 14:09:[0-5][0-9] .*)");
    for (const auto& line : first.stampedLog)
        EXPECT_TRUE(std::regex_match(line, stamp)) << line;

    // No change: the catalogue and the log only.
    bench.At(2024, 3, 5, 14, 20);
    Outcome same = bench.Run();
    ASSERT_EQ(same.ended, Ended::Returned) << same.error;
    EXPECT_FALSE(same.summary.firstRun);
    Point p2{bench.ArchivePath(2024, "20240305_1420"), {}};
    CheckPoint(bench, same, p2);
    ASSERT_EQ(same.log.size(), 4u);
    EXPECT_EQ(same.log[2], kCompare + kOk);
    EXPECT_EQ(WithoutTail(same.log[3]), ExpectedPackLine(p2));

    // Changes: content changed at the same size, a new file, a deleted one.
    bench.Put("a.txt", "ALPHA\n");
    bench.Put("Sub/new.txt", "new\n");
    fs::remove(bench.Src("Sub/Deep/c.bin"));
    bench.At(2024, 3, 5, 14, 30);
    Outcome changed = bench.Run();
    ASSERT_EQ(changed.ended, Ended::Returned) << changed.error;
    Point p3{bench.ArchivePath(2024, "20240305_1430"),
             {{"a.txt", "ALPHA\n"}, {"Sub/new.txt", "new\n"}}};
    CheckPoint(bench, changed, p3);
    EXPECT_EQ(WithoutTail(changed.log[3]), ExpectedPackLine(p3));

    // The same minute again: the same archive, members of the same name
    // replaced (the catalogue, the log, the changed file), the rest kept.
    bench.Put("Sub/b.txt", "BETA!\n");
    Outcome again = bench.Run();
    ASSERT_EQ(again.ended, Ended::Returned) << again.error;
    Point p4{p3.archive,
             {{"a.txt", "ALPHA\n"}, {"Sub/new.txt", "new\n"}, {"Sub/b.txt", "BETA!\n"}}};
    CheckPoint(bench, again, p4);
    EXPECT_EQ(
        bench.Entries(bench.SessionYear(2024) + "/Data"),
        (std::vector<std::string>{"20240305_1409.prt", "20240305_1420.prt", "20240305_1430.prt"}));

    // A new year starts a new session-year folder with a full backup.
    bench.At(2025, 1, 2, 8, 0);
    Outcome year = bench.Run();
    ASSERT_EQ(year.ended, Ended::Returned) << year.error;
    EXPECT_TRUE(year.summary.firstRun);
    std::map<std::string, std::string> now = tree;
    now.erase("Sub/Deep/c.bin");
    now["a.txt"] = "ALPHA\n";
    now["Sub/b.txt"] = "BETA!\n";
    now["Sub/new.txt"] = "new\n";
    CheckPoint(bench, year, {bench.ArchivePath(2025, "20250102_0800"), now});
    EXPECT_EQ(year.log[2], kCollect + kOk);
    EXPECT_EQ(bench.Entries(bench.SessionYear(2024) + "/Data").size(), 3u);  // untouched
}

// A point's chain is its Data folder's archives up to its name. A run made
// after the clock was set back would get a name before the newest point,
// and its chain would miss that point's files: a restore would give older
// contents without a word. It goes into the newest point instead.
TEST(BackupRun, AClockSetBackPacksIntoTheNewestPointSoChainsStayInTimeOrder) {
    Bench bench;
    bench.Put("a.txt", "a1");
    bench.Put("b.txt", "b1");
    ASSERT_EQ(bench.Run().ended, Ended::Returned);
    bench.Put("a.txt", "a2");
    bench.At(2024, 3, 5, 14, 20);
    ASSERT_EQ(bench.Run().ended, Ended::Returned);

    bench.Put("b.txt", "b2");
    bench.At(2024, 3, 5, 14, 15);
    Outcome back = bench.Run();
    ASSERT_EQ(back.ended, Ended::Returned) << back.error;
    // The newest point now holds both changes and this run's catalogue,
    // which is the new base.
    Archive newest = ReadArchive(bench.ArchivePath(2024, "20240305_1420"));
    ASSERT_NE(newest.Find("a.txt"), nullptr);
    ASSERT_NE(newest.Find("b.txt"), nullptr);
    EXPECT_EQ(newest.Find("a.txt")->content, "a2");
    EXPECT_EQ(newest.Find("b.txt")->content, "b2");
    const Rows rows =
        ReadRows(newest.Find("dirnames.dda")->content, newest.Find("filenames.dda")->content);
    EXPECT_EQ(rows, ExpectedRows(bench.Src()));
    EXPECT_EQ(ReadRows(bench.SessionYear(2024)), rows);
    EXPECT_EQ(bench.Entries(bench.SessionYear(2024) + "/Data"),
              (std::vector<std::string>{"20240305_1409.prt", "20240305_1420.prt"}));
    EXPECT_EQ(std::count(back.log.begin(), back.log.end(),
                         "The clock is behind the newest backup point \"20240305_1420.prt\": "
                         "this run is packed into it, so that every point's chain stays in "
                         "time order"),
              1)
        << ::testing::PrintToString(back.log);
}

TEST(BackupRun, YearFolderIsTakenAtTheStartAndTheArchiveNameWhenPackingStarts) {
    Bench bench;
    bench.Put("a.txt", "a");
    bench.At(2024, 12, 31, 23, 59);
    Recorder r;
    r.onLine = [&](const std::string& text) {
        if (text == kCollect)
            bench.At(2025, 1, 1, 0, 0);  // midnight passes during the run
    };
    Outcome o = bench.Run(r);
    ASSERT_EQ(o.ended, Ended::Returned) << o.error;
    CheckPoint(bench, o, {bench.ArchivePath(2024, "20250101_0000"), {{"a.txt", "a"}}});
    EXPECT_FALSE(fs::exists(bench.SessionYear(2025)));
}

TEST(BackupRun, ChangedFolderNamesAndSameNamesInOtherCaseAreMatchedByteForByte) {
    Bench bench;
    bench.Put("Docs/a.txt", "upper");
    bench.Put("docs/a.txt", "lower");
    bench.Put("Sub/b.txt", "b");
    ASSERT_EQ(bench.Run().ended, Ended::Returned);

    // Two folders that differ in case only are two folders: nothing changed.
    bench.At(2024, 3, 5, 14, 10);
    Outcome same = bench.Run();
    ASSERT_EQ(same.ended, Ended::Returned) << same.error;
    CheckPoint(bench, same, {bench.ArchivePath(2024, "20240305_1410"), {}});

    // A folder renamed in case only holds new files; a file likewise.
    fs::rename(bench.Src("Sub"), bench.Src("SUB"));
    fs::rename(bench.Src("docs/a.txt"), bench.Src("docs/A.txt"));
    bench.At(2024, 3, 5, 14, 11);
    Outcome renamed = bench.Run();
    ASSERT_EQ(renamed.ended, Ended::Returned) << renamed.error;
    CheckPoint(
        bench, renamed,
        {bench.ArchivePath(2024, "20240305_1411"), {{"SUB/b.txt", "b"}, {"docs/A.txt", "lower"}}});
}

TEST(BackupRun, FolderCalledRootAndNamesWithAtEscapesRoundTrip) {
    Bench bench;
    std::map<std::string, std::string> tree = {
        {"root/x.txt", "in a folder called root"},
        {"root/root/y.txt", "deeper"},
        {"top.txt", "top"},
        {"a@0b.txt", "at zero"},
        {"x@1~.txt", "at one tilde"},
        {"d@1z/@0@1@.txt", "folder with at"},
        {"\xf6\xe9-latin2.txt", "not UTF-8"},  // raw bytes of another code page
    };
    for (const auto& [rel, content] : tree)
        bench.Put(rel, content);
    Outcome first = bench.Run();
    ASSERT_EQ(first.ended, Ended::Returned) << first.error;
    CheckPoint(bench, first, {bench.ArchivePath(2024, "20240305_1409"), tree});

    // Every name matches its row again: a run without changes packs nothing.
    bench.At(2024, 3, 5, 14, 10);
    Outcome same = bench.Run();
    ASSERT_EQ(same.ended, Ended::Returned) << same.error;
    CheckPoint(bench, same, {bench.ArchivePath(2024, "20240305_1410"), {}});

    // A change inside the folder called root is packed under its path.
    bench.Put("root/x.txt", "changed");
    bench.At(2024, 3, 5, 14, 11);
    Outcome changed = bench.Run();
    ASSERT_EQ(changed.ended, Ended::Returned) << changed.error;
    CheckPoint(bench, changed,
               {bench.ArchivePath(2024, "20240305_1411"), {{"root/x.txt", "changed"}}});
}

TEST(BackupRun, SessionFiltersActOnPackingAndWhatTheyLeftOutIsPackedOnceTheyLetItIn) {
    struct Case {
        const char* name;
        std::vector<std::string> fileInclude, fileExclude, sizes, dirExclude;
        bool ignoreCase;  // both case boxes
        std::set<std::string> packed;
    } cases[] = {
        {"file exclude ignoring case",
         {},
         {"*.LOG"},
         {},
         {},
         true,
         {"a.txt", "big.txt", "Skip/s.txt", "B.TXT"}},
        {"file exclude minding case",
         {},
         {"*.LOG"},
         {},
         {},
         false,
         {"a.txt", "big.txt", "Skip/s.txt", "B.TXT", "c.log"}},
        {"file include", {"*.txt"}, {}, {}, {}, false, {"a.txt", "big.txt", "Skip/s.txt"}},
        {"size below 5 Kb",
         {},
         {},
         {"méret < 5"},
         {},
         true,
         {"a.txt", "Skip/s.txt", "B.TXT", "c.log"}},
        {"folder exclude ignoring case",
         {},
         {},
         {},
         {"skip*"},
         true,
         {"a.txt", "big.txt", "B.TXT", "c.log"}},
        {"folder exclude minding case",
         {},
         {},
         {},
         {"skip*"},
         false,
         {"a.txt", "big.txt", "Skip/s.txt", "B.TXT", "c.log"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        std::map<std::string, std::string> tree = {{"a.txt", "a"},
                                                   {"big.txt", std::string(20000, 'b')},
                                                   {"Skip/s.txt", "s"},
                                                   {"B.TXT", "upper"},
                                                   {"c.log", "log"}};
        for (const auto& [rel, content] : tree)
            bench.Put(rel, content);
        auto setFilters = [&](bool on) {
            bench.request.fileInclude = on ? c.fileInclude : std::vector<std::string>{};
            bench.request.fileExclude = on ? c.fileExclude : std::vector<std::string>{};
            bench.request.sizeConditions = on ? c.sizes : std::vector<std::string>{};
            bench.request.dirExclude = on ? c.dirExclude : std::vector<std::string>{};
            bench.request.fileIgnoreCase = c.ignoreCase;
            bench.request.dirIgnoreCase = c.ignoreCase;
        };
        std::set<std::string> leftOut;
        for (const auto& [rel, content] : tree)
            if (!c.packed.count(rel))
                leftOut.insert(rel);

        // The catalogue lists every file; those left out as held by no archive.
        setFilters(true);
        Outcome first = bench.Run();
        ASSERT_EQ(first.ended, Ended::Returned) << first.error;
        Point p{bench.ArchivePath(2024, "20240305_1409"), {}};
        for (const auto& name : c.packed)
            p.packed[name] = tree[name];
        p.rows = WithCrc(ExpectedRows(bench.Src()), leftOut, -1);
        CheckPoint(bench, first, p);
        EXPECT_EQ(WithoutTail(first.log[3]), ExpectedPackLine(p));

        // Without the filters the files left out are packed, unchanged as they are.
        setFilters(false);
        bench.At(2024, 3, 5, 14, 10);
        Outcome lifted = bench.Run();
        ASSERT_EQ(lifted.ended, Ended::Returned) << lifted.error;
        Point all{bench.ArchivePath(2024, "20240305_1410"), {}};
        for (const auto& name : leftOut)
            all.packed[name] = tree[name];
        CheckPoint(bench, lifted, all);

        // Left out again and changed: the point lists the version the chain holds.
        setFilters(true);
        Rows held = ExpectedRows(bench.Src());
        for (const auto& name : leftOut)
            bench.Put(name, tree[name] + " changed");
        bench.At(2024, 3, 5, 14, 11);
        Outcome again = bench.Run();
        ASSERT_EQ(again.ended, Ended::Returned) << again.error;
        CheckPoint(bench, again, {bench.ArchivePath(2024, "20240305_1411"), {}, held});
    }
}

}  // namespace
}  // namespace pellmar::runtest
