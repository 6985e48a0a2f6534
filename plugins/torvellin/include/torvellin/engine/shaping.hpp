// The module chain's shaping functions. Header-only so the per-sample chain inlines them; pure,
// any thread, no allocation.
#pragma once

#include <cmath>

namespace torvellin {

// Where the soft clip's knee starts (1.3 - 0.15 in double arithmetic) and ends.
inline constexpr double SOFT_CLIP_KNEE_START = 1.3 - 0.15;
inline constexpr double SOFT_CLIP_KNEE_END = 1.45;

// Unity up to |x| = 1.15, then a quadratic knee of width 0.3 centred on 1.3 that turns the slope
// from 1 to 1/3, then the line (|x| - 1.3) / 3 + 1.3. Value and slope match at both joins
// (1.15 -> 1.15, 1.45 -> 1.35). Odd; NaN stays NaN.
inline double soft_clip(double x) noexcept {
    const double a = std::fabs(x);
    if (a <= SOFT_CLIP_KNEE_START) {
        return x;
    }
    double y;
    if (a < SOFT_CLIP_KNEE_END) {
        const double d = a - SOFT_CLIP_KNEE_START;
        y = a - (10.0 / 9.0) * (d * d);
    } else {
        y = (a - 1.3) / 3.0 + 1.3;
    }
    return std::copysign(y, x);
}

// Unity up to |v| = 1, above that sign(v) (1 + tanh(|v| - 1)): bounded by 2. NaN stays NaN.
inline double saturate(double v) noexcept {
    const double a = std::fabs(v);
    if (a > 1.0) {
        return std::copysign(1.0 + std::tanh(a - 1.0), v);
    }
    return v;
}

// The "Warm" shaper: a blend by amount (0..1) of v and tanh(v x gain); amount 0 passes v.
inline double warm_shape(double v, double amount, double gain) noexcept {
    if (amount > 0.0) {
        return v * (1.0 - amount) + std::tanh(v * gain) * amount;
    }
    return v;
}

// DC removal by a one-pole tracker: state follows x with coefficient d (the pole), and the answer
// is x minus the tracked DC. With d = exp(-2 pi fc / fs) this is a first-order high-pass at fc.
inline double dc_track(double& state, double x, double d) noexcept {
    state = x + (state - x) * d;
    return x - state;
}

} // namespace torvellin
