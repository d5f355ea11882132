#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark {

/// A fixed error value known by its text and tested by identity, such as
/// "invalid sale input" or "session is invalid". Define each one once, as
/// `inline constexpr ErrorKind kInvalidSaleInput{"invalid sale input"};`.
struct ErrorKind {
    std::string_view text;
};

/// The one error type of the back end. It carries the message a log line or an
/// answer shows ("create customer: invalid customer input: name is required")
/// and every kind it wraps, so a handler can ask `is(kInvalidCustomerInput)`
/// however many operations wrapped it on the way up.
class Error : public std::runtime_error {
public:
    /// The kind itself: the message is the kind's text.
    explicit Error(const ErrorKind& kind);
    /// The kind with a reason: "<kind text>: <reason>".
    Error(const ErrorKind& kind, std::string_view reason);
    /// A plain message that wraps the given kinds (possibly none).
    explicit Error(std::string message, std::vector<const ErrorKind*> kinds = {});

    bool is(const ErrorKind& kind) const;
    const std::vector<const ErrorKind*>& kinds() const { return m_kinds; }

    /// "<operation>: <this message>", keeping the kinds.
    Error wrap(std::string_view operation) const;

private:
    std::vector<const ErrorKind*> m_kinds;
};

/// Wraps whatever is being handled in a catch block with an operation:
/// an `Error` keeps its kinds, any other exception keeps only its text.
[[noreturn]] void rethrowWrapped(std::string_view operation);

/// True when the exception currently handled, or `e`, is an `Error` of that kind.
bool errorIs(const std::exception& e, const ErrorKind& kind);

/// Runs one step of an operation and wraps whatever it throws with the
/// step's words ("update business settings: ..."), keeping the error's kinds.
template <typename F>
auto step(std::string_view words, F&& run) -> decltype(run()) {
    try {
        return run();
    } catch (...) {
        rethrowWrapped(words);
    }
}

} // namespace veltmark
