// The per-host-sample coefficient record of one compressor module: the module's parameter values
// turned into the gains, one-pole coefficients, slope, knee fraction, times and mode bytes that the
// oversampled chain uses. Module A is built from the L parameters, module B from the R ones.
//
// Everything here is a pure function of its arguments: any thread, no allocation, no failure.
#pragma once

#include <cstdint>

#include "torvellin/enums.hpp"

namespace torvellin {

// The smoothed values of one module, each already rounded to 32-bit float precision by the caller
// (kept as doubles). Units as the parameters: dB, ms, s, fractions.
struct ModuleSmoothedValues {
    double input_gain_db = 0.0;
    double rms_time_ms = 300.0;
    double feed_mix = 1.0;
    double threshold_db = -30.0;
    double ratio = 0.75;
    double soft_knee_db = 48.0;
    double auto_knee_smooth_s = 2.0;
    double attack_ms = 20.0;
    double release_ms = 200.0;
    double auto_attack = 0.0;
    double auto_release = 0.0;
    double output_gain_db = 48.0;
    double warm_gain_db = 6.0;
    double diff_mix = 0.5;
    double wet_gain_db = 0.0;

    friend bool operator==(const ModuleSmoothedValues&, const ModuleSmoothedValues&) = default;
};

// The unsmoothed modes and flags of one module, fixed for an engine call.
struct ModuleModes {
    FilterFunction filter_function = FilterFunction::Sidechain;
    FilterResponse filter_response = FilterResponse::Highpass;
    GainComputerInput gain_computer_input = GainComputerInput::Magnitude;
    KneeMode knee_mode = KneeMode::Hard;
    EnvelopeTimeMode attack_mode = EnvelopeTimeMode::Active;
    EnvelopeTimeMode release_mode = EnvelopeTimeMode::Active;
    OutputGainMode output_gain_mode = OutputGainMode::Auto;
    DiffMixMode diff_mix_mode = DiffMixMode::Wet;
    bool ratio_negative = false;
    bool downward = true;
    bool compress = true;

    friend bool operator==(const ModuleModes&, const ModuleModes&) = default;
};

struct ModuleCoefficients {
    double input_gain = 1.0;         // linear
    double filter_coefficient = 0.0; // exp(-2 pi f / fs_os)
    double feed_mix = 1.0;           // 0..1, 1 = input only
    double rms_coefficient = 0.0;    // one-pole coefficient of the detector's averages
    double threshold_db = 0.0;
    double slope = 1.0;         // K: gain reduction y - y / K for an overshoot of y dB
    double knee_fraction = 0.0; // Soft Knee dB / 60
    double auto_knee_coefficient = 0.0;
    double attack_ms = 0.0; // after the x10 / Active / Bypass mode
    double release_ms = 0.0;
    double auto_attack_curve = 0.0;  // 0..1
    double auto_release_curve = 0.0; // 0..1
    double makeup_db = 0.0;          // signed for the module's direction
    double warm_amount = 0.0;        // 0..1
    double warm_gain = 1.0;          // linear
    double wet_gain = 1.0;           // linear, by the wet gain law
    double wet_gain_db = 0.0;
    double wet_weight = 1.0;        // difference mix: weight of the wet signal
    double difference_weight = 0.0; // difference mix: weight of the difference path
    ModuleModes modes;              // as given

    // Builds the record from one module's smoothed values, its filter frequency (Hz), its warm
    // amount (0..1) and the oversampled rate (Hz). Five exponentials, one logarithm and, only for
    // a negative ratio above 0.95, one tanh. Any thread.
    static ModuleCoefficients compute(const ModuleSmoothedValues& values, double filter_freq_hz,
                                      double warm_amount, double oversampled_rate,
                                      const ModuleModes& modes) noexcept;
};

// Slope K from the Ratio value r. Positive polarity: 1 / (1.001 - max(r, 0.001)), so 0 gives 1 (no
// gain change) and 1 gives 1000. Negative polarity: -1 / j with j = max(r, 0.001), bent above 0.95
// towards 0.97 by a tanh; 0.5 gives -2, 0 gives -1000.
double slope_from_ratio(double ratio, bool negative) noexcept;

// The auto-time curve 0.5 y / (y + 0.5 - y^2): 0 -> 0, 0.5 -> 1/3, 1 -> 1.
double auto_time_curve(double y) noexcept;

// Makeup in dB, already signed for the direction (M when downward, -M when upward).
double module_makeup_db(double output_gain_db, double threshold_db, double slope,
                        const ModuleModes& modes) noexcept;

// The wet gain law: a linear factor for a Wet Gain of -45..0 dB. 0 dB gives 1 within 1e-9,
// -45 dB gives 20 log10 = -45.00.
double wet_gain_factor(double wet_gain_db) noexcept;

struct DiffMixWeights {
    double wet = 1.0;
    double difference = 0.0;
};
// (1 - |x|, x) for "Sidechain"; otherwise both doubled and clamped (wet to 0..1, difference to
// -1..1).
DiffMixWeights diff_mix_weights(double diff_mix, FilterFunction filter_function) noexcept;

} // namespace torvellin
