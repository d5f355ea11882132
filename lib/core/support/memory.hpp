#pragma once

// How the process's allocator keeps freed memory. By default the C library
// grows one arena per busy thread and keeps what a large answer used in it,
// so the resident size of a server with many worker threads only grows.

#include <cstddef>
#include <string>

namespace veltmark::memory {

/// Blocks from 128 KB up are mapped on their own and unmapped when freed, the
/// threshold stays fixed (it does not rise after a large block is freed), and
/// the number of arenas is bounded. Call once at start, before threads.
void tuneAllocator();

/// Gives the free pages of every arena back to the system. Costs a walk of
/// the arenas: call it after work that used many megabytes, not after each
/// request.
void releaseFreeMemory();

/// Asks the system for all pages of the block at once, written to, instead
/// of one fault per page when they are first written: for a large buffer
/// about to be filled. Does nothing where the system cannot.
void populate(void* block, std::size_t size);

/// Keeps the pages of a buffer being filled asked for a little ahead of
/// what is written (see `populate`), so that a long answer costs a few
/// calls instead of a fault per page, while it holds no more memory than
/// it has written plus one step.
class PagesAhead {
public:
    /// Call after each piece written into the buffer.
    void keepAhead(const std::string& buffer) {
        if (buffer.data() != m_base || buffer.size() + kStep / 2 >= m_end) {
            step(buffer);
        }
    }

private:
    static constexpr std::size_t kStep = 512 * 1024;
    void step(const std::string& buffer);
    const char* m_base = nullptr;
    std::size_t m_end = 0;
};

/// An answer at least this large is followed by `releaseFreeMemory`.
inline constexpr std::size_t kLargeAnswerBytes = 1 << 20;

} // namespace veltmark::memory
