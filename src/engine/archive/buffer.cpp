#include "engine/archive/buffer.h"

namespace pellmar::archive {

namespace {

constexpr std::size_t kMinBuffer = 64u << 10;
constexpr std::size_t kPoolKeepCount = 64;

// Powers of two for the many small members (so buffers are reused); whole
// MiBs above that, where doubling would waste up to half of a chunk buffer.
constexpr std::size_t kDoubleUpTo = 1u << 20;

std::size_t RoundUp(std::size_t n) {
    if (n > kDoubleUpTo)
        return (n + kDoubleUpTo - 1) / kDoubleUpTo * kDoubleUpTo;
    std::size_t c = kMinBuffer;
    while (c < n)
        c <<= 1;
    return c;
}

}  // namespace

void Buffer::Reserve(std::size_t size) {
    if (size <= capacity && data)
        return;
    capacity = RoundUp(size);
    data = std::make_unique_for_overwrite<unsigned char[]>(capacity);
}

Buffer BufferPool::Take(std::size_t size) {
    {
        std::lock_guard lock(mutex_);
        std::size_t best = free_.size();
        for (std::size_t i = 0; i < free_.size(); ++i)
            if (free_[i].capacity >= size &&
                (best == free_.size() || free_[i].capacity < free_[best].capacity))
                best = i;
        if (best != free_.size()) {
            Buffer b = std::move(free_[best]);
            free_[best] = std::move(free_.back());
            free_.pop_back();
            freeBytes_ -= b.capacity;
            return b;
        }
    }
    Buffer b;
    b.Reserve(size);
    return b;
}

void BufferPool::Give(Buffer buffer) {
    if (!buffer.data || buffer.capacity > keepBytes_ / 4)
        return;
    std::lock_guard lock(mutex_);
    if (freeBytes_ + buffer.capacity > keepBytes_ || free_.size() >= kPoolKeepCount)
        return;
    freeBytes_ += buffer.capacity;
    free_.push_back(std::move(buffer));
}

}  // namespace pellmar::archive
