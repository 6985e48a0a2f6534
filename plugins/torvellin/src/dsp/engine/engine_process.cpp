// Engine::process: the block set-up and the per-host-sample frame (smoothers, coefficients,
// input, resamplers, output) around the module steps of engine_step.hpp, the meters and what the
// call publishes.
//
// Work is done only where it can change a result: a coefficient record is rebuilt only when one
// of its inputs moved, a smoother that has come to rest is not stepped again, the modulation
// sources are derived from the detector state only where a setting reads them, the auto-scaled
// envelope times are computed once per record while their auto curve is 0, the gain factor is
// reused while the total gain stands still, the feedback chain on the undelayed audio runs
// only while the lookahead makes it differ from the delayed one, feedback delays that rest at the
// start of a call are not checked again during it, and only the last oversampled step of a host
// sample leaves its values for the meters. Each shortcut gives bit for bit the result of the full
// computation.
//
// The smoothed parameters' targets are read once per call. The host's values change only between
// sub-blocks; an editor writing from its own thread in the middle of a call is seen at the next
// call, which is what a per-sample read would give had the write come a moment later.
#include <bit>
#include <cmath>
#include <cstdint>

#include "dsp/filter_note.hpp"
#include "dsp/lane_math.hpp"
#include "dsp/math.hpp"
#include "engine_block.hpp"
#include "engine_step.hpp"
#include "lanes.hpp"
#include "torvellin/engine/engine.hpp"
#include "torvellin/engine/nan_minmax.hpp"
#include "torvellin/engine/shaping.hpp"
#include "veska/core/denormal_guard.hpp"
#include "veska/core/numeric.hpp"

namespace torvellin {

namespace {

using namespace lanes;

// Own and other weights of the stereo gain mixing.
struct StereoWeights {
    double own;
    double other;
};

StereoWeights stereo_weights(StereoMode l, StereoMode r) noexcept {
    if (l == StereoMode::Mono || r == StereoMode::Mono) {
        return {1.0, 0.0};
    }
    if (l == StereoMode::Stereo && r == StereoMode::Stereo) {
        return {0.5, 0.5};
    }
    if (l == StereoMode::Half && r == StereoMode::Half) {
        return {0.83, 0.17};
    }
    return {0.75, 0.25}; // one "Stereo", one "50%"
}

double warm_amount_of(const SideParams& side) noexcept {
    switch (side.warm_mode->get()) {
    case WarmMode::Warm:
        return 1.0;
    case WarmMode::Blend:
        switch (side.warm_blend->get()) {
        case WarmBlend::Percent50:
            return 0.5;
        case WarmBlend::Percent25:
            return 0.25;
        case WarmBlend::Percent10:
            return 0.1;
        }
        break;
    case WarmMode::Clean:
        break;
    }
    return 0.0;
}

ModuleModes modes_of(const SideParams& side) noexcept {
    ModuleModes m;
    m.filter_function = side.filter_function->get();
    m.filter_response = side.filter_response->get();
    m.gain_computer_input = side.gain_computer_input->get();
    m.knee_mode = side.knee_mode->get();
    m.attack_mode = side.attack_mode->get();
    m.release_mode = side.release_mode->get();
    m.output_gain_mode = side.output_gain_mode->get();
    m.diff_mix_mode = side.diff_mix_mode->get();
    m.ratio_negative = side.ratio_polarity->get() == RatioPolarity::Negative;
    m.downward = side.upward_downward->get() == UpwardDownward::Downward;
    m.compress = side.expand_compress->get() == ExpandCompress::Compress;
    return m;
}

// The resamplers' coefficient set of a quality setting.
std::uint8_t resampler_quality(OversamplingQuality q) noexcept {
    switch (q) {
    case OversamplingQuality::Economy:
        return dsp::QUALITY_ECONOMY;
    case OversamplingQuality::Standard:
        break;
    case OversamplingQuality::Ultra:
        return dsp::QUALITY_ULTRA;
    }
    return dsp::QUALITY_STANDARD;
}

// A modulation mode that follows one of the level sources (Crest, Peak, RMS or Envelope).
bool follows_source(ModSource mode) noexcept {
    return mode != ModSource::Off && mode != ModSource::Manual;
}

// A delay time in ms as a whole number of oversampled samples, at most max_delay.
double delay_samples(double ms, double rate, double max_delay) noexcept {
    return min_ignoring_nan(static_cast<double>(dsp::nearest_u64(ms * 0.001 * rate)), max_delay);
}

float to_meter(double x) noexcept {
    return static_cast<float>(x);
}

// sanitize_input of engine.hpp per lane: 0 for NaN and infinities (x - x is not 0 for them), then
// limited to +-INPUT_LIMIT.
V sanitize(V x) noexcept {
    const V finite = _mm_cmpeq_pd(sub(x, x), zero());
    const V limited = _mm_max_pd(_mm_and_pd(finite, x), splat(-INPUT_LIMIT));
    return _mm_min_pd(limited, splat(INPUT_LIMIT));
}

} // namespace

veska::ProcessStatus Engine::process(veska::Params& params, const veska::AudioBuffer& buffer,
                                     veska::ProcessContext& context) noexcept {
    if (&params != checked_params_) {
        checked_params_ = &params;
        torvellin_params_ = dynamic_cast<TorvellinParams*>(&params);
    }
    if (torvellin_params_ == nullptr) {
        // Not our parameter set: there is nothing sensible to compute, so the block is silent.
        for (const std::span<double>& out : buffer.outputs) {
            for (std::size_t i = buffer.first; i < out.size() && i < buffer.first + buffer.frames;
                 ++i) {
                out[i] = 0.0;
            }
        }
        return veska::ProcessStatus::normal();
    }
    return process(*torvellin_params_, buffer, context);
}

Engine::Update Engine::move_filter_pole(ModuleRuntime& m, double filter_hz, double rate) noexcept {
    if (filter_hz == m.last_filter_hz) {
        return Update::NONE;
    }
    m.coefficients.filter_coefficient = filter_pole(filter_hz, rate);
    m.last_filter_hz = filter_hz;
    return Update::FILTER;
}

Engine::Update Engine::update_coefficients(ModuleRuntime& m, const ModuleSmoothedValues& values,
                                           double filter_hz, double warm_amount, double rate,
                                           const ModuleModes& modes) noexcept {
    if (m.valid && values == m.last_values && warm_amount == m.last_warm_amount &&
        rate == m.last_rate && modes == m.last_modes) {
        // Under filter modulation only the filter frequency moves: its pole is the one field
        // that depends on it.
        return move_filter_pole(m, filter_hz, rate);
    }
    m.coefficients = ModuleCoefficients::compute(values, filter_hz, warm_amount, rate, modes);
    m.last_values = values;
    m.last_filter_hz = filter_hz;
    m.last_warm_amount = warm_amount;
    m.last_rate = rate;
    m.last_modes = modes;
    m.valid = true;
    // The scaled time is exp(ln(time) - 3 ln(crest) curve); with a curve of 0 the second term is
    // +0 for every finite crest factor, which leaves exp(ln(time)). Computed with the same lane
    // functions as the step's scaled times (attack in lane 0, release in lane 1).
    const ModuleCoefficients& c = m.coefficients;
    const V ms = dsp::exp_pair(dsp::log_pair(make(c.attack_ms, c.release_ms)));
    const V seconds = _mm_max_pd(mul(ms, splat(0.001)), splat(dsp::SMALLEST_NORMAL));
    const V k = dsp::exp_pair(div(splat(-1.0), mul(seconds, splat(rate))));
    m.attack_ms_fixed = first(ms);
    m.release_ms_fixed = second(ms);
    m.attack_coefficient_fixed = first(k);
    m.release_coefficient_fixed = second(k);
    return Update::RECORD;
}

void Engine::load_lane_filters() noexcept {
    lanes_.filter_coefficient = {
        {modules_[0].coefficients.filter_coefficient, modules_[1].coefficients.filter_coefficient}};
}

void Engine::load_lanes() noexcept {
    const ModuleCoefficients& a = modules_[0].coefficients;
    const ModuleCoefficients& b = modules_[1].coefficients;
    LaneCoefficients& l = lanes_;
    const auto both = [&a, &b](double ModuleCoefficients::*field) {
        return Pair{{a.*field, b.*field}};
    };
    const auto mask = [&a, &b](auto test) { return mask_pair(test(a), test(b)); };
    l.input_gain = both(&ModuleCoefficients::input_gain);
    l.filter_coefficient = both(&ModuleCoefficients::filter_coefficient);
    l.feed_mix = both(&ModuleCoefficients::feed_mix);
    l.one_minus_feed_mix = {{1.0 - a.feed_mix, 1.0 - b.feed_mix}};
    l.rms_coefficient = both(&ModuleCoefficients::rms_coefficient);
    l.threshold_db = both(&ModuleCoefficients::threshold_db);
    l.slope = both(&ModuleCoefficients::slope);
    l.knee_fraction = both(&ModuleCoefficients::knee_fraction);
    l.soft_knee_width = {
        {-2.0 * a.threshold_db * a.knee_fraction, -2.0 * b.threshold_db * b.knee_fraction}};
    l.auto_knee_limit = {{-2.0 * a.threshold_db, -2.0 * b.threshold_db}};
    l.auto_knee_coefficient = both(&ModuleCoefficients::auto_knee_coefficient);
    l.attack_ms_fixed = {{modules_[0].attack_ms_fixed, modules_[1].attack_ms_fixed}};
    l.attack_coefficient_fixed = {
        {modules_[0].attack_coefficient_fixed, modules_[1].attack_coefficient_fixed}};
    l.release_ms_fixed = {{modules_[0].release_ms_fixed, modules_[1].release_ms_fixed}};
    l.release_coefficient_fixed = {
        {modules_[0].release_coefficient_fixed, modules_[1].release_coefficient_fixed}};
    l.makeup_db = both(&ModuleCoefficients::makeup_db);
    l.warm_amount = both(&ModuleCoefficients::warm_amount);
    l.one_minus_warm = {{1.0 - a.warm_amount, 1.0 - b.warm_amount}};
    l.warm_gain = both(&ModuleCoefficients::warm_gain);
    l.wet_gain = both(&ModuleCoefficients::wet_gain);
    l.wet_weight = both(&ModuleCoefficients::wet_weight);
    l.difference_weight = both(&ModuleCoefficients::difference_weight);
    using C = const ModuleCoefficients&;
    l.response_high = mask([](C c) { return c.filter_response == FilterResponse::Highpass; });
    l.response_band = mask([](C c) { return c.filter_response == FilterResponse::Bandpass; });
    l.detect_magnitude =
        mask([](C c) { return c.gain_computer_input == GainComputerInput::Magnitude; });
    l.detect_peak = mask([](C c) { return c.gain_computer_input == GainComputerInput::Peak; });
    l.function_sidechain = mask([](C c) { return c.filter_function == FilterFunction::Sidechain; });
    l.function_multiband = mask([](C c) { return c.filter_function == FilterFunction::Multiband; });
    l.knee_soft = mask([](C c) { return c.knee_mode == KneeMode::Soft; });
    l.knee_auto = mask([](C c) { return c.knee_mode == KneeMode::Auto; });
    l.overshoot_flipped = mask([](C c) { return c.compress != c.downward; });
    l.downward = mask([](C c) { return c.downward; });
    l.feed_mix_one = mask([](C c) { return c.feed_mix == 1.0; });
    l.warm_on = mask([](C c) { return c.warm_amount > 0.0; });
    l.attack_bypass = mask([](C c) { return c.attack_mode == EnvelopeTimeMode::Bypass; });
    l.release_bypass = mask([](C c) { return c.release_mode == EnvelopeTimeMode::Bypass; });
    l.diff_dry = mask([](C c) { return c.diff_mix_mode == DiffMixMode::Dry; });
    l.diff_mix = mask([](C c) { return c.diff_mix_mode == DiffMixMode::Mix; });
    l.any_knee = a.knee_mode != KneeMode::Hard || b.knee_mode != KneeMode::Hard;
    l.any_warm = a.warm_amount > 0.0 || b.warm_amount > 0.0;
    l.attack_fixed = mask([](C c) { return c.auto_attack_curve == 0.0; });
    l.release_fixed = mask([](C c) { return c.auto_release_curve == 0.0; });
    l.times_fixed = a.auto_attack_curve == 0.0 && b.auto_attack_curve == 0.0 &&
                    a.auto_release_curve == 0.0 && b.auto_release_curve == 0.0;
    store(l.log_attack_ms, dsp::log_pair(load(both(&ModuleCoefficients::attack_ms))));
    store(l.log_release_ms, dsp::log_pair(load(both(&ModuleCoefficients::release_ms))));
    l.auto_attack_curve = both(&ModuleCoefficients::auto_attack_curve);
    l.auto_release_curve = both(&ModuleCoefficients::auto_release_curve);
    const auto same = []<typename E>(E x, E y) {
        return x == y ? x : LaneCoefficients::MIXED_MODE<E>;
    };
    const auto both_or_mixed = [](bool x, bool y) {
        return x == y ? std::uint8_t{x} : LaneCoefficients::MIXED;
    };
    l.same_response = same(a.filter_response, b.filter_response);
    l.same_detect = same(a.gain_computer_input, b.gain_computer_input);
    l.same_flipped = both_or_mixed(a.compress != a.downward, b.compress != b.downward);
    l.same_diff_mode = same(a.diff_mix_mode, b.diff_mix_mode);
    l.same_release_bypass = both_or_mixed(a.release_mode == EnvelopeTimeMode::Bypass,
                                          b.release_mode == EnvelopeTimeMode::Bypass);
    l.same_attack_bypass = both_or_mixed(a.attack_mode == EnvelopeTimeMode::Bypass,
                                         b.attack_mode == EnvelopeTimeMode::Bypass);
    l.fixed_times_positive =
        l.times_fixed && modules_[0].attack_ms_fixed > 0.0 && modules_[1].attack_ms_fixed > 0.0 &&
        modules_[0].release_ms_fixed > 0.0 && modules_[1].release_ms_fixed > 0.0;
}

// LevelMeter::update for meters 2 pair and 2 pair + 1 at once. A count c becomes
// rises ? hold : max(c - 1, 0), and the held value decays only at a count of 0: held x 1 is held
// itself, so the decay factor is k there and 1 elsewhere.
[[gnu::always_inline]] inline void Engine::update_meter_pair(std::size_t pair, V x,
                                                             const MeterConstants& k) noexcept {
    MeterPair& m = meters_[pair];
    const V one = splat(1.0);
    const V decay = splat(k.decay_coefficient);
    const V hold = splat(static_cast<double>(k.hold_samples));

    // The peak is never NaN, so a > b ? a : b of |x| and the peak keeps max_ignoring_nan's answer.
    store(m.peak, _mm_max_pd(abs(x), load(m.peak)));
    const V p = mul(x, x);

    const V count = load(m.square_hold);
    const V held = load(m.held_square);
    const V rises = _mm_cmple_pd(held, p);
    const V factor = select(_mm_cmpeq_pd(count, zero()), decay, one);
    store(m.held_square, select(rises, p, mul(held, factor)));
    store(m.square_hold, select(rises, hold, _mm_max_pd(sub(count, one), zero())));

    const V mean = add(p, mul(sub(load(m.mean_square), p), splat(k.mean_square_coefficient)));
    store(m.mean_square, mean);
    const V mean_count = load(m.mean_square_hold);
    const V held_mean = load(m.held_mean_square);
    const V mean_rises = _mm_cmple_pd(held_mean, mean);
    const V mean_factor = select(_mm_cmpeq_pd(mean_count, zero()), decay, one);
    store(m.held_mean_square, select(mean_rises, mean, mul(held_mean, mean_factor)));
    store(m.mean_square_hold, select(mean_rises, hold, _mm_max_pd(sub(mean_count, one), zero())));
}

[[gnu::always_inline]] inline void Engine::update_meter_pair(std::size_t pair, double first_sample,
                                                             double second_sample,
                                                             const MeterConstants& k) noexcept {
    update_meter_pair(pair, make(first_sample, second_sample), k);
}

veska::ProcessStatus Engine::process(TorvellinParams& p, const veska::AudioBuffer& buffer,
                                     veska::ProcessContext& context) noexcept {
    const veska::DenormalGuard denormal_guard;

    // 1. Channel configuration.
    const std::size_t inputs = buffer.inputs.size();
    const std::size_t outputs = buffer.outputs.size();
    if (inputs == 0 || outputs == 0) {
        return veska::ProcessStatus::normal();
    }
    Block b;
    b.inputs = static_cast<std::uint32_t>(inputs);
    b.outputs = static_cast<std::uint32_t>(outputs);
    b.mono = inputs == 1 || outputs == 1 || inputs == 3;
    b.right_is_left = b.mono;
    p.mono_layout.store(b.mono, std::memory_order_relaxed);

    // 2. Oversampling factor and quality.
    const std::uint64_t factor = factor_of(p.oversampling.get());
    if (factor != factor_) {
        factor_ = factor;
        update_timing(p, true);
    }
    const std::uint8_t quality = resampler_quality(p.oversampling_quality.get());
    if (quality != quality_) {
        configure_resamplers(quality);
    }
    b.factor = factor_;
    b.stages = dsp::oversampling_stages(factor_);
    b.rate = static_cast<double>(factor_) * sample_rate_;
    b.compact = p.compact_window.load(std::memory_order_relaxed);

    // 3. Tempo, tuning, delay times and the lookahead.
    const double tempo = context.transport.tempo;
    b.tempo = tempo > 10.0 && tempo < 1000.0 ? tempo : 120.0;
    b.lookahead_delay = update_timing(p, false);
    b.lookahead_active = b.lookahead_delay > 0.0001;
    lookahead_line_.set_delay(b.lookahead_active ? b.lookahead_delay : 0.0);
    b.lookahead_offset = lookahead_line_.offset_for(b.lookahead_delay);
    b.feedback_max_delay = static_cast<double>(feedback_line_.size() - 2);
    b.meter = MeterConstants::for_rate(sample_rate_);
    b.dc = std::exp(-DC_TRACKER_RADIANS / b.rate);
    // Read once, so that an edit during the call cannot tune the two sides apart.
    const double tuning_value = p.master_tuning.value();
    const double tuning = p.master_tuning.smoother.next(tuning_value);
    const double tuning32 = static_cast<double>(static_cast<float>(tuning));

    // 4. Global switches.
    b.dc_coupled = p.dc_coupling.get();
    b.external_feed = p.sidechain_feed.get() == SidechainFeed::ExtIn34;
    b.sum_diff = p.stereo_routing.get() == StereoRouting::SumDiff && !b.mono;
    const bool pitch_track = p.filter_pitch_track.get();
    const double note_factor = std::exp2(note_offset_ / 12.0);

    // 5. Per side.
    for (std::size_t s = 0; s < 2; ++s) {
        Side& side = b.side[s];
        side.params = side_params(p, s);
        const SideParams& sp = side.params;
        side.modes = modes_of(sp);
        side.warm_amount = warm_amount_of(sp);

        side.base_delay_ms =
            dsp::clamp(base_delay_ms(sp, b.tempo, tuning_value), MIN_DELAY_MS, MAX_DELAY_MS);
        side.feedback_mode = sp.feedback_delay_mode->get();
        const double auto_mod = sp.feedback_auto_mod->value();
        side.delay_depth = auto_mod / 100.0 * DELAY_MOD_SPAN;
        side.delay_base_log = std::log(std::fmax(side.base_delay_ms, MIN_DELAY_MS));
        const bool delay_mod_off = !(std::fabs(auto_mod) >= 1e-6);
        side.delay_modulated = follows_source(side.feedback_mode) && !delay_mod_off;
        side.fixed_delay_ms = side.feedback_mode == ModSource::Off ? 0.0 : side.base_delay_ms;
        side.fixed_target = delay_samples(side.fixed_delay_ms, b.rate, b.feedback_max_delay);
        const double fraction = dsp::clamp(sp.feedback_pitch_shift->value() / 100.0, 0.0, 1.0);
        side.glide = fraction > 0.0001;
        const double tau = std::fmax(fraction * 0.05, 0.0001);
        side.glide_coefficient = 1.0 - std::exp(-1.0 / (tau * b.rate));

        double f;
        if (pitch_track) {
            const auto note = static_cast<double>(sp.filter_note->get().index());
            f = std::exp2((note - 57.0) / 12.0) * tuning32 * note_factor;
        } else {
            f = sp.filter_freq->value() * note_factor;
        }
        side.base_filter_hz = dsp::clamp(f, MIN_FILTER_HZ, MAX_FILTER_HZ);
        side.filter_mod_mode = sp.filter_freq_mod_mode->get();
        const double filter_mod = sp.filter_freq_mod->value();
        side.filter_depth = filter_mod / 100.0 * FILTER_MOD_SPAN;
        side.filter_base_log = std::log(std::fmax(side.base_filter_hz, MIN_FILTER_HZ));
        side.filter_modulated =
            follows_source(side.filter_mod_mode) && std::fabs(filter_mod) >= 1e-6;

        for (std::size_t k = 0; k < SMOOTHED_PER_MODULE; ++k) {
            side.skip_settled[k] =
                sp.smoothed[k]->smoother.style().kind != veska::SmoothingStyle::Kind::Linear;
        }
    }
    {
        const Side& a = b.side[0];
        const Side& c = b.side[1];
        Block::DelayLanes& d = b.delay_lanes;
        d.modulated = mask_pair(a.delay_modulated, c.delay_modulated);
        d.depth = {{a.delay_depth, c.delay_depth}};
        d.base_log = {{a.delay_base_log, c.delay_base_log}};
        d.fixed_target = {{a.fixed_target, c.fixed_target}};
        d.glide = mask_pair(a.glide, c.glide);
        d.glide_coefficient = {{a.glide_coefficient, c.glide_coefficient}};
        // An unmodulated side's source is not used: it asks for none of the logarithms.
        const auto used = [](const Side& side) {
            return side.delay_modulated ? side.feedback_mode : ModSource::Envelope;
        };
        d.sources = source_lanes(used(a), used(c));
    }
    {
        const StereoWeights w = stereo_weights(p.stereo_mode_l.get(), p.stereo_mode_r.get());
        b.own = w.own;
        b.other = w.other;
    }

    for (std::size_t s = 0; s < 2; ++s) {
        ModuleRuntime& m = modules_[s];
        const Side& side = b.side[s];
        if (side.modes != m.last_modes || side.warm_amount != m.last_warm_amount ||
            b.rate != m.last_rate) {
            m.valid = false;
        }
    }

    // The smoothed parameters' targets, once per call, and whether each module's smoothers
    // still rest where the last call left them.
    double targets[2][SMOOTHED_PER_MODULE];
    bool at_rest[2];
    for (std::size_t s = 0; s < 2; ++s) {
        // Compared as bit patterns: equal bits are equal values, and a rested smoother never
        // holds a NaN, so this only ever sends a doubtful case to the full path.
        std::uint64_t moved = 0;
        for (std::size_t k = 0; k < SMOOTHED_PER_MODULE; ++k) {
            const veska::FloatParam& param = *b.side[s].params.smoothed[k];
            const SettledSmoother& rest = settled_[s][k];
            targets[s][k] = param.value();
            moved |= std::bit_cast<std::uint64_t>(targets[s][k]) ^
                     std::bit_cast<std::uint64_t>(rest.target);
            moved |= std::bit_cast<std::uint64_t>(param.smoother.current()) ^
                     std::bit_cast<std::uint64_t>(rest.value);
        }
        at_rest[s] = modules_[s].smoothers_at_rest && moved == 0;
    }

    // 6. What the meters read when no sample runs, and this call's excess accumulators.
    step_meters_ = StepMeters{};
    for (ModuleRuntime& m : modules_) {
        m.excess = ExcessMaxima{};
    }
    for (std::size_t s = 0; s < 2; ++s) {
        effective_delay_ms_[s] = b.side[s].base_delay_ms;
    }
    output_sum_ = 0.0;
    output_difference_ = 0.0;

    b.feedback_resting = delays_rest(b, feedback_line_.delay_a(), feedback_line_.delay_b());
    b.modulated_delay = b.side[0].delay_modulated || b.side[1].delay_modulated;
    b.envelope_delay = false;
    for (const Side& side : b.side) {
        b.envelope_delay |= side.delay_modulated && side.feedback_mode == ModSource::Envelope;
    }

    // Sidechain channels (indices into the input list; -1 reads silence).
    std::ptrdiff_t sc1 = -1;
    std::ptrdiff_t sc2 = -1;
    if (b.right_is_left) {
        if (inputs == 2) {
            sc1 = sc2 = 1;
        } else if (inputs >= 3) {
            sc1 = 1;
            sc2 = 2;
        }
    } else if (inputs >= 4) {
        sc1 = 2;
        sc2 = 3;
    }

    const std::span<double> in_left = buffer.inputs[0];
    const std::span<double> in_right = b.right_is_left ? in_left : buffer.inputs[1];
    const std::span<double> out_1 = buffer.outputs[0];
    const std::span<double> out_2 = outputs >= 2 ? buffer.outputs[1] : buffer.outputs[0];
    const bool one_output = outputs == 1;

    const std::span<double> sc_1 = sc1 >= 0 ? buffer.inputs[sc1] : std::span<double>();
    const std::span<double> sc_2 = sc2 >= 0 ? buffer.inputs[sc2] : std::span<double>();

    // The frames to run: never past the end of a channel that is read or written (an unused
    // short channel stops nothing).
    std::size_t n = buffer.frames;
    const std::size_t first = buffer.first;
    const auto limit = [&n, first](std::span<const double> ch) {
        n = ch.size() > first ? std::min(n, ch.size() - first) : 0;
    };
    for (const std::span<const double> ch : {in_left, in_right, out_1, out_2}) {
        limit(ch);
    }
    if (sc1 >= 0) {
        limit(sc_1);
    }
    if (sc2 >= 0) {
        limit(sc_2);
    }
    if (n > 0 && !b.external_feed) {
        for (std::size_t s = 0; s < 2; ++s) {
            if (!b.side[s].delay_modulated) {
                effective_delay_ms_[s] = b.side[s].fixed_delay_ms;
            }
        }
    }

    // Filter modulation, smoothers and the two coefficient records, once per host sample.
    const auto prepare_frame = [&]() {
        bool record_changed = false;
        bool filter_changed = false;
        for (std::size_t s = 0; s < 2; ++s) {
            const Side& side = b.side[s];
            double f = side.base_filter_hz;
            if (side.filter_modulated) {
                const double src = modulation_source(s, side.filter_mod_mode);
                f = clamp_ignoring_nan(std::exp(src * side.filter_depth + side.filter_base_log),
                                       MIN_FILTER_HZ, MAX_FILTER_HZ);
            }
            ModuleRuntime& m = modules_[s];
            Update update = Update::NONE;
            if (at_rest[s]) {
                // While every smoother of the module rests on its target, its values (and so its
                // coefficient record, for the same filter frequency) stay as they are.
                // A valid record was made for this call's warm amount, rate and modes (any other
                // is invalidated above), so it can differ from a new one only in the filter pole.
                if (!m.valid) {
                    update = update_coefficients(m, m.last_values, f, side.warm_amount, b.rate,
                                                 side.modes);
                } else if (f != m.last_filter_hz) {
                    update = move_filter_pole(m, f, b.rate);
                }
            } else {
                double v[SMOOTHED_PER_MODULE];
                bool all_settled = true;
                for (std::size_t k = 0; k < SMOOTHED_PER_MODULE; ++k) {
                    veska::FloatParam& param = *side.params.smoothed[k];
                    SettledSmoother& rest = settled_[s][k];
                    const double target = targets[s][k];
                    double value;
                    if (rest.settled && target == rest.target &&
                        param.smoother.current() == rest.value) {
                        value = rest.value;
                    } else {
                        const double before = param.smoother.current();
                        value = param.smoother.next(target);
                        rest.settled = side.skip_settled[k] && value == before && target == target;
                        rest.target = target;
                        rest.value = value;
                    }
                    all_settled = all_settled && rest.settled;
                    v[k] = static_cast<double>(static_cast<float>(value));
                }
                m.smoothers_at_rest = all_settled;
                // Nothing else moves the targets or the smoothers during a call: once all have
                // settled they rest for the rest of it.
                at_rest[s] = all_settled;
                const ModuleSmoothedValues values{v[0],  v[1],  v[2],  v[3],  v[4],
                                                  v[5],  v[6],  v[7],  v[8],  v[9],
                                                  v[10], v[11], v[12], v[13], v[14]};
                update = update_coefficients(m, values, f, side.warm_amount, b.rate, side.modes);
            }
            record_changed = record_changed || update == Update::RECORD;
            filter_changed = filter_changed || update == Update::FILTER;
        }
        if (record_changed) {
            load_lanes();
        } else if (filter_changed) {
            load_lane_filters();
        }
    };

    // The input of host sample at, sanitised before anything else sees it, into frame (main
    // left, main right, sidechain 1, sidechain 2), and its input meters.
    const auto read_input = [&](std::size_t at, double* frame) {
        const V main = sanitize(make(in_left[at], in_right[at]));
        const V side_chain = sanitize(make(sc1 >= 0 ? sc_1[at] : 0.0, sc2 >= 0 ? sc_2[at] : 0.0));
        _mm_storeu_pd(frame, main);
        _mm_storeu_pd(frame + 2, side_chain);
        if (!b.compact) {
            const double left = frame[0];
            const double right = frame[1];
            update_meter_pair(meter::INPUT_LEFT / 2, main, b.meter);
            update_meter_pair(meter::INPUT_SUM / 2,
                              b.mono ? zero() : make((left + right) * 0.5, left - right), b.meter);
        }
    };

    // The meters of the module steps of one host sample (the last step's values).
    const auto meter_steps = [&]() {
        if (b.compact) {
            return;
        }
        // With one output channel meters 5, 7 and 9 repeat module A's.
        const StepMeters& mt = step_meters_;
        const auto lanes = [one_output](const Pair& pair) {
            const V v = load(pair);
            return one_output ? _mm_unpacklo_pd(v, v) : v;
        };
        update_meter_pair(meter::AUDIO_A / 2, lanes(mt.audio), b.meter);
        update_meter_pair(meter::DETECTOR_A / 2, lanes(mt.detector), b.meter);
        update_meter_pair(meter::WET_A / 2, lanes(mt.wet), b.meter);
        update_meter_pair(meter::OUTPUT_SUM / 2, output_sum_, output_difference_, b.meter);
    };

    // The output of host sample at, once every input sample of that position has been read.
    const auto write_output = [&](std::size_t at, const double* result) {
        if (one_output) {
            const double mono = 0.5 * (result[0] + result[1]);
            out_1[at] = mono;
            if (!b.compact) {
                update_meter_pair(meter::OUTPUT_1 / 2, mono, mono, b.meter);
            }
        } else {
            out_1[at] = result[0];
            out_2[at] = result[1];
            if (!b.compact) {
                update_meter_pair(meter::OUTPUT_1 / 2, result[0], result[1], b.meter);
            }
        }
    };

    if (b.factor == 1) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = first + i;
            prepare_frame();
            alignas(16) double frame[4];
            read_input(at, frame);
            alignas(16) double result[2];
            step<false>(b, frame, result, true);
            meter_steps();
            write_output(at, result);
        }
    } else {
        // Oversampled, a run of host samples at a time: the whole run's input goes through the
        // upsamplers, then the module steps run sample by sample, then the run's output goes
        // through the downsamplers. The resamplers do not depend on the modules, so the result
        // is that of one sample at a time; running each stage over many samples keeps its
        // states in registers.
        const std::size_t run = OVERSAMPLED_RUN >> b.stages;
        for (std::size_t done = 0; done < n;) {
            const std::size_t count = std::min(run, n - done);
            for (std::size_t i = 0; i < count; ++i) {
                read_input(first + done + i, run_input_[i].data());
            }
            const std::size_t steps = count << b.stages;
            // The sidechain lanes are read only as the external feed, but their filters follow
            // the sidechain all along, so that a switch to it finds them where the signal left
            // them (a silent sidechain through filters at rest costs the upsampler nothing).
            upsampler_.process_block(std::span(run_input_).first(count), b.stages,
                                     std::span(run_up_).first(steps));
            for (std::size_t i = 0; i < count; ++i) {
                prepare_frame();
                const std::size_t first_step = i << b.stages;
                const std::size_t last_step = ((i + 1) << b.stages) - 1;
                if (wide_steps_) {
                    run_host_sample_avx2(b, first_step, last_step);
                } else {
                    run_host_sample<false>(b, first_step, last_step);
                }
                meter_steps();
            }
            downsampler_.process_block(std::span(run_down_).first(steps), b.stages,
                                       std::span(run_output_).first(count));
            for (std::size_t i = 0; i < count; ++i) {
                write_output(first + done + i, run_output_[i].data());
            }
            done += count;
        }
    }

    publish(b, context, n > 0);
    feedback_warmer_.publish(feedback_line_.write_offset(), feedback_line_.bytes_in_use());
    return veska::ProcessStatus::normal();
}

void Engine::publish(const Block& b, const veska::ProcessContext& context, bool ran) noexcept {
    veska::MeterSlots* slots = context.meters;
    const auto put = [slots](std::uint32_t offset, double value) {
        slots->set(meter::id(offset), to_meter(value));
    };

    if (!b.compact) {
        if (slots != nullptr) {
            for (std::uint32_t g = 0; g < meter::LEVEL_METER_COUNT; ++g) {
                const LevelMeter lm = level_meter(g);
                put(meter::level_offset(g, meter::PEAK), lm.peak);
                put(meter::level_offset(g, meter::HELD_PEAK), std::sqrt(lm.held_square));
                put(meter::level_offset(g, meter::RMS), std::sqrt(lm.mean_square));
                put(meter::level_offset(g, meter::HELD_RMS), std::sqrt(lm.held_mean_square));
            }
        }
        for (MeterPair& lm : meters_) {
            lm.peak = Pair{};
        }
        if (slots != nullptr) {
            const StepMeters& mt = step_meters_;
            for (std::uint32_t m = 0; m < 2; ++m) {
                put(meter::LEVEL_A + m, mt.level_db.v[m]);
                put(meter::GAIN_CHANGE_A + m, mt.gain_change_db.v[m]);
                put(meter::TOTAL_GAIN_A + m, mt.total_gain_db.v[m]);
            }
        }
    }

    if (slots != nullptr) {
        const StepMeters& mt = step_meters_;
        for (std::uint32_t m = 0; m < 2; ++m) {
            const ModuleCoefficients& c = modules_[m].coefficients;
            put(meter::MAKEUP_A + m, ran ? c.makeup_db : 0.0);
            put(meter::AUTO_KNEE_A + m, mt.auto_knee_db.v[m]);
            put(meter::SLOPE_A + m, ran ? c.slope : 0.0);
            put(meter::KNEE_WIDTH_A + m, mt.knee_width_db.v[m]);
            put(meter::ATTACK_MS_A + m, mt.attack_ms.v[m]);
            put(meter::RELEASE_MS_A + m, mt.release_ms.v[m]);
            put(meter::AUTO_ATTACK_CURVE_A + m, ran ? c.auto_attack_curve : 0.0);
            put(meter::AUTO_RELEASE_CURVE_A + m, ran ? c.auto_release_curve : 0.0);
            put(meter::WET_GAIN_A + m, ran ? c.wet_gain_db : 0.0);
            put(meter::FEEDBACK_DELAY_MS_L + m, effective_delay_ms_[m]);
        }
    }

    for (std::size_t m = 0; m < 2; ++m) {
        ExcessMaxima& bm = block_maxima_[m];
        const ExcessMaxima& acc = modules_[m].excess;
        bm.clip_positive = std::fmax(bm.clip_positive, acc.clip_positive);
        bm.clip_negative = std::fmax(bm.clip_negative, acc.clip_negative);
        bm.saturation_positive = std::fmax(bm.saturation_positive, acc.saturation_positive);
        bm.saturation_negative = std::fmax(bm.saturation_negative, acc.saturation_negative);
    }
    if (slots != nullptr) {
        for (std::uint32_t m = 0; m < 2; ++m) {
            const ExcessMaxima& bm = block_maxima_[m];
            put(meter::CLIP_POSITIVE_A + m, bm.clip_positive);
            put(meter::CLIP_NEGATIVE_A + m, bm.clip_negative);
            put(meter::SATURATION_POSITIVE_A + m, bm.saturation_positive);
            put(meter::SATURATION_NEGATIVE_A + m, bm.saturation_negative);
        }
    }
    for (ExcessMaxima& bm : block_maxima_) {
        bm.clip_positive *= 0.88;
        bm.clip_negative *= 0.88;
        bm.saturation_positive *= 0.88;
        bm.saturation_negative *= 0.88;
    }
}

} // namespace torvellin
