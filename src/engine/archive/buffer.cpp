/*
 * Buffers are anonymous private mappings sized by RoundUp. The pool keeps returned ones in a
 * multimap by capacity under one mutex and counts the bytes it has handed out and kept.
 */
#include "engine/archive/buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <iterator>
#include <new>

namespace pellmar::archive {

namespace {

constexpr std::size_t kMinBuffer = 64u << 10;

// Powers of two for the many small members (so buffers are reused); whole
// MiBs above that, where doubling would waste up to half of a chunk buffer.
constexpr std::size_t kDoubleUpTo = 1u << 20;

// E.g. 0 or 1000 bytes give 64 KiB, 100 KiB gives 128 KiB, exactly 1 MiB stays 1 MiB, and 1.5 MiB
// gives 2 MiB.
std::size_t RoundUp(std::size_t n) {
    if (n > kDoubleUpTo)
        return (n + kDoubleUpTo - 1) / kDoubleUpTo * kDoubleUpTo;
    std::size_t c = kMinBuffer;
    while (c < n)
        c <<= 1;
    return c;
}

}  // namespace

void BufferRelease::operator()(unsigned char* p) const {
    ::munmap(p, mappedBytes);
}

std::size_t BufferCapacityFor(std::size_t size) {
    return RoundUp(size);
}

void Buffer::Reserve(std::size_t size) {
    if (size <= capacity && data)
        return;
    // The old mapping goes before the new one is made, and on failure the buffer is left empty
    // with capacity 0.
    data.reset();
    capacity = 0;
    const std::size_t want = RoundUp(size);
    void* p = ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    data = std::unique_ptr<unsigned char[], BufferRelease>(static_cast<unsigned char*>(p),
                                                           BufferRelease{want});
    capacity = want;
}

Buffer BufferPool::Take(std::size_t size) {
    const std::size_t want = RoundUp(size);
    {
        std::lock_guard lock(mutex_);
        auto it = kept_.lower_bound(want);
        // lower_bound finds the smallest kept capacity of at least want; for want 64 KiB a kept
        // 128 KiB buffer is taken, but a 256 KiB one is not.
        if (it != kept_.end() && it->first <= 2 * want) {
            Buffer b = std::move(it->second);
            kept_.erase(it);
            keptBytes_ -= b.capacity;
            outBytes_ += b.capacity;
            return b;
        }
        // The size is counted under the lock before mapping outside it, so concurrent Takes see
        // it; a failed mapping takes it back below.
        MakeRoomLocked(want);
        outBytes_ += want;
    }
    Buffer b;
    try {
        b.Reserve(want);
    } catch (...) {
        std::lock_guard lock(mutex_);
        outBytes_ -= want;
        throw;
    }
    return b;
}

void BufferPool::Give(Buffer buffer) {
    if (!buffer.data)
        return;
    std::lock_guard lock(mutex_);
    const std::size_t capacity = buffer.capacity;
    // min keeps the count from wrapping below zero for a buffer the pool did not hand out.
    outBytes_ -= std::min(outBytes_, capacity);
    keptBytes_ += capacity;
    kept_.emplace(capacity, std::move(buffer));
    MakeRoomLocked(0);
}

void BufferPool::Release() {
    std::lock_guard lock(mutex_);
    kept_.clear();
    keptBytes_ = 0;
}

std::size_t BufferPool::HeldBytes() {
    std::lock_guard lock(mutex_);
    return outBytes_ + keptBytes_;
}

void BufferPool::MakeRoomLocked(std::size_t room) {
    while (!kept_.empty() && outBytes_ + keptBytes_ + room > limit_) {
        auto largest = std::prev(kept_.end());
        keptBytes_ -= largest->first;
        kept_.erase(largest);
    }
}

}  // namespace pellmar::archive
