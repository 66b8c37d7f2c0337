// The file sink over archives longer than its write-back steps: every byte
// lands where it belongs, patched and cut back ones included, and the
// ranges already on the disk do not stay in the page cache.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/archive/archive_sink.h"
#include "engine/archive/unix_file.h"
#include "support/temp_dir.h"

namespace pellmar::archive {
namespace {

constexpr std::uint64_t kMiB = 1ull << 20;

// A byte that depends on its offset, so a piece written at the wrong place
// or twice shows.
unsigned char PatternAt(std::uint64_t offset) {
    return static_cast<unsigned char>((offset * 2654435761ull) >> 11);
}

void AppendPattern(ArchiveSink& sink, std::uint64_t size) {
    std::vector<unsigned char> piece(size);
    const std::uint64_t at = sink.Position();
    for (std::uint64_t i = 0; i < size; ++i)
        piece[i] = PatternAt(at + i);
    sink.Write(piece.data(), piece.size());
}

// Share of the pages of [0, length) that the page cache holds.
double ResidentShare(int fd, std::uint64_t length) {
    void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return -1;
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> resident((length + page - 1) / page);
    const int rc = ::mincore(map, length, resident.data());
    ::munmap(map, length);
    if (rc != 0)
        return -1;
    std::size_t held = 0;
    for (unsigned char r : resident)
        held += r & 1;
    return static_cast<double>(held) / static_cast<double>(resident.size());
}

TEST(FileSink, ALongArchiveIsWrittenExactlyAndDoesNotStayInTheCache) {
    testing::TempDir dir;
    const std::string path = dir.path() + "/long.prt";
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd.Valid());

    FileSink sink(fd.Get());
    // Small pieces go through the sink's buffer, big ones straight out;
    // together well past three write-back steps.
    while (sink.Position() < 200 * kMiB) {
        AppendPattern(sink, 100);
        AppendPattern(sink, 3 * kMiB + 7);
        AppendPattern(sink, 4093);
    }
    // A header patched in the first range, long on the disk by now.
    const unsigned char patch[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    sink.WriteAt(1000, patch, sizeof patch);
    // Cut back, then appended again from there.
    const std::uint64_t cut = sink.Position() - 5 * kMiB;
    sink.Truncate(cut);
    AppendPattern(sink, 2 * kMiB);
    const std::uint64_t size = sink.Position();
    sink.Sync();

    struct statfs fs {};
    ASSERT_EQ(::fstatfs(fd.Get(), &fs), 0);
    // Only file systems known to honour the hint are held to it (a tmpfs
    // holds its files in that very memory).
    if (fs.f_type == EXT4_SUPER_MAGIC || fs.f_type == XFS_SUPER_MAGIC ||
        fs.f_type == BTRFS_SUPER_MAGIC) {
        const double share = ResidentShare(fd.Get(), 64 * kMiB);
        EXPECT_GE(share, 0.0);
        EXPECT_LT(share, 0.5) << "the first 64 MiB stayed in the page cache";
    }

    ASSERT_EQ(static_cast<std::uint64_t>(::lseek(fd.Get(), 0, SEEK_END)), size);
    std::vector<unsigned char> back(size);
    ASSERT_EQ(PreadFull(fd.Get(), back.data(), back.size(), 0), static_cast<ssize_t>(size));
    std::uint64_t wrong = 0, firstWrong = size;
    for (std::uint64_t i = 0; i < size; ++i) {
        const unsigned char expected = (i >= 1000 && i < 1004) ? patch[i - 1000] : PatternAt(i);
        if (back[i] != expected && wrong++ == 0)
            firstWrong = i;
    }
    EXPECT_EQ(wrong, 0u) << "first wrong byte at " << firstWrong;
}

}  // namespace
}  // namespace pellmar::archive
