/*
 * Turns the updater's arguments into an options struct, or into a help or error result, and builds
 * the usage text. Arguments are read left to right: each is split into name and value, the name is
 * looked up in one flag table, and the value is stored by name. The first complaint or help
 * request ends the reading. A flag that is absent raises no error here.
 */
#include "updater/command_line.hpp"

#include <charconv>

namespace veltmark::updater {
namespace {

struct FlagInfo {
    std::string_view name;
    std::string_view typeWord; // shown in the usage, as "int" or "string"
    std::string_view help;
};

// Both the parser and the usage text read this table, and the usage keeps its order. A new entry
// also needs a branch in `assign`, which otherwise drops the value without a complaint.
constexpr FlagInfo kFlags[] = {
    {"installer", "string", "Absolute path to the downloaded installer executable"},
    {"pid", "int", "Process ID of the parent application to wait for"},
    {"target-dir", "string", "Target installation directory"},
    {"target-exe", "string", "Absolute path to the main application executable to relaunch"},
    {"version", "string", "Target version string for reporting"},
};

ParsedCommandLine failure(std::string message)
{
    // Starts from a fresh result, so options set before the error are not handed back.
    ParsedCommandLine parsed;
    parsed.kind = ParsedCommandLine::Kind::Error;
    parsed.error = std::move(message);
    return parsed;
}

// Sets one flag; returns the complaint, or an empty text when the value fits.
std::string assign(Options& options, std::string_view name, const std::string& value)
{
    if (name == "pid") {
        std::string_view digits = value;
        // `std::from_chars` takes a minus sign but no plus, so one leading plus is removed first.
        if (!digits.empty() && digits.front() == '+')
            digits.remove_prefix(1);
        std::int64_t pid = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        // Comes before the range check, so an overlong number with trailing letters is a parse
        // error.
        if (digits.empty() || ec == std::errc::invalid_argument || end != digits.data() + digits.size())
            return "invalid value \"" + value + "\" for flag -pid: parse error";
        if (ec == std::errc::result_out_of_range)
            return "invalid value \"" + value + "\" for flag -pid: value out of range";
        options.pid = pid;
    } else if (name == "installer") {
        options.installer = value;
    } else if (name == "target-exe") {
        options.targetExe = value;
    } else if (name == "target-dir") {
        options.targetDir = value;
    } else if (name == "version") {
        options.version = value;
    }
    return {};
}

bool isKnown(std::string_view name)
{
    for (const auto& flag : kFlags)
        if (flag.name == name)
            return true;
    return false;
}

} // namespace

ParsedCommandLine parseCommandLine(std::span<const std::string> args)
{
    ParsedCommandLine parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // An empty text, a lone dash or a plain word ends the flags; what follows is ignored.
        if (arg.size() < 2 || arg.front() != '-')
            break;
        if (arg == "--")
            break;
        std::string_view body = arg.substr(arg[1] == '-' ? 2 : 1);
        if (body.empty() || body.front() == '-' || body.front() == '=')
            return failure("bad flag syntax: " + std::string(arg));

        std::string_view name = body;
        std::string value;
        bool hasValue = false;
        // Only the first equals sign splits: `-version=a=b` gives the value `a=b`.
        if (auto eq = body.find('='); eq != std::string_view::npos) {
            name = body.substr(0, eq);
            value = std::string(body.substr(eq + 1));
            hasValue = true;
        }
        if (!isKnown(name)) {
            if (name == "h" || name == "help") {
                parsed.kind = ParsedCommandLine::Kind::Help;
                return parsed;
            }
            return failure("flag provided but not defined: -" + std::string(name));
        }
        if (!hasValue) {
            if (i + 1 >= args.size())
                return failure("flag needs an argument: -" + std::string(name));
            // The next argument is taken as it stands, even with a leading dash: `-version -pid`
            // sets the version to `-pid`.
            value = args[++i];
        }
        if (auto complaint = assign(parsed.options, name, value); !complaint.empty())
            return failure(std::move(complaint));
    }
    return parsed;
}

std::string usageText(std::string_view program)
{
    std::string text = "Usage of " + std::string(program) + ":\n";
    for (const auto& flag : kFlags) {
        text += "  -" + std::string(flag.name) + " " + std::string(flag.typeWord) + "\n";
        text += "    \t" + std::string(flag.help) + "\n";
    }
    return text;
}

} // namespace veltmark::updater
