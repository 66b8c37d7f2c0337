#pragma once
// The free-space floor before a run: when the destination's disk has less
// free space than the session's --min-free, whole chains of past years go,
// oldest first (never the current year's, never the last chain left), until
// the floor is met. When dropping every one of them would still not reach
// it, none goes (history is never given up for nothing) and the run is
// refused before it writes anything, saying what is needed and what is free.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sessions/session_extras.h"

namespace pellmar {

struct DiskSpace {
    std::uint64_t free = 0;   // bytes an ordinary user may still write
    std::uint64_t total = 0;  // the file system's size
};

// The disk of a folder (or of the nearest folder above it that exists);
// nullopt when it cannot be asked.
std::optional<DiskSpace> ProbeDiskSpace(const std::string& folder);

struct FloorRequest {
    std::string destination;  // the session's EDestDir
    std::string number;
    FreeSpaceFloor floor;
    int currentYear = 0;  // of the run's clock: its chain never goes
    std::function<std::optional<DiskSpace>(const std::string&)> probe = ProbeDiskSpace;
    // Told one line per chain dropped.
    std::function<void(const std::string&)> logLine;
};

struct FloorOutcome {
    std::size_t chainsDropped = 0;
    std::size_t pointsDropped = 0;
    std::uint64_t bytesFreed = 0;  // blocks on the disk
};

// Nothing happens when the floor is unset, already met, or the disk cannot
// be asked (the run then meets the disk as it is). Throws Error with the
// refusal when the floor cannot be met, RefusedError when a chain to drop
// is held by another process.
FloorOutcome KeepFreeSpaceFloor(const FloorRequest& request);

}  // namespace pellmar
