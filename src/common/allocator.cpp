#include "common/allocator.h"

#include <malloc.h>

#include <mutex>

namespace pellmar {

void TuneAllocatorForLongRuns() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Setting the threshold also turns its automatic raising off.
        ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
        ::mallopt(M_ARENA_MAX, 2);
    });
}

}  // namespace pellmar
