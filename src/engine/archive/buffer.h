#pragma once
// Byte buffers for member data: not zeroed on growth (every byte is written
// before it is read), and pooled so that packing and extracting do not map
// and unmap fresh memory for every file.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace pellmar::archive {

// Frees a buffer's memory: large buffers are mapped directly, so their
// memory goes back to the system when they are freed instead of staying
// in the allocator's arenas between members.
struct BufferRelease {
    std::size_t mappedBytes = 0;  // 0: allocated with new[]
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

class BufferPool {
  public:
    // keepBytes: what the pool holds for reuse at most (a quarter of it in
    // one buffer), so pooled memory stays within the caller's budget.
    explicit BufferPool(std::size_t keepBytes) : keepBytes_(keepBytes) {}
    Buffer Take(std::size_t size);
    void Give(Buffer buffer);

  private:
    const std::size_t keepBytes_;
    std::mutex mutex_;
    std::vector<Buffer> free_;
    std::size_t freeBytes_ = 0;
};

}  // namespace pellmar::archive
