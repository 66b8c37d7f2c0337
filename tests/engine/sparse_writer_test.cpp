#include "engine/archive/sparse_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive_test_support.h"
#include "common/unique_fd.h"
#include "engine/archive/extract.h"
#include "engine/archive/zip_reader.h"
#include "engine/archive/zip_writer.h"

namespace pellmar::archive {
namespace {

using namespace test;

constexpr std::size_t kMiB = 1 << 20;

// Bytes the file system holds for a file.
std::uint64_t Allocated(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

// Whether the scratch folder's file system keeps holes at all.
bool HasHoles(const ScratchDir& dir) {
    const std::string probe = dir / "probe";
    UniqueFd fd(::open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    const bool holes = fd.Valid() && ::ftruncate(fd.Get(), 1 << 20) == 0 && Allocated(probe) == 0;
    ::unlink(probe.c_str());
    return holes;
}

// Zeros at the start, between data, at the end, shorter than a block and
// off the block boundaries; written in pieces of every awkward size, down
// to pieces smaller than a block.
TEST(SparseWriter, GivesTheBytesBackAndLeavesWholeZeroBlocksOut) {
    const std::string content = std::string(3 * kMiB, '\0') + TextBytes(10000, 1) +
                                std::string(4000, '\0') + "x" + std::string(5 * kMiB + 123, '\0') +
                                RandomBytes(kMiB, 2) + std::string(2 * kMiB + 7, '\0');
    ScratchDir dir;
    const bool holes = HasHoles(dir);
    for (std::size_t piece : {std::size_t{1000}, std::size_t{4095}, std::size_t{4096},
                              std::size_t{4097}, std::size_t{256 << 10}, content.size()}) {
        SCOPED_TRACE(piece);
        const std::string path = dir / ("f" + std::to_string(piece));
        {
            UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
            ASSERT_TRUE(fd.Valid());
            SparseWriter out(fd.Get());
            for (std::size_t at = 0; at < content.size(); at += piece)
                ASSERT_TRUE(out.Write(reinterpret_cast<const unsigned char*>(content.data()) + at,
                                      std::min(piece, content.size() - at)));
            ASSERT_TRUE(out.Finish());
        }
        EXPECT_TRUE(ReadBytes(path) == content);
        // About 1 MiB of data and 10 KiB of text: the 10 MiB of zeros are
        // left out, however the pieces fall on the blocks.
        if (holes) {
            EXPECT_LT(Allocated(path), 2 * kMiB);
        }
    }
    const std::string empty = dir / "empty";
    UniqueFd fd(::open(empty.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    SparseWriter none(fd.Get());
    EXPECT_TRUE(none.Finish());
    EXPECT_EQ(ReadBytes(empty), "");
}

// A disk image with a little data in 64 MiB: packed, then extracted alone
// and among others, it comes back byte for byte and as sparse as it was.
TEST(SparseWriter, ASparseFileIsRestoredSparse) {
    ScratchDir dir;
    const std::string image = dir / "disk.img";
    const std::string data = TextBytes(300000, 3);
    {
        UniqueFd fd(::open(image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd.Valid());
        ASSERT_EQ(::pwrite(fd.Get(), data.data(), data.size(), 40 * kMiB),
                  static_cast<ssize_t>(data.size()));
        ASSERT_EQ(::ftruncate(fd.Get(), 64 * kMiB), 0);
    }
    const std::string archive = dir / "a.prt";
    {
        ZipWriter writer(archive, {});
        writer.AddFile("disk.img", image, 64 * kMiB);
        writer.Pack();
        writer.Commit();
    }
    ZipReader reader(archive);
    const ZipMember* member = reader.Find("disk.img");
    ASSERT_NE(member, nullptr);
    ExtractMember(reader, *member, dir / "one/disk.img");
    auto outcomes = ExtractMany({{&reader, member, dir / "many/disk.img"}});
    ASSERT_TRUE(outcomes[0].ok) << outcomes[0].error;
    const std::string original = ReadBytes(image);
    for (const char* copy : {"one/disk.img", "many/disk.img"}) {
        SCOPED_TRACE(copy);
        EXPECT_TRUE(ReadBytes(dir / copy) == original);
        if (HasHoles(dir)) {
            EXPECT_LT(Allocated(dir / copy), 2 * kMiB);
        }
    }
}

}  // namespace
}  // namespace pellmar::archive
