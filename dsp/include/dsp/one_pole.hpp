// A one-pole low-pass, the section the module filter, the DC trackers and the detectors are built
// from:
//
//     y[n] = x[n] + k (y[n-1] - x[n])        k the pole, 0 <= k < 1
//
// Unity gain at DC; with k = pole_for(fc, fs) = exp(-2 pi fc / fs) the gain at fc is -3 dB (within
// 0.01 dB for fc up to fs / 100), falling towards -6 dB per octave above. k = 0 passes the input.
// Its complement x[n] - y[n] is the matching first-order high-pass (0 at DC).
//
// Written once over the lane type L (dsp/lanes.hpp): one filter on a double, two side by side on an
// SSE2 pair, each lane giving the bits of the double. Any thread; nothing allocates.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>

#include "dsp/lanes.hpp"

namespace dsp {

template <typename L> struct OnePole {
    L pole{};
    L state{};

    // The pole of cutoff fc at the sample rate fs, both in Hz.
    static double pole_for(double fc_hz, double rate_hz) noexcept {
        return std::exp(-2.0 * std::numbers::pi * fc_hz / rate_hz);
    }

    void set_pole(L k) noexcept { pole = k; }
    // Silence: the state of a fresh filter (the pole stays).
    void reset() noexcept { state = L{}; }

    // One sample in, the low-pass out.
    L step(L x) noexcept {
        state = x + pole * (state - x);
        return state;
    }

    // step() over in, into out (of the same size, or larger; may be in itself).
    void process(std::span<const L> in, std::span<L> out) noexcept {
        for (std::size_t i = 0; i < in.size(); ++i) {
            out[i] = step(in[i]);
        }
    }
};

} // namespace dsp
