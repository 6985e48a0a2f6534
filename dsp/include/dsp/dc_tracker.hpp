// DC removal: a one-pole low-pass (dsp/one_pole.hpp) tracks the input's DC, and the answer is the
// input minus it,
//
//     s[n] = x[n] + k (s[n-1] - x[n]),   y[n] = x[n] - s[n]
//
// a first-order high-pass: 0 at DC, -3 dB at fc for k = OnePole::pole_for(fc, fs) (within
// 0.05 dB for fc up to fs / 1000), unity gain well above fc. A unit step comes out as k at once
// and then decays by k per sample.
//
// Written once over the lane type L (dsp/lanes.hpp). Any thread; nothing allocates.
#pragma once

#include <cstddef>
#include <span>

#include "dsp/one_pole.hpp"

namespace dsp {

template <typename L> struct DcTracker {
    OnePole<L> dc; // the tracked DC

    void set_pole(L k) noexcept { dc.set_pole(k); }
    // No DC tracked: the state of a fresh tracker (the pole stays).
    void reset() noexcept { dc.reset(); }

    L step(L x) noexcept { return x - dc.step(x); }

    // step() over in, into out (of the same size, or larger; may be in itself).
    void process(std::span<const L> in, std::span<L> out) noexcept {
        for (std::size_t i = 0; i < in.size(); ++i) {
            out[i] = step(in[i]);
        }
    }
};

} // namespace dsp
