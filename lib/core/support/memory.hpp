#pragma once

// How the process's allocator keeps freed memory. By default the C library
// grows one arena per busy thread and keeps what a large answer used in it,
// so the resident size of a server with many worker threads only grows.

#include <cstddef>

namespace veltmark::memory {

/// Blocks from 128 KB up are mapped on their own and unmapped when freed, the
/// threshold stays fixed (it does not rise after a large block is freed), and
/// the number of arenas is bounded. Call once at start, before threads.
void tuneAllocator();

/// Gives the free pages of every arena back to the system. Costs a walk of
/// the arenas: call it after work that used many megabytes, not after each
/// request.
void releaseFreeMemory();

/// An answer at least this large is followed by `releaseFreeMemory`.
inline constexpr std::size_t kLargeAnswerBytes = 1 << 20;

} // namespace veltmark::memory
