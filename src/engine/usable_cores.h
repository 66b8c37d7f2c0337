#pragma once
// How many cores this process may run on: the CPUs of its affinity mask
// (taskset, a container's or a service unit's CPU limit), not the machine's
// count, so the packing and extraction threads never outnumber them.

namespace pellmar {

// At least 1. Falls back on the machine's count when the mask cannot be read.
unsigned UsableCores();

}  // namespace pellmar
