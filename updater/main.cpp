// Veltmark_Updater: started by the desktop app to apply a downloaded
// installer. It waits for the app to end, stops the app and its back end,
// runs the installer once its signature checks out, starts the app again and
// logs every step to updater.log.
#include "updater/command_line.hpp"
#include "updater/process.hpp"
#include "updater/run.hpp"
#include "updater/update_log.hpp"
#include "updater/verify/update_verify.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#ifndef VELTMARK_UPDATER_PARENT_WAIT_MS
#define VELTMARK_UPDATER_PARENT_WAIT_MS 15000
#endif
#ifndef VELTMARK_UPDATER_AFTER_TERMINATE_MS
#define VELTMARK_UPDATER_AFTER_TERMINATE_MS 1000
#endif
#ifndef VELTMARK_UPDATER_AFTER_STOP_MS
#define VELTMARK_UPDATER_AFTER_STOP_MS 1500
#endif

namespace {

// The test build takes a pause from the environment where a test sets one, so
// that a test holds long every pause it does not check and shortens the one it does.
std::chrono::milliseconds pause(const char* variable, long builtIn)
{
#ifdef VELTMARK_UPDATER_TEST_PAUSES
    if (const char* text = std::getenv(variable); text != nullptr && *text != '\0')
        return std::chrono::milliseconds(std::atol(text));
#else
    (void)variable;
#endif
    return std::chrono::milliseconds(builtIn);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace veltmark::updater;

    ensureStandardStreams();
    // Started detached, the updater may have no reader on standard output; a
    // log line written there must not end the run.
    std::signal(SIGPIPE, SIG_IGN);

    const std::string program = argc > 0 ? argv[0] : "Veltmark_Updater";
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    ParsedCommandLine parsed = parseCommandLine(args);
    if (parsed.kind == ParsedCommandLine::Kind::Help) {
        std::cerr << usageText(program);
        return 0;
    }
    if (parsed.kind == ParsedCommandLine::Kind::Error) {
        std::cerr << parsed.error << "\n" << usageText(program);
        return 2;
    }

    UpdateLog log;
    log.setupLogging(); // without a log file the lines still reach standard error

    Timings timings;
    timings.parentWait = pause("VELTMARK_UPDATER_PARENT_WAIT_MS", VELTMARK_UPDATER_PARENT_WAIT_MS);
    timings.afterTerminate = pause("VELTMARK_UPDATER_AFTER_TERMINATE_MS", VELTMARK_UPDATER_AFTER_TERMINATE_MS);
    timings.afterStop = pause("VELTMARK_UPDATER_AFTER_STOP_MS", VELTMARK_UPDATER_AFTER_STOP_MS);
#ifdef VELTMARK_UPDATER_TEST_KEY
    const auto key = veltmark::update::decodePublicKey(VELTMARK_UPDATER_TEST_KEY);
#else
    const auto key = veltmark::update::builtInPublicKey();
#endif
    return runUpdate(parsed.options, timings, key, log);
}
