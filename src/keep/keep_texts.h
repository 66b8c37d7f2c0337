#pragma once
// The texts of keeping that people read: what a policy keeps (for a window
// and the run log) and byte counts.

#include <cstdint>
#include <string>

#include "sessions/session_extras.h"

namespace pellmar {

// "Kept: the newest 7 point(s), the newest point of each of the last 14
// day(s); the newest point always" and the free-space floor's sentence, in
// the configured language; "Every backup is kept" for an empty policy.
std::string KeepPolicySummary(const KeepPolicy& policy);

// A byte count for people: "512 B", "1.5 KiB", "20.0 GiB".
std::string ByteSizeText(std::uint64_t bytes);

}  // namespace pellmar
