// The level detector of a compressor: it squares its input and follows the square two ways with
// one coefficient k (dsp::time_constant_coefficient of the averaging time),
//
//     p[n] = x[n]^2
//     m[n] = p[n] + k (m[n-1] - p[n])                              mean square
//     h[n] = p[n] when h[n-1] < p[n], else p[n] + k (h[n-1] - p[n])  held peak: rises at once
//     c[n] = max(h[n] / max(m[n], SMALLEST_NORMAL), 1)              crest factor (of squares)
//
// For a steady sine of amplitude A and an averaging time of many periods the mean square settles
// at A^2 / 2 and the held peak just under A^2, so the crest factor reads about 2; for a constant
// input both equal p and it reads 1. k = 0 follows p in both.
//
// Written once over the lane type L (dsp/lanes.hpp). Any thread; nothing allocates.
#pragma once

#include <cstddef>
#include <span>

#include "dsp/lanes.hpp"
#include "dsp/math.hpp"

namespace dsp {

template <typename L> struct LevelDetector {
    L coefficient{};
    L mean_square{};
    L peak{};

    // What one sample leaves.
    struct Reading {
        L power; // x^2
        L mean_square;
        L peak;
        L crest;
    };

    void set_coefficient(L k) noexcept { coefficient = k; }
    // Silence: the state of a fresh detector (the coefficient stays).
    void reset() noexcept { mean_square = peak = L{}; }

    Reading step(L x) noexcept {
        const L p = x * x;
        mean_square = p + coefficient * (mean_square - p);
        peak = select(less(peak, p), p, p + coefficient * (peak - p));
        return {p, mean_square, peak, crest()};
    }

    // The crest factor of the current state.
    L crest() const noexcept {
        return maximum(peak / maximum(mean_square, broadcast<L>(SMALLEST_NORMAL)),
                       broadcast<L>(1.0));
    }

    // step() over in, its readings into out (at least as long as in).
    void process(std::span<const L> in, std::span<Reading> out) noexcept {
        for (std::size_t i = 0; i < in.size(); ++i) {
            out[i] = step(in[i]);
        }
    }
};

} // namespace dsp
