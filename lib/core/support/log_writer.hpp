#pragma once

// The background writer of the log: lines of the request path are handed to
// one thread that writes them, in the order they were handed over, so that
// a request never waits for the terminal or the file behind standard error
// or output. While no writer runs (start-up, tests in one process) every
// line is written at once, as by `log::line`.

#include <cstddef>
#include <string>
#include <string_view>

namespace veltmark::log {

/// Hands one line for standard error, stamped with the local date and time
/// of this call like `log::line`, to the background writer and returns at
/// once.
void post(std::string text);

/// Hands text for standard output, written as it is (a line end included
/// by the caller), to the background writer and returns at once.
void postOut(std::string text);

/// Runs the background writer while it lives; its end writes every line
/// handed over before it. `log::line` and `log::fatal` keep their lines in
/// order with the handed ones and return only once theirs is written, so a
/// line they write is out before the request's answer.
///
/// The queue holds at most `kMaxQueuedBytes`; a line that finds it full
/// waits up to `kMaxWait` for room, then is dropped and counted, and the
/// writer reports the count once the output moves again.
class BackgroundWriter {
public:
    static constexpr std::size_t kMaxQueuedBytes = 8 << 20;
    static constexpr int kMaxWaitMs = 100;

    BackgroundWriter();
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;
};

} // namespace veltmark::log
