/*
 * Counts the CPUs of this process's affinity mask, using a dynamically allocated mask that doubles
 * in size until the kernel accepts it. It falls back on the hardware thread count and never
 * returns less than 1.
 */
#include "engine/usable_cores.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <thread>

namespace pellmar {

unsigned UsableCores() {
    // A fixed cpu_set_t holds 1024 CPUs; bigger machines need a bigger mask.
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
        const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
        struct Free {
            void operator()(cpu_set_t* set) const { CPU_FREE(set); }
        };
        std::unique_ptr<cpu_set_t, Free> set(CPU_ALLOC(cpus));
        if (!set)
            break;
        CPU_ZERO_S(bytes, set.get());
        if (::sched_getaffinity(0, bytes, set.get()) == 0)
            return std::max(1, CPU_COUNT_S(bytes, set.get()));
        // EINVAL means the mask is too small for the kernel's CPU count, so the loop doubles it.
        // Any other error, or a failed allocation, ends the attempts.
        if (errno != EINVAL)
            break;
    }
    // hardware_concurrency may return 0, hence the floor of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace pellmar
