// Engine::process: the block set-up, the per-host-sample frame (smoothers, coefficients, input,
// resamplers, output) and the oversampled module step, in two halves: the detection (input stage,
// feed mix, filter, level detector) and the finish (gain computer, smoothing, lookahead, output
// stage). Oversampled, each sample's detection runs ahead of the previous sample's finish where
// it does not depend on it (run_steps), or at least ahead of its output stage
// (run_envelope_steps), which gives the same bits.
//
// The step runs both modules at once, module A in SSE2 lane 0 and module B in lane 1 (lanes.hpp):
// each lane performs the same operations in the same order as a one-module implementation, so
// the lanes give its results bit for bit. exp, log and tanh come two lanes at a time from
// dsp/lane_math.hpp, and only for the samples whose result is used.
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
#include <limits>

#include "dsp/filter_note.hpp"
#include "dsp/lane_math.hpp"
#include "dsp/math.hpp"
#include "engine_block.hpp"
#include "lanes.hpp"
#include "torvellin/engine/engine.hpp"
#include "torvellin/engine/nan_minmax.hpp"
#include "torvellin/engine/shaping.hpp"
#include "veska/core/denormal_guard.hpp"
#include "veska/core/numeric.hpp"

namespace torvellin {

namespace {

using namespace lanes;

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

// delay_samples per lane, for positive ms and a max_delay below 2^52 (any larger product rounds
// to itself and is cut to max_delay either way).
V delay_samples(V ms, double rate, double max_delay) noexcept {
    const V x = _mm_min_pd(mul(mul(ms, splat(0.001)), splat(rate)), splat(0x1p52));
    return _mm_min_pd(dsp::round_half_away_pair(x), splat(max_delay));
}

// Neither feedback delay is modulated and both are on their fixed targets (a and b the line's
// delays): nothing moves them then, as the glide answers the target itself for a difference of 0.
bool delays_rest(const Engine::Block& b, double a, double c) noexcept {
    return !b.side[0].delay_modulated && !b.side[1].delay_modulated &&
           a == b.side[0].fixed_target && c == b.side[1].fixed_target;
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

// soft_clip of shaping.hpp per lane.
V soft_clip(V x) noexcept {
    const V a = abs(x);
    const V passes = _mm_cmple_pd(a, splat(SOFT_CLIP_KNEE_START));
    if (bits(passes) == 3) {
        return x;
    }
    const V d = sub(a, splat(SOFT_CLIP_KNEE_START));
    const V knee = sub(a, mul(splat(10.0 / 9.0), mul(d, d)));
    const V line = add(div(sub(a, splat(1.3)), splat(3.0)), splat(1.3));
    const V y = select(_mm_cmplt_pd(a, splat(SOFT_CLIP_KNEE_END)), knee, line);
    return select(passes, x, copysign(y, x));
}

// saturate of shaping.hpp per lane: sign(v) (1 + tanh(|v| - 1)) above 1 (dsp::tanh_pair).
[[gnu::always_inline]] inline V saturate(V v) noexcept {
    const V a = abs(v);
    const V over = _mm_cmpgt_pd(a, splat(1.0));
    if (bits(over) == 0) {
        return v;
    }
    const V bent = copysign(add(splat(1.0), dsp::tanh_pair(sub(a, splat(1.0)))), v);
    return select(over, bent, v);
}

// warm_shape of shaping.hpp per lane, with the lanes' amounts, 1 - amounts, gains and the mask of
// the amounts above 0 (dsp::tanh_pair).
struct WarmLanes {
    V amount;
    V one_minus_amount;
    V gain;
    V on;
    bool any;
};

V warm_shape(V v, const WarmLanes& w) noexcept {
    if (!w.any) {
        return v;
    }
    const V shaped = add(mul(v, w.one_minus_amount), mul(dsp::tanh_pair(mul(v, w.gain)), w.amount));
    return select(w.on, shaped, v);
}

// One of a three-way setting's values per lane. `same` is the variant both lanes share (anything
// else when they differ): a shared variant takes its value without the selects; otherwise a lane
// takes the first option where its mask is set, the second where that one's is, else the third.
struct Option {
    std::uint8_t variant;
    V value;
    const Engine::Pair* mask = nullptr; // the lanes that chose this variant (unused for the third)
};

[[gnu::always_inline]] inline V choose(std::uint8_t same, const Option& first_option,
                                       const Option& second_option,
                                       const Option& third_option) noexcept {
    if (same == first_option.variant) {
        return first_option.value;
    }
    if (same == second_option.variant) {
        return second_option.value;
    }
    if (same == third_option.variant) {
        return third_option.value;
    }
    return select(load(*first_option.mask), first_option.value,
                  select(load(*second_option.mask), second_option.value, third_option.value));
}

// Folds this sample's excess of both modules (lane m into maxima[m]) into the accumulators named
// by positive and negative: the largest positive part and the largest negative part as a
// magnitude (a NaN excess changes nothing). Usually the excess is 0 in both lanes.
[[gnu::always_inline]] inline void raise_excess(V excess, ExcessMaxima& a, ExcessMaxima& b,
                                                double ExcessMaxima::*positive,
                                                double ExcessMaxima::*negative) noexcept {
    const int lanes = bits(_mm_cmpneq_pd(excess, zero()));
    if (lanes == 0) [[likely]] {
        return;
    }
    for (int m = 0; m < 2; ++m) {
        if ((lanes >> m) & 1) {
            ExcessMaxima& e = m == 0 ? a : b;
            const double x = m == 0 ? first(excess) : second(excess);
            e.*positive = max_ignoring_nan(e.*positive, max_ignoring_nan(x, 0.0));
            e.*negative = max_ignoring_nan(e.*negative, max_ignoring_nan(-x, 0.0));
        }
    }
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
    l.response_high = mask([](C c) { return c.filter_response == variant::RESPONSE_HIGHPASS; });
    l.response_band = mask([](C c) { return c.filter_response == variant::RESPONSE_BANDPASS; });
    l.detect_magnitude =
        mask([](C c) { return c.gain_computer_input == variant::DETECT_MAGNITUDE; });
    l.detect_peak = mask([](C c) { return c.gain_computer_input == variant::DETECT_PEAK; });
    l.function_sidechain = mask([](C c) { return c.filter_function == variant::FILTER_SIDECHAIN; });
    l.function_multiband = mask([](C c) { return c.filter_function == variant::FILTER_MULTIBAND; });
    l.knee_soft = mask([](C c) { return c.knee_mode == variant::KNEE_SOFT; });
    l.knee_auto = mask([](C c) { return c.knee_mode == variant::KNEE_AUTO; });
    l.overshoot_flipped = mask([](C c) { return c.compress != c.downward; });
    l.downward = mask([](C c) { return c.downward; });
    l.feed_mix_one = mask([](C c) { return c.feed_mix == 1.0; });
    l.warm_on = mask([](C c) { return c.warm_amount > 0.0; });
    l.attack_bypass = mask([](C c) { return c.attack_mode == variant::TIME_BYPASS; });
    l.release_bypass = mask([](C c) { return c.release_mode == variant::TIME_BYPASS; });
    l.diff_dry = mask([](C c) { return c.diff_mix_mode == variant::DIFF_DRY; });
    l.diff_mix = mask([](C c) { return c.diff_mix_mode == variant::DIFF_MIX; });
    l.any_knee = a.knee_mode != variant::KNEE_HARD || b.knee_mode != variant::KNEE_HARD;
    l.any_warm = a.warm_amount > 0.0 || b.warm_amount > 0.0;
    l.attack_fixed = mask([](C c) { return c.auto_attack_curve == 0.0; });
    l.release_fixed = mask([](C c) { return c.auto_release_curve == 0.0; });
    l.times_fixed = a.auto_attack_curve == 0.0 && b.auto_attack_curve == 0.0 &&
                    a.auto_release_curve == 0.0 && b.auto_release_curve == 0.0;
    store(l.log_attack_ms, dsp::log_pair(load(both(&ModuleCoefficients::attack_ms))));
    store(l.log_release_ms, dsp::log_pair(load(both(&ModuleCoefficients::release_ms))));
    l.auto_attack_curve = both(&ModuleCoefficients::auto_attack_curve);
    l.auto_release_curve = both(&ModuleCoefficients::auto_release_curve);
    const auto same = [](std::uint8_t x, std::uint8_t y) {
        return x == y ? x : LaneCoefficients::MIXED;
    };
    l.same_response = same(a.filter_response, b.filter_response);
    l.same_detect = same(a.gain_computer_input, b.gain_computer_input);
    l.same_flipped = same(a.compress != a.downward, b.compress != b.downward);
    l.same_diff_mode = same(a.diff_mix_mode, b.diff_mix_mode);
    l.same_release_bypass =
        same(a.release_mode == variant::TIME_BYPASS, b.release_mode == variant::TIME_BYPASS);
    l.same_attack_bypass =
        same(a.attack_mode == variant::TIME_BYPASS, b.attack_mode == variant::TIME_BYPASS);
    l.fixed_times_positive =
        l.times_fixed && modules_[0].attack_ms_fixed > 0.0 && modules_[1].attack_ms_fixed > 0.0 &&
        modules_[0].release_ms_fixed > 0.0 && modules_[1].release_ms_fixed > 0.0;
}

// The feedback delays' next positions, from delay (their current ones) into delay and the line.
inline void Engine::move_feedback_delays(const Block& b, double* delay) noexcept {
    // Both sides at once. A modulated side's target is exp(source depth + ln base) ms as whole
    // samples (the source lies in [0, 1], so the argument is finite); the others keep their
    // fixed targets.
    const Block::DelayLanes& d = b.delay_lanes;
    const V modulated = load(d.modulated);
    V source;
    if (b.envelope_lanes) {
        // modulation_source's "Envelope", min(|u| / span, 1), in both lanes at once (minpd
        // answers its second operand, 1, for a NaN, as min_ignoring_nan does); an unmodulated
        // lane's source is not used.
        source =
            _mm_min_pd(div(abs(load(state_.attack_state)), splat(ENVELOPE_SPAN_DB)), splat(1.0));
    } else {
        source =
            make(b.side[0].delay_modulated ? modulation_source(0, b.side[0].feedback_mode) : 0.0,
                 b.side[1].delay_modulated ? modulation_source(1, b.side[1].feedback_mode) : 0.0);
    }
    const V ms =
        _mm_min_pd(_mm_max_pd(dsp::exp_pair(add(mul(source, load(d.depth)), load(d.base_log))),
                              splat(MIN_DELAY_MS)),
                   splat(MAX_DELAY_MS));
    const V target =
        select(modulated, delay_samples(ms, b.rate, b.feedback_max_delay), load(d.fixed_target));
    if (b.side[0].delay_modulated) {
        effective_delay_ms_[0] = first(ms);
    }
    if (b.side[1].delay_modulated) {
        effective_delay_ms_[1] = second(ms);
    }
    // The glide moves by diff x coefficient while the difference is above 0.0001 samples and
    // larger than that move; otherwise (or without a glide) the delay is the target.
    const V current = make(delay[0], delay[1]);
    const V diff = sub(target, current);
    const V step = mul(diff, load(d.glide_coefficient));
    const V moves = _mm_and_pd(_mm_and_pd(load(d.glide), _mm_cmpgt_pd(abs(diff), splat(0.0001))),
                               _mm_cmpgt_pd(abs(diff), abs(step)));
    const V next = select(moves, add(current, step), target);
    const double next_a = first(next);
    const double next_b = second(next);
    if (next_a != delay[0] || next_b != delay[1]) {
        feedback_line_.set_delays(next_a, next_b);
    }
    delay[0] = next_a;
    delay[1] = next_b;
}

// The feedback delays of this sample: where the line's delays move to from where they are.
[[gnu::always_inline]] inline void Engine::next_feedback_delays(const Block& b,
                                                                double* delay) noexcept {
    delay[0] = feedback_line_.delay_a();
    delay[1] = feedback_line_.delay_b();
    // Fixed delays that the glide has reached stay where they are. Resting at the start of the
    // call, they rest all through it.
    if (!b.feedback_resting && !delays_rest(b, delay[0], delay[1])) {
        move_feedback_delays(b, delay);
    }
}

// The feedback delay's output for this sample at the given delays, after this sample's feedback
// value is written. Built in registers: a pair stored as two doubles and loaded back as one
// vector cannot be forwarded from the store buffer and would stall every step.
[[gnu::always_inline]] inline V Engine::feedback_feed(const double* delay) noexcept {
    feedback_line_.write_frame<2>(state_.feedback_value.v);
    // A delay of at most 0.0001 samples reads the value just written.
    const bool read_a = delay[0] > 0.0001;
    const bool read_b = delay[1] > 0.0001;
    V feed = load(state_.feedback_value);
    if (read_a || read_b) {
        feed = make(read_a ? feedback_line_.read(0, delay[0]) : first(feed),
                    read_b ? feedback_line_.read(1, delay[1]) : second(feed));
    }
    feedback_line_.advance();
    return feed;
}

// What the first half of a module step leaves for the second, and the filter and detector
// states it moves to. The states are stored only by keep(), so that a detection run ahead on an
// assumption can be run again from the states it started from.
struct Engine::Detection {
    V level;      // dB
    V crest;      // peak over mean square, at least 1
    V audio;      // the audio path, undelayed
    V difference; // the difference path, undelayed
    V detector;   // the filter output
    V low_pass;
    V band_pass;
    V mean_square;
    V peak;
};

namespace {

// The sidechain as the feed source, routed as the main input is.
V external_feed(const Engine::Block& b, const double* in) noexcept {
    return b.sum_diff ? make((in[2] + in[3]) * 0.5, in[2] - in[3]) : _mm_loadu_pd(in + 2);
}

} // namespace

// Routing into the modules, DC removal (unless DC coupled), input gain and soft clip: in holds
// main left, main right, sidechain 1 and sidechain 2; the answer is the soft clipped input of A
// and B.
[[gnu::always_inline]] inline V Engine::input_stage(const Block& b, const double* in) noexcept {
    V x;
    if (b.sum_diff) {
        x = make((in[0] + in[1]) * 0.5, in[0] - in[1]);
    } else {
        x = _mm_loadu_pd(in);
    }
    V g;
    if (b.dc_coupled) {
        store(state_.input_dc, zero());
        g = mul(x, load(lanes_.input_gain));
    } else {
        V input_dc = load(state_.input_dc);
        g = mul(dc_track(input_dc, x, splat(b.dc)), load(lanes_.input_gain));
        store(state_.input_dc, input_dc);
    }
    const V q = soft_clip(g);
    // Rarely: the soft clip passes everything up to 1.15.
    raise_excess(sub(g, q), modules_[0].excess, modules_[1].excess, &ExcessMaxima::clip_positive,
                 &ExcessMaxima::clip_negative);
    return q;
}

// The feed signal after its DC removal (unless DC coupled).
[[gnu::always_inline]] inline V Engine::track_feed(const Block& b, V feed) noexcept {
    if (b.dc_coupled) {
        store(state_.feedback_dc, zero());
        return feed;
    }
    V feedback_dc = load(state_.feedback_dc);
    const V f = dc_track(feedback_dc, feed, splat(b.dc));
    store(state_.feedback_dc, feedback_dc);
    return f;
}

// Feed mix, filter and level detector for the soft clipped input q and the feed f. With plain,
// the caller has seen a feed mix of exactly 1 and a non-zero q in both lanes, and vouches (or
// checks afterwards) that f is finite: the mix is then q, and f is not read.
[[gnu::always_inline]] inline Engine::Detection Engine::detect(V q, V f,
                                                               bool plain) const noexcept {
    const LaneCoefficients& c = lanes_;
    const LaneState& s = state_;
    Detection d;

    // Feed mix. At a feed mix of exactly 1 the mix is f x 0 + q, which is q itself for a finite
    // feed and a non-zero q; saying so lets this sample start without waiting for the feed.
    V mixed = q;
    if (!plain) {
        const V plain_q = _mm_and_pd(_mm_and_pd(load(c.feed_mix_one), _mm_cmpneq_pd(q, zero())),
                                     _mm_cmpeq_pd(sub(f, f), zero()));
        if (bits(plain_q) != 3) {
            const V blend = add(mul(f, load(c.one_minus_feed_mix)), mul(q, load(c.feed_mix)));
            mixed = select(plain_q, q, blend);
        }
    }

    // Filter: a one-pole low-pass, its high-pass complement, and a second low-pass of that.
    const V pole = load(c.filter_coefficient);
    d.low_pass = toward(mixed, pole, load(s.low_pass));
    const V high = sub(mixed, d.low_pass);
    d.band_pass = toward(high, pole, load(s.band_pass));
    const V r = choose(c.same_response, {variant::RESPONSE_HIGHPASS, high, &c.response_high},
                       {variant::RESPONSE_BANDPASS, d.band_pass, &c.response_band},
                       {variant::RESPONSE_LOWPASS, d.low_pass});

    // Level detector.
    const V p = mul(r, r);
    const V k = load(c.rms_coefficient);
    d.mean_square = toward(p, k, load(s.mean_square));
    const V old_peak = load(s.peak);
    d.peak = select(_mm_cmplt_pd(old_peak, p), p, toward(p, k, old_peak));
    d.crest =
        _mm_max_pd(div(d.peak, _mm_max_pd(d.mean_square, splat(dsp::SMALLEST_NORMAL))), splat(1.0));
    const V detected = choose(c.same_detect, {variant::DETECT_MAGNITUDE, p, &c.detect_magnitude},
                              {variant::DETECT_PEAK, d.peak, &c.detect_peak},
                              {variant::DETECT_RMS, d.mean_square});
    d.level = dsp::power_to_db_pair(detected);

    d.audio = select(load(c.function_sidechain), q, r);
    d.difference = select(load(c.function_multiband), sub(q, r), q);
    d.detector = r;
    return d;
}

// Stores the filter and detector states a detection moved to.
[[gnu::always_inline]] inline void Engine::keep(const Detection& d) noexcept {
    store(state_.low_pass, d.low_pass);
    store(state_.band_pass, d.band_pass);
    store(state_.mean_square, d.mean_square);
    store(state_.peak, d.peak);
}

// The second half of a module step, in parts that an oversampled run can spread out (see
// run_envelope_steps): the gain computer, the gain smoothing with the stereo gain mixing, and the
// output stage (gain factor, lookahead, saturation and shaping, the feedback value, the wet/dry
// mix and decoding). Only a metered step (the last of its host sample) leaves its values for the
// meters: they read the last step's, and the others' would be overwritten unread.

// What the gain computer leaves for the smoothing.
struct Engine::GainComputer {
    V reduction;     // the gain reduction in dB
    V signed_change; // the gain change before smoothing
    V knee;          // the knee width
    V average;       // the auto-knee average after the step
};

// What the gain smoothing and stereo mixing leave for the output stage.
struct Engine::GainStep {
    V total;      // the total gain in dB
    V audio;      // the audio path, undelayed
    V difference; // the difference path, undelayed
};

// What the output stage's delayed path leaves for the feedback value and the mix.
struct Engine::OutputPath {
    V delayed_audio;
    V delayed_difference;
    V delayed_dc; // the output DC tracker after the step
    V wet;        // before its DC tracker
    V saturation_excess;
};

// The gain computer, from the detection's level.
[[gnu::always_inline]] inline Engine::GainComputer
Engine::compute_gain(const Detection& d) noexcept {
    const LaneCoefficients& c = lanes_;
    LaneState& s = state_;
    GainComputer g;
    const V thr = load(c.threshold_db);
    const V downward = load(c.downward);
    const V old_average = load(s.auto_knee_average);
    g.knee = zero();
    if (c.any_knee) {
        const V average = negate_where_not(downward, old_average);
        const V automatic = _mm_min_pd(mul(mul(splat(3.0), average), load(c.knee_fraction)),
                                       load(c.auto_knee_limit));
        g.knee = select(load(c.knee_soft), load(c.soft_knee_width),
                        select(load(c.knee_auto), automatic, zero()));
    }
    const V knee = g.knee;
    const V overshoot = c.same_flipped == 0   ? sub(d.level, thr)
                        : c.same_flipped == 1 ? sub(thr, d.level)
                                              : select(load(c.overshoot_flipped), sub(thr, d.level),
                                                       sub(d.level, thr));
    const V below = sub(overshoot, mul(knee, splat(0.5))); // knee / 2, exactly
    V y = _mm_max_pd(below, zero());
    const V knee_positive = _mm_cmpgt_pd(knee, zero());
    if (bits(knee_positive) != 0) {
        const V inside = _mm_max_pd(add(knee, _mm_min_pd(below, zero())), zero());
        const V bend = div(mul(inside, inside), mul(splat(2.0), knee));
        y = select(knee_positive, add(y, bend), y);
    }
    g.reduction = sub(y, div(y, load(c.slope)));
    g.signed_change = negate_where(downward, g.reduction);
    g.average =
        sub(mul(add(old_average, g.signed_change), load(c.auto_knee_coefficient)), g.signed_change);
    store(s.auto_knee_average, g.average);
    return g;
}

// Gain smoothing, release stage first, and the stereo gain mixing.
[[gnu::always_inline]] inline Engine::GainStep Engine::smooth_gain(const Block& b,
                                                                   const Detection& d,
                                                                   const GainComputer& g,
                                                                   bool metered) noexcept {
    const LaneCoefficients& c = lanes_;
    LaneState& s = state_;
    StepMeters& mt = step_meters_;
    const V downward = load(c.downward);
    const V reduction = g.reduction;

    // Gain smoothing, release stage first. The auto curves scale the times by crest^(-3 curve).
    V release_ms;
    V release_k;
    V attack_ms;
    V attack_k;
    if (c.times_fixed && bits(_mm_cmplt_pd(d.crest, splat(INF))) == 3) {
        release_ms = load(c.release_ms_fixed);
        release_k = load(c.release_coefficient_fixed);
        attack_ms = load(c.attack_ms_fixed);
        attack_k = load(c.attack_coefficient_fixed);
    } else {
        // time = exp(ln(set time) - 3 ln(crest) curve), coefficient exp(-1 / (time s x rate));
        // a stage whose curve is 0 keeps its fixed values while the crest factor is finite.
        const V crest_finite = _mm_cmplt_pd(d.crest, splat(INF));
        const V fixed_release = _mm_and_pd(crest_finite, load(c.release_fixed));
        const V fixed_attack = _mm_and_pd(crest_finite, load(c.attack_fixed));
        V log_crest = zero();
        if (bits(_mm_and_pd(fixed_release, fixed_attack)) != 3) {
            log_crest =
                _mm_andnot_pd(_mm_and_pd(fixed_release, fixed_attack), dsp::log_pair(d.crest));
        }
        const V three_log_crest = mul(splat(3.0), log_crest);
        const V rate = splat(b.rate);
        const auto coefficient = [&rate](V ms) {
            const V seconds = _mm_max_pd(mul(ms, splat(0.001)), splat(dsp::SMALLEST_NORMAL));
            return dsp::exp_pair_small(div(splat(-1.0), mul(seconds, rate)));
        };
        release_ms = load(c.release_ms_fixed);
        release_k = load(c.release_coefficient_fixed);
        if (bits(fixed_release) != 3) {
            const V scaled = dsp::exp_pair(
                sub(load(c.log_release_ms), mul(three_log_crest, load(c.auto_release_curve))));
            release_ms = select(fixed_release, release_ms, scaled);
            release_k = select(fixed_release, release_k, coefficient(scaled));
        }
        attack_ms = load(c.attack_ms_fixed);
        attack_k = load(c.attack_coefficient_fixed);
        if (bits(fixed_attack) != 3) {
            const V scaled = dsp::exp_pair(
                sub(load(c.log_attack_ms), mul(three_log_crest, load(c.auto_attack_curve))));
            attack_ms = select(fixed_attack, attack_ms, scaled);
            attack_k = select(fixed_attack, attack_k, coefficient(scaled));
        }
    }

    // A stage whose time is at most 0 passes its input (known in advance for fixed times).
    const bool smoothing =
        c.fixed_times_positive && c.times_fixed && bits(_mm_cmplt_pd(d.crest, splat(INF))) == 3;
    const V old_release = load(s.release_state);
    const V release_step = select(_mm_cmpgt_pd(reduction, old_release), reduction,
                                  toward(reduction, release_k, old_release));
    const V v = smoothing ? release_step
                          : select(_mm_cmple_pd(release_ms, zero()), reduction, release_step);
    store(s.release_state, v);
    const V released = c.same_release_bypass == 0   ? v
                       : c.same_release_bypass == 1 ? reduction
                                                    : select(load(c.release_bypass), reduction, v);

    const V old_attack = load(s.attack_state);
    const V attack_step = select(_mm_cmpgt_pd(old_attack, released), released,
                                 toward(released, attack_k, old_attack));
    const V u =
        smoothing ? attack_step : select(_mm_cmple_pd(attack_ms, zero()), released, attack_step);
    store(s.attack_state, u);
    const V smoothed = c.same_attack_bypass == 0   ? u
                       : c.same_attack_bypass == 1 ? released
                                                   : select(load(c.attack_bypass), released, u);
    const V gain_change = negate_where(downward, smoothed);

    if (metered) {
        store(mt.level_db, d.level);
        store(mt.gain_change_db, g.signed_change);
        store(mt.knee_width_db, g.knee);
        store(mt.attack_ms, attack_ms);
        store(mt.release_ms, release_ms);
        store(mt.audio, d.audio);
        store(mt.detector, d.detector);
        store(mt.auto_knee_db, g.average);
    }

    // Stereo gain mixing: total A = own (GA + MA) + other (GB + MB), and B the other way round.
    const V own = add(gain_change, load(c.makeup_db));
    const V total = add(mul(splat(b.own), own), mul(splat(b.other), swapped(own)));
    if (metered) {
        store(mt.total_gain_db, total);
    }
    return GainStep{total, d.audio, d.difference};
}

// The gain factor of a total gain, 10^(dB / 20) = exp(dB ln 10 / 20) as dsp::db_to_gain,
// reused while the total stands still.
[[gnu::always_inline]] inline V Engine::gain_factor(V total) noexcept {
    const V moved = _mm_cmpneq_pd(total, load(last_total_db_));
    V gain;
    if (const int moving = bits(moved); moving == 3) {
        gain = dsp::exp_pair(mul(splat(dsp::DB_TO_NEPER), total));
        store(last_gain_, gain);
        store(last_total_db_, total);
    } else if (moving != 0) {
        gain = select(moved, dsp::exp_pair(mul(splat(dsp::DB_TO_NEPER), total)), load(last_gain_));
        store(last_gain_, gain);
        store(last_total_db_, total);
    } else {
        gain = load(last_gain_);
    }
    return gain;
}

// Lookahead and the output stage of the delayed audio: up to the wet signal before its DC
// tracker.
[[gnu::always_inline]] inline Engine::OutputPath
Engine::output_path(const Block& b, const GainStep& g, V gain) noexcept {
    const LaneCoefficients& c = lanes_;
    LaneState& s = state_;
    const V dc = splat(b.dc);
    // Lookahead: the audio and difference paths are delayed, the gain is not.
    alignas(16) double undelayed[4];
    _mm_store_pd(undelayed, g.audio);
    _mm_store_pd(undelayed + 2, g.difference);
    lookahead_line_.write_frame<4>(undelayed);
    V delayed_audio = g.audio;
    V delayed_difference = g.difference;
    if (b.lookahead_active) {
        alignas(16) double delayed[4];
        lookahead_line_.read_frame<4>(b.lookahead_offset, delayed);
        delayed_audio = _mm_load_pd(delayed);
        delayed_difference = _mm_load_pd(delayed + 2);
    }
    lookahead_line_.advance();

    // Output stage.
    V z;
    V delayed_dc;
    if (b.dc_coupled) {
        delayed_dc = zero();
        z = delayed_audio;
    } else {
        delayed_dc = load(s.delayed_dc);
        z = dc_track(delayed_dc, delayed_audio, dc);
    }
    store(s.delayed_dc, delayed_dc);
    const V driven = mul(gain, z);
    const V saturated = saturate(driven);
    const V saturation_excess = sub(driven, saturated);
    const WarmLanes warm{load(c.warm_amount), load(c.one_minus_warm), load(c.warm_gain),
                         load(c.warm_on), c.any_warm};
    V wet = mul(warm_shape(saturated, warm), load(c.wet_gain));
    return OutputPath{delayed_audio, delayed_difference, delayed_dc, wet, saturation_excess};
}

// The feedback value: the output stage on the undelayed audio (the delayed path's own result
// while the lookahead leaves the audio as it is).
[[gnu::always_inline]] inline void Engine::output_feedback(const Block& b, const GainStep& g,
                                                           V gain, const OutputPath& o) noexcept {
    const LaneCoefficients& c = lanes_;
    LaneState& s = state_;
    const V dc = splat(b.dc);
    const WarmLanes warm{load(c.warm_amount), load(c.one_minus_warm), load(c.warm_gain),
                         load(c.warm_on), c.any_warm};
    // The feedback delay hears the module's output without the lookahead delay.
    const V same = _mm_cmplt_pd(abs(sub(o.delayed_audio, g.audio)), splat(1e-12));
    if (bits(same) == 3) {
        store(s.undelayed_dc, o.delayed_dc);
        store(s.feedback_value, o.wet);
    } else {
        V undelayed_dc;
        V z_now;
        if (b.dc_coupled) {
            undelayed_dc = zero();
            z_now = g.audio;
        } else {
            undelayed_dc = load(s.undelayed_dc);
            z_now = dc_track(undelayed_dc, g.audio, dc);
        }
        const V now = mul(load(c.wet_gain), warm_shape(saturate(mul(gain, z_now)), warm));
        store(s.undelayed_dc, select(same, o.delayed_dc, undelayed_dc));
        store(s.feedback_value, select(same, o.wet, now));
    }
}

// The wet/dry mix with its DC trackers, and decoding into out (left and right).
[[gnu::always_inline]] inline void Engine::output_mix(const Block& b, const OutputPath& path,
                                                      double* out, bool metered) noexcept {
    const LaneCoefficients& c = lanes_;
    LaneState& s = state_;
    StepMeters& mt = step_meters_;
    const V dc = splat(b.dc);
    V wet = path.wet;
    V mix =
        add(mul(path.delayed_difference, load(c.difference_weight)), mul(wet, load(c.wet_weight)));
    V dry;
    if (b.dc_coupled) {
        store(s.difference_dc, zero());
        store(s.mix_dc, zero());
        store(s.wet_dc, zero());
        dry = path.delayed_difference;
    } else {
        V difference_dc = load(s.difference_dc);
        V mix_dc = load(s.mix_dc);
        V wet_dc = load(s.wet_dc);
        dry = dc_track(difference_dc, path.delayed_difference, dc);
        mix = dc_track(mix_dc, mix, dc);
        wet = dc_track(wet_dc, wet, dc);
        store(s.difference_dc, difference_dc);
        store(s.mix_dc, mix_dc);
        store(s.wet_dc, wet_dc);
    }
    if (metered) {
        store(mt.wet, wet);
    }
    raise_excess(path.saturation_excess, modules_[0].excess, modules_[1].excess,
                 &ExcessMaxima::saturation_positive, &ExcessMaxima::saturation_negative);
    const V o = choose(c.same_diff_mode, {variant::DIFF_DRY, dry, &c.diff_dry},
                       {variant::DIFF_MIX, mix, &c.diff_mix}, {variant::DIFF_WET, wet});

    // Decode.
    const double o_a = first(o);
    const double o_b = second(o);
    if (b.sum_diff) {
        out[0] = o_a + 0.5 * o_b;
        out[1] = o_a - 0.5 * o_b;
    } else {
        out[0] = o_a;
        out[1] = o_b;
    }
    if (metered) {
        if (b.sum_diff) {
            output_sum_ = o_a;
            output_difference_ = o_b;
        } else if (b.mono) {
            output_sum_ = 0.0;
            output_difference_ = 0.0;
        } else {
            output_sum_ = (o_a + o_b) * 0.5;
            output_difference_ = o_a - o_b;
        }
    }
}

// The output stage of a smoothed step, its parts one after the other.
[[gnu::always_inline]] inline void Engine::output_stage(const Block& b, const GainStep& g,
                                                        double* out, bool metered) noexcept {
    const V gain = gain_factor(g.total);
    const OutputPath o = output_path(b, g, gain);
    output_feedback(b, g, gain, o);
    output_mix(b, o, out, metered);
}

// The second half of a module step, its parts one after the other.
[[gnu::always_inline]] inline void Engine::finish(const Block& b, const Detection& d, double* out,
                                                  bool metered) noexcept {
    output_stage(b, smooth_gain(b, d, compute_gain(d), metered), out, metered);
}

// One oversampled sample of both modules, its halves one after the other: in holds main left,
// main right, sidechain 1 and sidechain 2; out receives the decoded left and right.
[[gnu::always_inline]] inline void Engine::step(const Block& b, const double* in, double* out,
                                                bool metered) noexcept {
    V feed;
    if (b.external_feed) {
        feed = external_feed(b, in);
    } else {
        double delay[2];
        next_feedback_delays(b, delay);
        feed = feedback_feed(delay);
    }
    const V q = input_stage(b, in);
    const Detection d = detect(q, track_feed(b, feed), false);
    keep(d);
    finish(b, d, out, metered);
}

// The oversampled samples first .. last of one host sample (first < last; run_up_ in, run_down_
// out), with each sample's detection run before the previous sample's finish wherever it does
// not depend on it. A step is one long chain of dependent operations from its input to its gain;
// placed this way, two consecutive chains are close enough in the instruction stream for the
// processor to work on both at once. The result is, bit for bit, that of step() on each sample
// in turn: the halves read and write different states, and the only thing a detection can need
// from the finish before it is the feedback value it leaves for the feedback line. It does not
// need it when
// - the feed is the sidechain;
// - both feedback delays are at least one sample: the reads reach only earlier values (so the
//   value is written after them);
// - or, assumed and checked afterwards, the feed mix is 1 and q is not 0 in both lanes: the mix is
//   then q for any finite feed. When the feed turns out not to be finite, the detection runs
//   again from the states it started from.
// Otherwise the finish comes first. A call with an "Envelope" delay and the feedback as the feed
// does not come here: that delay's position follows the gain smoothing state that finish moves,
// so its detections cannot run early (run_envelope_steps).
void Engine::run_steps(const Block& b, std::size_t first, std::size_t last) noexcept {
    // Pass j detects sample j (up to last) and finishes sample j - 1 (from first + 1 on).
    Detection pending{};
    for (std::size_t j = first; j <= last + 1; ++j) {
        const bool detecting = j <= last;
        const bool finishing = j > first;
        Detection d{};
        V q = zero();
        double delay[2] = {0.0, 0.0};
        bool far = false;   // both are at least one sample: read before the finish
        bool ahead = false; // detected before the finish, on the assumption of a finite feed
        if (detecting) {
            const double* in = run_up_[j].data();
            q = input_stage(b, in);
            V feed = zero();
            bool early = false;
            if (b.external_feed) {
                feed = external_feed(b, in);
                early = true;
            } else {
                next_feedback_delays(b, delay);
                if (delay[0] >= 1.0 && delay[1] >= 1.0) {
                    feed = make(feedback_line_.read(0, delay[0]), feedback_line_.read(1, delay[1]));
                    early = far = true;
                } else if (finishing) {
                    ahead =
                        bits(_mm_and_pd(load(lanes_.feed_mix_one), _mm_cmpneq_pd(q, zero()))) == 3;
                }
            }
            if (early || ahead) {
                d = detect(q, early ? track_feed(b, feed) : zero(), ahead);
                if (early) {
                    keep(d);
                }
            }
        }
        if (finishing) {
            finish(b, pending, run_down_[j - 1].data(), !detecting);
        }
        if (detecting && !b.external_feed) {
            if (far) {
                feedback_line_.write_frame<2>(state_.feedback_value.v);
                feedback_line_.advance();
            } else {
                const V f = track_feed(b, feedback_feed(delay));
                if (!ahead || bits(_mm_cmpeq_pd(sub(f, f), zero())) != 3) {
                    d = detect(q, f, false);
                }
                keep(d);
            }
        }
        pending = d;
    }
}

// The oversampled samples first .. last of one host sample (first < last; run_up_ in, run_down_
// out) for a call with an "Envelope" feedback delay and the feedback as the feed. That delay's
// position follows the gain smoothing state, so a sample's detection waits for the previous
// sample's smoothing; but the previous sample's output stage, a long chain of its own, is needed
// first only for the feedback value it leaves. So each pass works out sample j's input stage,
// feedback delays and (when both delays are at least one sample, so that the reads reach only
// earlier values) its feed, then runs the output stage of sample j - 1, then sample j's
// detection and smoothing: the start of one chain overlaps the end of the other. The result is,
// bit for bit, that of step() on each sample in turn.
void Engine::run_envelope_steps(const Block& b, std::size_t first, std::size_t last) noexcept {
    GainStep pending{}; // sample j - 1's, for its output stage
    for (std::size_t j = first; j <= last + 1; ++j) {
        const bool starting = j <= last;
        V q = zero();
        double delay[2] = {0.0, 0.0};
        V feed = zero();
        bool far = false;
        if (starting) {
            q = input_stage(b, run_up_[j].data());
            next_feedback_delays(b, delay);
            far = delay[0] >= 1.0 && delay[1] >= 1.0;
            if (far) {
                feed = make(feedback_line_.read(0, delay[0]), feedback_line_.read(1, delay[1]));
            }
        }
        if (j > first) {
            output_stage(b, pending, run_down_[j - 1].data(), !starting);
        }
        if (!starting) {
            break;
        }
        if (!far) {
            feed = feedback_feed(delay);
        }
        const Detection d = detect(q, track_feed(b, feed), false);
        keep(d);
        pending = smooth_gain(b, d, compute_gain(d), j == last);
        if (far) {
            feedback_line_.write_frame<2>(state_.feedback_value.v);
            feedback_line_.advance();
        }
    }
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

        side.base_delay_ms =
            dsp::clamp(base_delay_ms(sp, b.tempo, tuning_value), MIN_DELAY_MS, MAX_DELAY_MS);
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
        const Side& a = b.side[0];
        const Side& c = b.side[1];
        Block::DelayLanes& d = b.delay_lanes;
        d.modulated = mask_pair(a.delay_modulated, c.delay_modulated);
        d.depth = {{a.delay_depth, c.delay_depth}};
        d.base_log = {{a.delay_base_log, c.delay_base_log}};
        d.fixed_target = {{a.fixed_target, c.fixed_target}};
        d.glide = mask_pair(a.glide, c.glide);
        d.glide_coefficient = {{a.glide_coefficient, c.glide_coefficient}};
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
    const auto envelope = [&b](std::size_t s) {
        return b.side[s].delay_modulated && b.side[s].feedback_mode == variant::MOD_ENVELOPE;
    };
    b.envelope_delay = envelope(0) || envelope(1);
    b.envelope_lanes = b.envelope_delay && (envelope(0) || !b.side[0].delay_modulated) &&
                       (envelope(1) || !b.side[1].delay_modulated);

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
            step(b, frame, result, true);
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
                if (overlapped_steps_ && (!b.envelope_delay || b.external_feed)) {
                    run_steps(b, first_step, last_step);
                } else if (overlapped_steps_) {
                    run_envelope_steps(b, first_step, last_step);
                } else {
                    for (std::size_t j = first_step; j <= last_step; ++j) {
                        step(b, run_up_[j].data(), run_down_[j].data(), j == last_step);
                    }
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
