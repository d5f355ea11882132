#include "lib/core/support/random.hpp"

#include "lib/core/support/text.hpp"

#include <openssl/rand.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace veltmark::random {

std::string bytes(std::size_t n) {
    std::string out(n, '\0');
    if (n == 0) {
        return out;
    }
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
        throw std::runtime_error("secure random source failed");
    }
    return out;
}

std::string hex(std::size_t n) {
    try {
        return text::hex(bytes(n));
    } catch (const std::exception&) {
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        return std::to_string(ns.count());
    }
}

} // namespace veltmark::random
