// What one compressor module remembers between oversampled samples. Every DC tracker field is
// the state of a one-pole low-pass of the signal named; dB values are decibels. Zero is silence.
#pragma once

namespace torvellin {

struct ModuleState {
    double input_dc = 0.0;          // DC tracker of the module's input
    double feedback_dc = 0.0;       // DC tracker of the feed signal
    double low_pass = 0.0;          // first one-pole section of the module filter
    double band_pass = 0.0;         // second section, fed by the high-pass output
    double peak = 0.0;              // held peak of the detector's squared signal
    double mean_square = 0.0;       // mean square of the detector's signal
    double auto_knee_average = 0.0; // dB; tracks the gain reduction (negated when upward)
    double attack_state = 0.0;      // dB
    double release_state = 0.0;     // dB
    double delayed_dc = 0.0;        // DC tracker of the delayed audio path
    double feedback_value = 0.0;    // last wet output, written into the feedback line next
    double undelayed_dc = 0.0;      // DC tracker of the undelayed audio (only while lookahead runs)
    double difference_dc = 0.0;     // DC tracker of the delayed difference path
    double mix_dc = 0.0;            // DC tracker of the "Mix" output
    double wet_dc = 0.0;            // DC tracker of the wet output

    friend bool operator==(const ModuleState&, const ModuleState&) = default;
};

} // namespace torvellin
