// The packing buffers: reuse of what was given back, and the bound on what
// the pool holds in all.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/archive/buffer.h"

namespace pellmar::archive {
namespace {

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;

TEST(BufferPool, GivenBackBufferIsHandedOutAgainWhenItFits) {
    BufferPool pool(8 * kMiB);
    Buffer a = pool.Take(100 * kKiB);
    ASSERT_GE(a.capacity, 100 * kKiB);
    std::memset(a.get(), 0x5a, 100 * kKiB);  // writable over its whole size
    unsigned char* where = a.get();
    pool.Give(std::move(a));

    Buffer b = pool.Take(90 * kKiB);
    EXPECT_EQ(b.get(), where);
    pool.Give(std::move(b));

    // A far smaller need does not tie up a big buffer.
    Buffer big = pool.Take(1 * kMiB);
    unsigned char* bigWhere = big.get();
    pool.Give(std::move(big));
    Buffer tiny = pool.Take(1);
    EXPECT_NE(tiny.get(), bigWhere);
    EXPECT_LE(tiny.capacity, 128 * kKiB);
}

TEST(BufferPool, HoldsNoMoreThanItsLimitWhenSizesChange) {
    const std::size_t limit = 4 * kMiB;
    BufferPool pool(limit);
    {
        Buffer small[8];
        for (auto& b : small)
            b = pool.Take(300 * kKiB);  // 512 KiB each: the limit exactly
        EXPECT_EQ(pool.HeldBytes(), limit);
        for (auto& b : small)
            pool.Give(std::move(b));
    }
    EXPECT_EQ(pool.HeldBytes(), limit);
    // None of the kept buffers fits: kept ones are freed to make room.
    Buffer big = pool.Take(3 * kMiB);
    EXPECT_LE(pool.HeldBytes(), limit);
    EXPECT_GE(big.capacity, 3 * kMiB);
    pool.Give(std::move(big));
    EXPECT_LE(pool.HeldBytes(), limit);

    pool.Release();
    EXPECT_EQ(pool.HeldBytes(), 0u);
}

TEST(BufferPool, BufferBeyondTheLimitIsStillMadeButNotKept) {
    // One job may always run, whatever its size.
    BufferPool pool(1 * kMiB);
    Buffer huge = pool.Take(3 * kMiB);
    ASSERT_GE(huge.capacity, 3 * kMiB);
    huge.get()[3 * kMiB - 1] = 1;
    pool.Give(std::move(huge));
    EXPECT_EQ(pool.HeldBytes(), 0u);
}

}  // namespace
}  // namespace pellmar::archive
