// What packing does when sources misbehave, the disk fails or the user
// stops: the archive stays valid, or nothing is left behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>

#include "archive_test_support.h"
#include "common/errors.h"
#include "engine/archive/extract.h"
#include "engine/archive/zip_reader.h"
#include "engine/archive/zip_writer.h"
#include "support/child_check.h"

namespace pellmar::archive {
namespace {

using namespace test;

// Computes the CRC-32 with zlib, starting from 0. This gives an independent value to compare with
// the CRC the writer reports for a member.
std::uint32_t ReferenceCrc(const std::string& bytes) {
    return static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Writes an archive holding old.txt, to be rewritten by the failing runs.
std::string MakeOldArchive(const std::string& path) {
    // Writes and commits a one-member archive, then returns its bytes. Later tests compare against
    // these bytes to prove that a failed or stopped rewrite left the file exactly as it was.
    ZipWriter writer(path);
    writer.AddBytes("old.txt", TextBytes(20000, 1), 1500000000);
    writer.Pack();
    writer.Commit();
    return ReadBytes(path);
}

// The five bad sources are added before good.txt, so results follow the order of the AddFile
// calls: indexes 0 to 4 are the bad ones and 5 is good.txt.
TEST(PackFailures, UnreadableSourcesAreLeftOutAndTheArchiveStaysValid) {
    ScratchDir dir;
    const std::string good = TextBytes(30000, 2);
    WriteBytes(dir / "good.txt", good);
    WriteBytes(dir / "vanishes.txt", "soon gone");
    ::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str());
    ::mkfifo((dir / "fifo").c_str(), 0600);
    ::mkdir((dir / "a folder").c_str(), 0755);

    // One source the writer must skip: the member name it is added under, the path it is read
    // from, and the size given to AddFile. For vanishes.txt that size is 9, the length of "soon
    // gone".
    struct Bad {
        std::string member, source;
        std::int64_t sizeHint;
    };
    const std::vector<Bad> bad = {
        {"vanishes.txt", dir / "vanishes.txt", 9},
        {"dangling", dir / "dangling", -1},
        {"fifo", dir / "fifo", -1},        // must not hang
        {"fifo listed", dir / "fifo", 0},  // listed as a file, replaced by a FIFO since
        {"a folder", dir / "a folder", -1},
    };
    ZipWriter writer(dir / "out.prt");
    for (const Bad& b : bad)
        writer.AddFile(b.member, b.source, b.sizeHint);
    writer.AddFile("good.txt", dir / "good.txt");
    ::unlink((dir / "vanishes.txt").c_str());  // gone between listing and packing
    // Pack reports each unusable source as a result rather than throwing, so Commit can still
    // write an archive holding only what was readable.
    auto results = writer.Pack();
    writer.Commit();

    ASSERT_EQ(results.size(), bad.size() + 1);
    for (std::size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(bad[i].member);
        EXPECT_EQ(results[i].status, PackStatus::LeftOut);
        // The error text must contain the source path, so the skipped file can be identified from
        // the result alone.
        EXPECT_NE(results[i].error.find(bad[i].source), std::string::npos) << results[i].error;
    }
    EXPECT_EQ(results[5].status, PackStatus::Packed);
    // An empty string from the outside check means the archive written around the skipped members
    // is well formed.
    EXPECT_EQ(StandardToolsComplain(dir / "out.prt"), "");
    ZipReader reader(dir / "out.prt");
    // No entry at all is written for a skipped source; only good.txt is listed.
    ASSERT_EQ(reader.Members().size(), 1u);
    EXPECT_EQ(reader.ReadMember(reader.Members()[0]), good);
}

TEST(PackFailures, AFileWithoutReadRightsIsLeftOut) {
    ScratchDir dir;
    WriteBytes(dir / "secret.txt", "no");
    ::chmod((dir / "secret.txt").c_str(), 0);
    pellmar::testing::GiveFolderToNobody(dir.Path());
    EXPECT_TRUE(pellmar::testing::HoldsWithoutRoot([&] {
        ZipWriter writer(dir / "out.prt");
        writer.AddFile("secret.txt", dir / "secret.txt");
        auto results = writer.Pack();
        writer.Commit();
        return results.at(0).status == PackStatus::LeftOut &&
               results[0].error.find("secret.txt") != std::string::npos &&
               ZipReader(dir / "out.prt").Members().empty();
    }));
}

TEST(PackFailures, AFileThatGrowsWhileReadIsPackedAsRead) {
    // Files of /proc say they are empty and then deliver text.
    ScratchDir dir;
    ZipWriter writer(dir / "out.prt");
    writer.AddFile("status", "/proc/self/status");
    auto results = writer.Pack();
    writer.Commit();
    // PackedChanged marks a member whose bytes differ from what was listed. Its error still names
    // the source, while size and crc describe what was actually read, as the checks against the
    // stored member below show.
    ASSERT_EQ(results[0].status, PackStatus::PackedChanged) << results[0].error;
    EXPECT_NE(results[0].error.find("/proc/self/status"), std::string::npos);
    EXPECT_GT(results[0].size, 0u);
    ZipReader reader(dir / "out.prt");
    const std::string packed = reader.ReadMember(reader.Members()[0]);
    EXPECT_EQ(packed.size(), results[0].size);
    EXPECT_EQ(ReferenceCrc(packed), results[0].crc);
    EXPECT_EQ(StandardToolsComplain(dir / "out.prt"), "");
}

TEST(PackFailures, ABigFileThatShrinksWhileReadIsPackedAsRead) {
    ScratchDir dir;
    const std::size_t chunk = 64 << 10;
    const std::string original = TextBytes(10 * chunk, 3);
    WriteBytes(dir / "shrinks.log", original);
    ZipWriterOptions options;
    // A threshold of 1 sends even this 640 KiB file (10 chunks of 64 KiB) down the big-file path,
    // where it is read chunk by chunk.
    options.bigFileThreshold = 1;
    options.chunkSize = chunk;
    options.memoryBudget = 1;  // one chunk at a time: the cut lands between reads
    options.threads = 1;
    // When the item starts, the file is cut to 2 * 65536 + 100 = 131172 bytes, so the later chunk
    // reads meet the new end of file.
    options.progress = [&](const ZipProgress& p) {
        if (p.kind == ZipProgress::ItemStarts && p.itemName == "shrinks.log")
            ::truncate((dir / "shrinks.log").c_str(), static_cast<off_t>(2 * chunk + 100));
    };
    ZipWriter writer(dir / "out.prt", options);
    writer.AddFile("shrinks.log", dir / "shrinks.log");
    auto results = writer.Pack();
    writer.Commit();
    ASSERT_EQ(results[0].status, PackStatus::PackedChanged) << results[0].error;
    // Both the result and the stored member hold exactly the prefix that survived the cut, 131172
    // bytes.
    EXPECT_EQ(results[0].size, 2 * chunk + 100);
    const std::string expected = original.substr(0, 2 * chunk + 100);
    EXPECT_EQ(results[0].crc, ReferenceCrc(expected));
    ZipReader reader(dir / "out.prt");
    EXPECT_EQ(reader.ReadMember(reader.Members()[0]), expected);
    EXPECT_EQ(StandardToolsComplain(dir / "out.prt"), "");
}

// A disk that fills up at any point: before the first member, in the
// middle of the data, within the central directory, at its last bytes.
TEST(PackFailures, AWriteFailureLeavesNoTemporaryFileAndTheOldArchiveIntact) {
    ScratchDir dir;
    const std::string archive = dir / "20240305_1409.prt";
    const std::string oldBytes = MakeOldArchive(archive);
    WriteBytes(dir / "new.txt", TextBytes(200000, 4));
    WriteBytes(dir / "noise.bin", RandomBytes(300000, 5));

    // The size of a successful rewrite, to place the failures.
    std::uint64_t full = 0;
    {
        // The same rewrite runs to completion in a separate scratch folder, so its final length
        // gives the offsets at which to make the real runs fail.
        ScratchDir probe;
        ZipWriter writer(probe / "p.prt");
        writer.AddBytes("old.txt", TextBytes(20000, 1), 1500000000);
        writer.AddFile("new.txt", dir / "new.txt");
        writer.AddFile("noise.bin", dir / "noise.bin");
        writer.Pack();
        writer.Commit();
        full = ReadBytes(probe / "p.prt").size();
    }
    for (std::uint64_t limit :
         {std::uint64_t{0}, std::uint64_t{100}, full / 2, full - 60, full - 1}) {
        SCOPED_TRACE(limit);
        ZipWriterOptions options;
        // The writer passes its descriptor to sinkFactory; wrapping the real file sink in
        // FailingSink makes writing fail once `limit` bytes are reached.
        options.sinkFactory = [limit](int fd) {
            return std::make_unique<FailingSink>(std::make_unique<FileSink>(fd), limit);
        };
        bool threw = false;
        try {
            // The writer targets the existing archive without re-adding old.txt, so only a
            // successful run could change its bytes.
            ZipWriter writer(archive, options);
            writer.AddFile("new.txt", dir / "new.txt");
            writer.AddFile("noise.bin", dir / "noise.bin");
            writer.Pack();
            writer.Commit();
        } catch (const Error& e) {
            threw = true;
            // The error must name the destination archive, whichever step failed.
            EXPECT_NE(std::string(e.what()).find(archive), std::string::npos) << e.what();
        }
        EXPECT_TRUE(threw);
        // Only the three files that existed before remain, so nothing the writer created is left
        // beside the archive.
        EXPECT_EQ(FolderEntries(dir.Path()),
                  (std::vector<std::string>{"20240305_1409.prt", "new.txt", "noise.bin"}));
        EXPECT_EQ(ReadBytes(archive), oldBytes);
    }
}

// Runs `check` in a child process whose files may not grow beyond `limit`
// bytes: writing past it fails with EFBIG, as it does on a FAT disk at
// 4 GiB. True when the check held.
bool HoldsWithFileSizeLimit(rlim_t limit, const std::function<bool()>& check) {
    return pellmar::testing::HoldsInChild(
        [limit] {
            ::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of the process
            // Soft and hard limits are both set, so the child cannot raise the limit back without
            // privilege.
            const rlimit r{limit, limit};
            return ::setrlimit(RLIMIT_FSIZE, &r) == 0;
        },
        check);
}

TEST(PackFailures, AFileTooLargeForTheDiskSaysWhichDisksHaveSuchALimit) {
    ScratchDir dir;
    // 3 MiB of random bytes barely compresses, so both the archive and the restored file must pass
    // the 1 MiB limit.
    const std::string big = RandomBytes(3 << 20, 7);
    WriteBytes(dir / "big.bin", big);
    const std::string archive = dir / "a.prt";
    // Whether the error names the cause and the FAT limit behind it.
    auto saysTooLarge = [](const Error& e, const std::string& path) {
        const std::string text = e.what();
        const bool says = text.find(path) != std::string::npos &&
                          text.find(std::strerror(EFBIG)) != std::string::npos &&
                          text.find("FAT disk holds files of up to 4 GiB") != std::string::npos;
        if (!says)
            std::cerr << text << "\n";
        return says;
    };
    EXPECT_TRUE(HoldsWithFileSizeLimit(1 << 20, [&] {
        try {
            ZipWriter writer(archive);
            writer.AddFile("big.bin", dir / "big.bin");
            writer.Pack();
            writer.Commit();
        } catch (const Error& e) {
            // Only big.bin may remain: neither the archive nor a temporary file survives the
            // failed write.
            return saysTooLarge(e, archive) &&
                   FolderEntries(dir.Path()) == std::vector<std::string>{"big.bin"};
        }
        return false;
    }));

    // Restoring onto such a disk says the same.
    {
        // This archive is written outside the child, with no size limit, so the extraction below
        // has the full 3 MiB member to restore.
        ZipWriter writer(archive);
        writer.AddFile("big.bin", dir / "big.bin");
        writer.Pack();
        writer.Commit();
    }
    const std::string target = dir / "restored/big.bin";
    EXPECT_TRUE(HoldsWithFileSizeLimit(1 << 20, [&] {
        ZipReader reader(archive);
        try {
            ExtractMember(reader, reader.Members().at(0), target);
        } catch (const Error& e) {
            // The restored folder must be empty: no partial big.bin is left after the failed
            // write.
            return saysTooLarge(e, target) && FolderEntries(dir / "restored").empty();
        }
        return false;
    }));
}

TEST(PackFailures, ADestinationThatVanishesFailsTheCommitNamingTheArchive) {
    ScratchDir dir;
    const std::string data = dir / "Data";
    ::mkdir(data.c_str(), 0755);
    ZipWriter writer(data + "/a.prt");
    writer.AddBytes("x.txt", "x", 0);
    writer.Pack();
    // The folder holding the destination is removed after Pack and before Commit, so Commit has
    // nowhere to place the archive.
    RunCommand("rm -rf " + ShellQuote(data));
    try {
        writer.Commit();
        FAIL() << "the commit succeeded";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(data + "/a.prt"), std::string::npos) << e.what();
    }
    // With Data gone, the scratch folder must be empty, so no file was written elsewhere in its
    // place.
    EXPECT_TRUE(FolderEntries(dir.Path()).empty());
}

TEST(PackFailures, CancellingDiscardsTheTemporaryFileAndKeepsTheOldArchive) {
    ScratchDir dir;
    const std::string archive = dir / "a.prt";
    const std::string oldBytes = MakeOldArchive(archive);
    WriteBytes(dir / "big.log", TextBytes(1 << 20, 6));
    struct Case {
        const char* name;
        int cancelAfterEvents;
    };
    // Before anything is packed, between members, inside a big member.
    for (auto c :
         {Case{"at once", 0}, Case{"between members", 6}, Case{"inside a big member", 9}}) {
        SCOPED_TRACE(c.name);
        int events = 0;
        ZipWriterOptions options;
        // A 256 KiB threshold and 64 KiB chunks make the 1 MiB big.log a big member of 16 chunks,
        // giving later events for a cancel inside it to land on.
        options.bigFileThreshold = 256 << 10;
        options.chunkSize = 64 << 10;
        options.progress = [&](const ZipProgress&) { ++events; };
        // Each progress event raises the count, and cancel answers true once the count reaches the
        // case's number; 0 is true from the first check.
        options.cancel = [&] { return events >= c.cancelAfterEvents; };
        ZipWriter writer(archive, options);
        writer.AddBytes("one.txt", "1", 0);
        writer.AddBytes("two.txt", "2", 0);
        writer.AddFile("big.log", dir / "big.log");
        // A cancelled Pack throws SilentStop, and a Commit after it throws logic_error, so a
        // cancelled writer can never be committed.
        EXPECT_THROW(writer.Pack(), SilentStop);
        EXPECT_THROW(writer.Commit(), std::logic_error);
        EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"a.prt", "big.log"}));
        EXPECT_EQ(ReadBytes(archive), oldBytes);
    }
}

TEST(PackFailures, BadMemberNamesAreRefusedWhenAdded) {
    ScratchDir dir;
    ZipWriter writer(dir / "a.prt");
    for (const char* bad :
         {"", "/abs.txt", "../up.txt", "a/../b.txt", "a//b.txt", "./a.txt", "C:/x.txt"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(writer.AddBytes(bad, "x", 0), InputError);
    }
    EXPECT_NO_THROW(writer.AddBytes("c:notes.txt", "x", 0));  // an ordinary Linux name
    // A folder name without a trailing slash is accepted by AddDirectory.
    EXPECT_NO_THROW(writer.AddDirectory("folder", 0));
}

}  // namespace
}  // namespace pellmar::archive
