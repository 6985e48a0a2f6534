// The module chain's waveshapers, pure functions of one sample:
//
//   soft_clip(x): unity up to |x| = 1.15, then a quadratic knee of width 0.3 centred on 1.3 that
//     turns the slope from 1 to 1/3, then the line (|x| - 1.3) / 3 + 1.3; odd. Value and slope
//     match at both joins (1.15 -> 1.15, 1.45 -> 1.35): soft_clip(1.3) = 1.275, (2.5) = 1.7.
//   saturate(v): unity up to |v| = 1, above it sign(v) (1 + tanh(|v| - 1)), bounded by 2:
//     saturate(2) = 1 + tanh(1) = 1.7616.
//   WarmShaper: the "Warm" blend v (1 - a) + tanh(v g) a of v and its tanh at gain g, by an amount
//     a in 0..1; an amount of 0 passes v.
//
// NaN stays NaN in all three. Written once over the lane type L (dsp/lanes.hpp); the engine shapes
// two pairs at once on a Quad, so the functions are always_inline. Any thread; nothing allocates.
#pragma once

#include "dsp/lanes.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi" // see quad_math.hpp

namespace dsp {

// Where the soft clip's knee starts (1.3 - 0.15 in double arithmetic) and ends.
inline constexpr double SOFT_CLIP_KNEE_START = 1.3 - 0.15;
inline constexpr double SOFT_CLIP_KNEE_END = 1.45;

template <typename L> [[gnu::always_inline]] inline L soft_clip(L x) noexcept {
    const L a = abs(x);
    const auto passes = less_equal(a, broadcast<L>(SOFT_CLIP_KNEE_START));
    if (all(passes)) {
        return x;
    }
    const L d = a - broadcast<L>(SOFT_CLIP_KNEE_START);
    const L knee = a - broadcast<L>(10.0 / 9.0) * (d * d);
    const L line = (a - broadcast<L>(1.3)) / broadcast<L>(3.0) + broadcast<L>(1.3);
    const L y = select(less(a, broadcast<L>(SOFT_CLIP_KNEE_END)), knee, line);
    return select(passes, x, copysign(y, x));
}

template <typename L> [[gnu::always_inline]] inline L saturate(L v) noexcept {
    const L a = abs(v);
    const auto over = greater(a, broadcast<L>(1.0));
    if (!any(over)) {
        return v;
    }
    const L one = broadcast<L>(1.0);
    return select(over, copysign(one + tanh_lanes(a - one), v), v);
}

template <typename L> struct WarmShaper {
    L amount{};
    L one_minus_amount{broadcast<L>(1.0)};
    L gain{broadcast<L>(1.0)};
    LaneMask<L> on{}; // the lanes whose amount is above 0
    bool any_on = false;

    [[gnu::always_inline]] void set(L warm_amount, L warm_gain) noexcept {
        amount = warm_amount;
        one_minus_amount = broadcast<L>(1.0) - warm_amount;
        gain = warm_gain;
        on = greater(warm_amount, broadcast<L>(0.0));
        any_on = any(on);
    }

    [[gnu::always_inline]] L shape(L v) const noexcept {
        if (!any_on) {
            return v;
        }
        return select(on, v * one_minus_amount + tanh_lanes(v * gain) * amount, v);
    }
};

} // namespace dsp

#pragma GCC diagnostic pop
