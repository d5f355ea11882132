#pragma once

/// The value at fraction `t` of the way from `a` to `b` (0 gives `a`, 1 gives `b`).
inline double mix(double a, double b, double t) {
    return a + (b - a) * t;
}
