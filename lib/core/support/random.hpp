#pragma once

#include <cstddef>
#include <string>

namespace veltmark::random {

/// `n` bytes from the operating system's secure random source. Throws when
/// the source fails.
std::string bytes(std::size_t n);

/// 2n lower-case hexadecimal digits of `n` bytes from the kernel's random
/// source, read ahead a block per thread (ids and boundaries, never keys);
/// when the source fails, the current time in nanoseconds since 1970 in
/// decimal.
std::string hex(std::size_t n);

/// A version 4 UUID in its canonical lower-case text, from the secure random
/// source. Throws when the source fails.
std::string uuid();

} // namespace veltmark::random
