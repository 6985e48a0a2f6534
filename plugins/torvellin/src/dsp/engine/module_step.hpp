// The first half of the oversampled module step and the gain that follows from it: the input
// stage (DC tracker, input gain, soft clip), the feed mix, the filter's two one-pole sections,
// the level detector, the gain computer and the gain smoother with the stereo gain mixing. The
// step runs both modules at once, module A in lane 0 and module B in lane 1 of the blocks of
// Engine::ModuleBlocks; the output stage is output_stage.hpp's, the order of the parts over the
// samples of one host sample step_order.hpp's.
//
// A detection does not store the filter and detector states it moves to: keep() does, so that
// a detection run ahead on an assumption can be run again from the states it started from.
//
// Private to the engine's sources; audio thread.
#pragma once

#include <cstdint>
#include <limits>

#include "dsp/lane_math.hpp"
#include "dsp/math.hpp"
#include "dsp/quad_math.hpp"
#include "engine_block.hpp"
#include "lanes.hpp"
#include "torvellin/engine/engine.hpp"
#include "torvellin/engine/nan_minmax.hpp"

// Four-lane values (Quad) pass only between always_inline functions, all inlined into the steps
// built for AVX2; GCC's warning that the baseline would pass them differently concerns no call
// that is ever made (see dsp/quad_math.hpp).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace torvellin {

using namespace lanes;

namespace step_parts {

inline constexpr double INF = std::numeric_limits<double>::infinity();

// One of a three-way mode's values per lane. `same` is the mode both lanes share (a value that
// names no mode when they differ): a shared mode takes its value without the selects; otherwise
// a lane takes the first option where its mask is set, the second where that one's is, else the
// third.
template <typename E> struct Option {
    E mode;
    V value;
    const Engine::Pair* mask = nullptr; // the lanes that chose this mode (unused for the third)
};

template <typename E>
[[gnu::always_inline]] inline V choose(E same, const Option<E>& first_option,
                                       const Option<E>& second_option,
                                       const Option<E>& third_option) noexcept {
    if (same == first_option.mode) {
        return first_option.value;
    }
    if (same == second_option.mode) {
        return second_option.value;
    }
    if (same == third_option.mode) {
        return third_option.value;
    }
    return select(load(*first_option.mask), first_option.value,
                  select(load(*second_option.mask), second_option.value, third_option.value));
}

// A pair of channels (left, right) routed into the modules: as it is, or encoded to sum and
// difference.
[[gnu::always_inline]] inline V routed(const Engine::Block& b, const double* pair) noexcept {
    return b.sum_diff ? make((pair[0] + pair[1]) * 0.5, pair[0] - pair[1]) : _mm_loadu_pd(pair);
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

// What the first half of a module step leaves for the second, and the filter and detector
// states it moves to (stored by keep()).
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

// What the gain computer leaves for the smoothing.
struct Engine::GainComputed {
    V reduction;     // the gain reduction in dB
    V signed_change; // the gain change before smoothing
    V knee;          // the knee width
};

// What the gain smoothing and stereo mixing leave for the output stage.
struct Engine::GainStep {
    V total;      // the total gain in dB
    V audio;      // the audio path, undelayed
    V difference; // the difference path, undelayed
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
    const V x = routed(b, in);
    V g;
    if (b.dc_coupled) {
        blocks_.input_dc.reset();
        g = x * load(lanes_.input_gain);
    } else {
        g = blocks_.input_dc.step(x) * load(lanes_.input_gain);
    }
    const V q = dsp::soft_clip(g);
    // Rarely: the soft clip passes everything up to 1.15.
    raise_excess(g - q, modules_[0].excess, modules_[1].excess, &ExcessMaxima::clip_positive,
                 &ExcessMaxima::clip_negative);
    return q;
}

// The feed signal after its DC removal (unless DC coupled).
[[gnu::always_inline]] inline V Engine::track_feed(const Block& b, V feed) noexcept {
    if (b.dc_coupled) {
        blocks_.feedback_dc.reset();
        return feed;
    }
    return blocks_.feedback_dc.step(feed);
}

// Feed mix, filter and level detector for the soft clipped input q and the feed f. With plain,
// the caller has seen a feed mix of exactly 1 and a non-zero q in both lanes, and vouches (or
// checks afterwards) that f is finite: the mix is then q, and f is not read.
template <bool WIDE>
[[gnu::always_inline]] inline Engine::Detection Engine::detect(V q, V f,
                                                               bool plain) const noexcept {
    const LaneCoefficients& c = lanes_;
    Detection d;

    // Feed mix. At a feed mix of exactly 1 the mix is f x 0 + q, which is q itself for a finite
    // feed and a non-zero q; saying so lets this sample start without waiting for the feed.
    V mixed = q;
    if (!plain) {
        const V plain_q = _mm_and_pd(_mm_and_pd(load(c.feed_mix_one), _mm_cmpneq_pd(q, zero())),
                                     _mm_cmpeq_pd(f - f, zero()));
        if (bits(plain_q) != 3) {
            const V blend = f * load(c.one_minus_feed_mix) + q * load(c.feed_mix);
            mixed = select(plain_q, q, blend);
        }
    }

    // Filter: a one-pole low-pass, its high-pass complement, and a second low-pass of that.
    dsp::OnePole<Duo> low_pass = blocks_.low_pass;
    dsp::OnePole<Duo> band_pass = blocks_.band_pass;
    d.low_pass = low_pass.step(mixed);
    const V high = mixed - d.low_pass;
    d.band_pass = band_pass.step(high);
    const V r = choose(c.same_response, {FilterResponse::Highpass, high, &c.response_high},
                       {FilterResponse::Bandpass, d.band_pass, &c.response_band},
                       {FilterResponse::Lowpass, d.low_pass});

    // Level detector.
    dsp::LevelDetector<Duo> detector = blocks_.detector;
    const dsp::LevelDetector<Duo>::Reading reading = detector.step(r);
    d.mean_square = reading.mean_square;
    d.peak = reading.peak;
    d.crest = reading.crest;
    const V detected =
        choose(c.same_detect, {GainComputerInput::Magnitude, reading.power, &c.detect_magnitude},
               {GainComputerInput::Peak, reading.peak, &c.detect_peak},
               {GainComputerInput::Rms, reading.mean_square});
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
    d.difference = select(load(c.function_multiband), q - r, q);
    d.detector = r;
    return d;
}

// Stores the filter and detector states a detection moved to.
[[gnu::always_inline]] inline void Engine::keep(const Detection& d) noexcept {
    blocks_.low_pass.state = d.low_pass;
    blocks_.band_pass.state = d.band_pass;
    blocks_.detector.mean_square = d.mean_square;
    blocks_.detector.peak = d.peak;
}

// The gain computer, from the detection's level.
[[gnu::always_inline]] inline Engine::GainComputed
Engine::compute_gain(const Detection& d) noexcept {
    const dsp::GainComputer<Duo>::Result r = blocks_.gain_computer.step(d.level);
    return {r.reduction, r.change, r.knee};
}

// Gain smoothing, release stage first, and the stereo gain mixing. Only a metered step (the last
// of its host sample) leaves its values for the meters: they read the last step's, and the
// others' would be overwritten unread.
template <bool WIDE>
[[gnu::always_inline]] inline Engine::GainStep
Engine::smooth_gain(const Block& b, const Detection& d, const GainComputed& g,
                    bool metered) noexcept {
    const LaneCoefficients& c = lanes_;
    StepMeters& mt = step_meters_;

    // The auto curves scale the times by crest^(-3 curve).
    dsp::GainSmoother<Duo>::Times t{load(c.release_ms_fixed), load(c.release_coefficient_fixed),
                                    load(c.attack_ms_fixed), load(c.attack_coefficient_fixed)};
    const bool scaled = scaled_times(d.crest);
    if (scaled) {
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
        const V three_log_crest = splat(3.0) * log_crest;
        const V rate = splat(b.rate);
        const auto coefficient = [&rate](V ms) {
            const V seconds = maximum(ms * splat(0.001), splat(dsp::SMALLEST_NORMAL));
            return dsp::exp_pair_small(splat(-1.0) / (seconds * rate));
        };
        bool together = false;
        if constexpr (WIDE) {
            // Both stages in one vector, release in the low pair.
            together = bits(fixed_release) != 3 && bits(fixed_attack) != 3;
            if (together) {
                const Quad scaled_ms = dsp::exp_quad(
                    dsp::join(load(c.log_release_ms) - three_log_crest * load(c.auto_release_curve),
                              load(c.log_attack_ms) - three_log_crest * load(c.auto_attack_curve)));
                const Quad ms_seconds = scaled_ms * dsp::splat_quad(0.001);
                const Quad smallest = dsp::splat_quad(dsp::SMALLEST_NORMAL);
                const Quad seconds = select(ms_seconds > smallest, ms_seconds, smallest);
                const Quad k = dsp::exp_quad_small(dsp::splat_quad(-1.0) /
                                                   (seconds * dsp::splat_quad(b.rate)));
                t.release_ms = select(fixed_release, t.release_ms, dsp::low_pair(scaled_ms));
                t.release_coefficient =
                    select(fixed_release, t.release_coefficient, dsp::low_pair(k));
                t.attack_ms = select(fixed_attack, t.attack_ms, dsp::high_pair(scaled_ms));
                t.attack_coefficient =
                    select(fixed_attack, t.attack_coefficient, dsp::high_pair(k));
            }
        }
        if (!together && bits(fixed_release) != 3) {
            const V scaled_ms = dsp::exp_pair(load(c.log_release_ms) -
                                              three_log_crest * load(c.auto_release_curve));
            t.release_ms = select(fixed_release, t.release_ms, scaled_ms);
            t.release_coefficient =
                select(fixed_release, t.release_coefficient, coefficient(scaled_ms));
        }
        if (!together && bits(fixed_attack) != 3) {
            const V scaled_ms =
                dsp::exp_pair(load(c.log_attack_ms) - three_log_crest * load(c.auto_attack_curve));
            t.attack_ms = select(fixed_attack, t.attack_ms, scaled_ms);
            t.attack_coefficient =
                select(fixed_attack, t.attack_coefficient, coefficient(scaled_ms));
        }
    }
    // Fixed times known to be above 0: neither stage passes.
    t.positive = c.fixed_times_positive && !scaled;
    const V smoothed = blocks_.smoother.step(g.reduction, t);
    const V gain_change = negate_where(blocks_.gain_computer.downward, smoothed);

    if (metered) {
        store(mt.level_db, d.level);
        store(mt.gain_change_db, g.signed_change);
        store(mt.knee_width_db, g.knee);
        store(mt.attack_ms, t.attack_ms);
        store(mt.release_ms, t.release_ms);
        store(mt.audio, d.audio);
        store(mt.detector, d.detector);
        store(mt.auto_knee_db, blocks_.gain_computer.average);
    }

    // Stereo gain mixing: total A = own (GA + MA) + other (GB + MB), and B the other way round.
    const V own = gain_change + load(c.makeup_db);
    const V total = splat(b.own) * own + splat(b.other) * swapped(own);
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
        gain = dsp::exp_pair(splat(dsp::DB_TO_NEPER) * total);
        store(last_gain_, gain);
        store(last_total_db_, total);
    } else if (moving != 0) {
        gain = select(moved, dsp::exp_pair(splat(dsp::DB_TO_NEPER) * total), load(last_gain_));
        store(last_gain_, gain);
        store(last_total_db_, total);
    } else {
        gain = load(last_gain_);
    }
    return gain;
}

} // namespace torvellin

#pragma GCC diagnostic pop
