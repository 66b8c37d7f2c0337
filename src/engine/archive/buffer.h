#pragma once
// Byte buffers for member data: not zeroed on growth (every byte is written
// before it is read), and pooled so that packing does not map and unmap
// fresh memory for every file.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

namespace pellmar::archive {

// Every buffer is its own mapping, so its memory goes back to the system
// when it is freed instead of staying in the allocator's arenas, where it
// would add to the run's peak beside the catalogue.
struct BufferRelease {
    std::size_t mappedBytes = 0;
    void operator()(unsigned char* p) const;
};

// The capacity a buffer of `size` bytes gets (what it really costs).
std::size_t BufferCapacityFor(std::size_t size);

struct Buffer {
    std::unique_ptr<unsigned char[], BufferRelease> data;
    std::size_t capacity = 0;
    // Makes room for `size` bytes; the old content is not kept.
    void Reserve(std::size_t size);
    unsigned char* get() { return data.get(); }
};

// Buffers kept for reuse stay mapped and touched: a fresh mapping for every
// member costs a page fault per page, which weighs heavily on reading in a
// virtual machine.
class BufferPool {
  public:
    // limitBytes: what the buffers made by the pool may hold in all, handed
    // out or kept; kept ones are freed first when a new buffer would go
    // beyond it.
    explicit BufferPool(std::size_t limitBytes) : limit_(limitBytes) {}
    // A buffer of at least `size` bytes: a kept one when one fits and is at
    // most twice the capacity needed, else a new one.
    Buffer Take(std::size_t size);
    // Back for reuse (a buffer the pool did not make is kept all the same).
    void Give(Buffer buffer);
    // Frees every kept buffer.
    void Release();
    // Bytes of the buffers handed out and not given back, plus those kept.
    std::size_t HeldBytes();

  private:
    // Frees kept buffers, largest first, until `room` more bytes fit.
    void MakeRoomLocked(std::size_t room);

    const std::size_t limit_;
    std::mutex mutex_;
    std::multimap<std::size_t, Buffer> kept_;  // by capacity
    std::size_t keptBytes_ = 0;
    std::size_t outBytes_ = 0;
};

}  // namespace pellmar::archive
