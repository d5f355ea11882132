#pragma once

#include "lib/core/support/errors.hpp"
#include "lib/pos/api/models.hpp"

#include <string_view>

namespace veltmark::pos {

/// Runs one step of an operation and wraps whatever it throws with the
/// step's words, keeping the error's kinds.
using veltmark::step;

/// Refuses a sale's or an order's input with the reason the caller reads.
[[noreturn]] inline void refuse(std::string_view reason) {
    throw Error(kInvalidSaleInput, reason);
}

} // namespace veltmark::pos
