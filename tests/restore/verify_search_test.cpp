/*
 * Tests for checking a backup repository and for searching it, plus one end-to-end case of a file
 * the session's filters leave out. `ThreeRuns` builds a three-point chain in which file contents
 * change in a known way. The chain is then damaged by flipping a byte, removing or truncating
 * archives, or copying session folders around. `Verify` and `Search` are thin wrappers that
 * collect what `VerifyBackups` and `SearchBackups` report through callbacks, so a test can check
 * both the counts and the wording of the reported lines.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/errors.h"
#include "engine/archive/zip_reader.h"
#include "restore/backup_search.h"
#include "restore/backup_verify.h"
#include "restore/restore_fixture.h"
#include "restore/restore_ops.h"
#include "scan/work_filters.h"

namespace pellmar {
namespace {

using testing::BackupChain;
using testing::Lines;
using testing::RecordingObserver;
namespace fs = std::filesystem;

// Three runs: a.txt changes at every run, b.txt never, c.txt appears at
// the second run.
void ThreeRuns(BackupChain& c, const RunRequest* request = nullptr) {
    c.Write("a.txt", Lines("a0"));
    c.Write("dir/b.txt", Lines("b"));
    c.Write("dir/skip.tmp", "tmp0");
    // The same request, if given, applies to all three runs, so its filters act at every point.
    c.Run(10, 0, request);
    c.Write("a.txt", Lines("a1"));
    c.Write("dir/c.txt", Lines("c"));
    c.Write("dir/skip.tmp", "tmp1");
    c.Run(10, 1, request);
    c.Write("a.txt", Lines("a2"));
    c.Run(10, 2, request);
}

// Pairs the counts from a check with every line it reported; `Mentions` matches on a substring of
// any line.
struct Verified {
    VerifyOutcome outcome;
    std::vector<std::string> lines;
    bool Mentions(const std::string& part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
};

Verified Verify(const std::string& path) {
    Verified v;
    v.outcome = VerifyBackups(path, 2024, NullObserver(),
                              [&](const std::string& line) { v.lines.push_back(line); });
    return v;
}

// Toggles bit 0x20 of one byte in place; the stream is opened for reading and writing, so the file
// keeps its size and only that byte changes.
void FlipByte(const std::string& path, std::uint64_t offset) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(static_cast<std::streamoff>(offset));
    char b = 0;
    f.read(&b, 1);
    b = static_cast<char>(b ^ 0x20);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(&b, 1);
}

TEST(Verify, ASoundRepositoryHasNoProblems) {
    BackupChain c;
    ThreeRuns(c);
    Verified v = Verify(c.Dest());
    EXPECT_TRUE(v.lines.empty()) << ::testing::PrintToString(v.lines);
    EXPECT_EQ(v.outcome.archives, 3u);
    EXPECT_EQ(v.outcome.points, 3u);
    EXPECT_EQ(v.outcome.problems, 0u);
    // The member count spans all three archives, so it is larger than the file count of any single
    // run.
    EXPECT_GT(v.outcome.members, 10u);
    // One archive alone.
    EXPECT_EQ(Verify(c.archives[1]).outcome.problems, 0u);
}

TEST(Verify, FilesLeftOutByTheSessionsFiltersAreNoDamage) {
    BackupChain c;
    RunRequest r;
    r.fileExclude = {"*.tmp"};
    ThreeRuns(c, &r);
    Verified v = Verify(c.Dest());
    EXPECT_EQ(v.outcome.problems, 0u) << ::testing::PrintToString(v.lines);
    EXPECT_EQ(v.outcome.neverPacked, 3u);  // skip.tmp, listed at each point
}

TEST(Verify, AFlippedByteIsFound) {
    BackupChain c;
    ThreeRuns(c);
    archive::ZipReader reader(c.archives[0]);
    const archive::ZipMember* b = reader.Find("dir/b.txt");
    ASSERT_NE(b, nullptr);
    // The flip lands in the middle of `b.txt`'s packed data, so the archive still opens and the
    // damage belongs to that member.
    std::uint64_t offset = reader.DataOffset(*b) + b->packedSize / 2;
    FlipByte(c.archives[0], offset);
    Verified v = Verify(c.Dest());
    EXPECT_GE(v.outcome.problems, 1u);
    EXPECT_TRUE(v.Mentions("dir/b.txt")) << ::testing::PrintToString(v.lines);
    EXPECT_TRUE(v.Mentions(c.archives[0]));
    EXPECT_GE(Verify(c.archives[0]).outcome.problems, 1u);
    EXPECT_EQ(Verify(c.archives[2]).outcome.problems, 0u);  // its own members are sound
}

TEST(Verify, AMissingArchiveOfAChainIsFound) {
    struct Case {
        const char* what;
        std::size_t removed;
        std::string expected;
    } cases[] = {
        // a.txt of the last point now shows its first-run copy.
        {"middle", 1, "the newest copy in its chain"},
        // b.txt was only in the first archive; the second compared against it.
        {"first", 0, "the archives before it are missing"},
        // The base catalogue is the last run's: its archive is gone.
        {"last", 2, "the archive of the last successful run is missing"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        BackupChain c;
        ThreeRuns(c);
        // Each case builds a fresh chain, so only one archive is missing at a time.
        fs::remove(c.archives[k.removed]);
        Verified v = Verify(c.Dest());
        EXPECT_GE(v.outcome.problems, 1u);
        EXPECT_TRUE(v.Mentions(k.expected)) << ::testing::PrintToString(v.lines);
    }
}

TEST(Verify, NotABackupFolderIsBadInput) {
    testing::TempDir dir;
    try {
        Verify(dir.path());
        FAIL();
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), "A kiválasztott könyvtár nem mentési könyvtár!");
    }
}

// --- search ---

std::vector<FoundFile> Search(const std::string& folder, SearchScope scope, TFFWorkFilters& filters,
                              SearchOutcome* outcome = nullptr,
                              ProgressObserver* observer = nullptr) {
    std::vector<FoundFile> found;
    // Without an observer the search runs against `NullObserver`; every match reaches the callback
    // in the order it is found.
    SearchOutcome o = SearchBackups(folder, scope, filters, observer ? *observer : NullObserver(),
                                    [&](const FoundFile& f) { found.push_back(f); });
    if (outcome)
        *outcome = o;
    return found;
}

TEST(Search, OneMatchPerFilePerPointWithItsDateTimeSessionAndFolder) {
    BackupChain c;
    ThreeRuns(c);
    TFFWorkFilters filters;
    filters.SetFileFilterCont({"c.txt", "a.txt"});
    std::vector<FoundFile> found = Search(c.Dest(), {}, filters);
    ASSERT_EQ(found.size(), 5u);  // a.txt at three points, c.txt at two
    EXPECT_EQ(found[0].name, "a.txt");
    // A file at the source root has an empty folder; date and time come from the point the match
    // was found at.
    EXPECT_EQ(found[0].folder, "");
    EXPECT_EQ(found[0].time, "10:00");
    EXPECT_EQ(found[0].session, "0001");
    EXPECT_EQ(found[0].year, 2024);
    EXPECT_EQ(found[0].month, 3);
    EXPECT_EQ(found[0].day, 5);
    EXPECT_EQ(found[2].RelativePath(), "dir/c.txt");
    // `c.txt` first appears at the second run (10:01); within a point, `a.txt` comes before
    // `dir/c.txt`, so index 2 is this row.
    EXPECT_EQ(found[2].time, "10:01");
    // The row rebuilds its archive, and restoring it gives that point's version.
    for (const auto& f : found)
        EXPECT_EQ(FoundFileArchive(c.Dest(), f), f.archivePath);
    // `found[1]` is `a.txt` at the second point, so restoring it must give the second run's
    // content `a1`.
    ChainArchives chain(found[1].archivePath);
    ASSERT_TRUE(RestoreFile(c.Path("out"), chain, found[1].RelativePath()).restored);
    EXPECT_EQ(testing::ReadFile(c.Path("out/a.txt")), Lines("a1"));

    // A directory pattern lists every file below a matching folder once per point.
    TFFWorkFilters dirs;
    dirs.SetDirFilterCont({"dir\\"});
    // Under `dir/`, `c.txt` matches at two points, while `b.txt` and `skip.tmp` each match at
    // three.
    EXPECT_EQ(Search(c.Dest(), {}, dirs).size(), 2u + 3u + 3u);
}

TEST(Search, TheScopeFollowsTheYearAndTheSession) {
    // Two sessions in 2023 and 2024, made by copying one repository around.
    BackupChain c;
    ThreeRuns(c);
    // Copies the session into three more folders, giving four session folders over two years;
    // `2024/Temp`, made below, is not a session folder and must add nothing.
    for (const std::string to : {"2024/0002", "2023/0001", "2023/0003"}) {
        fs::create_directories(c.Dest() + "/" + to);
        fs::copy(c.SessionFolder(), c.Dest() + "/" + to, fs::copy_options::recursive);
    }
    fs::create_directories(c.Dest() + "/2024/Temp");
    TFFWorkFilters filters;
    filters.SetFileFilterCont({"b.txt"});
    struct Case {
        SearchScope scope;
        std::size_t matches;
    } cases[] = {
        {{}, 12},           // 4 session folders x 3 points
        {{"2024", ""}, 6},  // both sessions of 2024
        {{"", "0001"}, 6},  // 0001 in 2023 and 2024
        {{"", "0003"}, 3},  // 2024 has no 0003
        {{"2023", "0002"}, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.scope.year + "/" + k.scope.session);
        EXPECT_EQ(Search(c.Dest(), k.scope, filters).size(), k.matches);
    }
}

TEST(Search, WithoutAPatternItRefusesAndAStarAsksFirst) {
    BackupChain c;
    ThreeRuns(c);
    TFFWorkFilters none;
    try {
        Search(c.Dest(), {}, none);
        FAIL();
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), "A szűréshez nem adott meg egyetlen feltételt sem!");
    }
    TFFWorkFilters plain, star;
    plain.SetDirFilterCont({"dir"});
    star.SetFileFilterInCont({"*.tmp"});
    // A star in a pattern makes the search ask before running; a plain name does not.
    EXPECT_FALSE(PatternsNeedConfirmation(plain));
    EXPECT_TRUE(PatternsNeedConfirmation(star));
    EXPECT_FALSE(HasNoPattern(star));
}

TEST(Search, AnUnreadableArchiveIsReportedAndTheSearchGoesOn) {
    BackupChain c;
    ThreeRuns(c);
    // Cutting the middle archive to 50 bytes makes it unreadable; its `a.txt` match is lost and
    // the other two are still found.
    fs::resize_file(c.archives[1], 50);
    TFFWorkFilters filters;
    filters.SetFileFilterCont({"a.txt"});
    SearchOutcome outcome;
    RecordingObserver observer;
    auto found = Search(c.Dest(), {}, filters, &outcome, &observer);
    EXPECT_EQ(found.size(), 2u);
    EXPECT_EQ(outcome.unreadable, 1u);
    EXPECT_TRUE(observer.LoggedPart(c.archives[1]));
}

TEST(Search, ACancelKeepsWhatWasFound) {
    BackupChain c;
    ThreeRuns(c);
    TFFWorkFilters filters;
    filters.SetFileFilterCont({"a.txt"});
    RecordingObserver observer;
    // The observer stops the search after three progress calls, which surfaces as `SilentStop`;
    // matches passed to the callback before that stay collected.
    observer.stopAfter = 3;
    std::vector<FoundFile> found;
    EXPECT_THROW(SearchBackups(c.Dest(), {}, filters, observer,
                               [&](const FoundFile& f) { found.push_back(f); }),
                 SilentStop);
    EXPECT_GE(found.size(), 1u);
    EXPECT_LT(found.size(), 3u);
}

// A file the session's filters leave out is listed by the point but held by
// no archive: an older copy of its path in the chain is not its version.
TEST(FilteredOut, AFileTheFiltersLeftOutIsNotFoundAtItsPointAndPackedOnceLetIn) {
    BackupChain c;
    c.Write("keep.txt", Lines("keep"));
    c.Write("x.log", "first");
    c.Run(10, 0);  // x.log packed
    c.Remove("x.log");
    c.Run(10, 1);
    c.Write("x.log", "second");
    RunRequest filtered;
    filtered.fileExclude = {"*.log"};
    // The third run excludes `*.log`, so `x.log` is listed at that point but packed nowhere; the
    // only packed copy is the first run's "first".
    const std::string point = c.Run(10, 2, &filtered);

    ChainArchives chain(point);
    LoadedPoint loaded = LoadedPoint::FromArchive(point);
    ASSERT_NE(loaded.FindFile("x.log"), nullptr);  // the catalogue lists every file
    const std::string target = c.Path("out");
    FileRestoreResult one = RestorePointFile(target, chain, loaded, "x.log");
    EXPECT_FALSE(one.restored);
    EXPECT_EQ(one.message, "Nem sikerült megtalálni a x.log állományt!");
    RecordingObserver observer;
    RestoreRequest request{target};
    request.observer = &observer;
    // The structure restore places `keep.txt` and counts `x.log` as not found instead of taking
    // the older copy.
    RestoreOutcome all = RestoreStructure(loaded, chain, request);
    EXPECT_EQ(all.restored, 1u);
    EXPECT_EQ(all.notFound, 1u);
    EXPECT_TRUE(observer.Logged("Nem sikerült megtalálni a x.log állományt!"))
        << ::testing::PrintToString(observer.lines);
    EXPECT_FALSE(fs::exists(target + "/x.log"));

    Verified v = Verify(c.Dest());
    EXPECT_EQ(v.outcome.problems, 0u) << ::testing::PrintToString(v.lines);
    // Only the third point lists `x.log` without an archive holding it, so exactly one
    // never-packed entry is counted.
    EXPECT_EQ(v.outcome.neverPacked, 1u);
    TFFWorkFilters logs;
    logs.SetFileFilterCont({"x.log"});
    std::vector<FoundFile> found = Search(c.Dest(), {}, logs);
    ASSERT_EQ(found.size(), 1u);  // at the first point only
    EXPECT_EQ(found[0].time, "10:00");

    // Without the filter the unchanged file is packed at the next run.
    const std::string lifted = c.Run(10, 3);
    ChainArchives liftedChain(lifted);
    ASSERT_TRUE(
        RestorePointFile(target, liftedChain, LoadedPoint::FromArchive(lifted), "x.log").restored);
    // The fourth run packs `x.log` although it is unchanged since the filtered run, so the restore
    // gives "second".
    EXPECT_EQ(testing::ReadFile(target + "/x.log"), "second");
    EXPECT_EQ(Verify(c.Dest()).outcome.problems, 0u);
}

}  // namespace
}  // namespace pellmar
