// Engine::process: the call's set-up (engine_setup.cpp), the work of each host sample (the
// smoothers and coefficient records, the input, the resamplers around the module steps of
// step_order.hpp, the output) and the metering at the end (engine_meters.cpp).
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
#include <cmath>
#include <cstdint>

#include "dsp/math.hpp"
#include "engine_block.hpp"
#include "lanes.hpp"
#include "step_order.hpp"
#include "torvellin/engine/engine.hpp"
#include "torvellin/engine/nan_minmax.hpp"
#include "veska/core/denormal_guard.hpp"

namespace torvellin {

namespace {

using namespace lanes;

// sanitize_input of engine.hpp per lane: 0 for NaN and infinities (x - x is not 0 for them), then
// limited to +-INPUT_LIMIT.
V sanitize(V x) noexcept {
    const V finite = _mm_cmpeq_pd(x - x, zero());
    const V limited = _mm_max_pd(_mm_and_pd(finite, x), splat(-INPUT_LIMIT));
    return _mm_min_pd(limited, splat(INPUT_LIMIT));
}

} // namespace

// LevelMeter::update for meters 2 pair and 2 pair + 1 at once. A count c becomes
// rises ? hold : max(c - 1, 0), and the held value decays only at a count of 0: held x 1 is held
// itself, so the decay factor is k there and 1 elsewhere.
[[gnu::always_inline]] inline void Engine::update_meter_pair(std::size_t pair, __m128d x,
                                                             const MeterConstants& k) noexcept {
    MeterPair& m = meters_[pair];
    const V one = splat(1.0);
    const V decay = splat(k.decay_coefficient);
    const V hold = splat(static_cast<double>(k.hold_samples));

    // The peak is never NaN, so a > b ? a : b of |x| and the peak keeps max_ignoring_nan's answer.
    store(m.peak, _mm_max_pd(abs(x), load(m.peak)));
    const V p = x * x;

    const V count = load(m.square_hold);
    const V held = load(m.held_square);
    const V rises = _mm_cmple_pd(held, p);
    const V factor = select(_mm_cmpeq_pd(count, zero()), decay, one);
    store(m.held_square, select(rises, p, held * factor));
    store(m.square_hold, select(rises, hold, _mm_max_pd(count - one, zero())));

    const V mean = p + (load(m.mean_square) - p) * splat(k.mean_square_coefficient);
    store(m.mean_square, mean);
    const V mean_count = load(m.mean_square_hold);
    const V held_mean = load(m.held_mean_square);
    const V mean_rises = _mm_cmple_pd(held_mean, mean);
    const V mean_factor = select(_mm_cmpeq_pd(mean_count, zero()), decay, one);
    store(m.held_mean_square, select(mean_rises, mean, held_mean * mean_factor));
    store(m.mean_square_hold, select(mean_rises, hold, _mm_max_pd(mean_count - one, zero())));
}

[[gnu::always_inline]] inline void Engine::update_meter_pair(std::size_t pair, double first_sample,
                                                             double second_sample,
                                                             const MeterConstants& k) noexcept {
    update_meter_pair(pair, make(first_sample, second_sample), k);
}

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

veska::ProcessStatus Engine::process(TorvellinParams& p, const veska::AudioBuffer& buffer,
                                     veska::ProcessContext& context) noexcept {
    const veska::DenormalGuard denormal_guard;
    if (buffer.inputs.empty() || buffer.outputs.empty()) {
        return veska::ProcessStatus::normal();
    }
    Block b;
    set_up(b, p, buffer, context);
    if (b.factor == 1) {
        run_host_rate(b);
    } else {
        run_oversampled(b);
    }
    publish(b, context);
    feedback_warmer_.publish(feedback_line_.write_offset(), feedback_line_.bytes_in_use());
    return veska::ProcessStatus::normal();
}

[[gnu::flatten]] void Engine::run_host_rate(const Block& call) noexcept {
    // A copy that no function outside this one sees: the compiler can then keep its values in
    // registers across the calls the loop makes.
    Block b = call;
    for (std::size_t i = 0; i < b.frames; ++i) {
        const std::size_t at = b.first + i;
        prepare_host_sample(b);
        dsp::Frame<4> frame;
        read_input(b, at, frame.data());
        dsp::Frame<2> result;
        run_steps<PlainOrder, false>(b, &frame, &result, 0, 0);
        meter_steps(b);
        write_output(b, at, result.data());
    }
}

// Oversampled, a run of host samples at a time: the whole run's input goes through the
// upsamplers, then the module steps run sample by sample, then the run's output goes through the
// downsamplers. The resamplers do not depend on the modules, so the result is that of one sample
// at a time; running each stage over many samples keeps its states in registers.
void Engine::run_oversampled(Block& b) noexcept {
    const std::size_t run = OVERSAMPLED_RUN >> b.stages;
    for (std::size_t done = 0; done < b.frames;) {
        const std::size_t count = std::min(run, b.frames - done);
        for (std::size_t i = 0; i < count; ++i) {
            read_input(b, b.first + done + i, run_input_[i].data());
        }
        const std::size_t steps = count << b.stages;
        // The sidechain lanes are read only as the external feed, but their filters follow the
        // sidechain all along, so that a switch to it finds them where the signal left them (a
        // silent sidechain through filters at rest costs the upsampler nothing).
        upsampler_.process_block(std::span(run_input_).first(count), b.stages,
                                 std::span(run_up_).first(steps));
        for (std::size_t i = 0; i < count; ++i) {
            prepare_host_sample(b);
            const std::size_t first_step = i << b.stages;
            const std::size_t last_step = first_step + b.factor - 1;
            if (wide_steps_) {
                run_host_sample_avx2(b, first_step, last_step);
            } else {
                run_host_sample<false>(b, first_step, last_step);
            }
            meter_steps(b);
        }
        downsampler_.process_block(std::span(run_down_).first(steps), b.stages,
                                   std::span(run_output_).first(count));
        for (std::size_t i = 0; i < count; ++i) {
            write_output(b, b.first + done + i, run_output_[i].data());
        }
        done += count;
    }
}

void Engine::prepare_host_sample(Block& b) noexcept {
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
        if (b.at_rest[s]) {
            // While every smoother of the module rests on its target, its values (and so its
            // coefficient record, for the same filter frequency) stay as they are. A valid record
            // was made for this call's warm amount, rate and modes (any other is invalidated in
            // the set-up), so it can differ from a new one only in the filter pole.
            if (!m.valid) {
                update =
                    update_coefficients(m, m.last_values, f, side.warm_amount, b.rate, side.modes);
            } else if (f != m.last_filter_hz) {
                update = move_filter_pole(m, f, b.rate);
            }
        } else {
            double v[SMOOTHED_PER_MODULE];
            bool all_settled = true;
            for (std::size_t k = 0; k < SMOOTHED_PER_MODULE; ++k) {
                veska::FloatParam& param = *side.params.smoothed[k];
                SettledSmoother& rest = settled_[s][k];
                const double target = b.targets[s][k];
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
            b.at_rest[s] = all_settled;
            const ModuleSmoothedValues values{v[0], v[1], v[2],  v[3],  v[4],  v[5],  v[6], v[7],
                                              v[8], v[9], v[10], v[11], v[12], v[13], v[14]};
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
}

void Engine::read_input(const Block& b, std::size_t at, double* frame) noexcept {
    const V main = sanitize(make(b.in_left[at], b.in_right[at]));
    const V side_chain = sanitize(make(b.has_sidechain_1 ? b.sidechain_1[at] : 0.0,
                                       b.has_sidechain_2 ? b.sidechain_2[at] : 0.0));
    _mm_storeu_pd(frame, main);
    _mm_storeu_pd(frame + 2, side_chain);
    if (!b.compact) {
        const double left = frame[0];
        const double right = frame[1];
        update_meter_pair(meter::INPUT_LEFT / 2, main, b.meter);
        update_meter_pair(meter::INPUT_SUM / 2,
                          b.mono ? zero() : make((left + right) * 0.5, left - right), b.meter);
    }
}

void Engine::meter_steps(const Block& b) noexcept {
    if (b.compact) {
        return;
    }
    // With one output channel meters 5, 7 and 9 repeat module A's.
    const StepMeters& mt = step_meters_;
    const auto lanes = [one_output = b.one_output](const Pair& pair) {
        const V v = load(pair);
        return one_output ? _mm_unpacklo_pd(v, v) : v;
    };
    update_meter_pair(meter::AUDIO_A / 2, lanes(mt.audio), b.meter);
    update_meter_pair(meter::DETECTOR_A / 2, lanes(mt.detector), b.meter);
    update_meter_pair(meter::WET_A / 2, lanes(mt.wet), b.meter);
    update_meter_pair(meter::OUTPUT_SUM / 2, output_sum_, output_difference_, b.meter);
}

void Engine::write_output(const Block& b, std::size_t at, const double* result) noexcept {
    if (b.one_output) {
        const double mono = 0.5 * (result[0] + result[1]);
        b.out_1[at] = mono;
        if (!b.compact) {
            update_meter_pair(meter::OUTPUT_1 / 2, mono, mono, b.meter);
        }
    } else {
        b.out_1[at] = result[0];
        b.out_2[at] = result[1];
        if (!b.compact) {
            update_meter_pair(meter::OUTPUT_1 / 2, result[0], result[1], b.meter);
        }
    }
}

} // namespace torvellin
