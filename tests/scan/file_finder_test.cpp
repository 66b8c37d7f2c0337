/*
 * Tests TFileFinder, which walks a source folder and reports through OnFindProgress each file and
 * folder it finds and each one that passes the filters. It reads the CRC-32 of each passing
 * regular file in blocks, and sends links, special files and unreadable folders to OnScanIssue.
 * The Recorder turns every callback into a text line such as "newfile <path>", so tests compare
 * event order directly; each event reads CustomFileInfo, the finder's record of the current entry.
 * ZlibCrc gives expected checksums, and TempTree builds test folders. The standalone Crc32OfFile,
 * rounding of sizes to kilobytes, FillFileInfo's metadata mapping and SetDirOrFileName are covered
 * too.
 */
#include "scan/file_finder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <random>
#include <set>

#include "common/datetime.h"
#include "common/errors.h"
#include "scan/crc32.h"
#include "support/scratch_mount.h"
#include "temp_tree.h"

namespace pellmar {
namespace {

using pellmar::testing::ScratchMount;
using test::TempTree;

// Reference CRC-32 from zlib, started from 0, so expected values do not come from the code under
// test.
uint32_t ZlibCrc(const std::string& s) {
    return static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// A fixed seed gives the same bytes on every run, so a failing size reproduces; each byte is the
// low 8 bits of one draw.
std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

// Records every event of a scanner as text lines.
struct Recorder {
    std::vector<std::string> events;
    std::vector<ScanIssue> issues;
    std::vector<uint16_t> blocks;

    explicit Recorder(TFileFinder& f) {
        f.OnFindProgress = [this](TFileFinder& s, TFFProgressType t) {
            // The array is indexed by the enum's numeric value, so its order has to match the
            // enumerators' order.
            static const char* names[] = {"newfile", "newdir", "filterfile", "filterdir"};
            events.push_back(std::string(names[static_cast<int>(t)]) + " " +
                             s.CustomFileInfo().FullPath());
        };
        f.OnBeforeCRCDetect = [this](TFileFinder&) { events.push_back("before"); };
        f.OnCRCError = [this](TFileFinder&) { events.push_back("error"); };
        f.OnAfterCRCDetect = [this](TFileFinder&) { events.push_back("after"); };
        // Keeps the counter passed with each block read, to check both how many reads there were
        // and their numbering.
        f.OnCRCBlockRead64K = [this](TFileFinder&, uint16_t n) { blocks.push_back(n); };
        f.OnScanIssue = [this](TFileFinder&, const ScanIssue& i) { issues.push_back(i); };
    }
    // Counts events that start with prefix; rfind from position 0 can only match at the start.
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const auto& e : events)
            if (e.rfind(prefix, 0) == 0)
                ++n;
        return n;
    }
    // Position of the first exactly equal event, or npos when that event never came.
    std::size_t Index(const std::string& event) const {
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i] == event)
                return i;
        return std::string::npos;
    }
};

TEST(ComputeCRC, KnownAnswersAndBlockCounts) {
    TempTree tree;
    // Sizes sit on both sides of the 65521-byte block: 65520, 65521 and 65522, 131042 (exactly two
    // blocks), 65536, plus empty and multi-megabyte files.
    const std::size_t sizes[] = {0,     1,     65520,  65521,  65522,
                                 65536, 65537, 100000, 131042, 5 * 1048576 + 3};
    for (std::size_t size : sizes) {
        const std::string content = RandomBytes(size, static_cast<unsigned>(size));
        const std::string path = tree.File("f" + std::to_string(size), content);
        TFileFinder finder;
        Recorder rec(finder);
        finder.ComputeCRC(path);
        EXPECT_EQ(finder.CustomFileInfo().CRC32Num, ZlibCrc(content)) << size;
        EXPECT_EQ(finder.CustomFileInfo().CRCStatus, CrcStatus::Read);
        // One count per 65521-byte block, one for a partial block, one for
        // the read that finds the end.
        const std::size_t expected = (size + 65520) / 65521 + 1;
        // Worked: 65521 bytes gives (65521+65520)/65521 = 1 full block plus the read that finds
        // the end, so 2 counts; 0 bytes gives only the end read, 1; 65522 bytes gives 2 + 1 = 3.
        ASSERT_EQ(rec.blocks.size(), expected) << size;
        for (std::size_t i = 0; i < rec.blocks.size(); ++i)
            EXPECT_EQ(rec.blocks[i], static_cast<uint16_t>(i + 1));
        // A successful read fires only before and after, never error.
        EXPECT_EQ(rec.events, (std::vector<std::string>{"before", "after"}));
    }
    TFileFinder finder;
    // A fixed known answer checks the CRC without relying on zlib.
    finder.ComputeCRC(tree.File("check", "123456789"));
    EXPECT_EQ(finder.CustomFileInfo().CRC32Num, 0xCBF43926u);
}

TEST(ComputeCRC, UnopenableFileReportsAndGivesZero) {
    TempTree tree;
    TFileFinder finder;
    Recorder rec(finder);
    // Preset to a non-zero value so the test shows that a failed open resets it to 0.
    finder.CustomFileInfo().CRC32Num = 1234;
    finder.ComputeCRC(tree.Path("missing"));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"before", "error", "after"}));
    EXPECT_EQ(finder.CustomFileInfo().CRC32Num, 0u);
    EXPECT_EQ(finder.CustomFileInfo().CRCStatus, CrcStatus::ReadError);
    EXPECT_FALSE(finder.CustomFileInfo().CRCError.empty());
    EXPECT_TRUE(rec.blocks.empty());

    const std::string secret = tree.File("secret", "data");
    ::chmod(secret.c_str(), 0);
    // Mode 0 stops only non-superusers from opening the file, so this check is handed to
    // HoldsWithoutRoot.
    EXPECT_TRUE(test::HoldsWithoutRoot([&] {
        TFileFinder f;
        int errors = 0;
        f.OnCRCError = [&](TFileFinder&) { ++errors; };
        f.ComputeCRC(secret);
        return errors == 1 && f.CustomFileInfo().CRC32Num == 0 &&
               f.CustomFileInfo().CRCStatus == CrcStatus::ReadError;
    }));
}

TEST(ComputeCRC, FifoAndDeviceAreNeverRead) {
    TempTree tree;
    const std::string fifo = tree.Fifo("pipe");
    ::alarm(60);  // a hang fails the test instead of blocking it
    TFileFinder finder;
    Recorder rec(finder);
    // Opening a FIFO for reading can block until a writer appears; the test expects a refusal
    // whose reason names FIFO instead.
    finder.ComputeCRC(fifo);
    ::alarm(0);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"before", "error", "after"}));
    EXPECT_EQ(finder.CustomFileInfo().CRCStatus, CrcStatus::ReadError);
    EXPECT_NE(finder.CustomFileInfo().CRCError.find("FIFO"), std::string::npos);

    // A device is refused before it is opened: read, /dev/zero never ends.
    ::alarm(60);
    rec.events.clear();
    finder.ComputeCRC("/dev/zero");
    ::alarm(0);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"before", "error", "after"}));
    EXPECT_NE(finder.CustomFileInfo().CRCError.find("character device"), std::string::npos);
}

TEST(Crc32OfFile, RegularFilesAreReadAndEverythingElseIsRefusedWithItsReason) {
    TempTree tree;
    const std::string content = RandomBytes(3 * 1048576 + 11, 7);
    std::uint32_t crc = 0;
    int error = 0;
    // A multi-megabyte size with an odd tail checks that a large file is read to its end.
    ASSERT_TRUE(Crc32OfFile(tree.File("big", content), crc, error));
    EXPECT_EQ(crc, ZlibCrc(content));
    // An empty file succeeds with CRC 0.
    ASSERT_TRUE(Crc32OfFile(tree.File("empty"), crc, error));
    EXPECT_EQ(crc, 0u);

    const struct {
        std::string path;
        int error;
    } refused[] = {
        {tree.Path("missing"), ENOENT},
        {tree.Dir("folder"), EINVAL},
        {tree.Fifo("pipe"), EINVAL},  // opened without blocking, never read
    };
    for (const auto& k : refused) {
        SCOPED_TRACE(k.path);
        // crc and error are preset, so the test can see that a refusal sets error to the errno
        // value and leaves crc untouched.
        crc = 1234;
        error = 0;
        ::alarm(60);  // a hang fails the test instead of blocking it
        EXPECT_FALSE(Crc32OfFile(k.path, crc, error));
        ::alarm(0);
        EXPECT_EQ(error, k.error);
        EXPECT_EQ(crc, 1234u);
    }
}

// root: r1 r2, A: a1, A/B: b1, A/C (empty), D: d1 d2, D/E/F: f1
void BuildSample(const TempTree& t) {
    t.File("r1", "r1");
    t.File("r2", "r2");
    t.File("A/a1", "a1");
    t.File("A/B/b1", "b1");
    // A/C is an empty folder: it gives folder events but no file.
    t.Dir("A/C");
    t.File("D/d1", "d1");
    t.File("D/d2", "d2");
    t.File("D/E/F/f1", "f1");
}

// Checks the walk order rules on the recorded events: files of the folder
// being walked come right after it was entered, before any of its
// sub-folders; folders are entered depth first, each below one on the path.
void ExpectDepthFirst(const std::string& root, const std::vector<std::string>& events,
                      std::set<std::string>& seenFiles, std::set<std::string>& seenDirs) {
    // path is the stack of folders from the root down to the one being walked. A new folder pops
    // back to its parent, which must still be on the stack, so a folder found outside the current
    // branch fails.
    std::vector<std::string> path{root};
    bool filesAllowed = true;  // the root's files come first
    for (const std::string& e : events) {
        const std::size_t space = e.find(' ');
        if (space == std::string::npos)
            continue;
        const std::string kind = e.substr(0, space);
        const std::string p = e.substr(space + 1);
        // The parent is everything before the last slash, compared with the top of the stack.
        const std::string parent = p.substr(0, p.rfind('/'));
        if (kind == "newdir") {
            while (!path.empty() && path.back() != parent)
                path.pop_back();
            ASSERT_FALSE(path.empty()) << "folder outside the walked path: " << p;
            path.push_back(p);
            // Once a sub-folder is found, files of the enclosing folder may no longer follow.
            filesAllowed = false;
            EXPECT_TRUE(seenDirs.insert(p).second) << "folder twice: " << p;
        } else if (kind == "filterdir") {
            EXPECT_EQ(path.back(), p);
            filesAllowed = true;
        } else if (kind == "newfile") {
            EXPECT_TRUE(filesAllowed) << "file after a sub-folder: " << p;
            // A file must belong to the folder passed last, not to one further up.
            EXPECT_EQ(parent, path.back()) << p;
            EXPECT_TRUE(seenFiles.insert(p).second) << "file twice: " << p;
        }
    }
}

TEST(Walk, OrderIsFilesThenFoldersDepthFirst) {
    TempTree tree;
    BuildSample(tree);
    TFileFinder finder;
    Recorder rec(finder);
    finder.Walk(tree.Root());
    std::set<std::string> files, dirs;
    ExpectDepthFirst(tree.Root(), rec.events, files, dirs);
    const std::string r = tree.Root();
    EXPECT_EQ(files, (std::set<std::string>{r + "/r1", r + "/r2", r + "/A/a1", r + "/A/B/b1",
                                            r + "/D/d1", r + "/D/d2", r + "/D/E/F/f1"}));
    EXPECT_EQ(dirs, (std::set<std::string>{r + "/A", r + "/A/B", r + "/A/C", r + "/D", r + "/D/E",
                                           r + "/D/E/F"}));
    // Every file passed (no filters) and was read once, in event order.
    EXPECT_EQ(rec.Count("filterfile"), 7);
    EXPECT_EQ(rec.Count("before"), 7);
    EXPECT_EQ(rec.Count("filterdir"), 6);
    EXPECT_TRUE(rec.issues.empty());
    std::size_t f1 = rec.Index("newfile " + r + "/D/E/F/f1");
    // For f1 the order is found, read (before, after), then passed, so the filterfile event comes
    // after the CRC is known.
    EXPECT_EQ(rec.events[f1 + 1], "before");
    EXPECT_EQ(rec.events[f1 + 2], "after");
    EXPECT_EQ(rec.events[f1 + 3], "filterfile " + r + "/D/E/F/f1");

    // The two passes of the scanner give the same events as one walk.
    TFileFinder twice;
    Recorder rec2(twice);
    // Split across two ScanDir calls, first with false and then with true, the events must equal
    // the single Walk's list exactly.
    twice.ScanDir(tree.Root() + "", false);
    twice.ScanDir(tree.Root(), true);
    EXPECT_EQ(rec2.events, rec.events);
}

TEST(Walk, EmptyFolderGivesNoEvent) {
    TempTree tree;
    TFileFinder finder;
    Recorder rec(finder);
    finder.Walk(tree.Root());
    // The source folder itself gives no event; only entries inside it do.
    EXPECT_TRUE(rec.events.empty());
    EXPECT_TRUE(rec.issues.empty());
}

TEST(Walk, FailedFolderIsReportedButNotItsFiles) {
    TempTree tree;
    BuildSample(tree);
    TFileFinder finder;
    // The pattern matches folder A only, so A is found but not passed.
    finder.WorkFilters().SetDirFilterInCont({"*\\A"});
    Recorder rec(finder);
    finder.Walk(tree.Root());
    const std::string r = tree.Root();
    EXPECT_NE(rec.Index("newdir " + r + "/A"), std::string::npos);
    EXPECT_EQ(rec.Index("filterdir " + r + "/A"), std::string::npos);
    EXPECT_EQ(rec.Index("newfile " + r + "/A/a1"), std::string::npos);
    // A refused folder is still descended: A/B and its file b1 pass.
    EXPECT_NE(rec.Index("filterdir " + r + "/A/B"), std::string::npos);
    EXPECT_NE(rec.Index("filterfile " + r + "/A/B/b1"), std::string::npos);
}

TEST(Walk, FileFiltersDecideWhichFilesAreRead) {
    TempTree tree;
    tree.File("keep.txt", std::string(3000, 'k'));
    tree.File("skip.bin", "s");
    tree.File("big.txt", std::string(20000, 'b'));
    TFileFinder finder;
    // Both filters decide before any read. skip.bin fails the name pattern and big.txt the size
    // expression, so only keep.txt is read and passed, though all three are found.
    finder.WorkFilters().SetFileFilterCont({"*.txt"});
    finder.WorkFilters().SetFilterSize({"méret < 10"});
    Recorder rec(finder);
    finder.Walk(tree.Root());
    EXPECT_EQ(rec.Count("newfile"), 3);
    EXPECT_EQ(rec.Count("before"), 1);
    EXPECT_EQ(rec.Count("filterfile"), 1);
    EXPECT_NE(rec.Index("filterfile " + tree.Path("keep.txt")), std::string::npos);
}

TEST(Walk, SizeTestRoundsHalfToEven) {
    // Half a kilobyte rounds to the even neighbour: 512 bytes is 0.5 to 0, 1536 is 1.5 to 2, 2560
    // is 2.5 to 2, and 3584 is 3.5 to 4. 513 is just over half and gives 1.
    const std::pair<uint64_t, long long> cases[] = {{0, 0},    {511, 0},  {512, 0},
                                                    {513, 1},  {1535, 1}, {1536, 2},
                                                    {2560, 2}, {3584, 4}, {1024, 1}};
    for (auto [bytes, kb] : cases)
        EXPECT_EQ(RoundedKilobytes(bytes), kb) << bytes;
}

TEST(Walk, LinksAndSpecialFilesNeverHangAndAreReported) {
    TempTree tree;
    tree.File("real.txt", "the content");
    tree.Dir("sub");
    tree.File("sub/inner", "x");
    // Every kind of entry that could loop or block a walk: links to a file, to a folder, to the
    // folder itself, to nothing, to each other and to a device, plus a FIFO and a socket.
    tree.Link("file-link", "real.txt");
    tree.Link("dir-link", "sub");
    tree.Link("self-link", ".");
    tree.Link("dangling", "nowhere");
    tree.Link("loop-a", "loop-b");
    tree.Link("loop-b", "loop-a");
    tree.Link("null-link", "/dev/null");
    tree.Fifo("pipe");
    tree.Socket("sock");
    ::alarm(60);
    TFileFinder finder;
    Recorder rec(finder);
    finder.Walk(tree.Root());
    ::alarm(0);
    const std::string r = tree.Root();
    // The link to a file is that file's content.
    std::size_t link = rec.Index("filterfile " + r + "/file-link");
    ASSERT_NE(link, std::string::npos);
    std::map<std::string, std::pair<ScanIssueKind, std::string>> issues;
    for (const ScanIssue& i : rec.issues) {
        EXPECT_TRUE(issues.emplace(i.path, std::make_pair(i.kind, i.detail)).second)
            << "reported twice: " << i.path;
    }
    // Eight issues: every link but file-link, plus the FIFO and the socket, each path once.
    EXPECT_EQ(issues.size(), 8u);
    EXPECT_EQ(issues[r + "/dir-link"].first, ScanIssueKind::DirLink);
    EXPECT_EQ(issues[r + "/self-link"].first, ScanIssueKind::DirLink);
    EXPECT_EQ(issues[r + "/dangling"].first, ScanIssueKind::BrokenLink);
    EXPECT_EQ(issues[r + "/loop-a"].first, ScanIssueKind::BrokenLink);
    EXPECT_EQ(issues[r + "/loop-b"].first, ScanIssueKind::BrokenLink);
    EXPECT_EQ(issues[r + "/null-link"],
              std::make_pair(ScanIssueKind::SpecialFile, std::string("character device")));
    EXPECT_EQ(issues[r + "/pipe"], std::make_pair(ScanIssueKind::SpecialFile, std::string("FIFO")));
    EXPECT_EQ(issues[r + "/sock"],
              std::make_pair(ScanIssueKind::SpecialFile, std::string("socket")));
    for (const auto& [path, issue] : issues) {
        // Each issue's Text names its path.
        EXPECT_NE(ScanIssue({issue.first, path, issue.second}).Text().find(path),
                  std::string::npos);
    }
    // Only the two regular files and the file link were read; no folder twice.
    EXPECT_EQ(rec.Count("before"), 3);
    // sub is the only folder found; links to folders are reported instead of entered, which keeps
    // self-link from looping.
    EXPECT_EQ(rec.Count("newdir"), 1);
}

TEST(Walk, UnlistableFolderIsReportedWithItsPath) {
    TempTree tree;
    tree.File("closed/inside", "x");
    tree.File("open/file", "y");
    ::chmod(tree.Path("closed").c_str(), 0);
    const std::string closed = tree.Path("closed");
    const std::string openFile = tree.Path("open/file");
    EXPECT_TRUE(test::HoldsWithoutRoot([&] {
        TFileFinder f;
        std::vector<ScanIssue> issues;
        bool sawOpenFile = false, sawClosedDir = false;
        f.OnScanIssue = [&](TFileFinder&, const ScanIssue& i) { issues.push_back(i); };
        // Tracks that the closed folder was still found and that the open sibling's file passed,
        // so one unlistable folder does not end the walk.
        f.OnFindProgress = [&](TFileFinder& s, TFFProgressType t) {
            if (t == TFFProgressType::fprFilterFile && s.CustomFileInfo().FullPath() == openFile)
                sawOpenFile = true;
            if (t == TFFProgressType::fprFindNewDir && s.CustomFileInfo().FullPath() == closed)
                sawClosedDir = true;
        };
        f.Walk(tree.Root());
        // Exactly one issue, FolderUnreadable, for the closed folder; the file inside it is never
        // seen.
        return sawOpenFile && sawClosedDir && issues.size() == 1 &&
               issues[0].kind == ScanIssueKind::FolderUnreadable && issues[0].path == closed;
    }));
}

TEST(Walk, MissingSourceFailsNamingIt) {
    TempTree tree;
    TFileFinder finder;
    Recorder rec(finder);
    try {
        // Walk throws Error for a source that does not exist, naming the path in the message.
        finder.Walk(tree.Path("gone"));
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(tree.Path("gone")), std::string::npos);
    }
    // A regular file given as the source is refused the same way.
    EXPECT_THROW(finder.Walk(tree.File("plain", "x")), Error);
    // The scanner's own pass reports it instead.
    finder.ScanDir(tree.Path("gone"), false);
    ASSERT_EQ(rec.issues.size(), 1u);
    EXPECT_EQ(rec.issues[0].kind, ScanIssueKind::FolderUnreadable);
    // No progress event arrives for a source that cannot be listed.
    EXPECT_TRUE(rec.events.empty());
}

// The kernel's own file systems hold no files, and some of their entries
// read on without end (a process's page map): a walk never goes into one
// and reports where it begins; a source on one is refused. An ordinary file
// system mounted below the source is walked like any folder.
TEST(Walk, TheKernelsOwnFileSystemsAreNeverWalked) {
    {
        TFileFinder finder;
        Recorder rec(finder);
        // The plan defers every CRC, so nothing would be read even if the walk went into /proc.
        finder.OnCRCPlan = [](TFileFinder&) { return CrcPlan{CrcPlan::Action::Defer, 0}; };
        try {
            finder.Walk("/proc");
            FAIL() << "no error";
        } catch (const Error& e) {
            // The message names the path and the file system type.
            EXPECT_NE(
                std::string(e.what()).find("\"/proc\" is on the system's own file system (proc)"),
                std::string::npos)
                << e.what();
        }
        // The refusal comes before any event.
        EXPECT_TRUE(rec.events.empty());
    }

    TempTree tree;
    tree.File("a.txt", "a");
    const std::string kernel = tree.Dir("kernel"), ram = tree.Dir("ram");
    // A proc instance and a RAM file system are mounted inside the source; without permission to
    // mount, the rest of the test is skipped.
    ScratchMount proc("proc", kernel, "proc"), tmpfs("tmpfs", ram, "tmpfs");
    if (!proc.Mounted() || !tmpfs.Mounted())
        GTEST_SKIP() << "mounting is not permitted here";
    const std::string inside = tree.File("ram/inside.txt", "on a RAM disk");
    TFileFinder finder;
    Recorder rec(finder);
    // Nothing is read, so a walk that did go in would end and fail here.
    finder.OnCRCPlan = [](TFileFinder&) { return CrcPlan{CrcPlan::Action::Defer, 0}; };
    finder.Walk(tree.Root());
    // One SystemFileSystem issue at the proc mount point with detail "proc", while the file on
    // tmpfs is found and passed like any other.
    ASSERT_EQ(rec.issues.size(), 1u);
    EXPECT_EQ(rec.issues[0].kind, ScanIssueKind::SystemFileSystem);
    EXPECT_EQ(rec.issues[0].path, kernel);
    EXPECT_EQ(rec.issues[0].detail, "proc");
    EXPECT_NE(rec.issues[0].Text().find(kernel), std::string::npos);
    EXPECT_NE(rec.Index("filterfile " + inside), std::string::npos);
    EXPECT_NE(rec.Index("newdir " + ram), std::string::npos);
    // The proc mount point is reported but never announced as a new folder.
    EXPECT_EQ(rec.Count("newdir " + kernel), 0);
}

TEST(Walk, HandlerExceptionEndsTheWalk) {
    TempTree tree;
    tree.File("a/big", std::string(300000, 'z'));
    tree.File("b/other", "o");
    TFileFinder finder;
    Recorder rec(finder);
    // The 300000-byte file takes several blocks, so throwing on the second stops the read partway.
    finder.OnCRCBlockRead64K = [](TFileFinder&, uint16_t n) {
        if (n == 2)
            throw SilentStop();
    };
    // The handler's exception passes out of Walk unchanged.
    EXPECT_THROW(finder.Walk(tree.Root()), SilentStop);
    // Neither after nor any filter pass comes once the handler throws, so b/other is never passed
    // either.
    EXPECT_EQ(rec.Count("after"), 0);
    EXPECT_EQ(rec.Count("filterfile"), 0);
}

TEST(FillFileInfo, MapsLinuxAttributesAndTimes) {
    TempTree tree;
    tree.File("doc.txt", std::string(1536, 'x'));
    tree.File(".hidden", "");
    tree.File("ro", "r");
    tree.Dir("folder.d");
    ::chmod(tree.Path("ro").c_str(), 0444);
    DateTimeParts when;
    when.year = 2021, when.month = 6, when.day = 15, when.hour = 10, when.minute = 20,
    when.second = 31;
    struct tm tm {};
    // struct tm counts years from 1900 and months from 0, so these fields name the same moment as
    // when; tm_isdst -1 lets mktime decide on daylight saving.
    tm.tm_year = 121, tm.tm_mon = 5, tm.tm_mday = 15, tm.tm_hour = 10, tm.tm_min = 20,
    tm.tm_sec = 31;
    tm.tm_isdst = -1;
    tree.SetMtime("doc.txt", static_cast<long long>(mktime(&tm)));

    TFileFinder finder;
    // Preset to show that FillFileInfo leaves the CRC alone.
    finder.CustomFileInfo().CRC32Num = 77;
    finder.FillFileInfo(tree.Root(), "doc.txt");
    const TCustomFileInfo& info = finder.CustomFileInfo();
    EXPECT_EQ(info.CRC32Num, 77u);  // kept
    EXPECT_EQ(info.FileName, "doc.txt");
    EXPECT_EQ(info.FileDir, tree.Root());
    EXPECT_EQ(info.FileExt, ".txt");
    EXPECT_EQ(info.ShortName, "");
    // Size is in kilobytes: 1536 bytes gives 1.5.
    EXPECT_DOUBLE_EQ(info.Size, 1.5);
    // A plain writable file with a visible name gets no attribute bits.
    EXPECT_EQ(info.Attr, 0);
    when.second = 30;  // two-second resolution
    EXPECT_EQ(FormatDateTime("YYYY.MM.DD hh:nn:ss", info.Time),
              FormatDateTime("YYYY.MM.DD hh:nn:ss", EncodeDateTime(when)));
    // The test does not set the creation time, so it only requires a positive value.
    EXPECT_GT(info.CreationTime, 0);

    finder.FillFileInfo(tree.Root(), ".hidden");
    // A leading dot sets attrHidden, and the whole name then counts as the extension.
    EXPECT_EQ(finder.CustomFileInfo().Attr, attrHidden);
    EXPECT_EQ(finder.CustomFileInfo().FileExt, ".hidden");
    finder.FillFileInfo(tree.Root(), "ro");
    // Mode 0444 gives attrReadOnly; a name without a dot has an empty extension.
    EXPECT_EQ(finder.CustomFileInfo().Attr, attrReadOnly);
    EXPECT_EQ(finder.CustomFileInfo().FileExt, "");
    finder.FillFileInfo(tree.Root(), "folder.d");
    // A folder gets no extension even with a dot in its name.
    EXPECT_EQ(finder.CustomFileInfo().FileExt, "");
}

TEST(Walk, FileBefore1980IsReadLikeAnyOther) {
    TempTree tree;
    tree.File("old", "old content");
    tree.SetMtime("old", 100000000);  // 1973
    TFileFinder finder;
    Recorder rec(finder);
    // A time before 1980 does not stop the file from being read and passed.
    finder.Walk(tree.Root());
    EXPECT_EQ(rec.Count("filterfile"), 1);
    EXPECT_EQ(finder.CustomFileInfo().CRC32Num, ZlibCrc("old content"));
    // Time stays below the 1980 start, so it is not raised to that limit.
    EXPECT_LT(finder.CustomFileInfo().Time, EncodeDate(1980, 1, 1));
}

TEST(DirOrFileName, ReportsOnlyExistingNewPaths) {
    TempTree tree;
    const std::string file = tree.File("sub/data.bin", "123456789");
    TFileFinder finder;
    Recorder rec(finder);
    // A path that does not exist leaves the name empty and sends no event.
    finder.SetDirOrFileName(tree.Path("none"));
    EXPECT_EQ(finder.DirOrFileName(), "");
    EXPECT_TRUE(rec.events.empty());

    finder.SetDirOrFileName(file);
    EXPECT_EQ(finder.DirOrFileName(), file);
    // A file path is read first, then announced: before, after, newfile.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"before", "after", "newfile " + file}));
    // Its nine-digit content gives the same CRC as the fixed check in KnownAnswersAndBlockCounts.
    EXPECT_EQ(finder.CustomFileInfo().CRC32Num, 0xCBF43926u);
    EXPECT_EQ(finder.CustomFileInfo().FileDir, tree.Path("sub"));

    rec.events.clear();
    // Setting the same path again, or a FIFO, changes nothing and sends no event; the name stays
    // the file.
    finder.SetDirOrFileName(file);               // unchanged: nothing
    finder.SetDirOrFileName(tree.Fifo("pipe"));  // neither file nor folder
    EXPECT_TRUE(rec.events.empty());
    EXPECT_EQ(finder.DirOrFileName(), file);

    // Trailing slashes are dropped: the folder is announced once under its plain path, split into
    // name and parent, and its CRC is 0.
    finder.SetDirOrFileName(tree.Path("sub") + "//");
    EXPECT_EQ(rec.events, (std::vector<std::string>{"newdir " + tree.Path("sub")}));
    EXPECT_EQ(finder.CustomFileInfo().FileName, "sub");
    EXPECT_EQ(finder.CustomFileInfo().FileDir, tree.Root());
    EXPECT_EQ(finder.CustomFileInfo().CRC32Num, 0u);
}

}  // namespace
}  // namespace pellmar
