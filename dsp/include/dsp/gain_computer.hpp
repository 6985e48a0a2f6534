// The static curve of a compressor or expander, in dB, with the average behind its automatic
// knee. For an input level x, threshold t, slope K and knee width w:
//
//     o = x - t                    (t - x for downward expansion and upward compression)
//     b = o - w / 2
//     y = max(b, 0) + max(w + min(b, 0), 0)^2 / (2 w)    (the second term only for w > 0)
//     r = y - y / K                the gain reduction
//
// y is 0 below the knee, (o + w/2)^2 / (2w) inside it and o above it, with matching value and
// slope at both ends. The knee width is 0 (hard), the soft width -2 t f (f the knee fraction), or
// automatic: min(3 a f, -2 t), where a is the average gain reduction. That average follows the
// signed gain change e (-r for a downward gain change, +r for an upward one) as a one-pole with
// coefficient c: A[n] = (A[n-1] + e) c - e, and a = A for a downward curve, -A for an upward one;
// it settles at r for a steady level.
//
// Example: hard knee, t = -30 dB, K = 3.984 and a steady level of -10 dB: o = 20, r = 14.98 dB.
// Soft knee with f = 0.8 at the threshold: w = 48, r = (1 - 1/K) 24^2 / 96.
//
// Written once over the lane type L (dsp/lanes.hpp), every lane with its own curve. Any thread;
// nothing allocates.
#pragma once

#include <cstddef>
#include <span>

#include "dsp/lanes.hpp"

namespace dsp {

template <typename L> struct GainComputer {
    using Mask = LaneMask<L>;

    // The curve, per lane (set_curve).
    L threshold_db{};
    L slope{};
    L knee_fraction{};
    L soft_knee_width{}; // -2 t f
    L auto_knee_limit{}; // -2 t
    Mask knee_soft{};    // the lanes with a soft knee
    Mask knee_auto{};    // the lanes with an automatic knee (the others: hard)
    Mask flipped{};      // the lanes whose overshoot is t - x
    Mask downward{};     // the lanes whose gain change is a cut
    bool any_knee = false;
    Agreement flipped_lanes = Agreement::NONE;

    L average_coefficient{};
    L average{}; // the automatic knee's average, A above

    // What one level leaves.
    struct Result {
        L reduction; // r
        L change;    // the signed gain change e
        L knee;      // w
    };

    void set_curve(L threshold, L curve_slope, L fraction, Mask soft, Mask automatic,
                   Mask overshoot_flipped, Mask cuts) noexcept {
        threshold_db = threshold;
        slope = curve_slope;
        knee_fraction = fraction;
        soft_knee_width = broadcast<L>(-2.0) * threshold * fraction;
        auto_knee_limit = broadcast<L>(-2.0) * threshold;
        knee_soft = soft;
        knee_auto = automatic;
        flipped = overshoot_flipped;
        downward = cuts;
        any_knee = any(soft) || any(automatic);
        flipped_lanes = agreement(overshoot_flipped);
    }
    void set_average_coefficient(L c) noexcept { average_coefficient = c; }
    // A fresh average (the curve stays).
    void reset() noexcept { average = L{}; }

    Result step(L level_db) noexcept {
        const L zero = broadcast<L>(0.0);
        L knee = zero;
        if (any_knee) {
            const L a = negate_where_not(downward, average);
            const L automatic = minimum(broadcast<L>(3.0) * a * knee_fraction, auto_knee_limit);
            knee = select(knee_soft, soft_knee_width, select(knee_auto, automatic, zero));
        }
        const L overshoot = choose(
            flipped_lanes, flipped, [&] { return threshold_db - level_db; },
            [&] { return level_db - threshold_db; });
        const L below = overshoot - knee * broadcast<L>(0.5);
        L y = maximum(below, zero);
        const Mask bent = greater(knee, zero);
        if (any(bent)) {
            const L inside = maximum(knee + minimum(below, zero), zero);
            y = select(bent, y + inside * inside / (broadcast<L>(2.0) * knee), y);
        }
        const L reduction = y - y / slope;
        const L change = negate_where(downward, reduction);
        average = (average + change) * average_coefficient - change;
        return {reduction, change, knee};
    }

    // step() over levels, into out (at least as long as levels).
    void process(std::span<const L> levels, std::span<Result> out) noexcept {
        for (std::size_t i = 0; i < levels.size(); ++i) {
            out[i] = step(levels[i]);
        }
    }
};

} // namespace dsp
