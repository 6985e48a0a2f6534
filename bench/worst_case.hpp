// The engine's most expensive settings, shared by the benchmark and the instruction-count run:
// both modulations in use, the feedback delays' on "Peak", the costliest of their sources (read
// every oversampled sample; "RMS" costs about as much, "Crest" and "Envelope" less; the filter's,
// read once per host sample, cost alike), "Warm" shaping, the longest lookahead, automatic attack
// and release, automatic knees, sum/difference routing and Ultra resampling.
#pragma once

#include "torvellin/torvellin_params.hpp"

namespace bench {

inline void set_worst_case(torvellin::TorvellinParams& p) {
    p.lookahead.set_index(6);
    p.oversampling_quality.set_index(2); // "Ultra"
    p.stereo_routing.set_index(1);
    p.sidechain_feed.set_index(0);
    for (auto* f : {&p.filter_function_l, &p.filter_function_r}) {
        f->set_index(0);
    }
    for (auto* f : {&p.filter_freq_mod_mode_l, &p.filter_freq_mod_mode_r}) {
        f->set_index(2); // "Crest"
    }
    p.filter_freq_mod_l.set_value(70.0);
    p.filter_freq_mod_r.set_value(-70.0);
    for (auto* f : {&p.feedback_delay_mode_l, &p.feedback_delay_mode_r}) {
        f->set_index(3); // "Peak"
    }
    p.feedback_auto_mod_l.set_value(50.0);
    p.feedback_auto_mod_r.set_value(50.0);
    p.feedback_delay_time_l.set_value(7.0);
    p.feedback_delay_time_r.set_value(9.0);
    p.feed_mix_l.set_value(0.6);
    p.feed_mix_r.set_value(0.6);
    p.auto_attack_l.set_value(0.7);
    p.auto_attack_r.set_value(0.7);
    p.auto_release_l.set_value(0.7);
    p.auto_release_r.set_value(0.7);
    p.knee_mode_l.set_index(2);
    p.knee_mode_r.set_index(2);
    p.warm_mode_l.set_index(0);
    p.warm_mode_r.set_index(0);
    p.diff_mix_mode_l.set_index(1);
    p.diff_mix_mode_r.set_index(1);
    p.gain_computer_input_l.set_index(2);
    p.gain_computer_input_r.set_index(2);
}

} // namespace bench
