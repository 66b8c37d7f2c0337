// Packing real files and reading them back: with our reader, with unzip and
// with Python's zipfile.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>

#include "archive_test_support.h"
#include "common/errors.h"
#include "engine/archive/extract.h"
#include "engine/archive/member_path.h"
#include "engine/archive/zip_format.h"
#include "engine/archive/zip_reader.h"
#include "engine/archive/zip_writer.h"

namespace pellmar::archive {
namespace {

using namespace test;

// Tests ZipWriter on real files that are read back by ZipReader, unzip and Python's zipfile. The
// checks cover content, CRC, times, modes, UTF-8 flags, the choice between stored and deflated,
// chunked packing of big files, and PackStream's feed and result callbacks. ReferenceCrc computes
// the expected CRC-32 with zlib, so the writer's value is compared with one computed apart from
// it. Cases lists each file with the rights, time and storage it should get. RoundTrip::PackCases
// writes these files to disk and packs them followed by three folders, so the results list the
// files first and the folders after.
std::uint32_t ReferenceCrc(const std::string& bytes) {
    return static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

struct FileCase {
    std::string member;  // also the path below the source folder
    std::string content;
    std::uint32_t mode;
    std::int64_t mtime;
    // expectStored is true where the writer should keep the bytes unpacked: empty or very short
    // content, random data, or an already packed suffix.
    bool expectStored;
};

std::vector<FileCase> Cases() {
    return {
        {"empty.txt", "", 0644, 1600000000, true},
        {"small.txt", "hello, archive\n", 0600, 1500000000, true},  // too short to shrink
        {"text64k.txt", TextBytes(64 << 10, 1), 0640, 1400000000, false},
        {"sub/dir/several_mib.log", TextBytes(5 << 20, 2), 0644, 1300000000, false},
        {"random.bin", RandomBytes(1 << 20, 3), 0755, 1200000000, true},
        {"photo.PNG", TextBytes(100 << 10, 4), 0644, 1100000000, true},  // stored by its suffix
        {"backup.tgz", TextBytes(10 << 10, 5), 0644, 1100000000, true},
        {"könyvtár/árvíztűrő tükörfúrógép.txt", TextBytes(9000, 6), 0644, 1000000000, false},
        {std::string("caf\xe9 latin1.txt"), TextBytes(7000, 7), 0644, 900000000, false},
    };
}

class RoundTrip : public ::testing::Test {
  protected:
    // SetUp fixes the umask at 022 so that extracted modes can be predicted; TearDown restores the
    // previous umask.
    void SetUp() override { oldUmask_ = ::umask(022); }
    void TearDown() override { ::umask(oldUmask_); }

    // Writes the cases below `source` and packs them with the folders.
    std::vector<PackResult> PackCases(const std::string& archive, ZipWriterOptions options = {}) {
        // mkdir -p creates the parents of the case files, and the empty folder, before any file is
        // written.
        ForceFolder(source_ / "sub/dir");
        ForceFolder(source_ / "könyvtár");
        ForceFolder(source_ / "empty folder");
        ZipWriter writer(archive, std::move(options));
        for (const auto& c : Cases()) {
            std::string path = source_ / c.member;
            WriteBytes(path, c.content);
            ::chmod(path.c_str(), c.mode);
            // Both the access and the modification time are set to c.mtime, so the member time can
            // be compared exactly.
            struct timespec times[2] = {{c.mtime, 0}, {c.mtime, 0}};
            ::utimensat(AT_FDCWD, path.c_str(), times, 0);
            // The third argument is the size hint, here the true size.
            writer.AddFile(c.member, path, static_cast<std::int64_t>(c.content.size()));
        }
        writer.AddDirectory("sub/", 1234567890, 0750);
        // sub/dir is added without a trailing slash, yet the reader later finds it as sub/dir/.
        writer.AddDirectory("sub/dir", 1234567890, 0755);
        writer.AddDirectory("empty folder/", 1234567000, 0700);
        auto results = writer.Pack();
        writer.Commit();
        return results;
    }

    static void ForceFolder(const std::string& path) { RunCommand("mkdir -p " + ShellQuote(path)); }

    ScratchDir scratch_;
    ScratchDir source_;
    mode_t oldUmask_ = 0;
};

TEST_F(RoundTrip, EveryMemberComesBackWithContentTimeAndMode) {
    const std::string archive = scratch_ / "20240305_1409.prt";
    auto results = PackCases(archive);
    auto cases = Cases();
    // The three extra results belong to the three folders added after the files.
    ASSERT_EQ(results.size(), cases.size() + 3);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].member);
        EXPECT_EQ(results[i].status, PackStatus::Packed) << results[i].error;
        EXPECT_EQ(results[i].crc, ReferenceCrc(cases[i].content));
        EXPECT_EQ(results[i].size, cases[i].content.size());
        EXPECT_EQ(results[i].stored, cases[i].expectStored);
        if (!results[i].stored) {
            // A deflated member must be strictly smaller than its content.
            EXPECT_LT(results[i].packedSize, results[i].size);
        }
    }
    EXPECT_EQ(StandardToolsComplain(archive), "");
    EXPECT_EQ(FolderEntries(scratch_.Path()), std::vector<std::string>{"20240305_1409.prt"});

    ZipReader reader(archive);
    ASSERT_EQ(reader.Members().size(), cases.size() + 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        const ZipMember* m = reader.Find(c.member);
        ASSERT_NE(m, nullptr);
        EXPECT_FALSE(m->isDirectory);
        EXPECT_EQ(reader.ReadMember(*m), c.content);
        EXPECT_EQ(m->mtime, c.mtime);
        EXPECT_EQ(m->mode, c.mode);
        EXPECT_TRUE(m->madeOnUnix);
    }
    // The UTF-8 flag marks exactly the names that need it and are UTF-8.
    EXPECT_NE(reader.Find("könyvtár/árvíztűrő tükörfúrógép.txt")->flags & kFlagUtf8, 0);
    EXPECT_EQ(reader.Find("small.txt")->flags & kFlagUtf8, 0);
    const ZipMember* latin = reader.Find(std::string("caf\xe9 latin1.txt"));
    EXPECT_EQ(latin->flags & kFlagUtf8, 0);
    EXPECT_EQ(latin->name, "café latin1.txt");  // shown as Windows-1250 would read it
    EXPECT_EQ(reader.Find("café latin1.txt"), latin);
    EXPECT_EQ(DiskName(*latin), std::string("caf\xe9 latin1.txt"));  // byte for byte on disk
    const ZipMember* folder = reader.Find("sub/dir/");
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->isDirectory);
    EXPECT_EQ(folder->mode, 0755u);
    EXPECT_EQ(reader.Find("empty folder/")->mode, 0700u);
    EXPECT_TRUE(VerifyArchive(reader).empty());
}

TEST_F(RoundTrip, ExtractionRestoresBytesTimesAndModesAsUnzipDoes) {
    const std::string archive = scratch_ / "a.prt";
    PackCases(archive);
    ZipReader reader(archive);
    ScratchDir ours, theirs;
    std::vector<ExtractTask> tasks;
    for (const auto& m : reader.Members())
        tasks.push_back({&reader, &m, ours / *SafeMemberPath(DiskName(m))});
    auto outcomes = ExtractMany(tasks);
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        EXPECT_TRUE(outcomes[i].ok) << outcomes[i].error;

    auto unzip =
        RunCommand("unzip -qq " + ShellQuote(archive) + " -d " + ShellQuote(theirs.Path()));
    ASSERT_EQ(unzip.status, 0) << unzip.output;
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.member);
        EXPECT_EQ(ReadBytes(ours / c.member), c.content);
        EXPECT_EQ(ReadBytes(theirs / c.member), c.content);
        struct stat st = StatOf(ours / c.member);
        EXPECT_EQ(st.st_mtim.tv_sec, c.mtime);
        // No case has group or other write bits, so under umask 022 every mode comes back
        // unchanged: 0640 stays 0640 and 0755 stays 0755.
        EXPECT_EQ(st.st_mode & 07777, c.mode & ~022u);
        EXPECT_TRUE(S_ISREG(st.st_mode));
    }
    struct stat dir = StatOf(ours / "sub");
    EXPECT_TRUE(S_ISDIR(dir.st_mode));
    EXPECT_EQ(dir.st_mode & 0777, 0750u);
    // The folder gets its member time of 1234567890 as well as its 0750.
    EXPECT_EQ(dir.st_mtim.tv_sec, 1234567890);
    EXPECT_TRUE(S_ISDIR(StatOf(ours / "empty folder").st_mode));
    // No temporary file is left beside the extracted ones.
    EXPECT_EQ(RunCommand("find " + ShellQuote(ours.Path()) + " -name '.pellmar-*'").output, "");
}

TEST(BigFiles, AreStreamedInChunksAndReadBackExactly) {
    ScratchDir dir;
    struct Case {
        std::string name;
        std::string content;
        bool stored;
    };
    // Sizes around the chunk boundaries; a small threshold sends every file
    // through the chunked path.
    const std::size_t chunk = 64 << 10;
    // exact.txt ends on a chunk boundary and plus_one.txt one byte past it. mixed.dat has text,
    // random and text chunks and is still deflated overall.
    std::vector<Case> cases = {
        {"one_byte.txt", "x", true},  // deflate cannot shrink it: written again stored
        {"exact.txt", TextBytes(3 * chunk, 11), false},
        {"plus_one.txt", TextBytes(3 * chunk + 1, 12), false},
        {"random.bin", RandomBytes(5 * chunk + 17, 13), true},
        {"mixed.dat", TextBytes(chunk, 14) + RandomBytes(4 * chunk, 15) + TextBytes(2 * chunk, 16),
         false},
    };
    ZipWriterOptions options;
    // A threshold of 1 routes every file whose hint is at least 1 through the chunked path, in 64
    // KiB chunks.
    options.bigFileThreshold = 1;
    options.chunkSize = chunk;
    const std::string archive = dir / "big.prt";
    ZipWriter writer(archive, options);
    for (const auto& c : cases) {
        WriteBytes(dir / c.name, c.content);
        writer.AddFile(c.name, dir / c.name, 1 << 30);  // the hint only routes it
    }
    auto results = writer.Pack();
    writer.Commit();
    ZipReader reader(archive);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(results[i].status, PackStatus::Packed) << results[i].error;
        EXPECT_EQ(results[i].crc, ReferenceCrc(cases[i].content));
        EXPECT_EQ(results[i].stored, cases[i].stored);
        EXPECT_EQ(reader.ReadMember(*reader.Find(cases[i].name)), cases[i].content);
    }
    EXPECT_EQ(StandardToolsComplain(archive), "");
}

// A file whose start is packed data (a picture at the head of a bundle, a
// disk image with a random header) has its rest deflated, whole or in
// chunks; a file that is packed data throughout is still stored.
TEST(PackChoice, AFileWhoseStartIsPackedDataStillHasItsRestDeflated) {
    const std::size_t kib = 1 << 10;
    struct Case {
        std::string name;
        std::string content;
        bool stored;
    };
    const std::vector<Case> cases = {
        {"bundle.dat", RandomBytes(128 * kib, 21) + TextBytes(3000 * kib, 22), false},
        {"disk.img", RandomBytes(128 * kib, 23) + std::string(3000 * kib, '\0'), false},
        {"movie.mkv", RandomBytes(3000 * kib, 24), true},
        {"log.txt", TextBytes(3000 * kib, 25), false},
    };
    // Each case is packed once whole and once in 256 KiB chunks after a threshold of 1, so in the
    // chunked run the 128 KiB random head lies inside the first chunk.
    for (bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "in chunks" : "whole");
        ScratchDir dir;
        ZipWriterOptions options;
        if (chunked) {
            options.bigFileThreshold = 1;
            options.chunkSize = 256 * kib;
        }
        const std::string archive = dir / "a.prt";
        ZipWriter writer(archive, options);
        for (const auto& c : cases) {
            WriteBytes(dir / c.name, c.content);
            writer.AddFile(c.name, dir / c.name, static_cast<std::int64_t>(c.content.size()));
        }
        auto results = writer.Pack();
        writer.Commit();
        ZipReader reader(archive);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            EXPECT_EQ(results[i].stored, cases[i].stored);
            if (!cases[i].stored) {
                // A deflated member must come out under half its content size: bundle.dat holds
                // 3128 KiB, so it must pack below 1564 KiB.
                EXPECT_LT(results[i].packedSize, cases[i].content.size() / 2);
            }
            // Comparing with == inside EXPECT_TRUE keeps a failure from printing both
            // multi-megabyte strings.
            EXPECT_TRUE(reader.ReadMember(*reader.Find(cases[i].name)) == cases[i].content);
        }
        EXPECT_EQ(StandardToolsComplain(archive), "");
    }
}

// Streaming: members are taken from the feed as the workers need them, big
// and small mixed, under budgets that make the workers wait for the writer.
TEST(PackStream, ResultsFollowTheFeedAndOnlyTheMembersInFlightAreHeld) {
    ScratchDir dir;
    const std::size_t chunk = 64 << 10;
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 400; ++i) {
        // Every seventh file is a random .bin file. Where i % 50 == 25, the chunked text wins even
        // for .bin names (file 175 is one of these). The rest is text of 0 to 12000 bytes.
        const std::string name = "f/" + std::to_string(i) + (i % 7 == 0 ? ".bin" : ".txt");
        std::string content;
        if (i % 50 == 25)
            content = TextBytes(5 * chunk + 333, static_cast<std::uint32_t>(i));  // chunked
        else if (i % 7 == 0)
            content = RandomBytes(static_cast<std::size_t>(i) * 37, static_cast<std::uint32_t>(i));
        else
            content =
                TextBytes(static_cast<std::size_t>(i % 13) * 1000, static_cast<std::uint32_t>(i));
        files.emplace_back(name, content);
    }
    RunCommand("mkdir -p " + ShellQuote(dir / "f"));
    for (const auto& [name, content] : files)
        WriteBytes(dir / name, content);

    struct Setting {
        unsigned threads;
        std::size_t budget;
    };
    // The budgets range from 1 byte, smaller than nearly every member, to 64 MiB with four
    // threads.
    for (const Setting setting : {Setting{1, 1}, Setting{2, 256u << 10}, Setting{4, 64u << 20}}) {
        SCOPED_TRACE("threads " + std::to_string(setting.threads) + ", budget " +
                     std::to_string(setting.budget));
        ZipWriterOptions options;
        options.threads = setting.threads;
        options.memoryBudget = setting.budget;
        options.bigFileThreshold = chunk;
        options.chunkSize = chunk;
        const std::string archive = dir / ("stream" + std::to_string(setting.threads) + ".prt");
        ZipWriter writer(archive, options);
        // The feed runs on the packing threads, the results on this one.
        std::atomic<std::size_t> handedOut = 0;
        std::size_t settled = 0, mostAhead = 0;
        writer.PackStream(
            [&](PackItem& item) {
                // Returning false once all 400 files are handed out ends the feed.
                if (handedOut == files.size())
                    return false;
                item.member = files[handedOut].first;
                item.source = dir / files[handedOut].first;
                item.sizeHint = static_cast<std::int64_t>(files[handedOut].second.size());
                ++handedOut;
                return true;
            },
            [&](const PackItem& item, PackResult& result) {
                ASSERT_LT(settled, files.size());
                // Results arrive in feed order, so the n-th result must belong to the n-th file.
                EXPECT_EQ(item.member, files[settled].first);
                EXPECT_EQ(result.status, PackStatus::Packed) << result.error;
                EXPECT_EQ(result.crc, ReferenceCrc(files[settled].second));
                EXPECT_EQ(result.size, files[settled].second.size());
                ++settled;
                // mostAhead records the largest number of members handed out but not yet settled.
                mostAhead = std::max(mostAhead, handedOut - settled);
            });
        writer.Commit();
        EXPECT_EQ(settled, files.size());
        // Never the whole list: at most the jobs the pipeline lets run.
        EXPECT_LE(mostAhead, 64u * setting.threads + 1);
        ZipReader reader(archive);
        for (const auto& [name, content] : files)
            EXPECT_EQ(reader.ReadMember(*reader.Find(name)), content) << name;
        EXPECT_EQ(StandardToolsComplain(archive), "");
    }
}

TEST(PackStream, AFailingFeedOrABadNameLeavesNoArchive) {
    ScratchDir dir;
    WriteBytes(dir / "a.txt", TextBytes(20000, 1));
    struct Case {
        std::string what;
        std::function<void(std::size_t, PackItem&)> make;  // the n-th member
    };
    const std::vector<Case> cases = {{"the feed throws",
                                      [](std::size_t n, PackItem&) {
                                          // In the first case the feed throws while preparing
                                          // member 30. In the second, member 30 gets a name with
                                          // .. that the writer must refuse.
                                          if (n == 30)
                                              throw Error("the list of files could not be read");
                                      }},
                                     {"a name climbing out", [](std::size_t n, PackItem& item) {
                                          if (n == 30)
                                              item.member = "../outside.txt";
                                      }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string archive = dir / "failed.prt";
        std::size_t handedOut = 0, settled = 0;
        {
            ZipWriterOptions options;
            options.threads = 2;
            ZipWriter writer(archive, options);
            EXPECT_THROW(writer.PackStream(
                             [&](PackItem& item) {
                                 if (handedOut == 100)
                                     return false;
                                 item.member = "copy" + std::to_string(handedOut) + ".txt";
                                 item.source = dir / "a.txt";
                                 item.sizeHint = 20000;
                                 c.make(handedOut++, item);
                                 return true;
                             },
                             [&](const PackItem&, PackResult&) { ++settled; }),
                         Error);
            // After PackStream has failed, Commit throws logic_error rather than writing an
            // archive.
            EXPECT_THROW(writer.Commit(), std::logic_error);
        }
        // The members before the failure were written, none after it.
        EXPECT_EQ(settled, 30u);
        // The writer's scope has ended, so neither the archive nor any temporary file may remain.
        EXPECT_FALSE(std::filesystem::exists(archive));
        EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"a.txt"});
    }
}

TEST(BigFiles, AFileAboveTheDefaultThresholdIsStreamed) {
    ScratchDir dir;
    // 32 MiB plus 12345 bytes is above the default threshold, so the default options send this
    // file through the chunked path.
    const std::string content = TextBytes((32 << 20) + 12345, 21);
    WriteBytes(dir / "big.log", content);
    const std::string archive = dir / "big.prt";
    ZipWriter writer(archive);
    writer.AddFile("big.log", dir / "big.log");
    auto results = writer.Pack();
    writer.Commit();
    ASSERT_EQ(results[0].status, PackStatus::Packed) << results[0].error;
    EXPECT_FALSE(results[0].stored);
    // The text must pack below half its size even when streamed.
    EXPECT_LT(results[0].packedSize, content.size() / 2);
    ZipReader reader(archive);
    EXPECT_EQ(reader.ReadMember(reader.Members().at(0)), content);  // streamed inflate
    EXPECT_EQ(StandardToolsComplain(archive), "");
}

}  // namespace
}  // namespace pellmar::archive
