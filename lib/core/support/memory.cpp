#include "lib/core/support/memory.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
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

void populate(void* block, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
    static const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // Only whole pages inside the block: its first and last page may be
    // shared with other blocks.
    const auto begin = (reinterpret_cast<std::uintptr_t>(block) + pageSize - 1) & ~(pageSize - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(pageSize - 1);
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
    }
#else
    (void)block;
    (void)size;
#endif
}

void PagesAhead::step(const std::string& buffer) {
    if (buffer.data() != m_base) {
        // A new buffer, or the old one moved when it grew.
        m_base = buffer.data();
        m_end = buffer.size();
    }
    const std::size_t to = std::min(buffer.capacity(), std::max(m_end, buffer.size()) + kStep);
    if (to > m_end) {
        populate(const_cast<char*>(buffer.data()) + m_end, to - m_end);
        m_end = to;
    }
}

} // namespace veltmark::memory
