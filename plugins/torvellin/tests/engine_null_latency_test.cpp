// The engine as a wire at unity settings, its reported latency and the delay an impulse really
// sees, and the channel layouts.
#include <cmath>

#include <xmmintrin.h>

#include <gtest/gtest.h>

#include "engine_harness.hpp"

namespace torvellin::testing {
namespace {

class NullTest : public ::testing::TestWithParam<std::tuple<std::size_t, bool>> {};

TEST_P(NullTest, OutputEqualsInput) {
    const auto [block, sum_diff] = GetParam();
    Harness h;
    set_unity(h.params());
    h.params().stereo_routing.set_index(sum_diff ? 1 : 0);
    h.activate();
    // Sum/difference routing doubles the difference; keep it below the soft clip's knee.
    const double amplitude = sum_diff ? 0.5 : 0.95;
    const Channels in = {noise(20000, amplitude, 1), noise(20000, amplitude, 2),
                         noise(20000, 0.5, 3), noise(20000, 0.5, 4)};
    const Channels out = h.run(in, 2, block);
    double worst = 0.0;
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < in[c].size(); ++i) {
            worst = std::fmax(worst, std::fabs(out[c][i] - in[c][i]));
        }
    }
    EXPECT_LT(worst, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(BlocksAndRouting, NullTest,
                         ::testing::Combine(::testing::Values(1, 32, 512, 4096),
                                            ::testing::Bool()));

TEST(EngineLatency, LookaheadAloneAtTheHostRate) {
    // Expected latency per Lookahead index at 44.1 and 48 kHz.
    const std::uint32_t at_44k[7] = {0, 22, 44, 88, 221, 441, 882};
    const std::uint32_t at_48k[7] = {0, 24, 48, 96, 240, 480, 960};
    for (double rate : {44100.0, 48000.0}) {
        for (std::uint32_t la = 0; la < 7; ++la) {
            for (std::uint32_t os = 0; os < 7; ++os) {
                Harness h(rate);
                h.params().lookahead.set_index(la);
                h.params().oversampling.set_index(os);
                h.activate();
                const std::uint32_t expected = rate == 44100.0 ? at_44k[la] : at_48k[la];
                EXPECT_EQ(h.engine().latency(), expected) << rate << " la " << la << " os " << os;
                // The same after a call (process refreshes it).
                const Channels in = {Signal(16, 0.0), Signal(16, 0.0)};
                h.run(in, 2, 16);
                EXPECT_EQ(h.engine().latency(), expected);
                if (os == 2) {
                    // The lookahead delay in oversampled samples: 4x the host delay, rounded.
                    EXPECT_EQ(
                        h.engine().lookahead_line().delay_a(),
                        std::round(std::array{0.0, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02}[la] *
                                   rate * 4.0));
                }
            }
        }
    }
}

TEST(EngineLatency, ImpulseComesOutThatManySamplesLater) {
    for (std::uint32_t la = 0; la < 7; ++la) {
        Harness h(48000.0);
        set_unity(h.params());
        h.params().lookahead.set_index(la);
        h.activate();
        Signal impulse(2048, 0.0);
        impulse[100] = 0.75;
        const Channels out = h.run({impulse, impulse}, 2, 256);
        const std::size_t latency = h.engine().latency();
        for (std::size_t i = 0; i < impulse.size(); ++i) {
            const double expected = i == 100 + latency ? 0.75 : 0.0;
            ASSERT_NEAR(out[0][i], expected, 1e-9) << "lookahead " << la << " at " << i;
            ASSERT_NEAR(out[1][i], expected, 1e-9);
        }
    }
}

TEST(EngineLayouts, MonoMainBusFeedsBothModules) {
    // One input with two outputs: both outputs are the one input, and the layout reads mono
    // even when sum/difference routing is asked for.
    Harness h;
    set_unity(h.params());
    h.params().stereo_routing.set_index(1);
    h.activate();
    const Signal x = noise(4000, 0.9, 7);
    const Channels out = h.run({x}, 2, 128);
    EXPECT_TRUE(h.params().mono_layout.load());
    for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_NEAR(out[0][i], x[i], 1e-9);
        ASSERT_NEAR(out[1][i], x[i], 1e-9);
    }
    // Back to stereo: the field follows the layout on every call.
    h.run({x, x}, 2, 128);
    EXPECT_FALSE(h.params().mono_layout.load());
}

TEST(EngineLayouts, ThreeInputsOneOutputAveragesTheDecodedPair) {
    Harness h;
    set_unity(h.params());
    h.activate();
    const Signal x = noise(3000, 0.9, 9);
    const Channels out = h.run({x, noise(3000, 0.9, 10), noise(3000, 0.9, 11)}, 1, 100);
    EXPECT_TRUE(h.params().mono_layout.load());
    for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_NEAR(out[0][i], x[i], 1e-9);
    }
}

TEST(EngineLayouts, AnUnusedShortChannelStopsNothing) {
    // A fifth input and a third output are neither read nor written, so their length does not
    // limit the frames; the channels that are used still do.
    struct Case {
        std::size_t extra_input;  // length of a fifth input (none when 0)
        std::size_t extra_output; // length of a third output (none when 0)
        std::size_t short_main;   // length of the right input
        std::size_t expected;     // frames run
    };
    const Case cases[] = {{1, 0, 256, 256}, {0, 1, 256, 256}, {1, 1, 256, 256}, {0, 0, 100, 100}};
    for (const Case& c : cases) {
        Harness h;
        set_unity(h.params());
        h.activate();
        Signal left = noise(256, 0.5, 3);
        Signal right = noise(c.short_main, 0.5, 4);
        Signal sc(256, 0.0);
        Signal extra_in(c.extra_input, 0.0);
        std::vector<std::span<double>> ins{left, right, sc, sc};
        if (c.extra_input > 0) {
            ins.emplace_back(extra_in);
        }
        Signal out_l(256, -1.0);
        Signal out_r(256, -1.0);
        Signal extra_out(c.extra_output, -1.0);
        std::vector<std::span<double>> outs{out_l, out_r};
        if (c.extra_output > 0) {
            outs.emplace_back(extra_out);
        }
        veska::AudioBuffer buffer{ins, outs, 0, 256};
        veska::ProcessContext context;
        context.meters = &h.meters();
        h.engine().process(h.params(), buffer, context);
        for (std::size_t i = 0; i < 256; ++i) {
            const bool ran = i < c.expected;
            ASSERT_NEAR(out_l[i], ran ? left[i] : -1.0, 1e-9) << i;
            ASSERT_NEAR(out_r[i], ran ? right[i] : -1.0, 1e-9) << i;
        }
        EXPECT_EQ(extra_out.empty() ? -1.0 : extra_out[0], -1.0);
    }
}

TEST(EngineLayouts, NoChannelsReturnsAtOnce) {
    Harness h;
    h.activate();
    Signal in(64, 0.5);
    std::vector<std::span<double>> ins{std::span<double>(in)};
    veska::AudioBuffer buffer{ins, {}, 0, 64};
    veska::ProcessContext context;
    context.meters = &h.meters();
    EXPECT_EQ(h.engine().process(h.params(), buffer, context).kind,
              veska::ProcessStatus::Kind::Normal);
    EXPECT_EQ(h.meters().get(veska::METER_ID_BASE + 0x40), 0.0f); // nothing published
}

TEST(EngineLayouts, InPlaceBuffersGiveTheSameResult) {
    Harness a;
    Harness b;
    for (Harness* h : {&a, &b}) {
        h->params().lookahead.set_index(3);
        h->params().oversampling.set_index(1);
        h->activate();
    }
    const Channels in = {noise(3000, 0.8, 21), noise(3000, 0.8, 22)};
    const Channels expected = a.run(in, 2, 300);
    Channels shared = in;
    std::vector<std::span<double>> spans{std::span<double>(shared[0]),
                                         std::span<double>(shared[1])};
    veska::ProcessContext context;
    context.transport.tempo = 120.0;
    for (std::uint32_t start = 0; start < 3000; start += 300) {
        veska::AudioBuffer buffer{spans, spans, start, 300};
        b.engine().process(b.params(), buffer, context);
    }
    EXPECT_EQ(shared, expected);
}

TEST(EngineFloatingPoint, ProcessRestoresTheCallersMode) {
    Harness h;
    h.activate();
    const unsigned int before = _mm_getcsr();
    // Without flush-to-zero on the caller's side...
    _mm_setcsr(before & ~0x8040u);
    const unsigned int caller = _mm_getcsr();
    h.run({noise(600, 0.5, 1), noise(600, 0.5, 2)}, 2, 100);
    EXPECT_EQ(_mm_getcsr(), caller);
    // ...and with it.
    _mm_setcsr(caller | 0x8040u);
    h.run({noise(600, 0.5, 1), noise(600, 0.5, 2)}, 2, 100);
    EXPECT_EQ(_mm_getcsr(), caller | 0x8040u);
    _mm_setcsr(before);
}

TEST(EngineFloatingPoint, DenormalsAreFlushedInsideProcess) {
    // With denormals-are-zero on for the call, a subnormal input sample counts as 0 in the
    // arithmetic, even when the caller left the mode off.
    Harness h;
    set_unity(h.params());
    h.activate();
    const unsigned int before = _mm_getcsr();
    _mm_setcsr(before & ~0x8040u);
    const Channels out = h.run({Signal(8, 1e-310), Signal(8, -1e-310)}, 2, 8);
    _mm_setcsr(before);
    for (const Signal& s : out) {
        for (double v : s) {
            EXPECT_EQ(v, 0.0);
        }
    }
}

} // namespace
} // namespace torvellin::testing
