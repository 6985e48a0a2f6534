// The oversampled module step of Engine::process, in two halves: the detection (input stage,
// feed mix, filter, level detector) and the finish (gain computer, smoothing, lookahead, output
// stage). Oversampled, the halves of consecutive samples interleave wherever one does not depend
// on the other (run_steps, run_level_modulated_steps, run_modulated_steps), which gives the same
// bits.
//
// The step runs both modules at once, module A in SSE2 lane 0 and module B in lane 1 (lanes.hpp):
// each lane performs the same operations in the same order as a one-module implementation, so
// the lanes give its results bit for bit. exp, log and tanh come two lanes at a time from
// dsp/lane_math.hpp, and only for the samples whose result is used.
//
// The steps come in two builds that give the same bits. Engine::process runs the one for the
// x86-64 baseline (run_host_sample<false>, and step<false> at 1x) or, oversampled on a processor
// with AVX2, run_host_sample_avx2 (engine_step_avx2.cpp), which puts pairs of independent pairs
// into one four-lane vector (dsp/quad_math.hpp): the detection takes the level's and the crest
// factor's logarithms together, the smoothing both stages' auto-scaled times and coefficients,
// and the output stage shapes the delayed and the undelayed audio together. That build has a
// translation unit of its own: everything in it is inlined, and in process's unit it would use
// up the growth GCC allows there, so that process's own hot calls would stay calls.
//
// Private to the engine's sources; audio thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "dsp/lane_math.hpp"
#include "dsp/math.hpp"
#include "dsp/quad_math.hpp"
#include "engine_block.hpp"
#include "lanes.hpp"
#include "torvellin/engine/engine.hpp"
#include "torvellin/engine/nan_minmax.hpp"
#include "torvellin/engine/shaping.hpp"

// Four-lane values (Quad) pass only between always_inline functions, all inlined into the steps
// built for AVX2; GCC's warning that the baseline would pass them differently concerns no call
// that is ever made (see dsp/quad_math.hpp).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace torvellin {

using namespace lanes;

namespace step_parts {

inline constexpr double INF = std::numeric_limits<double>::infinity();

// delay_samples per lane, for positive ms and a max_delay below 2^52 (any larger product rounds
// to itself and is cut to max_delay either way).
inline V delay_samples(V ms, double rate, double max_delay) noexcept {
    const V x = _mm_min_pd(mul(mul(ms, splat(0.001)), splat(rate)), splat(0x1p52));
    return _mm_min_pd(dsp::round_half_away_pair(x), splat(max_delay));
}

// Neither feedback delay is modulated and both are on their fixed targets (a and b the line's
// delays): nothing moves them then, as the glide answers the target itself for a difference of 0.
inline bool delays_rest(const Engine::Block& b, double a, double c) noexcept {
    return !b.side[0].delay_modulated && !b.side[1].delay_modulated &&
           a == b.side[0].fixed_target && c == b.side[1].fixed_target;
}

// soft_clip of shaping.hpp per lane.
inline V soft_clip(V x) noexcept {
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

// The output shaping is written once for a pair of lanes (V: both modules) and for two pairs
// (Quad: both modules on the delayed and on the undelayed audio); these give each width its form.
// Its arithmetic uses GCC's vector operators, which are, for V, the instructions of lanes.hpp's
// add and mul.
[[gnu::always_inline]] inline V tanh_lanes(V x) noexcept {
    return dsp::tanh_pair(x);
}
[[gnu::always_inline]] inline Quad tanh_lanes(Quad x) noexcept {
    return dsp::tanh_quad(x);
}
[[gnu::always_inline]] inline V above(V x, double limit) noexcept {
    return _mm_cmpgt_pd(x, splat(limit));
}
[[gnu::always_inline]] inline QuadMask above(Quad x, double limit) noexcept {
    return x > dsp::splat_quad(limit);
}
// A pair's values, in both pairs of a Quad.
template <typename T> [[gnu::always_inline]] inline T widen(V x) noexcept {
    if constexpr (std::is_same_v<T, Quad>) {
        return dsp::join(x, x);
    } else {
        return x;
    }
}
// A pair's lane mask, in both pairs of a Quad.
template <typename T> [[gnu::always_inline]] inline auto widen_mask(V mask) noexcept {
    if constexpr (std::is_same_v<T, Quad>) {
        return reinterpret_cast<QuadMask>(dsp::join(mask, mask));
    } else {
        return mask;
    }
}

// saturate of shaping.hpp per lane: sign(v) (1 + tanh(|v| - 1)) above 1.
template <typename T> [[gnu::always_inline]] inline T saturate(T v) noexcept {
    const T a = abs(v);
    const auto over = above(a, 1.0);
    if (bits(over) == 0) {
        return v;
    }
    const T one = widen<T>(splat(1.0));
    const T bent = copysign(one + tanh_lanes(a - one), v);
    return select(over, bent, v);
}

// warm_shape of shaping.hpp per lane, with the lanes' amounts, 1 - amounts, gains and the mask of
// the amounts above 0.
struct WarmLanes {
    V amount;
    V one_minus_amount;
    V gain;
    V on;
    bool any;
};

template <typename T> [[gnu::always_inline]] inline T warm_shape(T v, const WarmLanes& w) noexcept {
    if (!w.any) {
        return v;
    }
    const T shaped =
        v * widen<T>(w.one_minus_amount) + tanh_lanes(v * widen<T>(w.gain)) * widen<T>(w.amount);
    return select(widen_mask<T>(w.on), shaped, v);
}

// The sidechain as the feed source, routed as the main input is.
inline V external_feed(const Engine::Block& b, const double* in) noexcept {
    return b.sum_diff ? make((in[2] + in[3]) * 0.5, in[2] - in[3]) : _mm_loadu_pd(in + 2);
}

// One of a three-way setting's values per lane. `same` is the variant both lanes share (anything
// else when they differ): a shared variant takes its value without the selects; otherwise a lane
// takes the first option where its mask is set, the second where that one's is, else the third.
template <typename E> struct Option {
    E variant;
    V value;
    const Engine::Pair* mask = nullptr; // the lanes that chose this variant (unused for the third)
};

template <typename E>
[[gnu::always_inline]] inline V choose(E same, const Option<E>& first_option,
                                       const Option<E>& second_option,
                                       const Option<E>& third_option) noexcept {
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

} // namespace step_parts

using namespace step_parts;

// The feedback delays' next positions, from delay (their current ones) into delay and the line.
inline void Engine::move_feedback_delays(const Block& b, double* delay) noexcept {
    // Both sides at once. A modulated side's target is exp(source depth + ln base) ms as whole
    // samples (the source lies in [0, 1], so the argument is finite); the others keep their
    // fixed targets.
    const Block::DelayLanes& d = b.delay_lanes;
    const V modulated = load(d.modulated);
    const V source = modulation_source_lanes(d.sources, load(state_.peak), load(state_.mean_square),
                                             load(state_.attack_state));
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
    // The wide build's ln(crest), taken with the level's logarithm where the times scale with
    // the crest factor (scaled_times); unset otherwise, and in the baseline build. (A flag
    // beside it would cost the baseline build: GCC then keeps the record in memory.)
    V log_crest;
};

// Whether this sample's envelope times scale with the crest factor (an auto curve above 0, or a
// crest factor that is not finite); otherwise the smoothing takes the fixed times.
[[gnu::always_inline]] inline bool Engine::scaled_times(V crest) const noexcept {
    return !(lanes_.times_fixed && bits(_mm_cmplt_pd(crest, splat(INF))) == 3);
}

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
template <bool WIDE>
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
    const V r = choose(c.same_response, {FilterResponse::Highpass, high, &c.response_high},
                       {FilterResponse::Bandpass, d.band_pass, &c.response_band},
                       {FilterResponse::Lowpass, d.low_pass});

    // Level detector.
    const V p = mul(r, r);
    const V k = load(c.rms_coefficient);
    d.mean_square = toward(p, k, load(s.mean_square));
    const V old_peak = load(s.peak);
    d.peak = select(_mm_cmplt_pd(old_peak, p), p, toward(p, k, old_peak));
    d.crest =
        _mm_max_pd(div(d.peak, _mm_max_pd(d.mean_square, splat(dsp::SMALLEST_NORMAL))), splat(1.0));
    const V detected = choose(c.same_detect, {GainComputerInput::Magnitude, p, &c.detect_magnitude},
                              {GainComputerInput::Peak, d.peak, &c.detect_peak},
                              {GainComputerInput::Rms, d.mean_square});
    if (WIDE && scaled_times(d.crest)) {
        // The crest factor's logarithm, which the smoothing will want, and the level's in one
        // four-lane vector.
        const dsp::LogPartPairs l = dsp::log_parts_quad(dsp::join(detected, d.crest));
        d.level = dsp::lane_math_detail::db_of_parts(l.low, detected);
        d.log_crest = dsp::lane_math_detail::log_of_parts(l.high, d.crest);
    } else {
        d.level = dsp::power_to_db_pair(detected);
    }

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
// run_steps): the gain computer, the gain smoothing with the stereo gain mixing, and the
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
template <bool WIDE>
[[gnu::always_inline]] inline Engine::GainStep
Engine::smooth_gain(const Block& b, const Detection& d, const GainComputer& g,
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
    if (!scaled_times(d.crest)) {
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
            log_crest = _mm_andnot_pd(_mm_and_pd(fixed_release, fixed_attack),
                                      WIDE ? d.log_crest : dsp::log_pair(d.crest));
        }
        const V three_log_crest = mul(splat(3.0), log_crest);
        const V rate = splat(b.rate);
        const auto coefficient = [&rate](V ms) {
            const V seconds = _mm_max_pd(mul(ms, splat(0.001)), splat(dsp::SMALLEST_NORMAL));
            return dsp::exp_pair_small(div(splat(-1.0), mul(seconds, rate)));
        };
        release_ms = load(c.release_ms_fixed);
        release_k = load(c.release_coefficient_fixed);
        attack_ms = load(c.attack_ms_fixed);
        attack_k = load(c.attack_coefficient_fixed);
        bool together = false;
        if constexpr (WIDE) {
            // Both stages in one vector, release in the low pair.
            together = bits(fixed_release) != 3 && bits(fixed_attack) != 3;
            if (together) {
                const Quad scaled = dsp::exp_quad(dsp::join(
                    sub(load(c.log_release_ms), mul(three_log_crest, load(c.auto_release_curve))),
                    sub(load(c.log_attack_ms), mul(three_log_crest, load(c.auto_attack_curve)))));
                const Quad ms_seconds = scaled * dsp::splat_quad(0.001);
                const Quad smallest = dsp::splat_quad(dsp::SMALLEST_NORMAL);
                const Quad seconds = select(ms_seconds > smallest, ms_seconds, smallest);
                const Quad k = dsp::exp_quad_small(dsp::splat_quad(-1.0) /
                                                   (seconds * dsp::splat_quad(b.rate)));
                release_ms = select(fixed_release, release_ms, dsp::low_pair(scaled));
                release_k = select(fixed_release, release_k, dsp::low_pair(k));
                attack_ms = select(fixed_attack, attack_ms, dsp::high_pair(scaled));
                attack_k = select(fixed_attack, attack_k, dsp::high_pair(k));
            }
        }
        if (!together && bits(fixed_release) != 3) {
            const V scaled = dsp::exp_pair(
                sub(load(c.log_release_ms), mul(three_log_crest, load(c.auto_release_curve))));
            release_ms = select(fixed_release, release_ms, scaled);
            release_k = select(fixed_release, release_k, coefficient(scaled));
        }
        if (!together && bits(fixed_attack) != 3) {
            const V scaled = dsp::exp_pair(
                sub(load(c.log_attack_ms), mul(three_log_crest, load(c.auto_attack_curve))));
            attack_ms = select(fixed_attack, attack_ms, scaled);
            attack_k = select(fixed_attack, attack_k, coefficient(scaled));
        }
    }

    // A stage whose time is at most 0 passes its input (known in advance for fixed times).
    const bool smoothing = c.fixed_times_positive && !scaled_times(d.crest);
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

// Lookahead and the output stage of the delayed audio, up to the wet signal before its DC
// tracker; and the feedback value, the same stage on the undelayed audio (the delayed path's own
// result while the lookahead leaves the audio as it is). Wide, the two paths are shaped in one
// vector.
template <bool WIDE>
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
    const WarmLanes warm{load(c.warm_amount), load(c.one_minus_warm), load(c.warm_gain),
                         load(c.warm_on), c.any_warm};
    const V wet_gain = load(c.wet_gain);

    // The feedback delay hears the module's output without the lookahead delay.
    const V same = _mm_cmplt_pd(abs(sub(delayed_audio, g.audio)), splat(1e-12));
    const bool apart = bits(same) != 3;
    V undelayed_dc = delayed_dc;
    const auto drive_now = [&]() {
        V z_now;
        if (b.dc_coupled) {
            undelayed_dc = zero();
            z_now = g.audio;
        } else {
            undelayed_dc = load(s.undelayed_dc);
            z_now = dc_track(undelayed_dc, g.audio, dc);
        }
        return mul(gain, z_now);
    };
    V saturated;
    V shaped;
    V shaped_now = zero();
    if constexpr (WIDE) {
        if (apart) {
            const Quad both = saturate(dsp::join(driven, drive_now()));
            const Quad both_shaped = warm_shape(both, warm);
            saturated = dsp::low_pair(both);
            shaped = dsp::low_pair(both_shaped);
            shaped_now = dsp::high_pair(both_shaped);
        }
    }
    if (!WIDE || !apart) {
        saturated = saturate(driven);
        shaped = warm_shape(saturated, warm);
        if (apart) {
            shaped_now = warm_shape(saturate(drive_now()), warm);
        }
    }
    const V wet = mul(shaped, wet_gain);
    if (apart) {
        store(s.undelayed_dc, select(same, delayed_dc, undelayed_dc));
        store(s.feedback_value, select(same, wet, mul(wet_gain, shaped_now)));
    } else {
        store(s.undelayed_dc, delayed_dc);
        store(s.feedback_value, wet);
    }
    return OutputPath{delayed_audio, delayed_difference, delayed_dc, wet, sub(driven, saturated)};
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
    const V o = choose(c.same_diff_mode, {DiffMixMode::Dry, dry, &c.diff_dry},
                       {DiffMixMode::Mix, mix, &c.diff_mix}, {DiffMixMode::Wet, wet});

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
template <bool WIDE>
[[gnu::always_inline]] inline void Engine::output_stage(const Block& b, const GainStep& g,
                                                        double* out, bool metered) noexcept {
    output_mix(b, output_path<WIDE>(b, g, gain_factor(g.total)), out, metered);
}

// The second half of a module step, its parts one after the other.
template <bool WIDE>
[[gnu::always_inline]] inline void Engine::finish(const Block& b, const Detection& d, double* out,
                                                  bool metered) noexcept {
    output_stage<WIDE>(b, smooth_gain<WIDE>(b, d, compute_gain(d), metered), out, metered);
}

// One oversampled sample of both modules, its halves one after the other: in holds main left,
// main right, sidechain 1 and sidechain 2; out receives the decoded left and right.
template <bool WIDE>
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
    const Detection d = detect<WIDE>(q, track_feed(b, feed), false);
    keep(d);
    finish<WIDE>(b, d, out, metered);
}

// The oversampled samples first .. last of one host sample (first < last; run_up_ in, run_down_
// out), with each sample's detection run before the previous sample's finish wherever it does
// not depend on it. A step is one long chain of dependent operations from its input to its gain;
// placed this way, two consecutive chains are close enough in the instruction stream for the
// processor to work on both at once. Within a pass the parts alternate between the two samples
// (the input stage and feed of one, the gain computer and smoothing of the other, the detection
// of the first, the output stage of the second), so that no part waits on the one just before
// it. The result is, bit for bit, that of step() on each sample in turn: the halves read and
// write different states, and the only thing a detection can need from the finish before it is
// the feedback value it leaves for the feedback line. It does not need it when
// - the feed is the sidechain;
// - both feedback delays are at least one sample: the reads reach only earlier values (so the
//   value is written after them);
// - or, assumed and checked afterwards, the feed mix is 1 and q is not 0 in both lanes: the mix is
//   then q for any finite feed. When the feed turns out not to be finite, the detection runs
//   again from the states it started from.
// Otherwise the finish comes first. A call with a modulated delay and the feedback as the feed
// does not come here (run_level_modulated_steps, run_modulated_steps).
template <bool WIDE>
inline void Engine::run_steps(const Block& b, std::size_t first, std::size_t last) noexcept {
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
        V feed = zero();
        bool early = false;
        if (detecting) {
            const double* in = run_up_[j].data();
            q = input_stage(b, in);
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
        }
        GainStep gain{};
        if (finishing) {
            gain = smooth_gain<WIDE>(b, pending, compute_gain(pending), !detecting);
        }
        if (detecting && (early || ahead)) {
            d = detect<WIDE>(q, early ? track_feed(b, feed) : zero(), ahead);
            if (early) {
                keep(d);
            }
        }
        if (finishing) {
            output_stage<WIDE>(b, gain, run_down_[j - 1].data(), !detecting);
        }
        if (detecting && !b.external_feed) {
            if (far) {
                feedback_line_.write_frame<2>(state_.feedback_value.v);
                feedback_line_.advance();
            } else {
                const V f = track_feed(b, feedback_feed(delay));
                if (!ahead || bits(_mm_cmpeq_pd(sub(f, f), zero())) != 3) {
                    d = detect<WIDE>(q, f, false);
                }
                keep(d);
            }
        }
        pending = d;
    }
}

// The start of a step with the feedback as the feed: its input stage, its feedback delays and,
// when both are at least one sample (so that the reads reach only earlier values and can come
// before the previous sample's finish), its feed.
struct Engine::FeedbackStart {
    V q = zero();
    double delay[2] = {0.0, 0.0};
    V feed = zero();
    bool far = false;
};

[[gnu::always_inline]] inline Engine::FeedbackStart
Engine::start_feedback_step(const Block& b, const double* in) noexcept {
    FeedbackStart s;
    s.q = input_stage(b, in);
    next_feedback_delays(b, s.delay);
    s.far = s.delay[0] >= 1.0 && s.delay[1] >= 1.0;
    if (s.far) {
        s.feed = make(feedback_line_.read(0, s.delay[0]), feedback_line_.read(1, s.delay[1]));
    }
    return s;
}

// The oversampled samples first .. last of one host sample (first < last; run_up_ in, run_down_
// out) for a call with an "Envelope" feedback delay and the feedback as the feed. That delay's
// position follows the gain smoothing state, so a sample's detection waits for the previous
// sample's smoothing; but the previous sample's output stage, a long chain of its own, is needed
// first only for the feedback value it leaves. So each pass works out sample j's input stage,
// feedback delays and (when both delays are at least one sample, so that the reads reach only
// earlier values) its feed, then runs the output stage of sample j - 1, then sample j's detection
// and smoothing: the start of one chain overlaps the end of the other. The result is, bit for
// bit, that of step() on each sample in turn.
template <bool WIDE>
inline void Engine::run_modulated_steps(const Block& b, std::size_t first,
                                        std::size_t last) noexcept {
    GainStep pending{}; // sample j - 1's, for its output stage
    for (std::size_t j = first; j <= last + 1; ++j) {
        const bool starting = j <= last;
        FeedbackStart start{};
        if (starting) {
            start = start_feedback_step(b, run_up_[j].data());
        }
        if (j > first) {
            output_stage<WIDE>(b, pending, run_down_[j - 1].data(), !starting);
        }
        if (!starting) {
            break;
        }
        if (!start.far) {
            start.feed = feedback_feed(start.delay);
        }
        const Detection d = detect<WIDE>(start.q, track_feed(b, start.feed), false);
        keep(d);
        pending = smooth_gain<WIDE>(b, d, compute_gain(d), j == last);
        if (start.far) {
            feedback_line_.write_frame<2>(state_.feedback_value.v);
            feedback_line_.advance();
        }
    }
}

// The same for a call whose modulated feedback delays all follow the detector's states (the
// "Crest", "Peak" and "RMS" sources): sample j's delays need nothing of sample j - 1's finish,
// so sample j - 1's smoothing moves ahead of sample j's detection as in run_steps. A modulated
// delay makes the start of each chain long (the source, its exponential, the glide and the
// read); each pass runs sample j's start, sample j - 1's gain computer and smoothing, sample j's
// detection where both delays are at least one sample, then sample j - 1's output stage, and
// what waits for that last. No part waits on the one just before it: about a twentieth faster at
// 8x and 64x than the order of run_modulated_steps, with the same bits.
template <bool WIDE>
inline void Engine::run_level_modulated_steps(const Block& b, std::size_t first,
                                              std::size_t last) noexcept {
    Detection pending{}; // sample j - 1's, for its smoothing
    for (std::size_t j = first; j <= last + 1; ++j) {
        const bool starting = j <= last;
        FeedbackStart start{};
        if (starting) {
            start = start_feedback_step(b, run_up_[j].data());
        }
        GainStep gain{};
        if (j > first) {
            gain = smooth_gain<WIDE>(b, pending, compute_gain(pending), !starting);
        }
        Detection d{};
        if (start.far) {
            d = detect<WIDE>(start.q, track_feed(b, start.feed), false);
            keep(d);
        }
        if (j > first) {
            output_stage<WIDE>(b, gain, run_down_[j - 1].data(), !starting);
        }
        if (!starting) {
            break;
        }
        if (start.far) {
            feedback_line_.write_frame<2>(state_.feedback_value.v);
            feedback_line_.advance();
        } else {
            d = detect<WIDE>(start.q, track_feed(b, feedback_feed(start.delay)), false);
            keep(d);
        }
        pending = d;
    }
}

template <bool WIDE>
[[gnu::always_inline]] inline void Engine::run_host_sample(const Block& b, std::size_t first,
                                                           std::size_t last) noexcept {
    if (overlapped_steps_ && (!b.modulated_delay || b.external_feed)) {
        run_steps<WIDE>(b, first, last);
    } else if (overlapped_steps_ && !b.envelope_delay) {
        if constexpr (WIDE) {
            run_level_modulated_steps<true>(b, first, last);
        } else {
            run_level_modulated_steps_baseline(b, first, last);
        }
    } else if (overlapped_steps_) {
        run_modulated_steps<WIDE>(b, first, last);
    } else {
        for (std::size_t j = first; j <= last; ++j) {
            step<WIDE>(b, run_up_[j].data(), run_down_[j].data(), j == last);
        }
    }
}

} // namespace torvellin

#pragma GCC diagnostic pop
