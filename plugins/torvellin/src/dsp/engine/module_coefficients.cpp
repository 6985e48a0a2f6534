/*
 * Turns one module's smoothed settings and modes into the numbers its audio step runs on.
 * ModuleCoefficients::compute fills the whole set, leaning on the small curve functions above it.
 * These hold no state, so equal settings give equal coefficients. The order matters in two places:
 * the slope comes before the makeup gain, and the wet gain factor before its value in dB.
 */
#include "torvellin/engine/module_coefficients.hpp"

#include <cmath>

#include "dsp/math.hpp"
#include "dsp/one_pole.hpp"

namespace torvellin {

namespace {

// Where the negative-ratio bend starts and how far it may go (0.97 - 0.95 in double arithmetic).
constexpr double NEGATIVE_BEND_START = 0.95;
constexpr double NEGATIVE_BEND_WIDTH = 0.020000000000000018;

using dsp::clamp;

double envelope_time_ms(double ms, EnvelopeTimeMode mode) noexcept {
    switch (mode) {
    case EnvelopeTimeMode::X10:
        return ms * 10.0;
    case EnvelopeTimeMode::Active:
        return ms;
    case EnvelopeTimeMode::Bypass:
        break;
    }
    return 0.0;
}

} // namespace

// A positive ratio of 0.001 gives slope 1, 0.5 about 2 and 1.0 about 1000; the ratio must stay
// below 1.001, where the divisor reaches 0. The lower limit keeps the negative branch from
// dividing by 0.
double slope_from_ratio(double ratio, bool negative) noexcept {
    double j = std::fmax(ratio, 0.001);
    if (!negative) {
        return 1.0 / (1.001 - j);
    }
    // The bend leaves 0.95 at unit steepness, so there is no kink, and j never passes 0.97: a
    // ratio of 1 becomes about 0.9697, slope -1.031.
    if (j > NEGATIVE_BEND_START) {
        j = NEGATIVE_BEND_START +
            NEGATIVE_BEND_WIDTH * std::tanh((j - NEGATIVE_BEND_START) / NEGATIVE_BEND_WIDTH);
    }
    return -1.0 / j;
}

// Maps 0 to exactly 0, 0.5 to a third and 1 to 1; the divisor stays at 0.5 or more for y in 0 to
// 1.
double auto_time_curve(double y) noexcept {
    return 0.5 * y / (y + 0.5 - y * y);
}

double module_makeup_db(double output_gain_db, double threshold_db, double slope,
                        const ModuleModes& modes) noexcept {
    const double g = output_gain_db / 60.0;
    double m = 0.0;
    switch (modes.output_gain_mode) {
    case OutputGainMode::Plus60Db:
        m = 60.0 * g;
        break;
    case OutputGainMode::Minus60Db:
        m = -60.0 * g;
        break;
    case OutputGainMode::Auto: {
        const double thr = threshold_db;
        if (modes.downward && modes.compress) {
            // With threshold -20, slope 2 and 30 dB output gain, g is 0.5 and m is 5 dB; a
            // negative ratio gives 10 dB.
            m = modes.ratio_negative ? -thr * g : -(thr - thr / slope) * g;
        } else if (!modes.downward && !modes.compress) {
            m = -(thr - thr / slope) * g;
        }
        // Downward expansion and upward compression get no automatic makeup.
        break;
    }
    }
    return modes.downward ? m : -m;
}

double wet_gain_factor(double wet_gain_db) noexcept {
    const double s = clamp((wet_gain_db + 45.0) / 45.0, 0.0, 1.0);
    // The floors keep the factor above 0, so its logarithm stays finite: -45 dB and below give
    // about 0.0056.
    const double u = std::fmax((1.0 - s) * 10000.0, 1e-6);
    const double v = std::fmax(10000.0 * s, 1e-6);
    return 1.0 / (1.0 + u / 20000.0 + 2.0 * u / (v + 113.42501815061514));
}

DiffMixWeights diff_mix_weights(double diff_mix, FilterFunction filter_function) noexcept {
    const double wet = 1.0 - std::fabs(diff_mix);
    if (filter_function == FilterFunction::Sidechain) {
        return {wet, diff_mix};
    }
    // Both weights are full at a mix of 0.5; 0.75 gives 0.5 and 1.
    return {clamp(2.0 * wet, 0.0, 1.0), clamp(2.0 * diff_mix, -1.0, 1.0)};
}

ModuleCoefficients ModuleCoefficients::compute(const ModuleSmoothedValues& v, double filter_freq_hz,
                                               double warm_amount, double oversampled_rate,
                                               const ModuleModes& modes) noexcept {
    ModuleCoefficients c;
    c.input_gain = dsp::db_to_gain(v.input_gain_db);
    c.filter_coefficient = dsp::OnePole<double>::pole_for(filter_freq_hz, oversampled_rate);
    c.feed_mix = v.feed_mix;
    c.rms_coefficient = dsp::time_constant_coefficient(v.rms_time_ms * 0.001, oversampled_rate);
    c.threshold_db = v.threshold_db;
    c.slope = slope_from_ratio(v.ratio, modes.ratio_negative);
    c.knee_fraction = v.soft_knee_db / 60.0;
    c.auto_knee_coefficient =
        dsp::time_constant_coefficient(v.auto_knee_smooth_s, oversampled_rate);
    c.attack_ms = envelope_time_ms(v.attack_ms, modes.attack_mode);
    c.release_ms = envelope_time_ms(v.release_ms, modes.release_mode);
    c.auto_attack_curve = auto_time_curve(v.auto_attack);
    c.auto_release_curve = auto_time_curve(v.auto_release);
    c.makeup_db = module_makeup_db(v.output_gain_db, v.threshold_db, c.slope, modes);
    c.warm_amount = warm_amount;
    c.warm_gain = dsp::db_to_gain(v.warm_gain_db);
    c.wet_gain = wet_gain_factor(v.wet_gain_db);
    // Taken from the factor, since the curve departs from the set dB between its ends: -22.5
    // becomes about -10.1.
    c.wet_gain_db = 20.0 * std::log10(c.wet_gain);
    const DiffMixWeights w = diff_mix_weights(v.diff_mix, modes.filter_function);
    c.wet_weight = w.wet;
    c.difference_weight = w.difference;
    c.modes = modes;
    return c;
}

} // namespace torvellin
