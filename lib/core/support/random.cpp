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

std::string uuid() {
    std::string b = bytes(16);
    b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0F) | 0x40); // version 4
    b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3F) | 0x80); // RFC 4122 variant
    std::string h = text::hex(b);
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

} // namespace veltmark::random
