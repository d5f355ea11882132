#pragma once

// What a process holds in memory, for tests and benchmarks that check the
// server does not grow with what it is sent, and the large bodies they send.

#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>

namespace veltmark::testing {

/// A figure of the process's /proc status in KB ("VmRSS", "VmHWM"); -1 when
/// the process or the figure is gone.
inline long statusKb(int pid, std::string_view field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

/// The process's peak resident size (VmHWM) starts again from its present
/// size.
inline void resetPeak(int pid) {
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

/// {"key":[value,value,...]} with `count` values.
inline std::string listOf(const std::string& key, const std::string& value, std::size_t count) {
    std::string body = "{\"" + key + "\":[";
    body.reserve(body.size() + count * (value.size() + 1) + 2);
    for (std::size_t i = 0; i < count; ++i) {
        body += value;
        body += ',';
    }
    body.back() = ']';
    return body + "}";
}

}  // namespace veltmark::testing
