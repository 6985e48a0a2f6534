// Torvellin's DSP engine: everything the dynamics processor remembers from one audio block to the
// next, and the block processing itself.
//
// Two compressor modules, A (left or sum, L parameters) and B (right or difference, R parameters),
// each run DC tracking, input gain with soft clipping, a feed mix between the input and the
// feedback delay or the sidechain, a two-section one-pole filter feeding the level detector, a gain
// computer, two-stage gain smoothing, lookahead, the gain stage with saturation, the "Warm" shaper
// and the wet/dry mix, inside an oversampling loop of 1x to 64x.
//
// Threads. The engine belongs to one thread at a time and has no locks: construction and reset at
// activation on the main thread; process (and reset when the host resets the plug-in) on the audio
// thread. Only the constructor and a reset at a new sample rate map memory; process never
// allocates, locks or makes a system call (the delay lines reserve address space for the largest
// oversampling factor up front, so raising the factor only touches fresh zero pages).
//
// Numbers. process switches flush-to-zero and denormals-are-zero on for its own duration and puts
// the caller's floating-point mode back on every exit. Audio entering the engine, main and
// sidechain, is sanitised before anything else sees it: a non-finite sample becomes 0 and
// magnitudes are limited to 2^20, so one bad sample from a host cannot poison the filter states.
//
// Latency is the lookahead alone, at the host rate; the resamplers' few samples of group delay are
// not reported. The engine has no tail.
//
// The sources, the orders of the oversampled steps and how the steps are built: the README in
// src/dsp/engine.
#pragma once

#include <emmintrin.h>

#include <array>
#include <cstdint>

#include "dsp/dc_tracker.hpp"
#include "dsp/delay_line.hpp"
#include "dsp/gain_computer.hpp"
#include "dsp/gain_smoother.hpp"
#include "dsp/halfband.hpp"
#include "dsp/lanes.hpp"
#include "dsp/level_detector.hpp"
#include "dsp/one_pole.hpp"
#include "dsp/page_warmer.hpp"
#include "dsp/shapers.hpp"
#include "torvellin/engine/level_meter.hpp"
#include "torvellin/engine/module_coefficients.hpp"
#include "torvellin/engine/module_state.hpp"
#include "torvellin/enums.hpp"
#include "veska/clap/plugin.hpp"

namespace torvellin {

class TorvellinParams;

// Largest magnitude a sample may have on its way into the engine.
inline constexpr double INPUT_LIMIT = 1048576.0; // 2^20

// A host sample as the engine takes it in: non-finite values become 0, magnitudes are limited to
// INPUT_LIMIT. Any thread.
inline double sanitize_input(double x) noexcept {
    if (!(x == x) || x - x != 0.0) { // NaN or infinite
        return 0.0;
    }
    return x > INPUT_LIMIT ? INPUT_LIMIT : x < -INPUT_LIMIT ? -INPUT_LIMIT : x;
}

// The eight modulation sources (each 0..1) as the last oversampled sample left them.
struct ModulationSources {
    double crest[2] = {0.0, 0.0};    // ln(crest) / ln(400), L then R
    double peak[2] = {0.0, 0.0};     // held detector peak, -60..0 dB mapped to 0..1
    double rms[2] = {0.0, 0.0};      // detector mean square, the same mapping
    double envelope[2] = {0.0, 0.0}; // |smoothed gain reduction| / 24 dB, at most 1
};

// Block maxima of the clip and saturation excess of one module, linear amplitudes.
struct ExcessMaxima {
    double clip_positive = 0.0;
    double clip_negative = 0.0; // magnitude
    double saturation_positive = 0.0;
    double saturation_negative = 0.0; // magnitude
};

class Engine final : public veska::PluginEngine {
public:
    static constexpr std::uint64_t MAX_FACTOR = dsp::MAX_OVERSAMPLING_FACTOR;

    // Main thread. Sample rate 44100, factor 1, Standard quality, silent state; the delay lines'
    // address space is reserved for 64x at 44100 Hz, and the lookahead line, which holds 20 ms at
    // that factor, takes all of its own at once. Throws std::bad_alloc when even the smallest
    // ring memory can't be had.
    Engine();

    // --- veska::PluginEngine ---------------------------------------------------------------
    // The params argument must be the TorvellinParams this engine's plug-in was built with; any
    // other parameter set is ignored (reset keeps the rate only, process writes silence).
    void reset(veska::Params& params, const veska::Activation& activation) override;
    veska::ProcessStatus process(veska::Params& params, const veska::AudioBuffer& buffer,
                                 veska::ProcessContext& context) noexcept override;
    std::uint32_t latency() const noexcept override { return latency_; }
    void set_note_offset(double semitones) noexcept override { note_offset_ = semitones; }

    // --- Torvellin's own interface ---------------------------------------------------------
    // Stores the rate and returns the engine to silence, then re-times the delay lines from the
    // parameters. Main thread at activation (a new rate may map memory), or audio thread when the
    // host resets (same rate: nothing is mapped). A rate that is not finite and positive is
    // ignored (the framework refuses to activate with one). The first reset after construction
    // or after a new mapping (the activation's, on the main thread) also makes the start of the
    // rings' part in use resident (DelayLine::prefault, at most 32 MiB per line: all of the
    // lookahead line, 2 MiB at 48 kHz, and all of the feedback line without oversampling up to
    // 48 kHz), so that processing takes no first-touch page faults there, and starts a
    // PageWarmer that keeps the feedback line resident ahead of its write index for the rest of
    // its first lap (32 s, up to 2 GiB at 64x).
    void reset(double sample_rate, const TorvellinParams& params) noexcept;

    // One sub-block: reads the parameters, advances the smoothers, processes
    // [first, first + frames) of the buffer and publishes the meters through context.meters
    // (nothing is published when it is null). Writes the parameter set's mono-layout field.
    // Always answers the normal status. Audio thread.
    veska::ProcessStatus process(TorvellinParams& params, const veska::AudioBuffer& buffer,
                                 veska::ProcessContext& context) noexcept;

    // Zeroes all signal state and sizes the feedback line for the stored rate and factor (the
    // lookahead line is sized for the rate alone). Owner thread.
    void clear() noexcept;

    // Refreshes the latency from the Lookahead parameter, grows the feedback line for the
    // Oversampling parameter's factor when needed and answers the lookahead delay in oversampled
    // samples. With apply it also sets the lines' read delays (the feedback delay at 120 bpm for
    // "Host"). Owner thread.
    double update_timing(const TorvellinParams& params, bool apply) noexcept;

    // --- Observers (tests, the editor's previews). Owner thread. ------------------------
    double sample_rate() const noexcept { return sample_rate_; }
    std::uint64_t oversampling_factor() const noexcept { return factor_; }
    std::uint8_t quality() const noexcept { return quality_; }
    double note_offset() const noexcept { return note_offset_; }
    // Copies: the engine keeps both modules' states, and pairs of meters, side by side.
    ModuleState module_state(std::size_t module) const noexcept;
    LevelMeter level_meter(std::size_t index) const noexcept;
    const ExcessMaxima& block_maxima(std::size_t module) const noexcept {
        return block_maxima_[module & 1];
    }
    // The modulation sources as the last oversampled sample left them.
    ModulationSources modulation_sources() const noexcept;
    const dsp::DelayLine& lookahead_line() const noexcept { return lookahead_line_; }
    const dsp::DelayLine& feedback_line() const noexcept { return feedback_line_; }
    const dsp::PageWarmer& feedback_warmer() const noexcept { return feedback_warmer_; }
    // With false, every oversampled sample waits for the previous sample's finish instead of
    // starting before it where it can: the same result, bit for bit, only slower. For the tests
    // that check exactly that.
    void set_overlapped_steps(bool on) noexcept { overlapped_steps_ = on; }
    // The module steps built for AVX2, on by default where the processor has it: the same bits,
    // sooner. Off runs the steps built for the x86-64 baseline (for comparing the two); on is
    // honoured only where there is AVX2.
    void set_wide_steps(bool on) noexcept;
    bool wide_steps() const noexcept { return wide_steps_; }

    // The block values and per-module caches of process; defined in the engine's sources.
    struct Block;
    struct Side;

    // Two values side by side, lane 0 then lane 1: module A and module B, or the two meters of
    // a pair. The oversampled step runs both modules at once, one SSE2 lane each.
    struct alignas(16) Pair {
        double v[2] = {0.0, 0.0};
    };

private:
    using Duo = dsp::Duo;

    // Both modules' blocks side by side, module A in lane 0 and module B in lane 1 (each lane
    // runs one module's block, dsp/lanes.hpp), with the coefficients they hold.
    struct ModuleBlocks {
        dsp::DcTracker<Duo> input_dc;
        dsp::DcTracker<Duo> feedback_dc;
        dsp::OnePole<Duo> low_pass;  // the module filter's first section
        dsp::OnePole<Duo> band_pass; // its second, fed by the first one's high-pass complement
        dsp::LevelDetector<Duo> detector;
        dsp::GainComputer<Duo> gain_computer;
        dsp::GainSmoother<Duo> smoother;
        dsp::DcTracker<Duo> delayed_dc;   // of the delayed audio path
        dsp::DcTracker<Duo> undelayed_dc; // of the undelayed audio path (only while lookahead runs)
        dsp::DcTracker<Duo> difference_dc;
        dsp::DcTracker<Duo> mix_dc;
        dsp::DcTracker<Duo> wet_dc;
        dsp::WarmShaper<Duo> warm;
        Pair feedback_value; // the last wet output, written into the feedback line next

        // The seven DC trackers, which share one pole.
        std::array<dsp::DcTracker<Duo>*, 7> dc_trackers() noexcept {
            return {&input_dc,      &feedback_dc, &delayed_dc, &undelayed_dc,
                    &difference_dc, &mix_dc,      &wet_dc};
        }
    };

    // The rest of both modules' coefficient records as lane pairs, with the mode choices as lane
    // masks (all bits set where the lane takes the choice), rebuilt whenever one of the records
    // changes.
    struct LaneCoefficients {
        Pair input_gain, feed_mix, one_minus_feed_mix;
        // The envelope times and coefficients while the auto curve is 0 (see times_fixed).
        Pair attack_ms_fixed, attack_coefficient_fixed, release_ms_fixed, release_coefficient_fixed;
        Pair makeup_db, wet_gain, wet_weight, difference_weight;
        Pair response_high, response_band;  // else low-pass
        Pair detect_magnitude, detect_peak; // else RMS
        Pair function_sidechain, function_multiband;
        Pair feed_mix_one;                // feed mix exactly 1
        Pair diff_dry, diff_mix;          // else wet
        Pair attack_fixed, release_fixed; // the auto curve is 0
        Pair log_attack_ms, log_release_ms, auto_attack_curve, auto_release_curve;
        bool times_fixed = false; // both modules' auto curves are 0
        // The mode both modules choose, when they choose the same one (else MIXED_MODE, a value
        // that names no variant): the step then branches (always the same way) instead of
        // selecting per lane.
        template <typename E> static constexpr E MIXED_MODE = static_cast<E>(0xFF);
        FilterResponse same_response = MIXED_MODE<FilterResponse>;
        GainComputerInput same_detect = MIXED_MODE<GainComputerInput>;
        DiffMixMode same_diff_mode = MIXED_MODE<DiffMixMode>;
        // Both fixed times are above 0 (the stages always smooth).
        bool fixed_times_positive = false;
    };

    // Two LevelMeters side by side (meters 2k and 2k + 1 are updated together). The hold counts
    // are kept as doubles, exact for every count up to 2^53 (the count of a sample rate below
    // 1.8e16 Hz).
    struct MeterPair {
        Pair peak, mean_square, held_square, square_hold, held_mean_square, mean_square_hold;
    };

    // The values a module step leaves for the meters (the last oversampled sample's), per module.
    struct StepMeters {
        Pair level_db;
        Pair gain_change_db; // signed, before smoothing
        Pair knee_width_db;
        Pair attack_ms; // after auto scaling
        Pair release_ms;
        Pair total_gain_db;
        Pair audio;        // undelayed audio path
        Pair detector;     // the filter output
        Pair wet;          // after its DC tracker
        Pair auto_knee_db; // the auto-knee average after the step
    };

    // One module's coefficient record, recomputed only when an input of
    // ModuleCoefficients::compute changed.
    struct ModuleRuntime {
        ModuleCoefficients coefficients;
        // Inputs of the last compute that the record does not keep as given (its modes and warm
        // amount it does), to skip identical recomputations.
        ModuleSmoothedValues last_values;
        double last_filter_hz = -1.0;
        double last_rate = -1.0;
        bool valid = false;
        // Every smoother of the module rested on its target at the last host sample.
        bool smoothers_at_rest = false;
        // With an auto curve of 0 the scaled time and its coefficient do not depend on the crest
        // factor: both are computed once per record.
        double attack_ms_fixed = 0.0;
        double attack_coefficient_fixed = 0.0;
        double release_ms_fixed = 0.0;
        double release_coefficient_fixed = 0.0;
        ExcessMaxima excess; // this call's accumulators
    };

    // What update_coefficients changed.
    enum class Update : std::uint8_t { NONE, FILTER, RECORD };

    // A smoother whose last step left it where it was: while its target and current value stay
    // the same, further steps would change nothing, so they are skipped.
    struct SettledSmoother {
        double target = 0.0;
        double value = 0.0;
        bool settled = false;
    };
    static constexpr std::size_t SMOOTHED_PER_MODULE = 15;

    // ---- one call (engine_setup.cpp, engine_process.cpp) ------------------------------------
    // The call's block values, channels and smoother targets, after reconciling the factor, the
    // quality and the timing with the parameters.
    void set_up(Block& b, TorvellinParams& params, const veska::AudioBuffer& buffer,
                const veska::ProcessContext& context) noexcept;
    void set_up_side(Block& b, std::size_t s, TorvellinParams& params) noexcept;
    void set_up_channels(Block& b, const veska::AudioBuffer& buffer) noexcept;
    // The host samples of the call, at the host rate or through the resamplers.
    void run_host_rate(const Block& b) noexcept;
    void run_oversampled(Block& b) noexcept;

    // ---- one host sample (engine_process.cpp; the records: engine_records.cpp) ---------------
    // Filter modulation, the smoothers and the two coefficient records.
    void prepare_host_sample(Block& b) noexcept;
    // The record's filter pole for filter_hz, when that is not the frequency it was made for.
    static Update move_filter_pole(ModuleRuntime& m, double filter_hz, double rate) noexcept;
    // Rebuilds module m's record when an input moved and answers what changed.
    Update update_coefficients(ModuleRuntime& m, const ModuleSmoothedValues& values,
                               double filter_hz, double warm_amount, double rate,
                               const ModuleModes& modes) noexcept;
    // Copies both records into the blocks and lanes_ (all fields, or only the filter poles).
    void load_lanes() noexcept;
    void load_lane_filters() noexcept;
    // One side's modulation source (0 for "Off" and "Manual"), for the filter modulation of
    // each host sample; the feedback delay of each oversampled sample takes both sides' at once
    // (modulation_source_lanes, which gives the same values to within a few ulp).
    double modulation_source(std::size_t side, ModSource kind) const noexcept;
    // The input of host sample at, sanitised, into frame (main left, main right, sidechain 1,
    // sidechain 2), and its input meters.
    void read_input(const Block& b, std::size_t at, double* frame) noexcept;
    // The meters of the module steps of one host sample (the last step's values).
    void meter_steps(const Block& b) noexcept;
    // The output of host sample at, once every input sample of that position has been read.
    void write_output(const Block& b, std::size_t at, const double* result) noexcept;

    // ---- the oversampled module step (module_step.hpp and the headers beside it) -------------
    // A module step in two halves: detect (input stage, feed mix, filters and detector, up to
    // the level) and finish (gain computer, smoothing, lookahead and output stage), and the
    // feedback delay's part. The steps come in two builds (WIDE) with the same results: one for
    // the x86-64 baseline and, through run_host_sample_avx2, one for AVX2 that computes pairs of
    // independent pairs in four-lane vectors.
    struct Detection;
    struct GainComputed;
    struct GainStep;
    struct OutputPath;
    struct StepStart;
    Duo input_stage(const Block& block, const double* in) noexcept;
    Duo track_feed(const Block& block, Duo feed) noexcept;
    template <bool WIDE> Detection detect(Duo q, Duo f, bool plain) const noexcept;
    bool scaled_times(Duo crest) const noexcept;
    void keep(const Detection& d) noexcept;
    GainComputed compute_gain(const Detection& d) noexcept;
    template <bool WIDE>
    GainStep smooth_gain(const Block& block, const Detection& d, const GainComputed& g,
                         bool metered) noexcept;
    Duo gain_factor(Duo total) noexcept;
    template <bool WIDE>
    OutputPath output_path(const Block& block, const GainStep& g, Duo gain) noexcept;
    void output_mix(const Block& block, const OutputPath& o, double* out, bool metered) noexcept;
    template <bool WIDE>
    void output_stage(const Block& block, const GainStep& g, double* out, bool metered) noexcept;
    void next_feedback_delays(const Block& block, double* delay) noexcept;
    void move_feedback_delays(const Block& block, double* delay) noexcept;
    Duo feedback_feed(const double* delay) noexcept;
    template <typename Order>
    StepStart start_step(const Block& block, const double* in, bool may_run_ahead) noexcept;
    // The oversampled steps first .. last of one host sample, frames in[first .. last] into
    // out[first .. last], in the order Order gives (step_order.hpp).
    template <typename Order, bool WIDE>
    void run_steps(const Block& block, const dsp::Frame<4>* in, dsp::Frame<2>* out,
                   std::size_t first, std::size_t last) noexcept;
    // The same over run_up_ and run_down_, in the order the settings allow.
    template <bool WIDE>
    void run_host_sample(const Block& block, std::size_t first, std::size_t last) noexcept;
    [[gnu::target("avx2")]] void run_host_sample_avx2(const Block& block, std::size_t first,
                                                      std::size_t last) noexcept;

    // ---- metering (engine_process.cpp, engine_meters.cpp) ------------------------------------
    void update_meter_pair(std::size_t pair, double first, double second,
                           const MeterConstants& k) noexcept;
    void update_meter_pair(std::size_t pair, __m128d x, const MeterConstants& k) noexcept;
    void publish(const Block& block, const veska::ProcessContext& context) noexcept;

    void configure_resamplers(std::uint8_t quality) noexcept;
    void reserve_for_rate(double sample_rate) noexcept;

    dsp::DelayLine lookahead_line_;
    dsp::DelayLine feedback_line_;
    // Keeps the feedback line resident ahead of its write index (declared after the line: it
    // stops before the line is unmapped).
    dsp::PageWarmer feedback_warmer_;
    double sample_rate_ = 44100.0;
    ModuleBlocks blocks_{};
    std::array<ModuleRuntime, 2> modules_{};
    LaneCoefficients lanes_{};
    StepMeters step_meters_{};
    // The gain factor of the last total gain, reused while the total does not move.
    Pair last_total_db_{};
    Pair last_gain_{{1.0, 1.0}};
    std::array<ExcessMaxima, 2> block_maxima_{};
    std::array<MeterPair, meter::LEVEL_METER_COUNT / 2> meters_{};
    dsp::Upsampler<4> upsampler_;     // lanes: main left, main right, sidechain 1, sidechain 2
    dsp::Downsampler<2> downsampler_; // lanes: output left, output right
    // Oversampled frames per run of host samples through the resamplers (see process), and the
    // run's buffers: its input at the host rate, the upsampled input, the module steps' output
    // and its downsampled output.
    static constexpr std::size_t OVERSAMPLED_RUN = 512;
    std::array<dsp::Frame<4>, OVERSAMPLED_RUN / 2> run_input_{};
    std::array<dsp::Frame<4>, OVERSAMPLED_RUN> run_up_{};
    std::array<dsp::Frame<2>, OVERSAMPLED_RUN> run_down_{};
    std::array<dsp::Frame<2>, OVERSAMPLED_RUN / 2> run_output_{};
    std::uint64_t factor_ = 1;
    double note_offset_ = 0.0;
    std::uint32_t latency_ = 0;
    std::uint8_t quality_ = dsp::QUALITY_STANDARD;
    // Effective feedback delay per side (ms) and the output sum and difference, as the last
    // oversampled sample left them.
    double effective_delay_ms_[2] = {0.0, 0.0};
    double output_sum_ = 0.0;
    double output_difference_ = 0.0;
    // The rings' part in use is to be made resident at the next reset (see reset).
    bool prefault_pending_ = true;
    bool overlapped_steps_ = true;
    bool wide_steps_ = false;
    // The parameter set last seen through the PluginEngine interface, and whether it is ours.
    const veska::Params* checked_params_ = nullptr;
    TorvellinParams* torvellin_params_ = nullptr;
    std::array<std::array<SettledSmoother, SMOOTHED_PER_MODULE>, 2> settled_{};
};

} // namespace torvellin
