/*
 * Tests SnapshotWalk, which walks a source folder and writes catalogue rows to a CatalogueSink.
 * Folder rows carry a number, key and stored name; file rows are numbered in order and carry their
 * folder's number and key, a CRC and a stamp. MemorySink keeps both kinds in one list in arrival
 * order, so tests can check that each file follows its folder's row. ExpectCatalogueRules checks
 * numbering, keys and CRCs whatever order the file system lists entries in. Depth, sub-folder
 * count and name length limits, special entries and stop requests show up as issues or exceptions,
 * and the CrcCache tests check rereading.
 */
#include "scan/snapshot_walk.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "common/errors.h"
#include "scan/catalogue_codec.h"
#include "scan/crc_cache.h"
#include "temp_tree.h"

namespace pellmar {
namespace {

using test::TempTree;

// Reference CRC-32 from zlib, started from 0.
uint32_t ZlibCrc(const std::string& s) {
    return static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Rows in arrival order, one list for both tables.
struct MemorySink : CatalogueSink {
    // Only the member matching isDir is filled; the other keeps its default value.
    struct Row {
        bool isDir;
        CatalogueDirRow dir;
        CatalogueFileRow file;
    };
    std::vector<Row> rows;
    std::vector<ScanIssue> issues;
    std::vector<CatalogueDirRow> Dirs() const {
        std::vector<CatalogueDirRow> out;
        for (const Row& r : rows)
            if (r.isDir)
                out.push_back(r.dir);
        return out;
    }
    std::vector<CatalogueFileRow> Files() const {
        std::vector<CatalogueFileRow> out;
        for (const Row& r : rows)
            if (!r.isDir)
                out.push_back(r.file);
        return out;
    }
    void AddDirectory(const CatalogueDirRow& row) override { rows.push_back({true, row, {}}); }
    void AddFile(const CatalogueFileRow& row) override { rows.push_back({false, {}, row}); }
    void ReportIssue(const ScanIssue& issue) override { issues.push_back(issue); }
};

// Path below root without the separating slash; the root itself, or any path no longer than it,
// gives an empty string.
std::string RelativeTo(const std::string& root, const std::string& path) {
    return path.size() > root.size() ? path.substr(root.size() + 1) : std::string();
}

// Checks every rule of the catalogue on the rows, whatever order the file
// system listed the entries in: numbering, keys (against the key rule run
// independently over the rows), file blocks right after their folder, and
// names and CRCs against the disk.
void ExpectCatalogueRules(const TempTree& tree, const MemorySink& sink,
                          const std::map<std::string, std::string>& contents) {
    ASSERT_FALSE(sink.rows.empty());
    // The first row is always the source folder: number 1, key "00", stored name "root".
    ASSERT_TRUE(sink.rows[0].isDir);
    EXPECT_EQ(sink.rows[0].dir.number, 1);
    EXPECT_EQ(sink.rows[0].dir.key, "00");
    EXPECT_EQ(sink.rows[0].dir.storedName, "root");
    int32_t dirNumber = 0, fileNumber = 0;
    // Key of the previous folder row, empty before the root; NextDirKey derives the next key from
    // it and the new folder's relative path.
    std::optional<std::string> lastKey;
    const CatalogueDirRow* current = nullptr;
    std::map<std::string, std::string> seen;
    for (const auto& row : sink.rows) {
        if (row.isDir) {
            EXPECT_EQ(row.dir.number, ++dirNumber);
            EXPECT_EQ(row.dir.key, NextDirKey(lastKey, RelativeTo(tree.Root(), row.dir.path)));
            // The root row stores the fixed name "root", not the source folder's real name, so
            // only later rows are checked against their path.
            if (dirNumber > 1) {
                EXPECT_EQ(DecodeStoredName(row.dir.storedName),
                          row.dir.path.substr(row.dir.path.rfind('/') + 1));
            }
            lastKey = row.dir.key;
            // Points into sink.rows, which does not change during the loop, so each file is
            // matched to the last folder row before it.
            current = &row.dir;
        } else {
            EXPECT_EQ(row.file.number, ++fileNumber);
            EXPECT_EQ(row.file.dirNumber, current->number);
            EXPECT_EQ(row.file.dirKey, current->key);
            EXPECT_EQ(row.file.path, current->path + "/" + DecodeStoredName(row.file.storedName));
            // seen collects distinct files found; its size must equal the expected file count.
            seen[RelativeTo(tree.Root(), row.file.path)] = "";
            auto it = contents.find(RelativeTo(tree.Root(), row.file.path));
            ASSERT_NE(it, contents.end()) << row.file.path;
            EXPECT_EQ(row.file.crcStatus, CrcStatus::Read);
            EXPECT_EQ(row.file.crc, ZlibCrc(it->second)) << row.file.path;
        }
    }
    EXPECT_EQ(seen.size(), contents.size());
}

TEST(Snapshot, EmptySourceGivesTheRootRowOnly) {
    TempTree tree;
    MemorySink sink;
    // The trailing slash on the source is dropped: the root row's path equals tree.Root().
    SnapshotTotals totals = SnapshotWalk(sink).Run(tree.Root() + "/");
    ASSERT_EQ(sink.rows.size(), 1u);
    EXPECT_EQ(sink.rows[0].dir.number, 1);
    EXPECT_EQ(sink.rows[0].dir.key, "00");
    EXPECT_EQ(sink.rows[0].dir.storedName, "root");
    EXPECT_EQ(sink.rows[0].dir.path, tree.Root());
    EXPECT_EQ(totals.directories, 1);
    EXPECT_EQ(totals.files, 0);
}

TEST(Snapshot, ExampleTreeFollowsTheCatalogueRules) {
    TempTree tree;
    // Contents include an empty file, one over 65536 bytes, a name with non-ASCII bytes and a name
    // containing @.
    const std::map<std::string, std::string> contents = {
        {"top.txt", "top"},
        {"A/a.txt", "aaa"},
        {"A/B/b1", "b1"},
        {"A/B/b2", "123456789"},
        {"A/C/c", std::string(70000, 'c')},
        {"D/d", ""},
        {"D/E/deep", "deep"},
        {"K\xC3\xB6lts\xC3\xA9g.txt", "utf8 name"},
        {"x@0y", "at sign"},
    };
    for (const auto& [rel, content] : contents)
        tree.File(rel, content);
    MemorySink sink;
    SnapshotTotals totals = SnapshotWalk(sink).Run(tree.Root());
    ExpectCatalogueRules(tree, sink, contents);
    // Six folders: root, A, A/B, A/C, D and D/E.
    EXPECT_EQ(totals.directories, 6);
    EXPECT_EQ(totals.files, static_cast<int32_t>(contents.size()));
    EXPECT_TRUE(sink.issues.empty());
    // Files of the source folder have the root's key; top-level folders count from 1.
    std::map<std::string, std::string> keyOf;
    for (const auto& d : sink.Dirs())
        keyOf[RelativeTo(tree.Root(), d.path)] = d.key;
    // Keys grow by two characters per level. A's key is its own group, A/B's ends with A's key,
    // and D/E's is group "00" followed by D's, since a deeper folder's first sub-folder counts
    // from 0.
    EXPECT_EQ(keyOf["A"].size(), 2u);
    EXPECT_NE(keyOf["A"], "00");
    EXPECT_EQ(keyOf["A/B"].substr(2), keyOf["A"]);
    EXPECT_EQ(keyOf["D/E"], "00" + keyOf["D"]);
    for (const auto& f : sink.Files())
        if (f.path == tree.Path("top.txt")) {
            // Files directly in the source folder carry the root's key.
            EXPECT_EQ(f.dirKey, "00");
        }
}

TEST(Snapshot, SourceFolderNamedRootKeepsItsFiles) {
    TempTree tree;
    // The source folder is itself named root and holds a sub-folder also named root.
    tree.File("root/file", "f");
    tree.File("root/root/inner", "i");
    MemorySink sink;
    SnapshotWalk(sink).Run(tree.Path("root"));
    ASSERT_EQ(sink.Dirs().size(), 2u);
    EXPECT_EQ(sink.Dirs()[0].number, 1);
    // The inner root is the source's first sub-folder, so its key is "01", and its stored name is
    // an ordinary root.
    EXPECT_EQ(sink.Dirs()[1].storedName, "root");
    EXPECT_EQ(sink.Dirs()[1].key, "01");
    ASSERT_EQ(sink.Files().size(), 2u);
    // file belongs to the source folder (number 1) and inner to the folder row numbered 2.
    EXPECT_EQ(sink.Files()[0].dirNumber, 1);
    EXPECT_EQ(sink.Files()[1].dirNumber, 2);
}

TEST(Snapshot, UnreadableSourceFailsBeforeAnyRow) {
    TempTree tree;
    MemorySink sink;
    try {
        SnapshotWalk(sink).Run(tree.Path("absent"));
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(tree.Path("absent")), std::string::npos);
    }
    // An absent source throws before the root row is written.
    EXPECT_TRUE(sink.rows.empty());
    tree.File("closed/f", "x");
    ::chmod(tree.Path("closed").c_str(), 0);
    const std::string closed = tree.Path("closed");
    // A source that exists but cannot be listed fails the same way, checked only when not run as a
    // superuser.
    EXPECT_TRUE(test::HoldsWithoutRoot([&] {
        MemorySink s;
        try {
            SnapshotWalk(s).Run(closed);
        } catch (const Error&) {
            return s.rows.empty();
        }
        return false;
    }));
}

TEST(Snapshot, DeferredCrcsReadNothing) {
    TempTree tree;
    tree.File("a", "aaaa");
    tree.File("s/b", "bbbb");
    MemorySink sink;
    SnapshotOptions options;
    options.computeCrcs = false;
    // With CRCs off, each file gets status Deferred and CRC 0 but its stamp still records the
    // 4-byte size, and no byte is read.
    SnapshotTotals totals = SnapshotWalk(sink, options).Run(tree.Root());
    ASSERT_EQ(sink.Files().size(), 2u);
    for (const auto& f : sink.Files()) {
        EXPECT_EQ(f.crcStatus, CrcStatus::Deferred);
        EXPECT_EQ(f.crc, 0u);
        EXPECT_EQ(f.stamp.size, 4u);
    }
    EXPECT_EQ(totals.bytesRead, 0u);
}

TEST(Snapshot, SpecialEntriesAreReportedNotRecorded) {
    TempTree tree;
    tree.File("real", "content");
    tree.Link("to-real", "real");
    tree.Dir("folder");
    tree.Link("to-folder", "folder");
    tree.Link("broken", "nothing-here");
    tree.Fifo("fifo");
    ::alarm(60);
    MemorySink sink;
    SnapshotWalk(sink).Run(tree.Root());
    ::alarm(0);
    // real and the link to it give two file rows with the same CRC; root and folder give two
    // folder rows; the folder link, the broken link and the FIFO give three issues.
    ASSERT_EQ(sink.Files().size(), 2u);
    for (const auto& f : sink.Files())
        EXPECT_EQ(f.crc, ZlibCrc("content"));
    EXPECT_EQ(sink.Dirs().size(), 2u);
    EXPECT_EQ(sink.issues.size(), 3u);
}

TEST(Snapshot, UnreadableFileKeepsItsRowMarkedAndReported) {
    TempTree tree;
    tree.File("ok", "fine");
    const std::string secret = tree.File("secret", "hidden");
    ::chmod(secret.c_str(), 0);
    const std::string root = tree.Root();
    // The unreadable file keeps its row with status ReadError and CRC 0 and adds one ReadError
    // issue; the walk still records ok.
    EXPECT_TRUE(test::HoldsWithoutRoot([&] {
        MemorySink sink;
        SnapshotWalk(sink).Run(root);
        bool rowMarked = false;
        for (const auto& f : sink.Files())
            if (f.path == secret)
                rowMarked = f.crcStatus == CrcStatus::ReadError && f.crc == 0;
        return rowMarked && sink.Files().size() == 2 && sink.issues.size() == 1 &&
               sink.issues[0].kind == ScanIssueKind::ReadError && sink.issues[0].path == secret;
    }));
}

TEST(Snapshot, TooDeepFoldersAreReportedAndLeftOut) {
    TempTree tree;
    std::string rel;
    // Builds d, d/d and so on, down to kMaxDirDepth + 2 levels, each with one file f.
    for (int depth = 1; depth <= kMaxDirDepth + 2; ++depth) {
        rel += (rel.empty() ? "" : "/") + std::string("d");
        tree.File(rel + "/f", std::to_string(depth));
    }
    MemorySink sink;
    SnapshotWalk(sink).Run(tree.Root());
    const auto dirs = sink.Dirs();
    // The root plus kMaxDirDepth levels are kept; the last kept key fills kDirKeyFieldSize
    // exactly.
    ASSERT_EQ(dirs.size(), static_cast<std::size_t>(kMaxDirDepth + 1));
    EXPECT_EQ(dirs.back().key.size(), kDirKeyFieldSize);
    // One file per kept level; the root holds none.
    EXPECT_EQ(sink.Files().size(), static_cast<std::size_t>(kMaxDirDepth));
    ASSERT_EQ(sink.issues.size(), 1u);
    EXPECT_EQ(sink.issues[0].kind, ScanIssueKind::TooDeep);
    // One issue, at the first level too deep. Depth n is n names "d" joined by n - 1 slashes, so
    // 2n - 1 characters, here with n = kMaxDirDepth + 1; nothing deeper is visited.
    EXPECT_EQ(RelativeTo(tree.Root(), sink.issues[0].path).size(), (kMaxDirDepth + 1) * 2 - 1u);
    EXPECT_NE(sink.issues[0].Text().find(sink.issues[0].path), std::string::npos);
}

TEST(Snapshot, SubfoldersBeyondTheKeyGroupAreReportedNotMerged) {
    // The source folder's own sub-folders count from 1, the others from 0.
    const std::pair<std::string, int> cases[] = {{"", kMaxRootSubfolders}, {"x/", kMaxSubfolders}};
    for (const auto& [parent, limit] : cases) {
        TempTree tree(true);
        // One more sub-folder than the limit is created under the parent.
        for (int i = 0; i <= limit; ++i)
            tree.Dir(parent + "s" + std::to_string(i));
        MemorySink sink;
        SnapshotWalk(sink).Run(tree.Root());
        std::map<std::string, int> keys;
        for (const auto& d : sink.Dirs())
            ++keys[d.key];
        // Equal counts mean each kept folder has its own key; the extra folder is not given a key
        // another folder already has.
        EXPECT_EQ(keys.size(), sink.Dirs().size()) << "two folders share a key";
        // The root, folder x when present and limit sub-folders; the one over the limit is dropped
        // and reported once, with the limit in the text.
        EXPECT_EQ(sink.Dirs().size(), 1u + (parent.empty() ? 0 : 1) + limit);
        ASSERT_EQ(sink.issues.size(), 1u);
        EXPECT_EQ(sink.issues[0].kind, ScanIssueKind::TooManySubfolders);
        EXPECT_NE(sink.issues[0].Text().find(std::to_string(limit)), std::string::npos);
    }
}

TEST(Snapshot, NamesLongerThanTheirFieldAreReportedNotCut) {
    TempTree tree;
    std::string longName;
    for (int i = 0; i < 84; ++i)
        longName += "\xC3\xA9";  // 168 bytes, 504 stored characters
    // The long name is used for a file and, with -dir added, for a folder holding inner.
    tree.File(longName, "x");
    tree.File(longName + "-dir/inner", "y");
    std::string fits(250, 'n');
    tree.File(fits, "z");
    MemorySink sink;
    SnapshotWalk(sink).Run(tree.Root());
    // Only the 250-byte name fits. Both over-long entries are dropped, so the folder's inner file
    // is never listed, and each gives one NameTooLong issue.
    ASSERT_EQ(sink.Files().size(), 1u);
    EXPECT_EQ(sink.Files()[0].storedName, fits);
    EXPECT_EQ(sink.Dirs().size(), 1u);
    ASSERT_EQ(sink.issues.size(), 2u);
    for (const auto& i : sink.issues)
        EXPECT_EQ(i.kind, ScanIssueKind::NameTooLong);
}

struct StopAfter : ProgressObserver {
    int rowsLeft;
    MemorySink* sink;
    // Asks to stop once the sink holds rowsLeft rows, whenever the walk checks.
    bool StopRequested() override { return static_cast<int>(sink->rows.size()) >= rowsLeft; }
};

TEST(Snapshot, StopEndsTheWalkAfterTheRowJustGiven) {
    TempTree tree;
    for (int i = 0; i < 10; ++i)
        tree.File("f" + std::to_string(i), "x");
    MemorySink sink;
    StopAfter stop;
    stop.rowsLeft = 4;
    stop.sink = &sink;
    SnapshotOptions options;
    options.observer = &stop;
    // The four rows are the root row and three files: the stop takes effect right after the row
    // that reached the count, and the walk ends with SilentStop.
    EXPECT_THROW(SnapshotWalk(sink, options).Run(tree.Root()), SilentStop);
    EXPECT_EQ(sink.rows.size(), 4u);
}

class CrcCacheTest : public ::testing::Test {
  protected:
    TempTree source;
    TempTree cacheHome;
    // Set as the modification time of every source file.
    static constexpr long long kOld = 1600000000;  // long settled

    void SetUp() override {
        source.File("a", "alpha");
        source.File("sub/b", "bravo");
        source.File("sub/c", "charlie");
        for (const char* f : {"a", "sub/b", "sub/c"})
            source.SetMtime(f, kOld);
    }

    // The files of a test are all just created: no racy window, or none
    // would ever be remembered.
    CrcCache Cache(const std::string& name) {
        // Cache files live below cacheHome under the session name; opening the same name again
        // loads what was saved.
        CrcCache cache(cacheHome.Path("pellmar"), name);
        cache.SetRacyWindowNs(0);
        return cache;
    }

    // Runs a walk with the cache and returns file rows keyed by path relative to source, filling
    // totals when asked.
    std::map<std::string, CatalogueFileRow> Run(CrcCache* cache, SnapshotTotals* totals = nullptr) {
        MemorySink sink;
        SnapshotOptions options;
        options.crcCache = cache;
        SnapshotTotals t = SnapshotWalk(sink, options).Run(source.Root());
        if (totals)
            *totals = t;
        std::map<std::string, CatalogueFileRow> byName;
        for (const auto& f : sink.Files())
            byName[RelativeTo(source.Root(), f.path)] = f;
        return byName;
    }
};

TEST_F(CrcCacheTest, UnchangedFilesAreNotReadAgain) {
    {
        CrcCache cache = Cache("sess0001");
        // No cache file yet, so Load reports Missing and every file is read.
        EXPECT_EQ(cache.Load(), CrcCache::LoadStatus::Missing);
        auto rows = Run(&cache);
        for (const auto& [name, row] : rows)
            EXPECT_EQ(row.crcStatus, CrcStatus::Read) << name;
        cache.Save();
    }
    // The same size and modification time, new content: the change time
    // tells (after a pause longer than a timestamp tick).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // BRAVO has the same five bytes as bravo, and the mtime is set back, so only the change time,
    // moved on by the pause, tells the cache the file changed.
    std::ofstream(source.Path("sub/b"), std::ios::binary) << "BRAVO";
    source.SetMtime("sub/b", kOld);
    CrcCache cache = Cache("sess0001");
    ASSERT_EQ(cache.Load(), CrcCache::LoadStatus::Loaded);
    SnapshotTotals totals;
    auto rows = Run(&cache, &totals);
    EXPECT_EQ(rows["a"].crcStatus, CrcStatus::FromCache);
    EXPECT_EQ(rows["a"].crc, ZlibCrc("alpha"));
    EXPECT_EQ(rows["sub/c"].crcStatus, CrcStatus::FromCache);
    EXPECT_EQ(rows["sub/b"].crcStatus, CrcStatus::Read);
    EXPECT_EQ(rows["sub/b"].crc, ZlibCrc("BRAVO"));
    // Two hits, for a and sub/c; only sub/b's five bytes are read.
    EXPECT_EQ(totals.cacheHits, 2u);
    EXPECT_EQ(totals.bytesRead, 5u);
}

TEST(CrcCache, FilesChangedJustBeforeTheirReadingAreNotRemembered) {
    TempTree home;
    CrcCache cache(home.Root(), "s");
    const int64_t now = CrcCache::NowNs();
    // settled's last two times lie ten seconds before now; fresh moves its ctimeNs to one second
    // before now, inside the window this cache uses by default.
    FileStamp settled{1, 2, 3, now - 10'000'000'000, now - 10'000'000'000};
    FileStamp fresh = settled;
    fresh.ctimeNs = now - 1'000'000'000;  // within the racy window
    // Remember is given the read time now; an entry whose change time is too close to it is not
    // kept.
    cache.Remember("/settled", settled, 11, now);
    cache.Remember("/fresh", fresh, 22, now);
    EXPECT_EQ(cache.Lookup("/settled", settled), 11u);
    EXPECT_EQ(cache.Lookup("/fresh", fresh), std::nullopt);
    FileStamp moved = settled;
    // The same path with a different inode misses, as for a file replaced by another.
    moved.ino = 99;
    EXPECT_EQ(cache.Lookup("/settled", moved), std::nullopt);
    cache.Save();
    CrcCache again(home.Root(), "s");
    EXPECT_EQ(again.Load(), CrcCache::LoadStatus::Loaded);
    // Only the settled entry was kept, and it survives Save and Load.
    EXPECT_EQ(again.Size(), 1u);
    EXPECT_EQ(again.Lookup("/settled", settled), 11u);
}

TEST_F(CrcCacheTest, DamagedOrForeignFilesOnlyCostAReread) {
    CrcCache cache = Cache("s");
    Run(&cache);
    cache.Save();
    const std::string good = [&] {
        std::ifstream in(cache.Path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    std::string flipped = good;
    // One bit changed inside the body, so the stored checksum no longer matches.
    flipped[20] ^= 1;
    // Another format version, with a right checksum: the version with
    // paths in full that came before, and one still to come.
    auto withVersion = [&](char version) {
        std::string other = good;
        other[8] = version;
        other.resize(other.size() - 4);
        uint32_t crc = ZlibCrc(other);
        for (int i = 0; i < 4; ++i)
            other += static_cast<char>((crc >> (8 * i)) & 0xFF);
        return other;
    };
    // Empty file, header text only, flipped bit, one byte short, one byte extra, the two other
    // versions and unrelated text.
    const std::string damages[] = {
        "",         "PMCRCCA\n",    flipped,        good.substr(0, good.size() - 1),
        good + "x", withVersion(1), withVersion(3), "something else entirely"};
    for (const std::string& bytes : damages) {
        std::ofstream(cache.Path(), std::ios::binary | std::ios::trunc) << bytes;
        CrcCache damaged = Cache("s");
        std::string why;
        // Each damaged file loads as Damaged with a reason and no entries, and the next run reads
        // every file again.
        EXPECT_EQ(damaged.Load(&why), CrcCache::LoadStatus::Damaged) << bytes.size();
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(damaged.Size(), 0u);
        auto rows = Run(&damaged);
        for (const auto& [name, row] : rows)
            EXPECT_EQ(row.crcStatus, CrcStatus::Read);
    }
}

TEST_F(CrcCacheTest, SaveKeepsOnlyFilesStillPresent) {
    CrcCache cache = Cache("s");
    Run(&cache);
    cache.Save();
    // Removed after the first save, so the reloaded cache still holds all three entries.
    std::filesystem::remove(source.Path("sub/c"));
    CrcCache second = Cache("s");
    second.Load();
    EXPECT_EQ(second.Size(), 3u);
    Run(&second);
    // The second run sees only two files, and saving drops sub/c's entry.
    second.Save();
    CrcCache third = Cache("s");
    third.Load();
    EXPECT_EQ(third.Size(), 2u);
}

}  // namespace
}  // namespace pellmar
