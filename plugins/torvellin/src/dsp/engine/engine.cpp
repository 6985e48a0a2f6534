// The engine record: construction, reset, clearing and the timing of the delay lines.
#include "torvellin/engine/engine.hpp"

#include <cmath>

#include "dsp/division.hpp"
#include "dsp/math.hpp"
#include "dsp/pitch_note.hpp"
#include "dsp/processor.hpp"
#include "engine_block.hpp"
#include "torvellin/engine/nan_minmax.hpp"
#include "veska/core/numeric.hpp"

namespace torvellin {

namespace {

// Seconds of audio each line must hold at the oversampled rate. The lookahead line is read at
// most the longest lookahead (20 ms) back, so it holds that much, without the lines' usual floor:
// the smallest power of two that holds 20 ms at the largest factor (2^16 frames, 2 MiB, at 44.1
// or 48 kHz), at every factor. Sized for the current factor alone, it would lose the samples
// that the reads after a rise of the factor (on the audio thread) go back to, and take page
// faults as it grew; sized so, it reads what any larger line reads, and activation makes all of
// it resident. The feedback line must hold the longest delay, 32 s, and keeps the floor.
constexpr double LOOKAHEAD_LINE_SECONDS = 0.02;
constexpr double FEEDBACK_LINE_SECONDS = 32.0;

// The lookahead line carries audio A, audio B, difference A, difference B; the feedback line only
// the two rings that are read.
constexpr std::size_t LOOKAHEAD_RINGS = 4;
constexpr std::size_t FEEDBACK_RINGS = 2;

// How much of each line's ring memory activation makes resident: all of the lookahead line (up
// to 800 kHz), and all of the feedback line without oversampling up to 48 kHz (2^21 frames of
// two), so that the first lap through the rings takes no page faults on the audio thread. More
// would make activating at a high factor slow (gigabytes of feedback line at 64x), for memory the
// ring touches within its first lap anyway.
constexpr std::size_t PREFAULT_BYTES = std::size_t{32} << 20;

} // namespace

double lookahead_seconds(Lookahead lookahead) noexcept {
    switch (lookahead) {
    case Lookahead::Off:
        break;
    case Lookahead::HalfMs:
        return 0.0005;
    case Lookahead::OneMs:
        return 0.001;
    case Lookahead::TwoMs:
        return 0.002;
    case Lookahead::FiveMs:
        return 0.005;
    case Lookahead::TenMs:
        return 0.01;
    case Lookahead::TwentyMs:
        return 0.02;
    }
    return 0.0;
}

SideParams side_params(TorvellinParams& p, std::size_t side) noexcept {
    const bool l = side == 0;
    SideParams s{};
    s.smoothed = {
        l ? &p.input_gain_l : &p.input_gain_r,
        l ? &p.rms_time_l : &p.rms_time_r,
        l ? &p.feed_mix_l : &p.feed_mix_r,
        l ? &p.threshold_l : &p.threshold_r,
        l ? &p.ratio_l : &p.ratio_r,
        l ? &p.soft_knee_l : &p.soft_knee_r,
        l ? &p.auto_knee_smooth_l : &p.auto_knee_smooth_r,
        l ? &p.attack_l : &p.attack_r,
        l ? &p.release_l : &p.release_r,
        l ? &p.auto_attack_l : &p.auto_attack_r,
        l ? &p.auto_release_l : &p.auto_release_r,
        l ? &p.output_gain_l : &p.output_gain_r,
        l ? &p.warm_gain_l : &p.warm_gain_r,
        l ? &p.diff_mix_l : &p.diff_mix_r,
        l ? &p.wet_gain_l : &p.wet_gain_r,
    };
    s.filter_function = l ? &p.filter_function_l : &p.filter_function_r;
    s.filter_response = l ? &p.filter_response_l : &p.filter_response_r;
    s.gain_computer_input = l ? &p.gain_computer_input_l : &p.gain_computer_input_r;
    s.upward_downward = l ? &p.upward_downward_l : &p.upward_downward_r;
    s.ratio_polarity = l ? &p.ratio_polarity_l : &p.ratio_polarity_r;
    s.expand_compress = l ? &p.expand_compress_l : &p.expand_compress_r;
    s.knee_mode = l ? &p.knee_mode_l : &p.knee_mode_r;
    s.attack_mode = l ? &p.attack_mode_l : &p.attack_mode_r;
    s.release_mode = l ? &p.release_mode_l : &p.release_mode_r;
    s.output_gain_mode = l ? &p.output_gain_mode_l : &p.output_gain_mode_r;
    s.stereo_mode = l ? &p.stereo_mode_l : &p.stereo_mode_r;
    s.warm_mode = l ? &p.warm_mode_l : &p.warm_mode_r;
    s.warm_blend = l ? &p.warm_blend_l : &p.warm_blend_r;
    s.diff_mix_mode = l ? &p.diff_mix_mode_l : &p.diff_mix_mode_r;
    s.feedback_delay_mode = l ? &p.feedback_delay_mode_l : &p.feedback_delay_mode_r;
    s.feedback_auto_mod = l ? &p.feedback_auto_mod_l : &p.feedback_auto_mod_r;
    s.feedback_delay_sync_mode = l ? &p.feedback_delay_sync_mode_l : &p.feedback_delay_sync_mode_r;
    s.feedback_delay_time = l ? &p.feedback_delay_time_l : &p.feedback_delay_time_r;
    s.feedback_division = l ? &p.feedback_division_l : &p.feedback_division_r;
    s.feedback_delay_pitch = l ? &p.feedback_delay_pitch_l : &p.feedback_delay_pitch_r;
    s.feedback_pitch_shift = l ? &p.feedback_pitch_shift_l : &p.feedback_pitch_shift_r;
    s.filter_freq_mod_mode = l ? &p.filter_freq_mod_mode_l : &p.filter_freq_mod_mode_r;
    s.filter_freq_mod = l ? &p.filter_freq_mod_l : &p.filter_freq_mod_r;
    s.filter_freq = l ? &p.filter_freq_l : &p.filter_freq_r;
    s.filter_note = l ? &p.filter_note_l : &p.filter_note_r;
    return s;
}

double base_delay_ms(const SideParams& side, double tempo_bpm, double tuning_hz) noexcept {
    switch (side.feedback_delay_sync_mode->get()) {
    case DelaySyncMode::Free:
        break;
    case DelaySyncMode::Host:
        return 240000.0 / tempo_bpm * side.feedback_division->get().whole_notes();
    case DelaySyncMode::Pitch: {
        const auto note = static_cast<double>(side.feedback_delay_pitch->get().index());
        const double p = std::exp2((39.0 - note) / 12.0) * tuning_hz;
        return p > 0.0 ? 1000.0 / p : 20.0;
    }
    }
    return side.feedback_delay_time->value();
}

MeterConstants MeterConstants::for_rate(double sample_rate) noexcept {
    MeterConstants k;
    k.mean_square_coefficient = std::exp(-1.0 / (0.25 * sample_rate));
    k.decay_coefficient = std::exp(-1.0 / (0.3 * sample_rate));
    k.hold_samples = veska::saturating_cast<std::uint64_t>(0.5 * sample_rate);
    return k;
}

Engine::Engine()
    : lookahead_line_(LOOKAHEAD_RINGS, dsp::anonymous_ring_memory(), 0),
      feedback_line_(FEEDBACK_RINGS), wide_steps_(dsp::processor_has_avx2()) {
    reserve_for_rate(sample_rate_);
    configure_resamplers(dsp::QUALITY_STANDARD);
}

void Engine::set_wide_steps(bool on) noexcept {
    wide_steps_ = on && dsp::processor_has_avx2();
}

void Engine::reserve_for_rate(double sample_rate) noexcept {
    // Address space for the largest factor, so that raising the factor later maps nothing. When
    // the memory can't be had the lines keep their size and every delay is clamped to it.
    const double top = sample_rate * static_cast<double>(MAX_FACTOR);
    const std::uint64_t lookahead = dsp::nearest_u64(LOOKAHEAD_LINE_SECONDS * top);
    lookahead_line_.reserve_capacity(lookahead);
    lookahead_line_.reserve(lookahead);
    feedback_line_.reserve_capacity(dsp::nearest_u64(FEEDBACK_LINE_SECONDS * top));
}

void Engine::configure_resamplers(std::uint8_t quality) noexcept {
    upsampler_.configure(quality);
    downsampler_.configure(quality);
    quality_ = quality;
}

void Engine::reset(veska::Params& params, const veska::Activation& activation) {
    if (auto* own = dynamic_cast<TorvellinParams*>(&params)) {
        checked_params_ = &params;
        torvellin_params_ = own;
        reset(activation.sample_rate, *own);
    } else if (std::isfinite(activation.sample_rate) && activation.sample_rate > 0.0) {
        sample_rate_ = activation.sample_rate;
        clear();
    }
}

void Engine::reset(double sample_rate, const TorvellinParams& params) noexcept {
    if (std::isfinite(sample_rate) && sample_rate > 0.0) {
        if (sample_rate != sample_rate_) {
            // The warmer works on the mapping that is about to be replaced.
            feedback_warmer_.stop();
            // Cleared first, so that a larger mapping need not copy what is about to go.
            lookahead_line_.clear();
            feedback_line_.clear();
            reserve_for_rate(sample_rate);
            prefault_pending_ = true;
        }
        sample_rate_ = sample_rate;
    }
    clear();
    update_timing(params, true);
    if (prefault_pending_) {
        // Only after construction or a new mapping, that is at activation on the main thread: a
        // host's reset on the audio thread finds nothing pending.
        lookahead_line_.prefault(PREFAULT_BYTES);
        const std::size_t resident = feedback_line_.prefault(PREFAULT_BYTES);
        // The rest of the feedback line's first lap is made resident ahead of the write index,
        // off the audio thread (without a warmer the audio thread takes those faults itself).
        feedback_warmer_.start(feedback_line_.memory(), feedback_line_.mapped_bytes(), resident);
        feedback_warmer_.publish(feedback_line_.write_offset(), feedback_line_.bytes_in_use());
        prefault_pending_ = false;
    }
}

void Engine::clear() noexcept {
    for (dsp::DcTracker<dsp::Duo>* tracker : blocks_.dc_trackers()) {
        tracker->reset();
    }
    blocks_.low_pass.reset();
    blocks_.band_pass.reset();
    blocks_.detector.reset();
    blocks_.gain_computer.reset();
    blocks_.smoother.reset();
    blocks_.feedback_value = Pair{};
    step_meters_ = StepMeters{};
    last_total_db_ = Pair{};
    last_gain_ = Pair{{1.0, 1.0}};
    for (ModuleRuntime& m : modules_) {
        m.excess = ExcessMaxima{};
        m.valid = false;
        m.smoothers_at_rest = false;
    }
    for (auto& side : settled_) {
        side.fill(SettledSmoother{});
    }
    block_maxima_.fill(ExcessMaxima{});
    meters_.fill(MeterPair{});
    note_offset_ = 0.0;
    effective_delay_ms_[0] = effective_delay_ms_[1] = 0.0;
    output_sum_ = output_difference_ = 0.0;
    upsampler_.clear();
    downsampler_.clear();
    const double rate = sample_rate_ * static_cast<double>(factor_ == 0 ? 1 : factor_);
    feedback_line_.reserve(dsp::nearest_u64(FEEDBACK_LINE_SECONDS * rate));
    lookahead_line_.clear();
    feedback_line_.clear();
}

double Engine::update_timing(const TorvellinParams& params, bool apply) noexcept {
    // The side records only read through these pointers; the cast lets one table serve both.
    auto& p = const_cast<TorvellinParams&>(params);
    const double rate = static_cast<double>(factor_of(p.oversampling.get())) * sample_rate_;
    feedback_line_.reserve(dsp::nearest_u64(FEEDBACK_LINE_SECONDS * rate));

    const double seconds = lookahead_seconds(p.lookahead.get());
    latency_ = veska::saturating_round<std::uint32_t>(seconds * sample_rate_);
    const double lookahead_delay = std::fmin(static_cast<double>(dsp::nearest_u64(seconds * rate)),
                                             static_cast<double>(lookahead_line_.size() - 2));
    if (apply) {
        lookahead_line_.set_delay(lookahead_delay);
        double delays[2];
        for (std::size_t s = 0; s < 2; ++s) {
            const SideParams side = side_params(p, s);
            double ms = 0.0;
            if (side.feedback_delay_mode->get() != ModSource::Off) {
                ms = dsp::clamp(base_delay_ms(side, 120.0, p.master_tuning.value()), MIN_DELAY_MS,
                                MAX_DELAY_MS);
            }
            delays[s] = delay_samples(ms, rate, static_cast<double>(feedback_line_.size() - 2));
        }
        feedback_line_.set_delays(delays[0], delays[1]);
    }
    return lookahead_delay;
}

lanes::V level_source_lanes(const SourceLanes& k, lanes::V peak, lanes::V mean_square) noexcept {
    using namespace lanes;
    const V crest =
        _mm_max_pd(peak / _mm_max_pd(mean_square, splat(dsp::SMALLEST_NORMAL)), splat(1.0));
    const V level = _mm_max_pd(select(load(k.peak), peak, mean_square), splat(1e-12));
    const V reads_crest = load(k.crest);
    const V x = select(reads_crest, crest, level);
    const dsp::lane_math_detail::LogParts parts = dsp::lane_math_detail::log_parts(x);
    // Only the tails some lane reads: ln for "Crest", decibels for "Peak" and "RMS".
    const int crest_lanes = bits(reads_crest);
    V from_crest = zero();
    V from_level = zero();
    if (crest_lanes != 0) {
        from_crest = dsp::lane_math_detail::log_of_parts(parts, x) * splat(1.0 / CREST_SPAN);
    }
    if (crest_lanes != 3) {
        from_level =
            (dsp::lane_math_detail::db_of_parts(parts, x) + splat(60.0)) * splat(1.0 / 60.0);
    }
    const V source = select(reads_crest, from_crest, from_level);
    return _mm_min_pd(_mm_max_pd(source, zero()), splat(1.0));
}

double Engine::modulation_source(std::size_t side, ModSource kind) const noexcept {
    const std::size_t m = side & 1;
    const double peak = blocks_.detector.peak[m];
    const double mean_square = blocks_.detector.mean_square[m];
    switch (kind) {
    case ModSource::Crest: {
        const double c =
            max_ignoring_nan(peak / max_ignoring_nan(mean_square, dsp::SMALLEST_NORMAL), 1.0);
        return clamp_ignoring_nan(std::log(c) / CREST_SPAN, 0.0, 1.0);
    }
    case ModSource::Peak:
        return clamp_ignoring_nan((10.0 * std::log10(max_ignoring_nan(peak, 1e-12)) + 60.0) / 60.0,
                                  0.0, 1.0);
    case ModSource::Rms:
        return clamp_ignoring_nan(
            (10.0 * std::log10(max_ignoring_nan(mean_square, 1e-12)) + 60.0) / 60.0, 0.0, 1.0);
    case ModSource::Envelope:
        return min_ignoring_nan(std::fabs(blocks_.smoother.attack[m]) / ENVELOPE_SPAN_DB, 1.0);
    case ModSource::Off:
    case ModSource::Manual:
        break;
    }
    return 0.0;
}

ModuleState Engine::module_state(std::size_t module) const noexcept {
    const std::size_t m = module & 1;
    const ModuleBlocks& s = blocks_;
    ModuleState out;
    out.input_dc = s.input_dc.dc.state[m];
    out.feedback_dc = s.feedback_dc.dc.state[m];
    out.low_pass = s.low_pass.state[m];
    out.band_pass = s.band_pass.state[m];
    out.peak = s.detector.peak[m];
    out.mean_square = s.detector.mean_square[m];
    out.auto_knee_average = s.gain_computer.average[m];
    out.attack_state = s.smoother.attack[m];
    out.release_state = s.smoother.release[m];
    out.delayed_dc = s.delayed_dc.dc.state[m];
    out.feedback_value = s.feedback_value.v[m];
    out.undelayed_dc = s.undelayed_dc.dc.state[m];
    out.difference_dc = s.difference_dc.dc.state[m];
    out.mix_dc = s.mix_dc.dc.state[m];
    out.wet_dc = s.wet_dc.dc.state[m];
    return out;
}

LevelMeter Engine::level_meter(std::size_t index) const noexcept {
    const std::size_t g = index < meter::LEVEL_METER_COUNT ? index : 0;
    const MeterPair& p = meters_[g / 2];
    const std::size_t k = g % 2;
    LevelMeter out;
    out.peak = p.peak.v[k];
    out.mean_square = p.mean_square.v[k];
    out.held_square = p.held_square.v[k];
    out.square_hold = static_cast<std::uint64_t>(p.square_hold.v[k]);
    out.held_mean_square = p.held_mean_square.v[k];
    out.mean_square_hold = static_cast<std::uint64_t>(p.mean_square_hold.v[k]);
    return out;
}

ModulationSources Engine::modulation_sources() const noexcept {
    ModulationSources m;
    for (std::size_t s = 0; s < 2; ++s) {
        m.crest[s] = modulation_source(s, ModSource::Crest);
        m.peak[s] = modulation_source(s, ModSource::Peak);
        m.rms[s] = modulation_source(s, ModSource::Rms);
        m.envelope[s] = modulation_source(s, ModSource::Envelope);
    }
    return m;
}

} // namespace torvellin
