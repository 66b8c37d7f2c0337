#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "engine/archive/member_path.h"
#include "engine/archive/zip_reader.h"
#include "restore/chain_archives.h"
#include "restore/loaded_point.h"
#include "restore/restore_fixture.h"
#include "restore/restore_ops.h"
#include "scan/catalogue_codec.h"
#include "scan/work_filters.h"
#include "support/scratch_mount.h"

namespace pellmar {
namespace {

using testing::BackupChain;
using testing::FilesOf;
using testing::Lines;
using testing::ReadFile;
using testing::RecordingObserver;
using testing::TempDir;
using testing::TreeOf;
namespace fs = std::filesystem;

const std::string kCafe = "caf\xE9.bin";  // not UTF-8
const std::string kOddFolder = "n\xE9v";

// Four points: changed, added and deleted files, a renamed folder, names
// that are not UTF-8, an empty folder that later goes, a file that returns.
void BuildHistory(BackupChain& c) {
    c.Write("a.txt", Lines("alpha"));
    c.Write("sub/b.txt", Lines("bravo"));
    c.Write("sub/deep/" + kCafe, std::string("\x00\x01\xFF binary", 10));
    c.Write("docs/old/x.txt", Lines("xray"));
    c.Write("keep/k.txt", "kilo");
    c.Write("vacation-log.log", "a user's file, not a run log");
    c.MakeDir("empty");
    ::chmod((c.Source() + "/keep/k.txt").c_str(), 0750);
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, (c.Source() + "/keep/k.txt").c_str(), times, 0);
    c.Run(10, 0);

    c.Write("a.txt", Lines("alpha two"));
    c.Write("sub/c.txt", Lines("charlie"));
    c.Remove("sub/b.txt");
    c.Run(10, 1);

    c.Rename("docs/old", "docs/new");
    c.Write("sub/deep/" + kCafe, "changed \xE9");
    c.Write(kOddFolder + "/\xFF.txt", "odd");
    c.Run(10, 2);

    c.Write("a.txt", Lines("alpha"));  // back to the first version
    c.Remove("empty");
    c.Write("sub/b.txt", "bravo returns");
    c.Run(10, 3);
}

class RestoreOps : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        chain_ = new BackupChain;
        BuildHistory(*chain_);
    }
    static void TearDownTestSuite() {
        delete chain_;
        chain_ = nullptr;
    }
    static BackupChain* chain_;
    TempDir out_;
};
BackupChain* RestoreOps::chain_ = nullptr;

TEST_F(RestoreOps, StructureRestoreAtEveryPointGivesTheSourceAsItWas) {
    for (std::size_t i = 0; i < chain_->archives.size(); ++i) {
        SCOPED_TRACE(chain_->archives[i]);
        std::string target = out_ / ("p" + std::to_string(i));
        ChainArchives chain(chain_->archives[i]);
        ASSERT_EQ(chain.Size(), i + 1);
        LoadedPoint point = LoadedPoint::FromArchive(chain_->archives[i]);
        RecordingObserver observer;
        RestoreRequest request{target, nullptr, &observer, 2};
        RestoreOutcome outcome = RestoreStructure(point, chain, request);
        EXPECT_TRUE(outcome.Complete()) << ::testing::PrintToString(observer.lines);
        EXPECT_TRUE(observer.lines.empty());
        EXPECT_EQ(TreeOf(target), TreeOf(chain_->snapshots[i]));
        // Each archive's central directory was read at most once.
        EXPECT_LE(chain.OpenCount(), chain.Size());
    }
}

// Extraction in batches of two: the same tree, one progress run over all
// files (its maximum set once, positions counting up to it), and the files
// no archive holds still named.
TEST_F(RestoreOps, StructureRestoreInSmallBatchesGivesTheSameTreeAndOneProgressRun) {
    class ProgressObserver final : public RecordingObserver {
      public:
        std::vector<std::pair<int, int>> calls;
        void ShowProgress(int maximum, int position) override {
            calls.emplace_back(maximum, position);
        }
    };
    for (std::size_t i = 0; i < chain_->archives.size(); ++i) {
        SCOPED_TRACE(chain_->archives[i]);
        std::string target = out_ / ("b" + std::to_string(i));
        ChainArchives chain(chain_->archives[i]);
        LoadedPoint point = LoadedPoint::FromArchive(chain_->archives[i]);
        ProgressObserver observer;
        RestoreRequest request{target, nullptr, &observer, 2};
        request.batch = 2;
        RestoreOutcome outcome = RestoreStructure(point, chain, request);
        EXPECT_TRUE(outcome.Complete()) << ::testing::PrintToString(observer.lines);
        EXPECT_EQ(TreeOf(target), TreeOf(chain_->snapshots[i]));
        ASSERT_GT(outcome.restored, 2u);
        ASSERT_EQ(observer.calls.size(), outcome.restored + 1);
        EXPECT_EQ(observer.calls[0], std::make_pair(static_cast<int>(outcome.restored), 0));
        for (std::size_t k = 1; k < observer.calls.size(); ++k)
            EXPECT_EQ(observer.calls[k], std::make_pair(-1, static_cast<int>(k)));
    }
    // A point whose first archive is gone: its files are named, the rest restored.
    TempDir copy;
    for (const std::string& a : chain_->archives)
        fs::copy_file(a, copy / NameOf(a));
    fs::remove(copy / NameOf(chain_->archives.front()));
    const std::string newest = copy / NameOf(chain_->archives.back());
    ChainArchives chain(newest);
    LoadedPoint point = LoadedPoint::FromArchive(newest);
    RecordingObserver observer;
    RestoreRequest request{out_ / "gone", nullptr, &observer, 2};
    request.batch = 1;
    RestoreOutcome outcome = RestoreStructure(point, chain, request);
    EXPECT_GT(outcome.notFound, 0u);
    EXPECT_GT(outcome.restored, 0u);
    EXPECT_TRUE(observer.Logged(Message(Msg::FileNotFound, {"keep/k.txt"})))
        << ::testing::PrintToString(observer.lines);
}

// The full restore in batches of one file: the same tree as in one batch,
// and every folder keeps the time its archive gives it (folders are
// finished after the files written into them).
TEST_F(RestoreOps, FullRestoreInSmallBatchesGivesTheSameTreeAndFolderTimes) {
    auto folderTimes = [](const std::string& root) {
        std::map<std::string, std::int64_t> times;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_directory()) {
                struct stat st {};
                ::stat(e.path().c_str(), &st);
                times[e.path().string().substr(root.size())] = st.st_mtime;
            }
        return times;
    };
    const std::string archive = chain_->archives.back();
    // The time each folder should get: that of its newest folder entry in
    // the chain. The fixture's folders were made moments ago, so the
    // restore waits until the clock is past them: a folder whose time was
    // never set then shows the later second of its making.
    std::map<std::string, std::int64_t> expected;
    std::int64_t latest = 0;
    for (auto a = chain_->archives.rbegin(); a != chain_->archives.rend(); ++a) {
        archive::ZipReader reader(*a);
        for (const auto& m : reader.Members()) {
            if (!m.isDirectory)
                continue;
            std::string rel = *archive::SafeMemberPath(archive::DiskName(m));
            while (!rel.empty() && rel.back() == '/')
                rel.pop_back();
            expected.emplace("/" + rel, m.mtime);
            latest = std::max(latest, m.mtime);
        }
    }
    while (::time(nullptr) <= latest)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    RestoreOutcome whole, batched;
    for (std::size_t batch : {std::size_t{8192}, std::size_t{1}}) {
        ChainArchives chain(archive);
        LoadedPoint point = LoadedPoint::FromArchive(archive);
        RecordingObserver observer;
        RestoreRequest request{out_ / ("f" + std::to_string(batch)), nullptr, &observer, 2};
        request.batch = batch;
        (batch == 1 ? batched : whole) = RestoreAllArchives(point, chain, request);
        EXPECT_TRUE(observer.lines.empty()) << ::testing::PrintToString(observer.lines);
    }
    EXPECT_TRUE(batched.Complete());
    EXPECT_EQ(batched.restored, whole.restored);
    EXPECT_EQ(TreeOf(out_ / "f1"), TreeOf(out_ / "f8192"));
    const auto times = folderTimes(out_ / "f8192");
    EXPECT_GT(times.size(), 3u);
    EXPECT_EQ(folderTimes(out_ / "f1"), times);
    for (const auto& [rel, time] : times) {
        ASSERT_TRUE(expected.count(rel)) << rel << " has no folder entry in the chain";
        EXPECT_EQ(time, expected[rel]) << rel;
    }

    // A folder gone before the point comes back from its archive with that
    // archive's time, however many batches write into it.
    BackupChain gone;
    for (int i = 0; i < 5; ++i)
        gone.Write("gone/f" + std::to_string(i) + ".txt", Lines("f" + std::to_string(i)));
    gone.Write("stays.txt", "stays");
    struct timespec then[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (gone.Source() + "/gone").c_str(), then, 0), 0);
    gone.Run(9, 0);
    gone.Remove("gone");
    const std::string point = gone.Run(9, 1);
    ChainArchives chain(point);
    RestoreRequest request{out_ / "gone", nullptr, nullptr, 2};
    request.batch = 1;
    RestoreOutcome outcome = RestoreAllArchives(LoadedPoint::FromArchive(point), chain, request);
    ASSERT_TRUE(outcome.Complete());
    EXPECT_EQ(outcome.restored, 6u);
    EXPECT_EQ(folderTimes(out_ / "gone").at("/gone"), 1000000000);
}

TEST_F(RestoreOps, RestoredFilesGetBackTheirTimeAndMode) {
    std::string target = out_ / "t";
    ChainArchives chain(chain_->archives.back());
    LoadedPoint point = LoadedPoint::FromArchive(chain_->archives.back());
    ASSERT_TRUE(RestoreStructure(point, chain, {target}).Complete());
    struct stat st {};
    ASSERT_EQ(::stat((target + "/keep/k.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0750u & ~mask);
}

TEST_F(RestoreOps, FullRestoreHoldsEveryFileOfTheChainInItsNewestVersion) {
    for (std::size_t i = 0; i < chain_->archives.size(); ++i) {
        SCOPED_TRACE(chain_->archives[i]);
        // What the chain holds: each file as the newest point up to i had it.
        std::map<std::string, std::string> expected;
        for (std::size_t k = 0; k <= i; ++k)
            for (const auto& [rel, bytes] : FilesOf(TreeOf(chain_->snapshots[k])))
                expected[rel] = bytes;
        std::string target = out_ / ("all" + std::to_string(i));
        ChainArchives chain(chain_->archives[i]);
        LoadedPoint point = LoadedPoint::FromArchive(chain_->archives[i]);
        RecordingObserver observer;
        RestoreOutcome outcome = RestoreAllArchives(point, chain, {target, nullptr, &observer, 2});
        EXPECT_TRUE(outcome.Complete()) << ::testing::PrintToString(observer.lines);
        auto tree = TreeOf(target);
        EXPECT_EQ(FilesOf(tree), expected);
        // The point's folders are there too, the empty one included.
        for (const auto& [rel, bytes] : TreeOf(chain_->snapshots[i])) {
            if (rel.back() == '/') {
                EXPECT_TRUE(tree.count(rel)) << rel;
            }
        }
        EXPECT_EQ(outcome.restored, expected.size());
    }
}

TEST_F(RestoreOps, OneFileComesFromTheNewestArchiveThatHoldsIt) {
    const auto& a = chain_->archives;
    struct Case {
        std::size_t point;
        std::string file;
        std::size_t from;  // archive expected to supply it
        std::size_t snapshot;
    } cases[] = {
        {3, "a.txt", 3, 3},           // packed again at the last point
        {2, "a.txt", 1, 2},           // the point's archive lacks it: the one before
        {3, "keep/k.txt", 0, 3},      // unchanged since the first run
        {2, "docs/new/x.txt", 2, 2},  // the renamed folder's file
        {2, kOddFolder + "/\xFF.txt", 2, 2},
        {1, "sub/deep/" + kCafe, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string target = out_ / ("one" + std::to_string(c.point));
        ChainArchives chain(a[c.point]);
        FileRestoreResult r = RestoreFile(target, chain, c.file);
        EXPECT_TRUE(r.restored);
        EXPECT_EQ(r.archivePath, a[c.from]);
        EXPECT_EQ(r.message,
                  "" + c.file + " állomány sikeres kibontása a " + a[c.from] + " állományból!");
        EXPECT_EQ(ReadFile(target + "/" + c.file),
                  ReadFile(chain_->snapshots[c.snapshot] + "/" + c.file));
        // Newest first, stopping at the first archive that holds it.
        EXPECT_EQ(chain.OpenCount(), c.point - c.from + 1);
    }
}

TEST_F(RestoreOps, AFileNoArchiveHoldsIsNotFoundAndAStaleCopyIsNeverCountedOrKept) {
    std::string target = out_ / "stale";
    fs::create_directories(target + "/sub");
    std::ofstream(target + "/ghost.txt") << "the user's own";
    std::ofstream(target + "/a.txt") << "stale";
    ChainArchives chain(chain_->archives[3]);
    FileRestoreResult ghost = RestoreFile(target, chain, "ghost.txt");
    EXPECT_FALSE(ghost.restored);
    EXPECT_EQ(ghost.message, "Nem sikerült megtalálni a ghost.txt állományt!");
    EXPECT_EQ(ReadFile(target + "/ghost.txt"), "the user's own");
    FileRestoreResult a = RestoreFile(target, chain, "a.txt");
    EXPECT_TRUE(a.restored);
    EXPECT_EQ(ReadFile(target + "/a.txt"), Lines("alpha"));

    // The structure restore replaces stale copies too and keeps other files.
    std::ofstream(target + "/sub/c.txt") << "stale";
    LoadedPoint point = LoadedPoint::FromArchive(chain_->archives[3]);
    ASSERT_TRUE(RestoreStructure(point, chain, {target}).Complete());
    EXPECT_EQ(ReadFile(target + "/sub/c.txt"), Lines("charlie"));
    EXPECT_EQ(ReadFile(target + "/ghost.txt"), "the user's own");

    // A point whose archive left its folder has an empty chain.
    ChainArchives gone(chain_->DataFolder() + "/20240305_0959.prt");
    EXPECT_TRUE(gone.Empty());
    EXPECT_FALSE(RestoreFile(target, gone, "a.txt").restored);
}

TEST_F(RestoreOps, FiltersDecideBeforeAnythingIsWrittenAndTheUsersFilesStay) {
    // The target already holds files the filters exclude; the chain holds
    // files of the same names.
    std::string target = out_ / "filtered";
    fs::create_directories(target + "/docs/old");
    std::ofstream(target + "/a.txt") << "mine";
    std::ofstream(target + "/docs/old/x.txt") << "mine too";
    std::ofstream(target + "/docs/old/notes.md") << "also mine";
    TFFWorkFilters filters;
    filters.SetFileFilterInCont({"a.txt"});
    filters.SetDirFilterInCont({"docs*"});
    for (bool all : {false, true}) {
        SCOPED_TRACE(all);
        ChainArchives chain(chain_->archives[1]);
        LoadedPoint point = LoadedPoint::FromArchive(chain_->archives[1]);
        RestoreRequest request{target, &filters, nullptr, 2};
        RestoreOutcome o = all ? RestoreAllArchives(point, chain, request)
                               : RestoreStructure(point, chain, request);
        EXPECT_TRUE(o.Complete());
        EXPECT_GE(o.filteredOut, 2u);
        EXPECT_EQ(ReadFile(target + "/a.txt"), "mine");
        EXPECT_EQ(ReadFile(target + "/docs/old/x.txt"), "mine too");
        EXPECT_EQ(ReadFile(target + "/docs/old/notes.md"), "also mine");
        EXPECT_EQ(ReadFile(target + "/sub/c.txt"), Lines("charlie"));
        EXPECT_EQ(ReadFile(target + "/keep/k.txt"), "kilo");
    }
    // An include pattern restores only what it names.
    TFFWorkFilters only;
    only.SetFileFilterCont({"*.bin"});
    std::string target2 = out_ / "only";
    ChainArchives chain(chain_->archives[3]);
    LoadedPoint point = LoadedPoint::FromArchive(chain_->archives[3]);
    ASSERT_TRUE(RestoreStructure(point, chain, {target2, &only}).Complete());
    EXPECT_EQ(FilesOf(TreeOf(target2)),
              (std::map<std::string, std::string>{
                  {"sub/deep/" + kCafe, ReadFile(chain_->Source() + "/sub/deep/" + kCafe)}}));
}

TEST_F(RestoreOps, ACancelStopsTheRestore) {
    std::string target = out_ / "cancel";
    ChainArchives chain(chain_->archives[3]);
    LoadedPoint point = LoadedPoint::FromArchive(chain_->archives[3]);
    RecordingObserver observer;
    observer.stopAfter = 0;
    EXPECT_THROW(RestoreAllArchives(point, chain, {target, nullptr, &observer}), SilentStop);
    EXPECT_TRUE(FilesOf(TreeOf(target)).empty());
}

TEST_F(RestoreOps, ProgressIsReported) {
    RecordingObserver observer;
    ChainArchives chain(chain_->archives[3]);
    LoadedPoint point = LoadedPoint::FromArchive(chain_->archives[3]);
    RestoreStructure(point, chain, {out_ / "progress", nullptr, &observer});
    EXPECT_GT(observer.progressCalls, static_cast<int>(point.Files().size()));
}

TEST_F(RestoreOps, ABlankTargetIsRefused) {
    ChainArchives chain(chain_->archives[0]);
    LoadedPoint point = LoadedPoint::FromArchive(chain_->archives[0]);
    try {
        RestoreStructure(point, chain, {"  "});
        FAIL();
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), "Nem töltötte ki a(z) \"Visszatöltés helye\" mezőt!");
    }
}

// Names that would leave the target: from an archive member, and from a
// catalogue whose folder is called "..".
TEST(RestoreSafety, NamesLeavingTheTargetAreRefusedAndLoggedAndTheRestGoesOn) {
    BackupChain c;
    c.Write("a.txt", "a");
    c.Write("sub/b.txt", "b");
    std::string archive = c.Run(9, 0);
    std::string script =
        "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'a')\n"
        "z.writestr(zipfile.ZipInfo('../escape.txt'),'x')\n"
        "z.writestr(zipfile.ZipInfo('/abs.txt'),'x')\n"
        "z.writestr(zipfile.ZipInfo('sub/../../up.txt'),'x')\nz.close()\n";
    std::ofstream(c.Path("add.py")) << script;
    ASSERT_EQ(std::system(("python3 " + c.Path("add.py") + " " + archive).c_str()), 0);

    std::string target = c.Path("out/target");
    ChainArchives chain(archive);
    LoadedPoint point = LoadedPoint::FromArchive(archive);
    RecordingObserver observer;
    RestoreOutcome o = RestoreAllArchives(point, chain, {target, nullptr, &observer});
    EXPECT_EQ(o.failed, 3u);
    EXPECT_EQ(o.restored, 2u);
    EXPECT_TRUE(observer.Logged("The member \"../escape.txt\" of the archive \"" + archive +
                                "\" would be written outside the target folder"));
    EXPECT_TRUE(observer.LoggedPart("\"/abs.txt\""));
    EXPECT_FALSE(fs::exists(c.Path("out/escape.txt")));
    EXPECT_FALSE(fs::exists(c.Path("out/up.txt")));
    EXPECT_FALSE(fs::exists("/abs.txt") && ReadFile("/abs.txt") == "x");
    EXPECT_EQ(ReadFile(target + "/sub/b.txt"), "b");

    // A catalogue naming a folder "..": its files are refused, not written above the target.
    CatalogueData crafted;
    crafted.dirs = {{1, "00", "root"}, {2, "01", ".."}};
    crafted.files = {{1, "00", "a.txt", point.FindFile("a.txt")->crc}, {2, "01", "a.txt", 0}};
    LoadedPoint evil = LoadedPoint::FromCatalogue(archive, crafted);
    RecordingObserver evilObserver;
    std::string inner = c.Path("out2/inner");
    RestoreOutcome e = RestoreStructure(evil, chain, {inner, nullptr, &evilObserver});
    EXPECT_EQ(e.restored, 1u);
    EXPECT_GE(e.failed, 1u);
    EXPECT_TRUE(evilObserver.LoggedPart("\"../a.txt\""));
    EXPECT_FALSE(fs::exists(c.Path("out2/a.txt")));
    FileRestoreResult one = RestoreFile(inner, chain, "../escape.txt");
    EXPECT_FALSE(one.restored);
    EXPECT_FALSE(fs::exists(c.Path("out2/escape.txt")));
}

TEST(RestoreSafety, AnUnreadableArchiveIsReportedAndTheOthersAreStillUsed) {
    BackupChain c;
    c.Write("a.txt", Lines("a1"));
    c.Write("b.txt", Lines("b1"));
    c.Run(9, 0);
    c.Write("a.txt", Lines("a2"));
    std::string middle = c.Run(9, 1);
    c.Write("c.txt", Lines("c3"));
    std::string last = c.Run(9, 2);
    std::filesystem::resize_file(middle, 100);  // truncated

    std::string target = c.Path("out");
    ChainArchives chain(last);
    LoadedPoint point = LoadedPoint::FromArchive(last);
    RecordingObserver observer;
    RestoreOutcome o = RestoreStructure(point, chain, {target, nullptr, &observer});
    EXPECT_FALSE(o.Complete());
    EXPECT_TRUE(observer.LoggedPart(middle));
    EXPECT_EQ(ReadFile(target + "/b.txt"), Lines("b1"));
    EXPECT_EQ(ReadFile(target + "/c.txt"), Lines("c3"));
    // a.txt's version of this point was in the lost archive: the older copy
    // is named, and never written in the point's place.
    EXPECT_TRUE(observer.LoggedPart("a.txt: the newest copy in the chain"));
    EXPECT_FALSE(std::filesystem::exists(target + "/a.txt"));
    EXPECT_EQ(o.notFound, 1u);

    // Asked for alone, it is refused in the same words; without the point's
    // CRC to hold it to, the newest copy is taken.
    const PointFile* a = point.FindFile("a.txt");
    ASSERT_NE(a, nullptr);
    const std::string one = c.Path("one");
    FileRestoreResult refused = RestoreFile(one, chain, "a.txt", a->crc);
    EXPECT_FALSE(refused.restored);
    EXPECT_EQ(refused.message, "a.txt: the newest copy in the chain (" + c.archives[0] +
                                   ") is not the version the point lists; an archive of the "
                                   "chain is missing or damaged, so it is not restored");
    EXPECT_FALSE(std::filesystem::exists(one + "/a.txt"));
    FileRestoreResult any = RestoreFile(one, chain, "a.txt");
    EXPECT_TRUE(any.restored);
    EXPECT_EQ(ReadFile(one + "/a.txt"), Lines("a1"));

    RecordingObserver fullObserver;
    RestoreOutcome full =
        RestoreAllArchives(point, chain, {c.Path("full"), nullptr, &fullObserver});
    EXPECT_FALSE(full.Complete());
    EXPECT_EQ(ReadFile(c.Path("full/c.txt")), Lines("c3"));
    EXPECT_EQ(ReadFile(c.Path("full/b.txt")), Lines("b1"));
}

// A disk that does not tell letter case apart (FAT, exFAT) takes "Docs/x"
// and "docs/x" for one file. A bind mount gives the target that view here.
// Whichever comes second is reported and not written, the first keeps its
// bytes, and a user's own file at that place is still replaced once.
TEST(RestoreSafety, TwoNamesTheTargetTakesForOneFileAreNeverBothRestored) {
    BackupChain c;
    c.Write("Docs/x", "upper");
    c.Write("docs/x", "lower");
    c.Write("Docs/y", "only upper");
    c.Write("docs/z", "only lower");
    const std::string archive = c.Run(9, 0);
    ChainArchives chain(archive);
    const LoadedPoint point = LoadedPoint::FromArchive(archive);

    struct Case {
        const char* name;
        std::function<RestoreOutcome(const RestoreRequest&)> restore;
    };
    auto oneByOne = [&](const RestoreRequest& r) {
        archive::WrittenFiles written;
        RestoreOutcome o;
        for (const char* rel : {"Docs/x", "Docs/y", "docs/x", "docs/z"}) {
            FileRestoreResult f = RestorePointFile(r.target, chain, point, rel, nullptr, &written);
            if (f.restored) {
                ++o.restored;
            } else {
                ++o.failed;
                r.observer->LogLine(f.message, false);
            }
        }
        return o;
    };
    const Case cases[] = {
        {"structure", [&](const RestoreRequest& r) { return RestoreStructure(point, chain, r); }},
        {"all", [&](const RestoreRequest& r) { return RestoreAllArchives(point, chain, r); }},
        {"one file at a time", oneByOne},
    };
    for (const Case& k : cases) {
        for (std::size_t batch : {std::size_t{1}, std::size_t{8192}}) {
            SCOPED_TRACE(std::string(k.name) + ", batch " + std::to_string(batch));
            const std::string target = c.Path("out/" + std::string(k.name) + std::to_string(batch));
            fs::create_directories(target + "/Docs");
            std::ofstream(target + "/Docs/x") << "the user's old copy";
            testing::ScratchMount alias(target + "/Docs", target + "/docs", nullptr, MS_BIND);
            if (!alias.Mounted())
                GTEST_SKIP() << "a bind mount needs root";
            RecordingObserver observer;
            RestoreRequest request{target, nullptr, &observer};
            request.batch = batch;
            const RestoreOutcome o = k.restore(request);
            EXPECT_EQ(o.restored, 3u);
            EXPECT_EQ(o.failed, 1u);
            ASSERT_EQ(observer.lines.size(), 1u);
            const bool upperRefused = observer.LoggedPart("\"Docs/x\" is not restored");
            EXPECT_NE(upperRefused, observer.LoggedPart("\"docs/x\" is not restored"));
            EXPECT_EQ(ReadFile(target + "/Docs/x"), upperRefused ? "lower" : "upper");
            EXPECT_EQ(ReadFile(target + "/Docs/y"), "only upper");
            EXPECT_EQ(ReadFile(target + "/Docs/z"), "only lower");
            // No temporary file is left beside them.
            EXPECT_EQ(
                std::distance(fs::directory_iterator(target + "/Docs"), fs::directory_iterator()),
                3);
        }
    }

    // On a disk that tells the names apart, a restore over an earlier one
    // replaces every file and reports nothing.
    const std::string plain = c.Path("plain");
    for (int time = 0; time < 2; ++time) {
        RecordingObserver observer;
        const RestoreOutcome o = RestoreAllArchives(point, chain, {plain, nullptr, &observer});
        EXPECT_TRUE(o.Complete()) << ::testing::PrintToString(observer.lines);
        EXPECT_EQ(o.restored, 4u);
    }
    EXPECT_EQ(ReadFile(plain + "/docs/x"), "lower");
    EXPECT_EQ(ReadFile(plain + "/Docs/x"), "upper");
}

// A file that later became a folder: the full restore keeps the newer
// form instead of failing on the older one.
TEST(RestoreChain, TheNewerFormOfAPathWinsInAFullRestore) {
    BackupChain c;
    c.Write("morph", "a file first");
    c.Write("other.txt", "o");
    c.Run(9, 0);
    c.Remove("morph");
    c.Write("morph/inner.txt", "then a folder");
    std::string last = c.Run(9, 1);
    ChainArchives chain(last);
    LoadedPoint point = LoadedPoint::FromArchive(last);
    RecordingObserver observer;
    RestoreOutcome o = RestoreAllArchives(point, chain, {c.Path("out"), nullptr, &observer});
    EXPECT_TRUE(o.Complete()) << ::testing::PrintToString(observer.lines);
    EXPECT_EQ(FilesOf(TreeOf(c.Path("out"))),
              (std::map<std::string, std::string>{{"morph/inner.txt", "then a folder"},
                                                  {"other.txt", "o"}}));
}

// A second run in the same minute rewrites the point's archive and keeps
// what the first run packed there, so one archive can hold a path both as a
// folder and as a file. The form the later run saw is the one restored, at
// that point and at the points after it.
TEST(RestoreChain, TheLaterRunOfAMinuteDecidesAPathsFormInAFullRestore) {
    BackupChain c;
    c.Write("morph/inner.txt", "first a folder");
    c.Write("deep/er/c.txt", "c");
    c.Write("other.txt", "o");
    c.Run(9, 0);
    c.Remove("morph");
    c.Write("morph", "then a file");
    c.Remove("deep/er");
    c.Write("deep/er", "a file too");
    const std::string sameMinute = c.Run(9, 0);
    c.Remove("morph");
    c.Remove("deep");
    c.Write("other.txt", "o2");
    const std::string later = c.Run(9, 1);

    const std::map<std::string, std::string> forms = {{"morph", "then a file"},
                                                      {"deep/er", "a file too"}};
    for (const auto& [archive, other] :
         std::vector<std::pair<std::string, std::string>>{{sameMinute, "o"}, {later, "o2"}}) {
        SCOPED_TRACE(archive);
        const std::string target = c.Path("out" + other);
        ChainArchives chain(archive);
        RecordingObserver observer;
        RestoreOutcome o = RestoreAllArchives(LoadedPoint::FromArchive(archive), chain,
                                              {target, nullptr, &observer});
        EXPECT_TRUE(o.Complete()) << ::testing::PrintToString(observer.lines);
        std::map<std::string, std::string> want = forms;
        want["other.txt"] = other;
        EXPECT_EQ(FilesOf(TreeOf(target)), want);
    }
}

// One file from the newest point of a long chain: the archives are opened
// newest first, each at most once, and only the one holding the file is
// extracted from.
TEST(RestoreChain, OneFileFromALongChainOpensOnlyWhatItNeeds) {
    BackupChain c;
    c.Write("stable.txt", "never changes");
    c.Write("busy.txt", "0");
    for (int i = 0; i < 20; ++i) {
        c.Write("busy.txt", std::to_string(i));
        if (i == 15)
            c.Write("late.txt", "from 15");
        c.Run(8, i);
    }
    struct Case {
        std::string file;
        std::size_t opens;
    } cases[] = {{"busy.txt", 1}, {"late.txt", 5}, {"stable.txt", 20}};
    for (const auto& k : cases) {
        ChainArchives chain(c.archives.back());
        FileRestoreResult r = RestoreFile(c.Path("out"), chain, k.file);
        EXPECT_TRUE(r.restored) << k.file;
        EXPECT_EQ(chain.OpenCount(), k.opens) << k.file;
    }
    EXPECT_EQ(ReadFile(c.Path("out/busy.txt")), "19");
}

}  // namespace
}  // namespace pellmar
