#include "lib/core/support/random.hpp"

#include "lib/core/support/text.hpp"

#include <openssl/rand.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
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

namespace {

/// Bytes read from the kernel's random source a block at a time, handed out
/// in pieces: request ids are made for every request, and one read per
/// block keeps a system call and a lock of the library's generator off
/// every request. Each thread has its own block; bytes handed out are
/// wiped from it.
class Reserve {
public:
    bool take(unsigned char* out, std::size_t n) {
        if (n > m_block.size()) {
            return fill(out, n);
        }
        if (m_left < n) {
            if (!fill(m_block.data(), m_block.size())) {
                return false;
            }
            m_left = m_block.size();
        }
        unsigned char* from = m_block.data() + (m_block.size() - m_left);
        std::memcpy(out, from, n);
        std::memset(from, 0, n);
        m_left -= n;
        return true;
    }

private:
    static bool fill(unsigned char* out, std::size_t n) {
        while (n > 0) {
            const ssize_t got = ::getrandom(out, n, 0);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            out += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

    std::array<unsigned char, 256> m_block{};
    std::size_t m_left = 0;
};

} // namespace

std::string hex(std::size_t n) {
    try {
        thread_local Reserve reserve;
        std::string raw(n, '\0');
        if (n > 0 && !reserve.take(reinterpret_cast<unsigned char*>(raw.data()), n)) {
            throw std::runtime_error("secure random source failed");
        }
        return text::hex(raw);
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
