// Named parameter settings shared by the determinism, robustness and allocation tests.
#pragma once

#include <cstdint>
#include <random>

#include "engine_harness.hpp"

namespace torvellin::testing {

// Most of the chain at work: lookahead, the resamplers, a modulated and gliding feedback delay, a
// modulated filter, auto times, auto knee, warmth, the difference mix and sum/difference routing.
inline void set_busy(TorvellinParams& p, std::uint32_t oversampling) {
    p.oversampling.set_index(oversampling);
    p.lookahead.set_index(2);
    p.stereo_routing.set_index(1);
    set_both(p.filter_function_l, p.filter_function_r, 0);
    set_both(p.filter_response_l, p.filter_response_r, 1);
    set_both(p.filter_freq_l, p.filter_freq_r, 800.0);
    set_both(p.filter_freq_mod_mode_l, p.filter_freq_mod_mode_r, 3);
    set_both(p.filter_freq_mod_l, p.filter_freq_mod_r, 60.0);
    set_both(p.feed_mix_l, p.feed_mix_r, 0.7);
    set_both(p.feedback_delay_mode_l, p.feedback_delay_mode_r, 5);
    set_both(p.feedback_auto_mod_l, p.feedback_auto_mod_r, 40.0);
    set_both(p.feedback_delay_time_l, p.feedback_delay_time_r, 3.0);
    set_both(p.feedback_pitch_shift_l, p.feedback_pitch_shift_r, 30.0);
    set_both(p.gain_computer_input_l, p.gain_computer_input_r, 2);
    set_both(p.knee_mode_l, p.knee_mode_r, 2);
    set_both(p.auto_attack_l, p.auto_attack_r, 0.5);
    set_both(p.auto_release_l, p.auto_release_r, 0.8);
    set_both(p.warm_mode_l, p.warm_mode_r, 1);
    set_both(p.warm_blend_l, p.warm_blend_r, 1);
    set_both(p.diff_mix_mode_l, p.diff_mix_mode_r, 1);
    p.stereo_mode_l.set_index(1);
    p.stereo_mode_r.set_index(1);
    set_both(p.threshold_l, p.threshold_r, -40.0);
}

// The sidechain feeds the modules; upward expansion with a negative ratio and "Warm".
inline void set_external(TorvellinParams& p, std::uint32_t oversampling) {
    p.oversampling.set_index(oversampling);
    p.oversampling_quality.set_index(2);
    p.sidechain_feed.set_index(1);
    p.dc_coupling.set(true);
    set_both(p.feed_mix_l, p.feed_mix_r, 0.3);
    set_both(p.filter_function_l, p.filter_function_r, 1);
    set_both(p.filter_response_l, p.filter_response_r, 2);
    set_both(p.filter_freq_l, p.filter_freq_r, 3000.0);
    set_both(p.upward_downward_l, p.upward_downward_r, 0);
    set_both(p.expand_compress_l, p.expand_compress_r, 0);
    p.ratio_polarity_l.set_index(1);
    p.ratio_polarity_r.set_index(1);
    set_both(p.warm_mode_l, p.warm_mode_r, 0);
    set_both(p.attack_mode_l, p.attack_mode_r, 0);
    set_both(p.release_mode_l, p.release_mode_r, 0);
    p.lookahead.set_index(6);
}

// One of a bounded family of mode combinations: combination c sets every enumeration and switch
// from c (each variant of every enumeration appears among the first few combinations) and puts
// the continuous parameters at an end of their range or in the middle. Oversampling stays as
// given.
inline void set_combination(TorvellinParams& p, std::uint32_t c, std::uint32_t oversampling) {
    std::uint32_t salt = 0;
    for (veska::EnumParam* e : p.enum_records()) {
        salt += 7;
        e->set_index((c * 5 + salt) % e->variant_count());
    }
    std::uint32_t k = 0;
    for (veska::BoolParam* b : p.bool_records()) {
        b->set(((c + k++) % 3) == 0);
    }
    std::mt19937 gen(c * 7919 + 13);
    for (veska::FloatParam* f : p.float_records()) {
        const double lo = f->lower_bound();
        const double hi = f->upper_bound();
        const double pick[3] = {lo, hi, 0.5 * (lo + hi)};
        f->set_value(pick[gen() % 3]);
    }
    p.oversampling.set_index(oversampling);
    p.master_tuning.set_value(440.0);
}

} // namespace torvellin::testing
