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
#pragma once

#include <array>
#include <cstdint>

#include "dsp/delay_line.hpp"
#include "dsp/halfband.hpp"
#include "torvellin/engine/level_meter.hpp"
#include "torvellin/engine/module_coefficients.hpp"
#include "torvellin/engine/module_state.hpp"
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
    // address space is reserved for 64x at 44100 Hz. Throws std::bad_alloc when even the smallest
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
    // ignored (the framework refuses to activate with one).
    void reset(double sample_rate, const TorvellinParams& params) noexcept;

    // One sub-block: reads the parameters, advances the smoothers, processes
    // [first, first + frames) of the buffer and publishes the meters through context.meters
    // (nothing is published when it is null). Writes the parameter set's mono-layout field.
    // Always answers the normal status. Audio thread.
    veska::ProcessStatus process(TorvellinParams& params, const veska::AudioBuffer& buffer,
                                 veska::ProcessContext& context) noexcept;

    // Zeroes all signal state and sizes the delay lines for the stored rate and factor.
    // Owner thread.
    void clear() noexcept;

    // Refreshes the latency from the Lookahead parameter, grows the lines for the Oversampling
    // parameter's factor when needed and answers the lookahead delay in oversampled samples.
    // With apply it also sets the lines' read delays (the feedback delay at 120 bpm for "Host").
    // Owner thread.
    double update_timing(const TorvellinParams& params, bool apply) noexcept;

    // --- Observers (tests, the editor's previews). Owner thread. ------------------------
    double sample_rate() const noexcept { return sample_rate_; }
    std::uint64_t oversampling_factor() const noexcept { return factor_; }
    std::uint8_t quality() const noexcept { return quality_; }
    double note_offset() const noexcept { return note_offset_; }
    const ModuleState& module_state(std::size_t module) const noexcept {
        return modules_[module & 1].state;
    }
    const LevelMeter& level_meter(std::size_t index) const noexcept {
        return meters_[index < meters_.size() ? index : 0];
    }
    const ExcessMaxima& block_maxima(std::size_t module) const noexcept {
        return block_maxima_[module & 1];
    }
    // The modulation sources as the last oversampled sample left them.
    ModulationSources modulation_sources() const noexcept;
    const dsp::DelayLine& lookahead_line() const noexcept { return lookahead_line_; }
    const dsp::DelayLine& feedback_line() const noexcept { return feedback_line_; }

    // The block values and per-module caches of process; defined in the engine's sources.
    struct Block;
    struct Side;

private:
    // The values a module step leaves for the meters (the last oversampled sample's).
    struct StepMeters {
        double level_db = 0.0;
        double gain_change_db = 0.0; // signed, before smoothing
        double knee_width_db = 0.0;
        double attack_ms = 0.0; // after auto scaling
        double release_ms = 0.0;
        double total_gain_db = 0.0;
        double audio = 0.0;        // undelayed audio path
        double detector = 0.0;     // the filter output
        double wet = 0.0;          // after its DC tracker
        double auto_knee_db = 0.0; // the auto-knee average after the step
    };

    // One module's coefficient record and what the engine derives from it, recomputed only when
    // an input of ModuleCoefficients::compute changed.
    struct ModuleRuntime {
        ModuleState state;
        ModuleCoefficients coefficients;
        // Inputs of the last compute, to skip identical recomputations.
        ModuleSmoothedValues last_values;
        double last_filter_hz = -1.0;
        double last_warm_amount = -1.0;
        double last_rate = -1.0;
        ModuleModes last_modes;
        bool valid = false;
        // Every smoother of the module rested on its target at the last host sample.
        bool smoothers_at_rest = false;
        // With an auto curve of 0 the scaled time and its coefficient do not depend on the crest
        // factor: both are computed once per record.
        double attack_ms_fixed = 0.0;
        double attack_coefficient_fixed = 0.0;
        double release_ms_fixed = 0.0;
        double release_coefficient_fixed = 0.0;
        bool attack_time_fixed = false;  // the auto attack curve is 0
        bool release_time_fixed = false; // the auto release curve is 0
        // The gain factor of the last total gain, reused while the total does not move.
        double last_total_db = 0.0;
        double last_gain = 1.0;
        StepMeters meters;
        ExcessMaxima excess; // this call's accumulators
    };

    // A smoother whose last step left it where it was: while its target and current value stay
    // the same, further steps would change nothing, so they are skipped.
    struct SettledSmoother {
        double target = 0.0;
        double value = 0.0;
        bool settled = false;
    };
    static constexpr std::size_t SMOOTHED_PER_MODULE = 15;

    void update_coefficients(ModuleRuntime& m, const ModuleSmoothedValues& values, double filter_hz,
                             double warm_amount, double rate, const ModuleModes& modes) noexcept;
    double modulation_source(std::size_t side, std::uint8_t kind) const noexcept;
    void step(const Block& block, const std::array<double, 4>& in, double& out_left,
              double& out_right) noexcept;
    void run_module(const Block& block, ModuleRuntime& m, double x, double feed, double& audio,
                    double& difference, double& gain_change) noexcept;
    double output_stage(const Block& block, ModuleRuntime& m, double delayed_audio,
                        double delayed_difference, double undelayed_audio, double gain) noexcept;
    void publish(const Block& block, const veska::ProcessContext& context, bool ran) noexcept;
    void configure_resamplers(std::uint8_t quality) noexcept;
    void reserve_for_rate(double sample_rate) noexcept;

    dsp::DelayLine lookahead_line_;
    dsp::DelayLine feedback_line_;
    double sample_rate_ = 44100.0;
    std::array<ModuleRuntime, 2> modules_{};
    std::array<ExcessMaxima, 2> block_maxima_{};
    std::array<LevelMeter, meter::LEVEL_METER_COUNT> meters_{};
    dsp::Upsampler<4> upsampler_;     // lanes: main left, main right, sidechain 1, sidechain 2
    dsp::Downsampler<2> downsampler_; // lanes: output left, output right
    std::uint64_t factor_ = 1;
    double note_offset_ = 0.0;
    std::uint32_t latency_ = 0;
    std::uint8_t quality_ = dsp::QUALITY_STANDARD;
    // Effective feedback delay per side (ms) and the output sum and difference, as the last
    // oversampled sample left them.
    double effective_delay_ms_[2] = {0.0, 0.0};
    double output_sum_ = 0.0;
    double output_difference_ = 0.0;
    // The parameter set last seen through the PluginEngine interface, and whether it is ours.
    const veska::Params* checked_params_ = nullptr;
    TorvellinParams* torvellin_params_ = nullptr;
    std::array<std::array<SettledSmoother, SMOOTHED_PER_MODULE>, 2> settled_{};
};

} // namespace torvellin
