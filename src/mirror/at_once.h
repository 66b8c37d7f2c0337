#pragma once
// Several rclone calls at once: renames on a remote are one round trip
// each, and hashing here and there are two independent reads.

#include <functional>
#include <vector>

#include "common/progress.h"

namespace pellmar {

using ObservedTask = std::function<void(ProgressObserver&)>;

// Runs the tasks, up to `width` at a time, on threads of their own. Each
// gets an observer that reports nothing and stops when the caller's
// observer asks to (the caller's thread keeps asking it). The first
// failure is rethrown once every task has ended; a stop is a SilentStop.
void RunAtOnce(const std::vector<ObservedTask>& tasks, unsigned width, ProgressObserver& observer);

}  // namespace pellmar
