#include "lib/core/support/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <unistd.h>

namespace veltmark::log {
namespace {

std::mutex& writeMutex() {
    static std::mutex m;
    return m;
}

std::string stamped(std::string_view text) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char prefix[32];
    std::size_t n = std::strftime(prefix, sizeof prefix, "%Y/%m/%d %H:%M:%S ", &local);
    std::string out(prefix, n);
    out.append(text);
    if (out.empty() || out.back() != '\n') {
        out.push_back('\n');
    }
    return out;
}

void writeAll(const std::string& s) {
    const char* p = s.data();
    std::size_t left = s.size();
    while (left > 0) {
        ssize_t w = ::write(STDERR_FILENO, p, left);
        if (w <= 0) {
            return;
        }
        p += w;
        left -= static_cast<std::size_t>(w);
    }
}

} // namespace

void line(std::string_view text) {
    std::string s = stamped(text);
    std::lock_guard lock(writeMutex());
    writeAll(s);
}

void fatalLine(std::string_view text) {
    line(text);
    std::_Exit(1);
}

} // namespace veltmark::log
