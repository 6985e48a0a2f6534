// The second half's end of the oversampled module step: the gain factor, the lookahead, the gain
// stage with saturation and the "Warm" shaper, the feedback value, the wet/dry mix with its DC
// trackers, and decoding to left and right. Wide (the steps built for AVX2), the delayed and
// the undelayed audio are shaped together in one four-lane vector.
//
// Private to the engine's sources; audio thread.
#pragma once

#include "dsp/shapers.hpp"
#include "module_step.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi" // see module_step.hpp

namespace torvellin {

// What the output stage's delayed path leaves for the feedback value and the mix.
struct Engine::OutputPath {
    V delayed_audio;
    V delayed_difference;
    V wet; // before its DC tracker
    V saturation_excess;
};

namespace step_parts {

// The pair's warm shaper w on both pairs of a Quad.
[[gnu::always_inline]] inline Quad warm_shape_both(const dsp::WarmShaper<Duo>& w, Quad v) noexcept {
    if (!w.any_on) {
        return v;
    }
    dsp::WarmShaper<Quad> both;
    both.amount = dsp::join(w.amount, w.amount);
    both.one_minus_amount = dsp::join(w.one_minus_amount, w.one_minus_amount);
    both.gain = dsp::join(w.gain, w.gain);
    both.on = reinterpret_cast<QuadMask>(dsp::join(w.on, w.on));
    both.any_on = true;
    return both.shape(v);
}

} // namespace step_parts

// Lookahead and the output stage of the delayed audio, up to the wet signal before its DC
// tracker; and the feedback value, the same stage on the undelayed audio (the delayed path's own
// result while the lookahead leaves the audio as it is).
template <bool WIDE>
[[gnu::always_inline]] inline Engine::OutputPath
Engine::output_path(const Block& b, const GainStep& g, V gain) noexcept {
    ModuleBlocks& m = blocks_;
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
    if (b.dc_coupled) {
        m.delayed_dc.reset();
        z = delayed_audio;
    } else {
        z = m.delayed_dc.step(delayed_audio);
    }
    const V driven = gain * z;
    const V wet_gain = load(lanes_.wet_gain);

    // The feedback delay hears the module's output without the lookahead delay.
    const V same = _mm_cmplt_pd(abs(delayed_audio - g.audio), splat(1e-12));
    const bool apart = bits(same) != 3;
    dsp::DcTracker<Duo> undelayed_dc = m.undelayed_dc;
    const auto drive_now = [&]() {
        V z_now;
        if (b.dc_coupled) {
            undelayed_dc.reset();
            z_now = g.audio;
        } else {
            z_now = undelayed_dc.step(g.audio);
        }
        return gain * z_now;
    };
    V saturated;
    V shaped;
    V shaped_now = zero();
    if constexpr (WIDE) {
        if (apart) {
            const Quad both = dsp::saturate(dsp::join(driven, drive_now()));
            const Quad both_shaped = warm_shape_both(m.warm, both);
            saturated = dsp::low_pair(both);
            shaped = dsp::low_pair(both_shaped);
            shaped_now = dsp::high_pair(both_shaped);
        }
    }
    if (!WIDE || !apart) {
        saturated = dsp::saturate(driven);
        shaped = m.warm.shape(saturated);
        if (apart) {
            shaped_now = m.warm.shape(dsp::saturate(drive_now()));
        }
    }
    const V wet = shaped * wet_gain;
    if (apart) {
        m.undelayed_dc.dc.state = select(same, m.delayed_dc.dc.state, undelayed_dc.dc.state);
        store(m.feedback_value, select(same, wet, wet_gain * shaped_now));
    } else {
        m.undelayed_dc.dc.state = m.delayed_dc.dc.state;
        store(m.feedback_value, wet);
    }
    return OutputPath{delayed_audio, delayed_difference, wet, driven - saturated};
}

// The wet/dry mix with its DC trackers, and decoding into out (left and right).
[[gnu::always_inline]] inline void Engine::output_mix(const Block& b, const OutputPath& path,
                                                      double* out, bool metered) noexcept {
    const LaneCoefficients& c = lanes_;
    ModuleBlocks& m = blocks_;
    StepMeters& mt = step_meters_;
    V wet = path.wet;
    V mix = path.delayed_difference * load(c.difference_weight) + wet * load(c.wet_weight);
    V dry;
    if (b.dc_coupled) {
        m.difference_dc.reset();
        m.mix_dc.reset();
        m.wet_dc.reset();
        dry = path.delayed_difference;
    } else {
        dry = m.difference_dc.step(path.delayed_difference);
        mix = m.mix_dc.step(mix);
        wet = m.wet_dc.step(wet);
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

} // namespace torvellin

#pragma GCC diagnostic pop
