// Same-minute rewrites, later additions, progress events and zip64.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "archive_test_support.h"
#include "common/errors.h"
#include "engine/archive/extract.h"
#include "engine/archive/zip_reader.h"
#include "engine/archive/zip_writer.h"

namespace pellmar::archive {
namespace {

using namespace test;

// Tests a second writer run on an existing archive, members replaced in the queue or after a Pack,
// the order of progress events, and zip64 archives with many members or one member above 4 GiB.
// Each test writes with ZipWriter, calling Pack before Commit, then checks the result with
// ZipReader and with StandardToolsComplain, whose empty answer means the outside tools accepted
// the archive. MemberNames sorts the names so that comparisons do not depend on member order.
std::vector<std::string> MemberNames(const ZipReader& reader) {
    std::vector<std::string> names;
    for (const auto& m : reader.Members())
        names.push_back(m.name);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Rewrite, ASameMinuteRunReplacesMembersOfTheSameNameAndKeepsTheOthers) {
    ScratchDir dir;
    const std::string archive = dir / "20240305_1409.prt";
    const std::string keptText = TextBytes(50000, 1);
    const std::string keptRandom = RandomBytes(40000, 2);
    {
        ZipWriter writer(archive);
        writer.AddBytes("dirnames.dda", "old catalogue", 1000);
        writer.AddBytes("a.txt", "version 1", 1000);
        writer.AddBytes("kept/text.txt", keptText, 1111, 0600);
        writer.AddBytes("kept/random.bin", keptRandom, 2222);
        writer.AddDirectory("kept/", 3333, 0750);
        writer.Pack();
        writer.Commit();
    }
    ::chmod(archive.c_str(), 0640);
    {
        // The second writer opens the existing archive. Its members replace the old ones of the
        // same name, and the other old members are carried into the new archive.
        ZipWriter writer(archive);
        writer.AddBytes("dirnames.dda", "new catalogue", 2000);
        writer.AddBytes("a.txt", "version 2", 2000);
        writer.AddBytes("b.txt", "new file", 2000);
        writer.Pack();
        writer.Commit();
    }
    EXPECT_EQ(StandardToolsComplain(archive), "");
    // After the rewrite only the archive is left in the folder, and it keeps the 0640 set between
    // the two runs.
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"20240305_1409.prt"});
    EXPECT_EQ(StatOf(archive).st_mode & 0777, 0640u);  // the archive keeps its rights
    ZipReader reader(archive);
    EXPECT_EQ(MemberNames(reader),
              (std::vector<std::string>{"a.txt", "b.txt", "dirnames.dda", "kept/",
                                        "kept/random.bin", "kept/text.txt"}));
    EXPECT_EQ(reader.ReadMember(*reader.Find("a.txt")), "version 2");
    EXPECT_EQ(reader.ReadMember(*reader.Find("dirnames.dda")), "new catalogue");
    const ZipMember* text = reader.Find("kept/text.txt");
    EXPECT_EQ(reader.ReadMember(*text), keptText);
    // The carried member keeps the time 1111 and the mode 0600 it was given in the first run.
    EXPECT_EQ(text->mtime, 1111);
    EXPECT_EQ(text->mode, 0600u);
    EXPECT_EQ(text->method, 8);  // carried over compressed, not recompressed or stored
    EXPECT_EQ(reader.ReadMember(*reader.Find("kept/random.bin")), keptRandom);
    // The directory member keeps its 0750 as well.
    EXPECT_EQ(reader.Find("kept/")->mode, 0750u);
}

TEST(Rewrite, MembersAddedAfterAPackAndQueuedTwiceAreNotDuplicated) {
    ScratchDir dir;
    WriteBytes(dir / "f.txt", "content");
    ZipWriter writer(dir / "a.prt");
    writer.AddFile("f.txt", dir / "f.txt");
    writer.AddBytes("filenames.dda", "first", 0);
    writer.AddBytes("filenames.dda", "second", 0);  // replaces the queued one
    auto first = writer.Pack();
    // Pack returns one result per queued member: f.txt, and filenames.dda counted once.
    EXPECT_EQ(first.size(), 2u);
    writer.AddBytes("v0001log.log", "log", 0);  // the run log comes last
    // A name queued after the first Pack replaces the member already packed under it, while the
    // log is added as a new member.
    writer.AddBytes("f.txt", "replaced after packing", 0);
    writer.Pack();
    writer.Commit();
    EXPECT_EQ(StandardToolsComplain(dir / "a.prt"), "");
    ZipReader reader(dir / "a.prt");
    EXPECT_EQ(MemberNames(reader),
              (std::vector<std::string>{"f.txt", "filenames.dda", "v0001log.log"}));
    EXPECT_EQ(reader.ReadMember(*reader.Find("filenames.dda")), "second");
    EXPECT_EQ(reader.ReadMember(*reader.Find("f.txt")), "replaced after packing");
}

TEST(Rewrite, ADamagedOldArchiveIsNotOverwritten) {
    ScratchDir dir;
    const std::string archive = dir / "a.prt";
    WriteBytes(archive, "not an archive at all, but it has the name");
    // A file that is not an archive makes the constructor throw CorruptError, and the file keeps
    // its bytes with no other entry added to the folder.
    EXPECT_THROW(ZipWriter{archive}, CorruptError);
    EXPECT_EQ(ReadBytes(archive), "not an archive at all, but it has the name");
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"a.prt"});
}

TEST(Progress, CountsAndSizesComeFirstThenEachMemberThenTheEndOfTheBatch) {
    ScratchDir dir;
    const std::string big = TextBytes(300 << 10, 3);
    WriteBytes(dir / "big.txt", big);
    std::vector<ZipProgress> events;
    ZipWriterOptions options;
    // A 100 KiB threshold sends the 300 KiB file through the chunked path in 64 KiB chunks: 300 /
    // 64 rounds up to 5, the number of percent events checked below.
    options.bigFileThreshold = 100 << 10;
    options.chunkSize = 64 << 10;
    options.progress = [&](const ZipProgress& p) { events.push_back(p); };
    ZipWriter writer(dir / "a.prt", options);
    writer.AddBytes("small.txt", "12345", 0);
    writer.AddDirectory("folder/", 0);
    writer.AddFile("big.txt", dir / "big.txt");
    writer.Pack();
    writer.Commit();

    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0].kind, ZipProgress::TotalCount);
    // TotalCount includes the folder, giving 3, while TotalSize adds only file bytes: 5 for
    // small.txt plus the size of big.txt.
    EXPECT_EQ(events[0].totalCount, 3u);
    EXPECT_EQ(events[1].kind, ZipProgress::TotalSize);
    EXPECT_EQ(events[1].totalSize, 5u + big.size());
    EXPECT_EQ(events.back().kind, ZipProgress::BatchEnded);
    std::vector<std::string> started, ended;
    std::vector<int> bigPercents;
    for (const auto& e : events) {
        if (e.kind == ZipProgress::ItemStarts)
            started.push_back(e.itemName);
        if (e.kind == ZipProgress::ItemEnded) {
            ASSERT_FALSE(started.empty());
            // Each ItemEnded must carry the name of the latest ItemStarts, so a member's events
            // are not interleaved with another's.
            EXPECT_EQ(e.itemName, started.back());
            ended.push_back(e.itemName);
        }
        if (e.kind == ZipProgress::ItemProgress) {
            EXPECT_EQ(e.itemName, "big.txt");
            bigPercents.push_back(e.percent);
        }
    }
    EXPECT_EQ(started, (std::vector<std::string>{"small.txt", "folder/", "big.txt"}));
    EXPECT_EQ(ended, started);
    ASSERT_EQ(bigPercents.size(), 5u);  // five chunks of 64 KiB
    // The percents never go down, and the last one is 100.
    EXPECT_TRUE(std::is_sorted(bigPercents.begin(), bigPercents.end()));
    EXPECT_EQ(bigPercents.back(), 100);
}

TEST(Zip64, MoreThan65535MembersAreReadByEveryTool) {
    ScratchDir dir;
    const std::string archive = dir / "many.prt";
    // 70000 is more than 65535, the largest count the classic end record can hold, so the archive
    // needs zip64 records.
    const int count = 70000;
    {
        ZipWriter writer(archive);
        for (int i = 0; i < count; ++i)
            writer.AddBytes("d" + std::to_string(i / 1000) + "/m" + std::to_string(i),
                            std::to_string(i), 0);
        writer.Pack();
        writer.Commit();
    }
    EXPECT_EQ(StandardToolsComplain(archive), "");
    auto listed = RunCommand(
        "python3 -c 'import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))' " +
        ShellQuote(archive));
    EXPECT_EQ(listed.output, std::to_string(count) + "\n");
    ZipReader reader(archive);
    ASSERT_EQ(reader.Members().size(), static_cast<std::size_t>(count));
    EXPECT_EQ(reader.ReadMember(*reader.Find("d69/m69999")), "69999");
    EXPECT_TRUE(VerifyArchive(reader).empty());
}

// Slow (a 4.1 GiB member is read, compressed and checked by three readers):
// runs only with PELLMAR_SLOW_TESTS=1.
TEST(Zip64, AMemberAbove4GiBIsReadByEveryTool) {
    if (std::getenv("PELLMAR_SLOW_TESTS") == nullptr)
        GTEST_SKIP() << "set PELLMAR_SLOW_TESTS=1";
    ScratchDir dir;
    const std::string source = dir / "zeros.img";
    // The size is 4 GiB plus 100 MiB. truncate -s makes the file sparse, so creating it costs
    // little disk space, yet its size needs zip64 fields.
    const std::uint64_t size = (4ull << 30) + (100ull << 20);
    RunCommand("truncate -s " + std::to_string(size) + " " + ShellQuote(source));
    WriteBytes(dir / "after.txt",
               "a member after the big one, at an offset above 4 GiB? no: compressed");
    ZipWriter writer(dir / "big.prt");
    writer.AddFile("zeros.img", source);
    writer.AddFile("after.txt", dir / "after.txt");
    auto results = writer.Pack();
    writer.Commit();
    // results[0] belongs to zeros.img, the first file added.
    ASSERT_EQ(results[0].status, PackStatus::Packed) << results[0].error;
    EXPECT_EQ(results[0].size, size);
    EXPECT_EQ(StandardToolsComplain(dir / "big.prt"), "");
    ZipReader reader(dir / "big.prt");
    const ZipMember* m = reader.Find("zeros.img");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->size, size);
    EXPECT_NO_THROW(reader.VerifyMember(*m));
}

}  // namespace
}  // namespace pellmar::archive
