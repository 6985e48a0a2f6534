// The feed of the oversampled module step: the sidechain, or the feedback delay with its glide
// and its modulation by the level sources; and the start of a step (its input stage and its feed
// where that can be had before the previous sample's finish).
//
// Private to the engine's sources; audio thread.
#pragma once

#include "module_step.hpp"

namespace torvellin {

namespace step_parts {

// delay_samples per lane, for positive ms and a max_delay below 2^52 (any larger product rounds
// to itself and is cut to max_delay either way).
inline V delay_samples(V ms, double rate, double max_delay) noexcept {
    const V x = minimum(ms * splat(0.001) * splat(rate), splat(0x1p52));
    return minimum(dsp::round_half_away_pair(x), splat(max_delay));
}

// The sidechain as the feed source, routed as the main input is.
inline V external_feed(const Engine::Block& b, const double* in) noexcept {
    return routed(b, in + 2);
}

} // namespace step_parts

// The feedback delays' next positions, from delay (their current ones) into delay and the line.
inline void Engine::move_feedback_delays(const Block& b, double* delay) noexcept {
    // Both sides at once. A modulated side's target is exp(source depth + ln base) ms as whole
    // samples (the source lies in [0, 1], so the argument is finite); the others keep their
    // fixed targets.
    const Block::DelayLanes& d = b.delay_lanes;
    const V modulated = load(d.modulated);
    const V source = modulation_source_lanes(d.sources, blocks_.detector.peak,
                                             blocks_.detector.mean_square, blocks_.smoother.attack);
    const V ms = minimum(
        maximum(dsp::exp_pair(source * load(d.depth) + load(d.base_log)), splat(MIN_DELAY_MS)),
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
    const V diff = target - current;
    const V step = diff * load(d.glide_coefficient);
    const V moves = _mm_and_pd(_mm_and_pd(load(d.glide), _mm_cmpgt_pd(abs(diff), splat(0.0001))),
                               _mm_cmpgt_pd(abs(diff), abs(step)));
    const V next = select(moves, current + step, target);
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
    feedback_line_.write_frame<2>(blocks_.feedback_value.v);
    // A delay of at most 0.0001 samples reads the value just written.
    const bool read_a = delay[0] > 0.0001;
    const bool read_b = delay[1] > 0.0001;
    V feed = load(blocks_.feedback_value);
    if (read_a || read_b) {
        feed = make(read_a ? feedback_line_.read(0, delay[0]) : first(feed),
                    read_b ? feedback_line_.read(1, delay[1]) : second(feed));
    }
    feedback_line_.advance();
    return feed;
}

// The start of a step: its input stage, its feedback delays and its feed where that can be had
// before the previous sample's output stage: the sidechain, or (where the order reads ahead) a
// feedback delay of at least one sample in both lanes, whose reads reach only earlier values.
struct Engine::StepStart {
    V q = zero();                 // the soft clipped input
    double delay[2] = {0.0, 0.0}; // the feedback delays
    V feed = zero();              // the feed, where `early`
    bool early = false;           // the feed is known
    bool far = false;             // read ahead: this sample's feedback value is still to be written
    // Without the feed, the detection may still run before the previous finish: the feed mix is
    // 1 and q is not 0 in both lanes, so that the mix is q for any finite feed (checked after).
    bool ahead = false;
};

// may_run_ahead: the previous sample's output stage is still to come, and the order lets this
// sample's detection run before it.
template <typename Order>
[[gnu::always_inline]] inline Engine::StepStart Engine::start_step(const Block& b, const double* in,
                                                                   bool may_run_ahead) noexcept {
    StepStart s;
    if (b.external_feed) {
        s.feed = external_feed(b, in);
        s.early = true;
        s.q = input_stage(b, in);
        return s;
    }
    next_feedback_delays(b, s.delay);
    if (Order::READS_AHEAD && s.delay[0] >= 1.0 && s.delay[1] >= 1.0) {
        s.feed = make(feedback_line_.read(0, s.delay[0]), feedback_line_.read(1, s.delay[1]));
        s.early = s.far = true;
        s.q = input_stage(b, in);
        return s;
    }
    s.q = input_stage(b, in);
    s.ahead = may_run_ahead &&
              bits(_mm_and_pd(load(lanes_.feed_mix_one), _mm_cmpneq_pd(s.q, zero()))) == 3;
    return s;
}

} // namespace torvellin
