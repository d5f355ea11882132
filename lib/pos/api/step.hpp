#pragma once

#include "lib/core/support/errors.hpp"

namespace veltmark::pos {

/// Runs one step of an operation and wraps whatever it throws with the
/// step's words, keeping the error's kinds.
using veltmark::step;

} // namespace veltmark::pos
