#pragma once
// How the C library's allocator serves a long run: a large catalogue kept
// for the whole run beside many large buffers passing through worker
// threads.

namespace pellmar {

// Buffers of a megabyte and more get mappings of their own, given back to
// the system when freed (by default the threshold rises after the first
// such free, and later buffers stay in the allocator's arenas beside the
// catalogue), and worker threads share two arenas instead of one each.
// Together about a seventh of a first run's peak memory. Only the first
// call acts.
void TuneAllocatorForLongRuns();

}  // namespace pellmar
