#pragma once

#include "lib/core/support/errors.hpp"

#include <string_view>

namespace veltmark {

/// Runs one step of an operation and wraps whatever it throws with the
/// step's words ("insert document: ..."), keeping the error's kinds.
template <typename F>
auto step(std::string_view words, F&& run) -> decltype(run()) {
    try {
        return run();
    } catch (...) {
        rethrowWrapped(words);
    }
}

} // namespace veltmark
