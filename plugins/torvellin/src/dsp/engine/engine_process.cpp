// Engine::process: the block set-up, the per-host-sample frame (smoothers, coefficients, input,
// resamplers, output) and the oversampled module step.
//
// Work is done only where it can change a result: a coefficient record is rebuilt only when one
// of its inputs moved, a smoother that has come to rest is not stepped again, the modulation
// sources are derived from the detector state only where a setting reads them, the auto-scaled
// envelope times are computed once per record while their auto curve is 0, and the gain factor is
// reused while the total gain stands still. Each shortcut gives bit for bit the result of the
// full computation.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "denormal_guard.hpp"
#include "dsp/filter_note.hpp"
#include "dsp/math.hpp"
#include "engine_block.hpp"
#include "torvellin/engine/engine.hpp"
#include "torvellin/engine/nan_minmax.hpp"
#include "torvellin/engine/shaping.hpp"
#include "veska/core/numeric.hpp"

namespace torvellin {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// Own and other weights of the stereo gain mixing, by Stereo Mode L (row) and R (column).
struct StereoWeights {
    double own;
    double other;
};
constexpr StereoWeights STEREO_WEIGHTS[3][3] = {
    {{0.5, 0.5}, {0.75, 0.25}, {1.0, 0.0}},
    {{0.75, 0.25}, {0.83, 0.17}, {1.0, 0.0}},
    {{1.0, 0.0}, {1.0, 0.0}, {1.0, 0.0}},
};

double warm_amount_of(const SideParams& side) noexcept {
    switch (three_way_index(side.warm_mode->index())) {
    case 1: { // "Blend"
        constexpr double BLEND[3] = {0.5, 0.25, 0.1};
        return BLEND[three_way_index(side.warm_blend->index())];
    }
    case 2: // "Clean"
        return 0.0;
    default: // "Warm"
        return 1.0;
    }
}

ModuleModes modes_of(const SideParams& side) noexcept {
    ModuleModes m;
    m.filter_function = three_way_index(side.filter_function->index());
    m.filter_response = three_way_index(side.filter_response->index());
    m.gain_computer_input = three_way_index(side.gain_computer_input->index());
    m.knee_mode = three_way_index(side.knee_mode->index());
    m.attack_mode = three_way_index(side.attack_mode->index());
    m.release_mode = three_way_index(side.release_mode->index());
    m.output_gain_mode = three_way_index(side.output_gain_mode->index());
    m.diff_mix_mode = three_way_index(side.diff_mix_mode->index());
    m.ratio_negative = side.ratio_polarity->index() == 1;
    m.downward = side.upward_downward->index() == 1;
    m.compress = side.expand_compress->index() == 1;
    return m;
}

// A delay time in ms as a whole number of oversampled samples, at most max_delay.
double delay_samples(double ms, double rate, double max_delay) noexcept {
    return min_ignoring_nan(static_cast<double>(dsp::nearest_u64(ms * 0.001 * rate)), max_delay);
}

float to_meter(double x) noexcept {
    return static_cast<float>(x);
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

void Engine::update_coefficients(ModuleRuntime& m, const ModuleSmoothedValues& values,
                                 double filter_hz, double warm_amount, double rate,
                                 const ModuleModes& modes) noexcept {
    if (m.valid && values == m.last_values && warm_amount == m.last_warm_amount &&
        rate == m.last_rate && modes == m.last_modes) {
        // Under filter modulation only the filter frequency moves: its pole is the one field
        // that depends on it.
        if (filter_hz != m.last_filter_hz) {
            m.coefficients.filter_coefficient = filter_pole(filter_hz, rate);
            m.last_filter_hz = filter_hz;
        }
        return;
    }
    m.coefficients = ModuleCoefficients::compute(values, filter_hz, warm_amount, rate, modes);
    m.last_values = values;
    m.last_filter_hz = filter_hz;
    m.last_warm_amount = warm_amount;
    m.last_rate = rate;
    m.last_modes = modes;
    m.valid = true;
    // The scaled time is exp(ln(time) - 3 ln(crest) curve); with a curve of 0 the second term is
    // +0 for every finite crest factor, which leaves exp(ln(time)).
    const ModuleCoefficients& c = m.coefficients;
    m.attack_ms_fixed = std::exp(std::log(c.attack_ms));
    m.attack_coefficient_fixed = dsp::time_constant_coefficient(m.attack_ms_fixed * 0.001, rate);
    m.release_ms_fixed = std::exp(std::log(c.release_ms));
    m.release_coefficient_fixed = dsp::time_constant_coefficient(m.release_ms_fixed * 0.001, rate);
    m.attack_time_fixed = c.auto_attack_curve == 0.0;
    m.release_time_fixed = c.auto_release_curve == 0.0;
}

[[gnu::always_inline]] inline void Engine::run_module(const Block& b, ModuleRuntime& m, double x,
                                                      double f, double& audio, double& difference,
                                                      double& gain_change) noexcept {
    const ModuleCoefficients& c = m.coefficients;
    ModuleState& s = m.state;

    // Input stage: DC removal (unless DC coupled), input gain, soft clip. The feed signal gets
    // DC removal only.
    double g;
    if (b.dc_coupled) {
        s.input_dc = 0.0;
        s.feedback_dc = 0.0;
        g = x * c.input_gain;
    } else {
        g = dc_track(s.input_dc, x, b.dc) * c.input_gain;
        f = dc_track(s.feedback_dc, f, b.dc);
    }
    const double q = soft_clip(g);
    const double clip_excess = g - q;

    // Feed mix. At a feed mix of exactly 1 the mix is f x 0 + q, which is q itself for a finite
    // feed and a non-zero q; saying so lets this sample start without waiting for the feed.
    double mixed;
    if (c.feed_mix == 1.0 && q != 0.0 && f - f == 0.0) { // f - f is 0 for finite f only
        mixed = q;
    } else {
        mixed = f * (1.0 - c.feed_mix) + q * c.feed_mix;
    }

    // Filter: a one-pole low-pass, its high-pass complement, and a second low-pass of that.
    s.low_pass = mixed + c.filter_coefficient * (s.low_pass - mixed);
    const double high = mixed - s.low_pass;
    s.band_pass = high + c.filter_coefficient * (s.band_pass - high);
    const double r = c.filter_response == variant::RESPONSE_HIGHPASS   ? high
                     : c.filter_response == variant::RESPONSE_BANDPASS ? s.band_pass
                                                                       : s.low_pass;

    // Level detector.
    const double p = r * r;
    const double k = c.rms_coefficient;
    s.mean_square = p + k * (s.mean_square - p);
    s.peak = s.peak < p ? p : p + k * (s.peak - p);
    const double crest =
        max_ignoring_nan(s.peak / max_ignoring_nan(s.mean_square, dsp::SMALLEST_NORMAL), 1.0);
    const double detected = c.gain_computer_input == variant::DETECT_MAGNITUDE ? p
                            : c.gain_computer_input == variant::DETECT_PEAK    ? s.peak
                                                                               : s.mean_square;
    const double level = dsp::power_to_db(detected);

    audio = c.filter_function == variant::FILTER_SIDECHAIN ? q : r;
    difference = c.filter_function == variant::FILTER_MULTIBAND ? q - r : q;

    // Gain computer.
    const double thr = c.threshold_db;
    double knee = 0.0;
    if (c.knee_mode == variant::KNEE_SOFT) {
        knee = -2.0 * thr * c.knee_fraction;
    } else if (c.knee_mode == variant::KNEE_AUTO) {
        const double average = c.downward ? s.auto_knee_average : -s.auto_knee_average;
        knee = min_ignoring_nan(3.0 * average * c.knee_fraction, -2.0 * thr);
    }
    const double overshoot = (c.compress != c.downward) ? thr - level : level - thr;
    double y = max_ignoring_nan(overshoot - knee / 2.0, 0.0);
    if (knee > 0.0) {
        const double inside =
            max_ignoring_nan(knee + min_ignoring_nan(overshoot - knee / 2.0, 0.0), 0.0);
        y += inside * inside / (2.0 * knee);
    }
    const double reduction = y - y / c.slope;
    const double signed_change = c.downward ? -reduction : reduction;
    s.auto_knee_average =
        (s.auto_knee_average + signed_change) * c.auto_knee_coefficient - signed_change;

    // Gain smoothing, release stage first. The auto curves scale the times by crest^(-3 curve).
    double release_ms;
    double release_k;
    double attack_ms;
    double attack_k;
    const bool crest_finite = crest < INF;
    double log_crest = 0.0;
    const bool fixed_release = crest_finite && m.release_time_fixed;
    const bool fixed_attack = crest_finite && m.attack_time_fixed;
    if (!(fixed_release && fixed_attack)) {
        log_crest = std::log(crest);
    }
    if (fixed_release) {
        release_ms = m.release_ms_fixed;
        release_k = m.release_coefficient_fixed;
    } else {
        release_ms = std::exp(std::log(c.release_ms) - 3.0 * log_crest * c.auto_release_curve);
        release_k = dsp::time_constant_coefficient(release_ms * 0.001, b.rate);
    }
    if (fixed_attack) {
        attack_ms = m.attack_ms_fixed;
        attack_k = m.attack_coefficient_fixed;
    } else {
        attack_ms = std::exp(std::log(c.attack_ms) - 3.0 * log_crest * c.auto_attack_curve);
        attack_k = dsp::time_constant_coefficient(attack_ms * 0.001, b.rate);
    }

    double v;
    if (release_ms <= 0.0) {
        v = reduction;
    } else {
        v = reduction > s.release_state ? reduction
                                        : reduction + release_k * (s.release_state - reduction);
    }
    s.release_state = v;
    const double released = c.release_mode == variant::TIME_BYPASS ? reduction : v;

    double u;
    if (attack_ms <= 0.0) {
        u = released;
    } else {
        u = s.attack_state > released ? released
                                      : released + attack_k * (s.attack_state - released);
    }
    s.attack_state = u;
    const double smoothed = c.attack_mode == variant::TIME_BYPASS ? released : u;
    gain_change = c.downward ? -smoothed : smoothed;

    StepMeters& mt = m.meters;
    mt.level_db = level;
    mt.gain_change_db = signed_change;
    mt.knee_width_db = knee;
    mt.attack_ms = attack_ms;
    mt.release_ms = release_ms;
    mt.audio = audio;
    mt.detector = r;
    mt.auto_knee_db = s.auto_knee_average;
    if (clip_excess != 0.0) { // rarely: the soft clip passes everything up to 1.15
        m.excess.clip_positive =
            max_ignoring_nan(m.excess.clip_positive, max_ignoring_nan(clip_excess, 0.0));
        m.excess.clip_negative =
            max_ignoring_nan(m.excess.clip_negative, max_ignoring_nan(-clip_excess, 0.0));
    }
}

[[gnu::always_inline]] inline double
Engine::output_stage(const Block& b, ModuleRuntime& m, double delayed_audio,
                     double delayed_difference, double undelayed_audio, double gain) noexcept {
    const ModuleCoefficients& c = m.coefficients;
    ModuleState& s = m.state;

    double z;
    if (b.dc_coupled) {
        s.delayed_dc = 0.0;
        z = delayed_audio;
    } else {
        z = dc_track(s.delayed_dc, delayed_audio, b.dc);
    }
    const double driven = gain * z;
    const double saturated = saturate(driven);
    const double saturation_excess = driven - saturated;
    double wet = warm_shape(saturated, c.warm_amount, c.warm_gain) * c.wet_gain;

    // The feedback delay hears the module's output without the lookahead delay.
    if (std::fabs(delayed_audio - undelayed_audio) < 1e-12) {
        s.undelayed_dc = s.delayed_dc;
        s.feedback_value = wet;
    } else {
        double z_now;
        if (b.dc_coupled) {
            s.undelayed_dc = 0.0;
            z_now = undelayed_audio;
        } else {
            z_now = dc_track(s.undelayed_dc, undelayed_audio, b.dc);
        }
        s.feedback_value =
            c.wet_gain * warm_shape(saturate(gain * z_now), c.warm_amount, c.warm_gain);
    }

    double mix = delayed_difference * c.difference_weight + wet * c.wet_weight;
    double dry;
    if (b.dc_coupled) {
        s.difference_dc = 0.0;
        s.mix_dc = 0.0;
        s.wet_dc = 0.0;
        dry = delayed_difference;
    } else {
        dry = dc_track(s.difference_dc, delayed_difference, b.dc);
        mix = dc_track(s.mix_dc, mix, b.dc);
        wet = dc_track(s.wet_dc, wet, b.dc);
    }
    m.meters.wet = wet;
    if (saturation_excess != 0.0) {
        m.excess.saturation_positive = max_ignoring_nan(m.excess.saturation_positive,
                                                        max_ignoring_nan(saturation_excess, 0.0));
        m.excess.saturation_negative = max_ignoring_nan(m.excess.saturation_negative,
                                                        max_ignoring_nan(-saturation_excess, 0.0));
    }

    return c.diff_mix_mode == variant::DIFF_DRY   ? dry
           : c.diff_mix_mode == variant::DIFF_MIX ? mix
                                                  : wet;
}

[[gnu::always_inline]] inline void Engine::step(const Block& b, const std::array<double, 4>& in,
                                                double& out_left, double& out_right) noexcept {
    // Routing into the modules.
    double a = in[0];
    double bb = in[1];
    if (b.sum_diff) {
        a = (in[0] + in[1]) * 0.5;
        bb = in[0] - in[1];
    }

    // Feed source: the sidechain, or the feedback delay of each module's own wet output.
    double feed[2];
    if (b.external_feed) {
        feed[0] = in[2];
        feed[1] = in[3];
        if (b.sum_diff) {
            feed[0] = (in[2] + in[3]) * 0.5;
            feed[1] = in[2] - in[3];
        }
    } else {
        double delay[2];
        for (std::size_t s = 0; s < 2; ++s) {
            const Side& side = b.side[s];
            double target = side.fixed_target;
            if (side.delay_modulated) {
                const double src = modulation_source(s, side.feedback_mode);
                const double ms =
                    clamp_ignoring_nan(std::exp(src * side.delay_depth + side.delay_base_log),
                                       MIN_DELAY_MS, MAX_DELAY_MS);
                effective_delay_ms_[s] = ms;
                target = delay_samples(ms, b.rate, b.feedback_max_delay);
            }
            double current = s == 0 ? feedback_line_.delay_a() : feedback_line_.delay_b();
            if (side.glide) {
                const double diff = target - current;
                if (std::fabs(diff) > 0.0001 &&
                    std::fabs(diff) > std::fabs(diff * side.glide_coefficient)) {
                    current = current + diff * side.glide_coefficient;
                } else {
                    current = target;
                }
            } else {
                current = target;
            }
            delay[s] = current;
        }
        if (delay[0] != feedback_line_.delay_a() || delay[1] != feedback_line_.delay_b()) {
            feedback_line_.set_delays(delay[0], delay[1]);
        }
        const double fb_a = modules_[0].state.feedback_value;
        const double fb_b = modules_[1].state.feedback_value;
        const std::array<double, 2> written{fb_a, fb_b};
        feedback_line_.write_frame(written);
        // A delay of at most 0.0001 samples reads the value just written.
        feed[0] = delay[0] > 0.0001 ? feedback_line_.read(0, delay[0]) : fb_a;
        feed[1] = delay[1] > 0.0001 ? feedback_line_.read(1, delay[1]) : fb_b;
        feedback_line_.advance();
    }

    ModuleRuntime& ma = modules_[0];
    ModuleRuntime& mb = modules_[1];
    double audio_a, diff_a, change_a;
    double audio_b, diff_b, change_b;
    run_module(b, ma, a, feed[0], audio_a, diff_a, change_a);
    run_module(b, mb, bb, feed[1], audio_b, diff_b, change_b);

    // Stereo gain mixing.
    const double own_a = change_a + ma.coefficients.makeup_db;
    const double own_b = change_b + mb.coefficients.makeup_db;
    const double total_a = b.own * own_a + b.other * own_b;
    const double total_b = b.own * own_b + b.other * own_a;
    if (total_a != ma.last_total_db) {
        ma.last_total_db = total_a;
        ma.last_gain = dsp::db_to_gain(total_a);
    }
    if (total_b != mb.last_total_db) {
        mb.last_total_db = total_b;
        mb.last_gain = dsp::db_to_gain(total_b);
    }
    ma.meters.total_gain_db = total_a;
    mb.meters.total_gain_db = total_b;

    // Lookahead: the audio and difference paths are delayed, the gain is not.
    const std::array<double, 4> undelayed{audio_a, audio_b, diff_a, diff_b};
    std::array<double, 4> delayed = undelayed;
    lookahead_line_.write_frame(undelayed);
    if (b.lookahead_active) {
        lookahead_line_.read_frame(b.lookahead_delay, delayed);
    }
    lookahead_line_.advance();
    const double da_a = delayed[0];
    const double da_b = delayed[1];
    const double dd_a = delayed[2];
    const double dd_b = delayed[3];

    const double o_a = output_stage(b, ma, da_a, dd_a, audio_a, ma.last_gain);
    const double o_b = output_stage(b, mb, da_b, dd_b, audio_b, mb.last_gain);

    // Decode.
    if (b.sum_diff) {
        out_left = o_a + 0.5 * o_b;
        out_right = o_a - 0.5 * o_b;
        output_sum_ = o_a;
        output_difference_ = o_b;
    } else {
        out_left = o_a;
        out_right = o_b;
        if (b.mono) {
            output_sum_ = 0.0;
            output_difference_ = 0.0;
        } else {
            output_sum_ = (o_a + o_b) * 0.5;
            output_difference_ = o_a - o_b;
        }
    }
}

veska::ProcessStatus Engine::process(TorvellinParams& p, const veska::AudioBuffer& buffer,
                                     veska::ProcessContext& context) noexcept {
    const DenormalGuard denormal_guard;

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
    const std::uint64_t factor = factor_for_index(p.oversampling.index());
    if (factor != factor_) {
        factor_ = factor;
        update_timing(p, true);
    }
    const std::uint8_t quality = three_way_index(p.oversampling_quality.index());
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
    b.feedback_max_delay = static_cast<double>(feedback_line_.size() - 2);
    b.meter = MeterConstants::for_rate(sample_rate_);
    b.dc = std::exp(-DC_TRACKER_RADIANS / b.rate);
    const double tuning = p.master_tuning.smoother.next(p.master_tuning.value());
    const double tuning32 = static_cast<double>(static_cast<float>(tuning));

    // 4. Global switches.
    b.dc_coupled = p.dc_coupling.get();
    b.external_feed = p.sidechain_feed.index() == 1;
    b.sum_diff = p.stereo_routing.index() == 1 && !b.mono;
    const bool pitch_track = p.filter_pitch_track.get();
    const double note_factor = std::exp2(note_offset_ / 12.0);

    // 5. Per side.
    for (std::size_t s = 0; s < 2; ++s) {
        Side& side = b.side[s];
        side.params = side_params(p, s);
        const SideParams& sp = side.params;
        side.modes = modes_of(sp);
        side.warm_amount = warm_amount_of(sp);

        side.base_delay_ms = dsp::clamp(base_delay_ms(sp, b.tempo, p.master_tuning.value()),
                                        MIN_DELAY_MS, MAX_DELAY_MS);
        side.feedback_mode = mod_source_index(sp.feedback_delay_mode->index());
        const double auto_mod = sp.feedback_auto_mod->value();
        side.delay_depth = auto_mod / 100.0 * DELAY_MOD_SPAN;
        side.delay_base_log = std::log(std::fmax(side.base_delay_ms, MIN_DELAY_MS));
        const bool delay_mod_off = !(std::fabs(auto_mod) >= 1e-6);
        side.delay_modulated = side.feedback_mode >= variant::MOD_CREST && !delay_mod_off;
        side.fixed_delay_ms = side.feedback_mode == variant::MOD_OFF ? 0.0 : side.base_delay_ms;
        side.fixed_target = delay_samples(side.fixed_delay_ms, b.rate, b.feedback_max_delay);
        const double fraction = dsp::clamp(sp.feedback_pitch_shift->value() / 100.0, 0.0, 1.0);
        side.glide = fraction > 0.0001;
        const double tau = std::fmax(fraction * 0.05, 0.0001);
        side.glide_coefficient = 1.0 - std::exp(-1.0 / (tau * b.rate));

        double f;
        if (pitch_track) {
            const auto note =
                static_cast<double>(dsp::FilterNote::from_index(sp.filter_note->index()).index());
            f = std::exp2((note - 57.0) / 12.0) * tuning32 * note_factor;
        } else {
            f = sp.filter_freq->value() * note_factor;
        }
        side.base_filter_hz = dsp::clamp(f, MIN_FILTER_HZ, MAX_FILTER_HZ);
        side.filter_mod_mode = mod_source_index(sp.filter_freq_mod_mode->index());
        const double filter_mod = sp.filter_freq_mod->value();
        side.filter_depth = filter_mod / 100.0 * FILTER_MOD_SPAN;
        side.filter_base_log = std::log(std::fmax(side.base_filter_hz, MIN_FILTER_HZ));
        side.filter_modulated =
            side.filter_mod_mode >= variant::MOD_CREST && std::fabs(filter_mod) >= 1e-6;

        for (std::size_t k = 0; k < SMOOTHED_PER_MODULE; ++k) {
            side.skip_settled[k] =
                sp.smoothed[k]->smoother.style().kind != veska::SmoothingStyle::Kind::Linear;
        }
    }
    {
        const StereoWeights w = STEREO_WEIGHTS[three_way_index(p.stereo_mode_l.index())]
                                              [three_way_index(p.stereo_mode_r.index())];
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

    // 6. What the meters read when no sample runs, and this call's excess accumulators.
    for (ModuleRuntime& m : modules_) {
        m.meters = StepMeters{};
        m.excess = ExcessMaxima{};
    }
    for (std::size_t s = 0; s < 2; ++s) {
        effective_delay_ms_[s] = b.side[s].base_delay_ms;
    }
    output_sum_ = 0.0;
    output_difference_ = 0.0;

    // The frames to run: never past the end of a channel.
    std::size_t n = buffer.frames;
    const std::size_t first = buffer.first;
    for (const std::span<double>& ch : buffer.inputs) {
        n = ch.size() > first ? std::min(n, ch.size() - first) : 0;
    }
    for (const std::span<double>& ch : buffer.outputs) {
        n = ch.size() > first ? std::min(n, ch.size() - first) : 0;
    }
    if (n > 0 && !b.external_feed) {
        for (std::size_t s = 0; s < 2; ++s) {
            if (!b.side[s].delay_modulated) {
                effective_delay_ms_[s] = b.side[s].fixed_delay_ms;
            }
        }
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

    dsp::OversampledBlock<4> up;
    dsp::OversampledBlock<2> down;

    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = first + i;

        // Filter modulation, smoothers and the two coefficient records.
        for (std::size_t s = 0; s < 2; ++s) {
            const Side& side = b.side[s];
            double f = side.base_filter_hz;
            if (side.filter_modulated) {
                const double src = modulation_source(s, side.filter_mod_mode);
                f = clamp_ignoring_nan(std::exp(src * side.filter_depth + side.filter_base_log),
                                       MIN_FILTER_HZ, MAX_FILTER_HZ);
            }
            ModuleRuntime& m = modules_[s];
            // While every smoother of the module rests on its target, its values (and so its
            // coefficient record, for the same filter frequency) stay as they are.
            bool at_rest = m.smoothers_at_rest;
            if (at_rest) {
                // Compared as bit patterns: equal bits are equal values, and a rested smoother
                // never holds a NaN, so this only ever sends a doubtful case to the full path.
                std::uint64_t moved = 0;
                for (std::size_t k = 0; k < SMOOTHED_PER_MODULE; ++k) {
                    const veska::FloatParam& param = *side.params.smoothed[k];
                    const SettledSmoother& rest = settled_[s][k];
                    moved |= std::bit_cast<std::uint64_t>(param.value()) ^
                             std::bit_cast<std::uint64_t>(rest.target);
                    moved |= std::bit_cast<std::uint64_t>(param.smoother.current()) ^
                             std::bit_cast<std::uint64_t>(rest.value);
                }
                at_rest = moved == 0;
            }
            if (at_rest) {
                if (!m.valid || f != m.last_filter_hz) {
                    update_coefficients(m, m.last_values, f, side.warm_amount, b.rate, side.modes);
                }
                continue;
            }
            double v[SMOOTHED_PER_MODULE];
            bool all_settled = true;
            for (std::size_t k = 0; k < SMOOTHED_PER_MODULE; ++k) {
                veska::FloatParam& param = *side.params.smoothed[k];
                SettledSmoother& rest = settled_[s][k];
                const double target = param.value();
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
            const ModuleSmoothedValues values{v[0], v[1], v[2],  v[3],  v[4],  v[5],  v[6], v[7],
                                              v[8], v[9], v[10], v[11], v[12], v[13], v[14]};
            update_coefficients(m, values, f, side.warm_amount, b.rate, side.modes);
        }

        // Input, sanitised before anything else sees it.
        const double left = sanitize_input(in_left[at]);
        const double right = b.right_is_left ? left : sanitize_input(in_right[at]);
        if (!b.compact) {
            meters_[meter::INPUT_LEFT].update(left, b.meter);
            meters_[meter::INPUT_RIGHT].update(right, b.meter);
            meters_[meter::INPUT_SUM].update(b.mono ? 0.0 : (left + right) * 0.5, b.meter);
            meters_[meter::INPUT_DIFFERENCE].update(b.mono ? 0.0 : left - right, b.meter);
        }
        const double side_1 = sc1 >= 0 ? sanitize_input(buffer.inputs[sc1][at]) : 0.0;
        const double side_2 = sc2 >= 0 ? sanitize_input(buffer.inputs[sc2][at]) : 0.0;

        // Oversampled module steps.
        const dsp::Frame<4> frame{left, right, side_1, side_2};
        double result_left;
        double result_right;
        if (b.factor == 1) {
            step(b, frame, result_left, result_right);
        } else {
            upsampler_.process(frame, b.stages, up);
            for (std::size_t j = 0; j < b.factor; ++j) {
                step(b, up[j], down[j][0], down[j][1]);
            }
            const dsp::Frame<2> o = downsampler_.process(down, b.stages);
            result_left = o[0];
            result_right = o[1];
        }

        if (!b.compact) {
            const StepMeters& ma = modules_[0].meters;
            const StepMeters& mb = one_output ? ma : modules_[1].meters;
            meters_[meter::AUDIO_A].update(ma.audio, b.meter);
            meters_[meter::AUDIO_B].update(mb.audio, b.meter);
            meters_[meter::DETECTOR_A].update(ma.detector, b.meter);
            meters_[meter::DETECTOR_B].update(mb.detector, b.meter);
            meters_[meter::WET_A].update(ma.wet, b.meter);
            meters_[meter::WET_B].update(mb.wet, b.meter);
            meters_[meter::OUTPUT_SUM].update(output_sum_, b.meter);
            meters_[meter::OUTPUT_DIFFERENCE].update(output_difference_, b.meter);
        }

        // Output; every input sample of this position has been read.
        if (one_output) {
            const double mono = 0.5 * (result_left + result_right);
            out_1[at] = mono;
            if (!b.compact) {
                meters_[meter::OUTPUT_1].update(mono, b.meter);
                meters_[meter::OUTPUT_2].update(mono, b.meter);
            }
        } else {
            out_1[at] = result_left;
            out_2[at] = result_right;
            if (!b.compact) {
                meters_[meter::OUTPUT_1].update(result_left, b.meter);
                meters_[meter::OUTPUT_2].update(result_right, b.meter);
            }
        }
    }

    publish(b, context, n > 0);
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
                const LevelMeter& lm = meters_[g];
                put(meter::level_offset(g, meter::PEAK), lm.peak);
                put(meter::level_offset(g, meter::HELD_PEAK), std::sqrt(lm.held_square));
                put(meter::level_offset(g, meter::RMS), std::sqrt(lm.mean_square));
                put(meter::level_offset(g, meter::HELD_RMS), std::sqrt(lm.held_mean_square));
            }
        }
        for (LevelMeter& lm : meters_) {
            lm.peak = 0.0;
        }
        if (slots != nullptr) {
            for (std::uint32_t m = 0; m < 2; ++m) {
                const StepMeters& mt = modules_[m].meters;
                put(meter::LEVEL_A + m, mt.level_db);
                put(meter::GAIN_CHANGE_A + m, mt.gain_change_db);
                put(meter::TOTAL_GAIN_A + m, mt.total_gain_db);
            }
        }
    }

    if (slots != nullptr) {
        for (std::uint32_t m = 0; m < 2; ++m) {
            const StepMeters& mt = modules_[m].meters;
            const ModuleCoefficients& c = modules_[m].coefficients;
            put(meter::MAKEUP_A + m, ran ? c.makeup_db : 0.0);
            put(meter::AUTO_KNEE_A + m, mt.auto_knee_db);
            put(meter::SLOPE_A + m, ran ? c.slope : 0.0);
            put(meter::KNEE_WIDTH_A + m, mt.knee_width_db);
            put(meter::ATTACK_MS_A + m, mt.attack_ms);
            put(meter::RELEASE_MS_A + m, mt.release_ms);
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
