#pragma once

#include "updater/verify/update_verify.hpp"

#include <chrono>
#include <optional>

namespace veltmark::updater {

struct Options;
class UpdateLog;

/// The pauses of a run. The shipped updater uses the defaults; a test build
/// shortens them so that its runs stay quick.
struct Timings {
    /// How long the app gets to end by itself before it is stopped.
    std::chrono::milliseconds parentWait{15000};
    /// The pause after stopping the app that did not end.
    std::chrono::milliseconds afterTerminate{1000};
    /// The pause after stopping the installation's programs, so that their
    /// files are released before the installer runs.
    std::chrono::milliseconds afterStop{1500};
};

/// One whole update run after the command line has been read; returns the
/// process exit code (0, or 1 when the installer is missing). The installer
/// runs only when its signature checks out against `key`.
int runUpdate(const Options& options, const Timings& timings, const std::optional<update::PublicKey>& key,
              UpdateLog& log);

} // namespace veltmark::updater
