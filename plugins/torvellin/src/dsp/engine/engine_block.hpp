// The values an engine call fixes once (the block values) and how they are read from the
// parameter set, and the feedback delays' modulation sources. Private to the engine's sources.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "dsp/lane_math.hpp"
#include "dsp/math.hpp"
#include "lanes.hpp"
#include "torvellin/engine/engine.hpp"
#include "torvellin/engine/level_meter.hpp"
#include "torvellin/engine/module_coefficients.hpp"
#include "torvellin/engine/nan_minmax.hpp"
#include "torvellin/torvellin_params.hpp"
#include "veska/params/param_records.hpp"

namespace torvellin {

// ln(1000): a filter modulation depth of 100 % spans three decades.
inline constexpr double FILTER_MOD_SPAN = 6.907755278982137;
// ln(10000): a feedback delay modulation depth of 100 % spans four decades.
inline constexpr double DELAY_MOD_SPAN = 9.210340371976184;
// ln(400): the crest factor (a ratio of squares) that reads as a full modulation source.
inline constexpr double CREST_SPAN = 5.991464547107982;
// The gain smoothing state, in dB, that reads as a full "Envelope" modulation source.
inline constexpr double ENVELOPE_SPAN_DB = 24.0;
// 2 pi x 1.592 Hz: the corner of the DC trackers.
inline constexpr double DC_TRACKER_RADIANS = 10.002831009029903;

inline constexpr double MIN_DELAY_MS = 0.2;
inline constexpr double MAX_DELAY_MS = 32000.0;
inline constexpr double MIN_FILTER_HZ = 20.0;
inline constexpr double MAX_FILTER_HZ = 20000.0;

// The oversampling factor of an Oversampling setting: 1 for "Off", 2 for "2x" and so on.
constexpr std::uint64_t factor_of(Oversampling o) noexcept {
    return std::uint64_t{1} << static_cast<std::uint32_t>(o);
}

// The lookahead of a Lookahead setting in seconds.
double lookahead_seconds(Lookahead lookahead) noexcept;

// A delay time in ms as a whole number of oversampled samples at the rate, at most max_delay: the
// read delay the feedback line is given, at activation and on its fixed targets alike.
inline double delay_samples(double ms, double rate, double max_delay) noexcept {
    return min_ignoring_nan(static_cast<double>(dsp::nearest_u64(ms * 0.001 * rate)), max_delay);
}

// The parameter records of one side, L or R.
struct SideParams {
    // The 15 smoothed parameters, in the order of ModuleSmoothedValues.
    std::array<veska::FloatParam*, 15> smoothed;
    const EnumParamOf<FilterFunction>* filter_function;
    const EnumParamOf<FilterResponse>* filter_response;
    const EnumParamOf<GainComputerInput>* gain_computer_input;
    const EnumParamOf<UpwardDownward>* upward_downward;
    const EnumParamOf<RatioPolarity>* ratio_polarity;
    const EnumParamOf<ExpandCompress>* expand_compress;
    const EnumParamOf<KneeMode>* knee_mode;
    const EnumParamOf<EnvelopeTimeMode>* attack_mode;
    const EnumParamOf<EnvelopeTimeMode>* release_mode;
    const EnumParamOf<OutputGainMode>* output_gain_mode;
    const EnumParamOf<StereoMode>* stereo_mode;
    const EnumParamOf<WarmMode>* warm_mode;
    const EnumParamOf<WarmBlend>* warm_blend;
    const EnumParamOf<DiffMixMode>* diff_mix_mode;
    const EnumParamOf<ModSource>* feedback_delay_mode;
    const veska::FloatParam* feedback_auto_mod;
    const EnumParamOf<DelaySyncMode>* feedback_delay_sync_mode;
    const veska::FloatParam* feedback_delay_time;
    const EnumParamOf<dsp::Division>* feedback_division;
    const EnumParamOf<dsp::PitchNote>* feedback_delay_pitch;
    const veska::FloatParam* feedback_pitch_shift;
    const EnumParamOf<ModSource>* filter_freq_mod_mode;
    const veska::FloatParam* filter_freq_mod;
    const veska::FloatParam* filter_freq;
    const EnumParamOf<dsp::FilterNote>* filter_note;
};

// Side 0 is L (module A), side 1 is R (module B).
SideParams side_params(TorvellinParams& params, std::size_t side) noexcept;

// The base feedback delay time of a side in ms, by its sync mode, before clamping: "Free" the time
// parameter, "Host" the division at the tempo, "Pitch" the period of the note at the tuning (20 ms
// for a period that is not positive).
double base_delay_ms(const SideParams& side, double tempo_bpm, double tuning_hz) noexcept;

// What one side contributes to an engine call.
struct Engine::Side {
    SideParams params;
    ModuleModes modes;
    double warm_amount = 0.0;

    // Feedback delay.
    ModSource feedback_mode = ModSource::Off;
    double base_delay_ms = 20.0;  // clamped to 0.2 .. 32000
    bool delay_modulated = false; // a Crest..Envelope mode with a non-zero depth
    double delay_depth = 0.0;
    double delay_base_log = 0.0;
    double fixed_delay_ms = 0.0; // the effective time when not modulated
    double fixed_target = 0.0;   // its delay in oversampled samples
    bool glide = false;
    double glide_coefficient = 1.0;

    // Filter frequency and its modulation.
    double base_filter_hz = 20.0;
    bool filter_modulated = false;
    ModSource filter_mod_mode = ModSource::Off;
    double filter_depth = 0.0;
    double filter_base_log = 0.0;

    // Whether a smoother of this side may be left alone once at rest: true for every style whose
    // step depends only on its current value and target (all but Linear).
    std::array<bool, 15> skip_settled{};
};

// Which modulation source each side reads, side s in lane s.
struct SourceLanes {
    Engine::Pair crest;    // all bits where the side reads "Crest"
    Engine::Pair peak;     // "Peak"
    Engine::Pair envelope; // "Envelope"; a lane in none of the three reads "RMS"
    // Some lane reads "Crest", "Peak" or "RMS", and so needs a logarithm.
    bool logarithmic = false;
};

// The lanes of sources kind_a and kind_b (Crest .. Envelope; any other reads as "RMS").
inline SourceLanes source_lanes(ModSource kind_a, ModSource kind_b) noexcept {
    const auto is = [kind_a, kind_b](ModSource kind) {
        return lanes::mask_pair(kind_a == kind, kind_b == kind);
    };
    return {is(ModSource::Crest), is(ModSource::Peak), is(ModSource::Envelope),
            kind_a != ModSource::Envelope || kind_b != ModSource::Envelope};
}

// The "Crest", "Peak" and "RMS" sources of both sides from one logarithm for both lanes, in place
// of a library call per side with the step's registers spilled around each: a modulated feedback
// delay reads them every oversampled sample. Defined in engine.cpp, so that the steps call it
// (the engine's README says why).
lanes::V level_source_lanes(const SourceLanes& k, lanes::V peak, lanes::V mean_square) noexcept;

// Engine::modulation_source of both sides at once, side s in lane s, from the detector's peak
// and mean square and the gain smoothing state (minpd and maxpd answer their bound for a NaN, as
// the NaN-ignoring min and max do).
inline lanes::V modulation_source_lanes(const SourceLanes& k, lanes::V peak, lanes::V mean_square,
                                        lanes::V state) noexcept {
    using namespace lanes;
    const V envelope = _mm_min_pd(abs(state) / splat(ENVELOPE_SPAN_DB), splat(1.0));
    if (!k.logarithmic) {
        return envelope;
    }
    return select(load(k.envelope), envelope, level_source_lanes(k, peak, mean_square));
}

struct Engine::Block {
    std::uint32_t inputs = 0;
    std::uint32_t outputs = 0;
    bool mono = false; // mono main bus (1 or 3 inputs, or 1 output): right reads the left channel
    std::uint64_t factor = 1;
    std::size_t stages = 0;
    double rate = 44100.0; // oversampled rate
    bool compact = false;
    double tempo = 120.0;
    double tuning_hz = 440.0;          // Master Tuning, its plain value (the delay's "Pitch")
    double smoothed_tuning_hz = 440.0; // smoothed, at 32-bit float precision (the filter's)
    bool pitch_track = false;          // the filter follows its note
    double note_factor = 1.0;          // 2^(note offset / 12)
    double lookahead_delay = 0.0;      // oversampled samples
    bool lookahead_active = false;
    dsp::DelayLine::Offset lookahead_offset; // the lookahead delay, resolved for the call
    double dc = 0.0;                         // DC tracker pole
    MeterConstants meter;
    double own = 0.5;
    double other = 0.5;
    bool sum_diff = false;
    bool external_feed = false;
    bool dc_coupled = false;
    double feedback_max_delay = 0.0;
    // Both feedback delays rest on their fixed targets at the start of the call, and so for all
    // of it (only a moving delay is ever set anew).
    bool feedback_resting = false;
    // A side's delay follows the "Envelope" source, the gain smoothing state of the step before.
    bool envelope_delay = false;
    std::array<Side, 2> side;

    // The call's channels: the main input's left and right (the same channel for a mono main
    // bus), the sidechain's two (empty when absent, reading silence), and the outputs (out_2 is
    // out_1 with one output channel). Frames first .. first + frames - 1 are run: none past the
    // end of a channel that is read or written.
    std::span<double> in_left, in_right, sidechain_1, sidechain_2, out_1, out_2;
    bool has_sidechain_1 = false;
    bool has_sidechain_2 = false;
    bool one_output = false;
    std::size_t first = 0;
    std::size_t frames = 0;

    // The smoothed parameters' targets, read once per call, and whether each module's smoothers
    // still rest where the last host sample left them.
    double targets[2][SMOOTHED_PER_MODULE] = {};
    bool at_rest[2] = {false, false};
    // The sides' feedback-delay settings as lanes, for the per-step delay update.
    struct DelayLanes {
        Pair modulated;         // all bits where the side's delay is modulated
        Pair depth;             // Side::delay_depth
        Pair base_log;          // Side::delay_base_log
        Pair fixed_target;      // Side::fixed_target
        Pair glide;             // all bits where the side glides
        Pair glide_coefficient; // Side::glide_coefficient
        SourceLanes sources;    // the modulated sides' sources
    } delay_lanes;
};

// Neither feedback delay is modulated and both are on their fixed targets (delay_a and delay_b
// the line's delays): nothing moves them then, as the glide answers the target itself for a
// difference of 0.
inline bool delays_rest(const Engine::Block& b, double delay_a, double delay_b) noexcept {
    return !b.side[0].delay_modulated && !b.side[1].delay_modulated &&
           delay_a == b.side[0].fixed_target && delay_b == b.side[1].fixed_target;
}

} // namespace torvellin
