// The coefficient records of the two modules: rebuilt only when an input of
// ModuleCoefficients::compute moved (only the filter pole under filter modulation), and loaded
// into the blocks and lanes of the module step.
#include <cstdint>

#include "dsp/lane_math.hpp"
#include "dsp/math.hpp"
#include "engine_block.hpp"
#include "lanes.hpp"
#include "torvellin/engine/engine.hpp"

namespace torvellin {

using namespace lanes;

// Answers NONE or FILTER, so the caller knows whether the pole has to be loaded again. Only the
// frequency is compared here, although the pole depends on the rate too: the caller must already
// have matched rate against last_rate. The comparison is exact, so a NaN frequency never matches
// and works the pole out each time.
Engine::Update Engine::move_filter_pole(ModuleRuntime& m, double filter_hz, double rate) noexcept {
    if (filter_hz == m.last_filter_hz) {
        return Update::NONE;
    }
    m.coefficients.filter_coefficient = dsp::OnePole<double>::pole_for(filter_hz, rate);
    m.last_filter_hz = filter_hz;
    return Update::FILTER;
}

// Answers how much of the module's record moved: nothing, the filter pole alone, or the whole
// record. Warm amount and modes are compared with the copies inside the record, the rest with the
// last_ fields. set_up clears valid when the modes, warm amount or rate change, which forces the
// full path here.
Engine::Update Engine::update_coefficients(ModuleRuntime& m, const ModuleSmoothedValues& values,
                                           double filter_hz, double warm_amount, double rate,
                                           const ModuleModes& modes) noexcept {
    if (m.valid && values == m.last_values && warm_amount == m.coefficients.warm_amount &&
        rate == m.last_rate && modes == m.coefficients.modes) {
        // Under filter modulation only the filter frequency moves: its pole is the one field
        // that depends on it.
        return move_filter_pole(m, filter_hz, rate);
    }
    m.coefficients = ModuleCoefficients::compute(values, filter_hz, warm_amount, rate, modes);
    m.last_values = values;
    // Has to follow the full rebuild as well: compute has just used this frequency, and a stale
    // value here would let move_filter_pole answer NONE for a pole that no longer fits.
    m.last_filter_hz = filter_hz;
    m.last_rate = rate;
    m.valid = true;
    // The scaled time is exp(ln(time) - 3 ln(crest) curve); with a curve of 0 the second term is
    // +0 for every finite crest factor, which leaves exp(ln(time)). Computed with the same lane
    // functions as the step's scaled times (attack in lane 0, release in lane 1).
    const ModuleCoefficients& c = m.coefficients;
    const V ms = dsp::exp_pair(dsp::log_pair(make(c.attack_ms, c.release_ms)));
    // The floor keeps the division below away from zero for a time of 0 ms. For 10 ms at a rate of
    // 48000, seconds x rate is 480 and the coefficient is exp(-1/480), about 0.9979.
    const V seconds = _mm_max_pd(ms * splat(0.001), splat(dsp::SMALLEST_NORMAL));
    const V k = dsp::exp_pair(splat(-1.0) / (seconds * splat(rate)));
    m.attack_ms_fixed = first(ms);
    m.release_ms_fixed = second(ms);
    m.attack_coefficient_fixed = first(k);
    m.release_coefficient_fixed = second(k);
    return Update::RECORD;
}

void Engine::load_lane_filters() noexcept {
    const V pole = make(modules_[0].coefficients.filter_coefficient,
                        modules_[1].coefficients.filter_coefficient);
    blocks_.low_pass.set_pole(pole);
    blocks_.band_pass.set_pole(pole);
}

// Turns the two module records into pairs, module A first. Both records and their fixed times must
// be up to date before this runs, and a change in either module calls for a new load, because
// times_fixed and the same_ fields combine the two.
void Engine::load_lanes() noexcept {
    const ModuleCoefficients& a = modules_[0].coefficients;
    const ModuleCoefficients& b = modules_[1].coefficients;
    LaneCoefficients& l = lanes_;
    const auto both = [&a, &b](double ModuleCoefficients::*field) {
        return Pair{{a.*field, b.*field}};
    };
    const auto lanes = [&both](double ModuleCoefficients::*field) { return load(both(field)); };
    using C = const ModuleCoefficients&;
    const auto mask = [&a, &b](auto test) { return mask_pair(test(a), test(b)); };
    // The lanes whose modes pass test.
    using M = const ModuleModes&;
    const auto modes = [&a, &b](auto test) { return mask_pair(test(a.modes), test(b.modes)); };
    const auto lane_modes = [&modes](auto test) { return load(modes(test)); };

    load_lane_filters();
    blocks_.detector.set_coefficient(lanes(&ModuleCoefficients::rms_coefficient));
    // A lane with neither the Soft nor the Auto mask has no knee. compress != downward holds for
    // upward compression and downward expansion, the two cases that act below the threshold.
    blocks_.gain_computer.set_curve(lanes(&ModuleCoefficients::threshold_db),
                                    lanes(&ModuleCoefficients::slope),
                                    lanes(&ModuleCoefficients::knee_fraction),
                                    lane_modes([](M m) { return m.knee_mode == KneeMode::Soft; }),
                                    lane_modes([](M m) { return m.knee_mode == KneeMode::Auto; }),
                                    lane_modes([](M m) { return m.compress != m.downward; }),
                                    lane_modes([](M m) { return m.downward; }));
    blocks_.gain_computer.set_average_coefficient(
        lanes(&ModuleCoefficients::auto_knee_coefficient));
    // Release comes before attack, as in the smoothing. Both arguments have the same type, so the
    // compiler would not notice a swap.
    blocks_.smoother.set_bypass(
        lane_modes([](M m) { return m.release_mode == EnvelopeTimeMode::Bypass; }),
        lane_modes([](M m) { return m.attack_mode == EnvelopeTimeMode::Bypass; }));
    blocks_.warm.set(lanes(&ModuleCoefficients::warm_amount),
                     lanes(&ModuleCoefficients::warm_gain));

    l.input_gain = both(&ModuleCoefficients::input_gain);
    l.feed_mix = both(&ModuleCoefficients::feed_mix);
    l.one_minus_feed_mix = {{1.0 - a.feed_mix, 1.0 - b.feed_mix}};
    l.attack_ms_fixed = {{modules_[0].attack_ms_fixed, modules_[1].attack_ms_fixed}};
    l.attack_coefficient_fixed = {
        {modules_[0].attack_coefficient_fixed, modules_[1].attack_coefficient_fixed}};
    l.release_ms_fixed = {{modules_[0].release_ms_fixed, modules_[1].release_ms_fixed}};
    l.release_coefficient_fixed = {
        {modules_[0].release_coefficient_fixed, modules_[1].release_coefficient_fixed}};
    l.makeup_db = both(&ModuleCoefficients::makeup_db);
    l.wet_gain = both(&ModuleCoefficients::wet_gain);
    l.wet_weight = both(&ModuleCoefficients::wet_weight);
    l.difference_weight = both(&ModuleCoefficients::difference_weight);
    // Lowpass needs no mask: choose takes its third option where neither mask is set. Rms and Wet
    // are the unmasked third options of the detector and the diff mix in the same way.
    l.response_high = modes([](M m) { return m.filter_response == FilterResponse::Highpass; });
    l.response_band = modes([](M m) { return m.filter_response == FilterResponse::Bandpass; });
    l.detect_magnitude =
        modes([](M m) { return m.gain_computer_input == GainComputerInput::Magnitude; });
    l.detect_peak = modes([](M m) { return m.gain_computer_input == GainComputerInput::Peak; });
    l.function_sidechain =
        modes([](M m) { return m.filter_function == FilterFunction::Sidechain; });
    l.function_multiband =
        modes([](M m) { return m.filter_function == FilterFunction::Multiband; });
    // Must be exactly 1, since detect then drops the feed from the mix; at 0.999 the feed still
    // counts.
    l.feed_mix_one = mask([](C c) { return c.feed_mix == 1.0; });
    l.diff_dry = modes([](M m) { return m.diff_mix_mode == DiffMixMode::Dry; });
    l.diff_mix = modes([](M m) { return m.diff_mix_mode == DiffMixMode::Mix; });
    l.attack_fixed = mask([](C c) { return c.auto_attack_curve == 0.0; });
    l.release_fixed = mask([](C c) { return c.auto_release_curve == 0.0; });
    // One curve other than 0 sends both lanes down the scaled path, where attack_fixed and
    // release_fixed still hold the other stages to their fixed times.
    l.times_fixed = a.auto_attack_curve == 0.0 && b.auto_attack_curve == 0.0 &&
                    a.auto_release_curve == 0.0 && b.auto_release_curve == 0.0;
    // Taken once here so that each step needs only the exponential. A set time of 10 ms with a
    // curve of 0.5 and a crest factor of 2 becomes 10 x 2^-1.5, about 3.5 ms.
    store(l.log_attack_ms, dsp::log_pair(lanes(&ModuleCoefficients::attack_ms)));
    store(l.log_release_ms, dsp::log_pair(lanes(&ModuleCoefficients::release_ms)));
    l.auto_attack_curve = both(&ModuleCoefficients::auto_attack_curve);
    l.auto_release_curve = both(&ModuleCoefficients::auto_release_curve);
    // MIXED_MODE must equal no real variant: choose would otherwise give both lanes the option
    // that only one of them asked for.
    const auto same = []<typename E>(E x, E y) {
        return x == y ? x : LaneCoefficients::MIXED_MODE<E>;
    };
    l.same_response = same(a.modes.filter_response, b.modes.filter_response);
    l.same_detect = same(a.modes.gain_computer_input, b.modes.gain_computer_input);
    l.same_diff_mode = same(a.modes.diff_mix_mode, b.modes.diff_mix_mode);
    // Lets smooth_gain leave out its test for times of at most 0, which pass their input
    // unsmoothed. A single zero among the four times clears the flag for both lanes, and the test
    // then decides lane by lane.
    l.fixed_times_positive =
        l.times_fixed && modules_[0].attack_ms_fixed > 0.0 && modules_[1].attack_ms_fixed > 0.0 &&
        modules_[0].release_ms_fixed > 0.0 && modules_[1].release_ms_fixed > 0.0;
}

} // namespace torvellin
