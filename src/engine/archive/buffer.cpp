#include "engine/archive/buffer.h"

#include <sys/mman.h>

#include <new>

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

// From this size on a buffer is its own mapping.
constexpr std::size_t kMapFrom = 256u << 10;

}  // namespace

void BufferRelease::operator()(unsigned char* p) const {
    if (mappedBytes > 0)
        ::munmap(p, mappedBytes);
    else
        delete[] p;
}

std::size_t BufferCapacityFor(std::size_t size) {
    return RoundUp(size);
}

void Buffer::Reserve(std::size_t size) {
    if (size <= capacity && data)
        return;
    data.reset();
    capacity = 0;
    const std::size_t want = RoundUp(size);
    if (want >= kMapFrom) {
        void* p = ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        data = std::unique_ptr<unsigned char[], BufferRelease>(static_cast<unsigned char*>(p),
                                                               BufferRelease{want});
    } else {
        data = std::unique_ptr<unsigned char[], BufferRelease>(new unsigned char[want],
                                                               BufferRelease{0});
    }
    capacity = want;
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
