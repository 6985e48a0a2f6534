// NaN-ignoring max and min for the per-sample paths: the semantics of std::fmax and std::fmin (a
// NaN argument yields the other argument; two NaNs yield NaN) without their library call, which
// the compiler may not inline under strict IEEE rules. Pure, any thread.
#pragma once

namespace torvellin {

inline double max_ignoring_nan(double a, double b) noexcept {
    return (a > b || b != b) ? a : b;
}

inline double min_ignoring_nan(double a, double b) noexcept {
    return (a < b || b != b) ? a : b;
}

// x limited to lo .. hi (lo <= hi); a NaN x gives lo.
inline double clamp_ignoring_nan(double x, double lo, double hi) noexcept {
    return min_ignoring_nan(max_ignoring_nan(x, lo), hi);
}

} // namespace torvellin
