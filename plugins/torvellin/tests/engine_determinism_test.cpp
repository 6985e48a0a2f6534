// The engine's result depends only on its input and parameters: not on how the host cuts the
// audio into blocks, and not on whether it ran before a reset.
#include <cstring>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "dsp/processor.hpp"
#include "engine_settings.hpp"

namespace torvellin::testing {
namespace {

struct Setting {
    const char* name;
    std::function<void(TorvellinParams&)> apply;
    std::size_t frames;
};

const Setting SETTINGS[] = {
    {"defaults with 5 ms lookahead", [](TorvellinParams& p) { p.lookahead.set_index(4); }, 20000},
    {"busy at 1x", [](TorvellinParams& p) { set_busy(p, 0); }, 20000},
    {"busy at 4x", [](TorvellinParams& p) { set_busy(p, 2); }, 6000},
    {"external at 2x", [](TorvellinParams& p) { set_external(p, 1); }, 8000},
};

Channels input(std::size_t n) {
    Channels in = {sine(n, 220.0, 44100.0, 0.7), noise(n, 0.4, 5), noise(n, 0.6, 6),
                   sine(n, 90.0, 44100.0, 0.8)};
    // A loud burst in the middle, so the gain computer and the clip stages work.
    for (std::size_t i = n / 3; i < n / 3 + n / 10; ++i) {
        in[0][i] *= 2.5;
        in[1][i] *= 3.0;
    }
    return in;
}

Channels run_with(const Setting& s, const std::function<std::size_t(std::size_t)>& blocks) {
    Harness h;
    s.apply(h.params());
    h.activate();
    return h.run(input(s.frames), 2, blocks);
}

// Two runs of one input, in two halves with the parameters moved between them (as automation
// would move them), for engines set up two ways that must give the same bits: prepare(h, run)
// sets up the harness of run 0 or 1, change moves its parameters.
void expect_runs_agree(const Channels& in, const std::function<void(Harness&, int)>& prepare,
                       const std::function<void(TorvellinParams&)>& change) {
    const std::size_t half = in[0].size() / 2;
    Channels first_half(in.size());
    Channels second_half(in.size());
    for (std::size_t c = 0; c < in.size(); ++c) {
        first_half[c].assign(in[c].begin(), in[c].begin() + static_cast<std::ptrdiff_t>(half));
        second_half[c].assign(in[c].begin() + static_cast<std::ptrdiff_t>(half), in[c].end());
    }
    Channels out[2];
    ModuleState states[2][2];
    for (int run = 0; run < 2; ++run) {
        Harness h;
        prepare(h, run);
        out[run] = h.run(first_half, 2, 97);
        change(h.params());
        const Channels rest = h.run(second_half, 2, 97);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            out[run][ch].insert(out[run][ch].end(), rest[ch].begin(), rest[ch].end());
        }
        for (std::size_t m = 0; m < 2; ++m) {
            states[run][m] = h.engine().module_state(m);
        }
    }
    EXPECT_EQ(out[1], out[0]);
    for (std::size_t m = 0; m < 2; ++m) {
        EXPECT_EQ(std::memcmp(&states[1][m], &states[0][m], sizeof(ModuleState)), 0)
            << "module " << m;
    }
}

TEST(EngineDeterminism, BitIdenticalAcrossBlockPartitions) {
    for (const Setting& s : SETTINGS) {
        SCOPED_TRACE(s.name);
        const Channels reference = run_with(s, [](std::size_t) { return 4096; });
        for (std::size_t block : {1, 7, 64, 512}) {
            const Channels out = run_with(s, [block](std::size_t) { return block; });
            EXPECT_EQ(out, reference) << "block " << block;
        }
        std::mt19937 gen(42);
        const Channels random = run_with(s, [&gen](std::size_t) { return 1 + gen() % 700; });
        EXPECT_EQ(random, reference) << "random blocks";
    }
}

TEST(EngineDeterminism, ResetAndRerunGiveTheSameOutput) {
    for (const Setting& s : SETTINGS) {
        SCOPED_TRACE(s.name);
        Harness h;
        s.apply(h.params());
        h.activate();
        const Channels in = input(s.frames);
        const Channels first = h.run(in, 2, 333);
        h.activate();
        const Channels second = h.run(in, 2, 333);
        EXPECT_EQ(first, second);
        // Reset twice is reset once.
        h.activate();
        h.activate();
        EXPECT_EQ(h.run(in, 2, 333), first);
    }
}

TEST(EngineDeterminism, ResetThroughThePluginInterface) {
    Harness h;
    set_busy(h.params(), 1);
    h.activate();
    const Channels in = input(4000);
    const Channels first = h.run(in, 2, 256);
    veska::Activation activation;
    activation.sample_rate = 44100.0;
    h.params().snap_smoothers();
    static_cast<veska::PluginEngine&>(h.engine()).reset(h.params(), activation);
    EXPECT_EQ(h.run(in, 2, 256), first);
    EXPECT_EQ(h.engine().note_offset(), 0.0);
}

// Oversampled, the engine runs each sample's detection ahead of the previous sample's gain and
// output stages wherever it can; that must give what strictly one step after the other gives. One
// case per way of ordering the two: feedback delay 0 at a feed mix of 1 (the detection runs
// ahead; silences in the input, where q is 0, make it wait), a feed mix below 1 at delay 0 (it
// waits), a fixed delay gliding up from 0 through less than one sample (it waits, then runs ahead
// of the write), modulated delays, crest and "Envelope" (the detection waits for the previous
// sample's smoothing, and its feed is read ahead of the previous output stage once the delay,
// gliding up from 0, reaches one sample) and the sidechain as the feed. Half-way through, the
// parameters move, as automation would move them.
TEST(EngineDeterminism, OverlappedStepsGiveTheStepByStepResult) {
    struct Case {
        const char* name;
        std::function<void(TorvellinParams&)> apply;
        std::function<void(TorvellinParams&)> change;
    };
    const auto fixed_delay = [](TorvellinParams& p) {
        set_both(p.feedback_delay_mode_l, p.feedback_delay_mode_r, 1);
        set_both(p.feedback_delay_time_l, p.feedback_delay_time_r, 2.0);
        set_both(p.feed_mix_l, p.feed_mix_r, 0.6);
    };
    // A delay modulated by source `mode`, switched on with the line's delay at 0: it glides up
    // through delays below one sample, where the feed cannot be read ahead of the finish.
    const auto modulated_from_zero = [](std::uint32_t mode) {
        return [mode](TorvellinParams& p) {
            set_both(p.feedback_delay_mode_l, p.feedback_delay_mode_r, mode);
            set_both(p.feedback_delay_time_l, p.feedback_delay_time_r, 0.2);
            set_both(p.feedback_auto_mod_l, p.feedback_auto_mod_r, 10.0);
            set_both(p.feed_mix_l, p.feed_mix_r, 0.6);
        };
    };
    const Case cases[] = {
        {"defaults at 8x", [](TorvellinParams& p) { p.oversampling.set_index(3); },
         [](TorvellinParams& p) { set_both(p.threshold_l, p.threshold_r, -45.0); }},
        {"feed mix 0.5 at 4x",
         [](TorvellinParams& p) {
             p.oversampling.set_index(2);
             set_both(p.feed_mix_l, p.feed_mix_r, 0.5);
         },
         [](TorvellinParams& p) { set_both(p.feed_mix_l, p.feed_mix_r, 1.0); }},
        {"gliding fixed delay at 64x", [](TorvellinParams& p) { p.oversampling.set_index(6); },
         fixed_delay},
        {"crest-modulated delay at 16x",
         [&fixed_delay](TorvellinParams& p) {
             p.oversampling.set_index(4);
             fixed_delay(p);
             set_both(p.feedback_delay_mode_l, p.feedback_delay_mode_r, 2);
             set_both(p.feedback_auto_mod_l, p.feedback_auto_mod_r, -60.0);
         },
         [](TorvellinParams& p) {
             set_both(p.feedback_pitch_shift_l, p.feedback_pitch_shift_r, 0.0);
         }},
        {"busy at 4x", [](TorvellinParams& p) { set_busy(p, 2); },
         [](TorvellinParams& p) { p.stereo_routing.set_index(0); }},
        {"envelope delay gliding up from 0 at 8x",
         [](TorvellinParams& p) {
             p.oversampling.set_index(3);
             set_both(p.auto_attack_l, p.auto_attack_r, 0.6);
         },
         modulated_from_zero(5)},
        {"peak delay gliding up from 0 at 8x",
         [](TorvellinParams& p) {
             p.oversampling.set_index(3);
             set_both(p.auto_release_l, p.auto_release_r, 0.6);
         },
         modulated_from_zero(3)},
        {"external at 2x", [](TorvellinParams& p) { set_external(p, 1); },
         [](TorvellinParams& p) { p.sidechain_feed.set_index(0); }},
    };
    const std::size_t n = 3000;
    Channels in = input(n);
    for (std::size_t i = 500; i < 900; ++i) {
        in[0][i] = 0.0;
        in[1][i] = 0.0;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_runs_agree(
            in,
            [&c](Harness& h, int overlapped) {
                h.engine().set_overlapped_steps(overlapped == 1);
                c.apply(h.params());
                h.activate();
            },
            c.change);
    }
}

// Oversampled, a processor with AVX2 runs the steps built for it, which put pairs of independent
// pairs into four-lane vectors (the level's and the crest factor's logarithms, both smoothing
// stages' auto-scaled times, the delayed and the undelayed audio's shaping); they must give the
// bits of the baseline build. The settings reach both orders of running the steps, automatic
// times, and every branch of the shaping: "Warm", "Blend" and "Clean", lookahead (the two paths
// apart) and none (one path), saturation driven hard by a loud input, and a mode family;
// half-way through the parameters move, and the input turns loud.
TEST(EngineDeterminism, WideStepsGiveTheBaselineBits) {
    if (!dsp::processor_has_avx2()) {
        GTEST_SKIP() << "no AVX2 on this processor: there is only the baseline build";
    }
    struct Case {
        const char* name;
        std::function<void(TorvellinParams&)> apply;
    };
    std::vector<Case> cases = {
        {"defaults with lookahead at 8x",
         [](TorvellinParams& p) {
             p.oversampling.set_index(3);
             p.lookahead.set_index(4);
         }},
        {"busy, warm, at 4x",
         [](TorvellinParams& p) {
             set_busy(p, 2);
             set_both(p.warm_mode_l, p.warm_mode_r, 0);
         }},
        {"external at 2x", [](TorvellinParams& p) { set_external(p, 1); }},
        {"warm without lookahead at 16x",
         [](TorvellinParams& p) {
             p.oversampling.set_index(4);
             set_both(p.warm_mode_l, p.warm_mode_r, 0);
             set_both(p.input_gain_l, p.input_gain_r, 10.0);
             set_both(p.warm_gain_l, p.warm_gain_r, 20.0);
         }},
    };
    for (std::uint32_t c = 0; c < 8; ++c) {
        cases.push_back({"a mode family", [c](TorvellinParams& p) {
                             set_combination(p, c, 1 + c % 6);
                             p.lookahead.set_index(1 + c % 6);
                         }});
    }
    const std::size_t n = 1200;
    Channels in = input(n);
    for (std::size_t ch = 0; ch < 4; ++ch) {
        for (std::size_t i = n / 2; i < n; ++i) {
            in[ch][i] *= 40.0;
        }
    }
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(::testing::Message() << cases[k].name << " (" << k << ")");
        expect_runs_agree(
            in,
            [&cases, k](Harness& h, int wide) {
                h.engine().set_wide_steps(wide == 1);
                ASSERT_EQ(h.engine().wide_steps(), wide == 1);
                cases[k].apply(h.params());
                h.activate();
            },
            [](TorvellinParams& p) {
                set_both(p.threshold_l, p.threshold_r, -50.0);
                set_both(p.output_gain_l, p.output_gain_r, 12.0);
            });
    }
}

} // namespace
} // namespace torvellin::testing
