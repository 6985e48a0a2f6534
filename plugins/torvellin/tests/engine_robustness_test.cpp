// Bad input from a host: single non-finite or absurd samples, and long stretches of huge input in
// a bounded family of mode combinations. The engine must neither spread the damage nor let its
// output leave the finite numbers.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine_settings.hpp"

namespace torvellin::testing {
namespace {

// Feeds the engine samples that no sane host sends and checks that the damage stays contained. The
// first test pins the values sanitize_input returns, and the second compares whole runs, expecting
// a bad sample to give exactly the output of its replacement value. The third drives several mode
// combinations with input of magnitude 1e6 and looks for non-finite output and meters. Each run
// sets its parameters through the shared settings helpers before activate and has a Harness of its
// own, so no engine state passes from one run to another.
constexpr double INF = std::numeric_limits<double>::infinity();

TEST(EngineInput, SanitizeMapsNonFiniteToZeroAndLimitsMagnitudes) {
    EXPECT_EQ(sanitize_input(std::nan("")), 0.0);
    EXPECT_EQ(sanitize_input(INF), 0.0);
    EXPECT_EQ(sanitize_input(-INF), 0.0);
    EXPECT_EQ(sanitize_input(1e300), INPUT_LIMIT);
    EXPECT_EQ(sanitize_input(-1e300), -INPUT_LIMIT);
    EXPECT_EQ(sanitize_input(0.25), 0.25);
    // A large but finite value has to come back unchanged, so INPUT_LIMIT can be no smaller than
    // 2^20 = 1048576.
    EXPECT_EQ(sanitize_input(-1048576.0), -1048576.0);
}

struct BadSample {
    const char* name;
    double value;
    double same_as; // the sample the engine takes it for
};

TEST(EngineInput, OneBadSampleActsLikeItsSanitisedValue) {
    const BadSample bad[] = {
        {"NaN", std::nan(""), 0.0},
        {"+inf", INF, 0.0},
        {"-inf", -INF, 0.0},
        {"1e300", 1e300, INPUT_LIMIT},
    };
    struct Where {
        const char* name;
        std::size_t channel;
        bool external;
        // An index into the Oversampling variants, not a factor: 2 selects 4x.
        std::uint32_t oversampling;
    };
    const Where places[] = {
        {"main left, 1x", 0, false, 0},
        {"main right, 4x", 1, false, 2},
        {"sidechain 1, 1x", 2, true, 0},
        {"sidechain 2, 2x", 3, true, 1},
    };
    const std::size_t n = 3000;
    // The bad sample has 1233 or more good ones before it and 1765 after it, so a trace left in
    // the delay lines, filters or envelopes has time to reach the output.
    const std::size_t at = 1234;
    Channels clean = {sine(n, 300.0, 44100.0, 0.5), sine(n, 410.0, 44100.0, 0.4), noise(n, 0.5, 1),
                      noise(n, 0.5, 2)};
    for (const Where& w : places) {
        for (const BadSample& b : bad) {
            SCOPED_TRACE(::testing::Message() << w.name << " " << b.name);
            // Captures the case by reference and builds everything else anew, so two calls differ
            // in the one sample at index at and in nothing else.
            const auto run = [&](double sample) {
                Harness h;
                set_busy(h.params(), w.oversampling);
                if (w.external) {
                    h.params().sidechain_feed.set_index(1);
                }
                h.activate();
                Channels in = clean;
                in[w.channel][at] = sample;
                return h.run(in, 2, 500);
            };
            const Channels expected = run(b.same_as);
            const Channels got = run(b.value);
            // Exact equality of all samples, with no tolerance: the replacement must happen before
            // the value touches any state. A NaN that got through would also fail here, since it
            // equals nothing.
            EXPECT_EQ(got, expected);
            for (const Signal& s : got) {
                for (double v : s) {
                    ASSERT_TRUE(std::isfinite(v));
                }
            }
        }
    }
}

// Ten seconds of full-range noise of +-1e6 (and a square wave of the same size) in a bounded
// family of mode combinations at 1x, and shorter runs at 8x and 64x.
TEST(EngineInput, HugeInputStaysFiniteInEveryModeFamily) {
    struct Run {
        std::uint32_t combination;
        std::uint32_t oversampling;
        double seconds;
    };
    std::vector<Run> runs;
    for (std::uint32_t c = 0; c < 5; ++c) {
        runs.push_back({c, 0, 10.0});
    }
    runs.push_back({5, 3, 0.5});
    runs.push_back({6, 6, 0.05});
    for (const Run& r : runs) {
        SCOPED_TRACE(::testing::Message()
                     << "combination " << r.combination << " oversampling " << r.oversampling);
        Harness h;
        set_combination(h.params(), r.combination, r.oversampling);
        h.activate();
        const std::size_t n = static_cast<std::size_t>(r.seconds * 44100.0);
        const std::size_t chunk = 44100 / 10;
        // Bad samples are counted and checked once per run, so a broken mode gives one failure
        // instead of hundreds of thousands.
        std::size_t bad = 0;
        for (std::size_t done = 0; done < n; done += chunk) {
            const std::size_t len = std::min(chunk, n - done);
            // The start position serves as the seed, so every chunk gets different but repeatable
            // noise. Starts lie 4410 apart, so done and done + 1 never give the same seed twice
            // within a run.
            Channels in = {noise(len, 1e6, static_cast<std::uint32_t>(done)), Signal(len),
                           noise(len, 1e6, static_cast<std::uint32_t>(done + 1)), Signal(len)};
            for (std::size_t i = 0; i < len; ++i) {
                // The sign comes from the position in the whole run, which keeps the square wave
                // continuous across chunks. It flips every 37 samples, a period of 74 or about 596
                // Hz; the second chunk starts at 4410 / 37 = 119, an odd number, and so at -1e6.
                in[1][i] = ((done + i) / 37) % 2 == 0 ? 1e6 : -1e6;
                in[3][i] = -in[1][i];
            }
            const Channels out = h.run(in, 2, 512);
            for (const Signal& s : out) {
                for (double v : s) {
                    bad += std::isfinite(v) ? 0 : 1;
                }
            }
        }
        EXPECT_EQ(bad, 0u);
        for (std::uint32_t off = 0; off < 0x5A; ++off) {
            EXPECT_TRUE(std::isfinite(h.meter(off))) << std::hex << off;
        }
    }
}

} // namespace
} // namespace torvellin::testing
