#include "engine/archive/written_files.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace pellmar::archive {
namespace {

// Far past the first table, on two devices whose inode numbers overlap, from
// two threads: every file added is still known after the tables grew, and
// no other is.
TEST(WrittenFiles, KeepsEveryFileAcrossGrowthDevicesAndThreads) {
    WrittenFiles written;
    constexpr ino_t kCount = 20000;
    auto add = [&](dev_t device, ino_t from) {
        for (ino_t i = from; i < from + kCount; ++i)
            written.Add(device, i * 3);
    };
    std::thread other(add, dev_t{7}, ino_t{1});
    add(dev_t{8}, ino_t{1});
    other.join();
    for (ino_t i = 1; i < 1 + kCount; ++i) {
        ASSERT_TRUE(written.Holds(7, i * 3)) << i;
        ASSERT_TRUE(written.Holds(8, i * 3)) << i;
        ASSERT_FALSE(written.Holds(7, i * 3 + 1)) << i;
    }
    EXPECT_FALSE(written.Holds(9, 3));
    EXPECT_FALSE(written.Holds(7, 0));
    EXPECT_FALSE(written.Holds(7, 3 * (kCount + 1)));
}

}  // namespace
}  // namespace pellmar::archive
