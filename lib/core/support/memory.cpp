#include "lib/core/support/memory.hpp"

#include <malloc.h>

#include <algorithm>
#include <thread>

namespace veltmark::memory {

namespace {

constexpr int kMmapThreshold = 128 * 1024;
constexpr int kTrimThreshold = 1024 * 1024;

} // namespace

void tuneAllocator() {
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    // One arena per core keeps contention low without one per thread.
    mallopt(M_ARENA_MAX, static_cast<int>(std::max(2u, std::thread::hardware_concurrency())));
}

void releaseFreeMemory() {
    malloc_trim(0);
}

} // namespace veltmark::memory
