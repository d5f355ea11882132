#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace veltmark::updater {

/// The updater's flags, as the desktop app passes them ("-pid=123").
struct Options {
    std::int64_t pid = 0;
    std::string installer;
    std::string targetExe;
    std::string targetDir;
    std::string version;
};

struct ParsedCommandLine {
    enum class Kind { Run, Help, Error };
    Kind kind = Kind::Run;
    Options options;
    /// The parser's complaint when `kind` is Error.
    std::string error;
};

/// Reads the flags that follow the program name. A flag is written "-name",
/// "--name", with its value after "=" or as the next argument; parsing stops at
/// "--" or at the first argument that is not a flag.
ParsedCommandLine parseCommandLine(std::span<const std::string> args);

/// The usage text written for -h and after a bad command line.
std::string usageText(std::string_view program);

} // namespace veltmark::updater
