#pragma once

#include <fmt/format.h>

#include <string_view>

namespace veltmark::log {

/// Writes one line to standard error as "YYYY/MM/DD HH:MM:SS <text>" in local
/// time. Lines from concurrent threads never interleave.
void line(std::string_view text);

template <typename... Args>
void info(fmt::format_string<Args...> format, Args&&... args) {
    line(fmt::format(format, std::forward<Args>(args)...));
}

/// Writes the line and ends the process at once with exit code 1, running no
/// clean-up (no destructors, no atexit handlers).
[[noreturn]] void fatalLine(std::string_view text);

template <typename... Args>
[[noreturn]] void fatal(fmt::format_string<Args...> format, Args&&... args) {
    fatalLine(fmt::format(format, std::forward<Args>(args)...));
}

} // namespace veltmark::log
