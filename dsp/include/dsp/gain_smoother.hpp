// Two-stage smoothing of a gain reduction r (dB), release stage first:
//
//     release:  v[n] = r[n] when r[n] > v[n-1], else r[n] + kr (v[n-1] - r[n])
//     attack:   u[n] = v[n] when u[n-1] > v[n], else v[n] + ka (u[n-1] - v[n])
//
// The release stage lets a rising reduction through at once and follows a falling one with its
// coefficient; the attack stage then follows a rising one with its coefficient and lets a falling
// one through at once. So a step up in r comes out with the attack time constant and a step down
// with the release time constant (kr, ka = dsp::time_constant_coefficient of the times). A stage
// whose time is not above 0 passes its input; a bypassed stage passes its input too, but its state
// keeps following as if it were not bypassed.
//
// The coefficients may change every sample (times that follow the signal): step() takes them.
//
// Written once over the lane type L (dsp/lanes.hpp). Any thread; nothing allocates.
#pragma once

#include <cstddef>
#include <span>

#include "dsp/lanes.hpp"

namespace dsp {

template <typename L> struct GainSmoother {
    using Mask = LaneMask<L>;

    // One sample's times (ms) and their coefficients.
    struct Times {
        L release_ms;
        L release_coefficient;
        L attack_ms;
        L attack_coefficient;
        // Both times are known to be above 0 in every lane, so that neither stage passes.
        bool positive = false;
    };

    L release{}; // v, dB
    L attack{};  // u, dB
    Mask release_bypass{};
    Mask attack_bypass{};
    Agreement release_bypassed = Agreement::NONE;
    Agreement attack_bypassed = Agreement::NONE;

    // The lanes whose stages are bypassed.
    void set_bypass(Mask release_lanes, Mask attack_lanes) noexcept {
        release_bypass = release_lanes;
        attack_bypass = attack_lanes;
        release_bypassed = agreement(release_lanes);
        attack_bypassed = agreement(attack_lanes);
    }
    // Both stages at rest at 0 dB (the bypass stays).
    void reset() noexcept { release = attack = L{}; }

    // The smoothed reduction u for a reduction r.
    L step(L reduction, const Times& t) noexcept {
        const L zero = broadcast<L>(0.0);
        const L release_step = select(greater(reduction, release), reduction,
                                      reduction + t.release_coefficient * (release - reduction));
        release = t.positive ? release_step
                             : select(less_equal(t.release_ms, zero), reduction, release_step);
        const L released = choose(
            release_bypassed, release_bypass, [&] { return reduction; }, [&] { return release; });
        const L attack_step = select(greater(attack, released), released,
                                     released + t.attack_coefficient * (attack - released));
        attack =
            t.positive ? attack_step : select(less_equal(t.attack_ms, zero), released, attack_step);
        return choose(
            attack_bypassed, attack_bypass, [&] { return released; }, [&] { return attack; });
    }

    // step() over reductions with fixed times, into out (at least as long as reductions).
    void process(std::span<const L> reductions, const Times& t, std::span<L> out) noexcept {
        for (std::size_t i = 0; i < reductions.size(); ++i) {
            out[i] = step(reductions[i], t);
        }
    }
};

} // namespace dsp
