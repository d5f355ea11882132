// Guarantees the updater's small rules: how its command line reads, how an
// elapsed time prints in the log, and which program and folder a run targets.
#include "updater/command_line.hpp"
#include "updater/paths.hpp"
#include "updater/update_log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace veltmark::updater {
namespace {

using Kind = ParsedCommandLine::Kind;

// Each row is one argument list given straight to parseCommandLine, with no program name in front.
// The rows pin the rules a change could break: one or two dashes mean the same, a value may follow
// "=" or be the next argument, and a repeated flag keeps its last value, so "-pid=1" then "-pid=2"
// gives 2.
TEST(CommandLineTest, ReadsTheFlagsInEveryWrittenForm)
{
    struct Case {
        std::vector<std::string> args;
        Kind kind;
        std::int64_t pid;
        std::string installer;
        std::string error;
    };
    // An empty value is judged by the flag's type: "-installer=" is a valid empty string, while
    // "-pid=" is a parse error. The twenty-digit pid consists of digits alone but exceeds the
    // 64-bit maximum of 9223372036854775807, so it has its own message, "value out of range".
    const Case cases[] = {
        {{}, Kind::Run, 0, "", ""},
        {{"-pid=42", "-installer=/tmp/a b/x"}, Kind::Run, 42, "/tmp/a b/x", ""},
        {{"--pid", "42", "--installer", "/i"}, Kind::Run, 42, "/i", ""},
        {{"-pid=-7"}, Kind::Run, -7, "", ""},
        {{"-pid=+7"}, Kind::Run, 7, "", ""},
        {{"-pid=1", "-pid=2"}, Kind::Run, 2, "", ""},
        {{"-installer="}, Kind::Run, 0, "", ""},
        // Parsing ends at "--" and at the first argument that is not a flag.
        {{"-pid=3", "--", "-bogus"}, Kind::Run, 3, "", ""},
        {{"-pid=3", "extra", "-bogus"}, Kind::Run, 3, "", ""},
        {{"-h"}, Kind::Help, 0, "", ""},
        {{"--help"}, Kind::Help, 0, "", ""},
        {{"-bogus=1"}, Kind::Error, 0, "", "flag provided but not defined: -bogus"},
        {{"-pid=abc"}, Kind::Error, 0, "", "invalid value \"abc\" for flag -pid: parse error"},
        {{"-pid="}, Kind::Error, 0, "", "invalid value \"\" for flag -pid: parse error"},
        {{"-pid=1.5"}, Kind::Error, 0, "", "invalid value \"1.5\" for flag -pid: parse error"},
        {{"-pid=99999999999999999999"}, Kind::Error, 0, "",
         "invalid value \"99999999999999999999\" for flag -pid: value out of range"},
        {{"-installer"}, Kind::Error, 0, "", "flag needs an argument: -installer"},
        {{"---pid=1"}, Kind::Error, 0, "", "bad flag syntax: ---pid=1"},
        {{"-=1"}, Kind::Error, 0, "", "bad flag syntax: -=1"},
    };
    for (const auto& c : cases) {
        std::string shown;
        // Brackets keep the argument boundaries visible in a failure trace: "[--pid][42]" can't be
        // mistaken for a single argument.
        for (const auto& a : c.args)
            shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        auto parsed = parseCommandLine(c.args);
        EXPECT_EQ(parsed.kind, c.kind);
        // The error is compared in Run and Help rows too, so both must leave it empty.
        EXPECT_EQ(parsed.error, c.error);
        // Options are compared for Run rows only; what they hold after help or an error is left
        // open.
        if (c.kind == Kind::Run) {
            EXPECT_EQ(parsed.options.pid, c.pid);
            EXPECT_EQ(parsed.options.installer, c.installer);
        }
    }
}

TEST(CommandLineTest, ReadsWhatTheDesktopAppPasses)
{
    std::vector<std::string> args = {"-pid=4242", "-installer=/tmp/v/Veltmark_Update.run",
                                     "-target-exe=/opt/Veltmark/Veltmark", "-target-dir=/opt/Veltmark",
                                     "-version=1.6.0"};
    auto parsed = parseCommandLine(args);
    // Stops the test here on any other outcome, because the option checks below make sense only
    // after a successful parse.
    ASSERT_EQ(parsed.kind, Kind::Run);
    EXPECT_EQ(parsed.options.pid, 4242);
    EXPECT_EQ(parsed.options.installer, "/tmp/v/Veltmark_Update.run");
    EXPECT_EQ(parsed.options.targetExe, "/opt/Veltmark/Veltmark");
    EXPECT_EQ(parsed.options.targetDir, "/opt/Veltmark");
    EXPECT_EQ(parsed.options.version, "1.6.0");
}

// Below one second a single unit with a decimal fraction is expected. From one second up the text
// is built from hours, minutes and seconds, without leading zero units but keeping later ones, so
// exactly one hour is "1h0m0s".
TEST(FormatElapsedTest, PrintsHoursMinutesAndSecondsOrOneSmallUnit)
{
    using std::chrono::nanoseconds;
    struct Case {
        std::int64_t ns;
        const char* text;
    };
    // 62'500'000'000 ns is 62.5 s, one minute and 2.5 s over, hence "1m2.5s". Trailing zeros of a
    // fraction are dropped, yet a lone nanosecond after 1h2m3s still shows, as "3.000000001s".
    const Case cases[] = {
        {0, "0s"},
        {1, "1ns"},
        {999, "999ns"},
        {1'500, "1.5µs"},
        {1'000'000, "1ms"},
        {350'250'000, "350.25ms"},
        {1'000'000'000, "1s"},
        {48'002'100'000, "48.0021s"},
        {62'500'000'000, "1m2.5s"},
        {3'600'000'000'000, "1h0m0s"},
        {3'723'000'000'001, "1h2m3.000000001s"},
        {-1'500'000'000, "-1.5s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatElapsed(nanoseconds(c.ns)), c.text) << c.ns;
}

// The environment changes made here last for the rest of the process and are not restored, so a
// test that depends on these variables must set them itself, as the next one does.
TEST(TargetTest, ChoosesTheProgramAndTheInstallationFolder)
{
    ::setenv("LOCALAPPDATA", "/home/u/.local/share/", 1);
    struct Case {
        std::string targetExe;
        std::string targetDir;
        std::string program;
        std::string folder;
    };
    // With both options given, neither affects the other. With only a program, its parent is the
    // folder. With only a folder, the path is cleaned first: in "/opt//V/./bin/../" the double
    // slash and "." vanish and "bin/.." cancels out, leaving "/opt/V", to which "Veltmark" is
    // added. With neither, both results come from LOCALAPPDATA.
    const Case cases[] = {
        {"/opt/V/Veltmark", "/srv/other", "/opt/V/Veltmark", "/srv/other"},
        {"/opt/V/Veltmark", "", "/opt/V/Veltmark", "/opt/V"},
        {"", "/opt//V/./bin/../", "/opt/V/Veltmark", "/opt/V"},
        {"", "", "/home/u/.local/share/Programs/Veltmark/Veltmark", "/home/u/.local/share/Programs/Veltmark"},
    };
    for (const auto& c : cases) {
        Options options;
        options.targetExe = c.targetExe;
        options.targetDir = c.targetDir;
        EXPECT_EQ(chooseTargetExecutable(options), c.program) << c.targetExe << " | " << c.targetDir;
        EXPECT_EQ(installationDir(options), c.folder) << c.targetExe << " | " << c.targetDir;
    }

    // Without any data folder the default stays relative to the working directory.
    ::setenv("LOCALAPPDATA", "", 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    EXPECT_EQ(chooseTargetExecutable(Options{}), "Programs/Veltmark/Veltmark");
    // The log does not follow the relative default above: without a data folder it goes below the
    // temporary directory.
    EXPECT_EQ(logFilePath(), tempDirectory() / "Veltmark" / "updater.log");
}

// All three variables start out set, and each step takes away the one that won. The changing
// results also require logFilePath to look at the environment on each call instead of keeping its
// first answer.
TEST(TargetTest, FindsTheDataFolderInOrder)
{
    ::setenv("HOME", "/home/u", 1);
    ::setenv("XDG_DATA_HOME", "/xdg", 1);
    ::setenv("LOCALAPPDATA", "/lad", 1);
    EXPECT_EQ(logFilePath(), "/lad/Veltmark/updater.log");
    ::unsetenv("LOCALAPPDATA");
    EXPECT_EQ(logFilePath(), "/xdg/Veltmark/updater.log");
    ::setenv("XDG_DATA_HOME", "", 1);
    // An empty XDG_DATA_HOME counts as unset. HOME is the only candidate that gets ".local/share"
    // appended.
    EXPECT_EQ(logFilePath(), "/home/u/.local/share/Veltmark/updater.log");
}

} // namespace
} // namespace veltmark::updater
