// Metering: level meter values for known signals, hold and decay, block maxima, the compact-window
// freeze, one-output layouts and the values published by an empty call.
#include <cmath>

#include <gtest/gtest.h>

#include "engine_harness.hpp"
#include "engine_settings.hpp"
#include "torvellin/engine/level_meter.hpp"

namespace torvellin::testing {
namespace {

TEST(EngineMeters, StereoSineLevels) {
    Harness h;
    set_unity(h.params());
    h.activate();
    const std::size_t n = 66150; // 1.5 s
    const Signal l = sine(n, 1000.0, 44100.0, 0.5);
    const Signal r = sine(n, 1000.0, 44100.0, 0.25);
    h.run({l, r}, 2, 441); // each block holds ten whole periods
    const double rms = 1.0 / std::sqrt(2.0);
    struct Case {
        const char* what;
        std::uint32_t meter;
        double amplitude;
    };
    const Case cases[] = {
        {"input left", meter::INPUT_LEFT, 0.5},
        {"input right", meter::INPUT_RIGHT, 0.25},
        {"input sum", meter::INPUT_SUM, 0.375},
        {"input diff", meter::INPUT_DIFFERENCE, 0.25},
        {"audio A", meter::AUDIO_A, 0.5},
        {"audio B", meter::AUDIO_B, 0.25},
        {"wet A", meter::WET_A, 0.5},
        {"wet B", meter::WET_B, 0.25},
        {"output sum", meter::OUTPUT_SUM, 0.375},
        {"output diff", meter::OUTPUT_DIFFERENCE, 0.25},
        {"output 1", meter::OUTPUT_1, 0.5},
        {"output 2", meter::OUTPUT_2, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(h.meter(meter::level_offset(c.meter, meter::PEAK)), c.amplitude, 1e-3);
        EXPECT_NEAR(h.meter(meter::level_offset(c.meter, meter::HELD_PEAK)), c.amplitude, 1e-3);
        EXPECT_NEAR(h.meter(meter::level_offset(c.meter, meter::RMS)), c.amplitude * rms, 2e-3);
        EXPECT_NEAR(h.meter(meter::level_offset(c.meter, meter::HELD_RMS)), c.amplitude * rms,
                    2e-3);
    }
    // The detector sees the 20 kHz low-pass of the same signal.
    EXPECT_NEAR(h.meter(0x18), 0.5, 2e-3);
    EXPECT_NEAR(h.meter(0x19), 0.25, 2e-3);
    // Operating point at unity: slope 1, no makeup, 0 dB wet gain, no clipping.
    EXPECT_FLOAT_EQ(h.meter(0x40), 1.0f);
    EXPECT_FLOAT_EQ(h.meter(0x4E), 0.0f);
    EXPECT_NEAR(h.meter(0x56), 0.0f, 1e-6f);
    EXPECT_EQ(h.meter(0x38), 0.0f);
    EXPECT_EQ(h.meter(0x52), 0.0f);
    EXPECT_EQ(h.meter(0x58), 0.0f); // Feedback Delay Mode "Off" with the "Wet Out" feed
}

TEST(EngineMeters, FullScaleSquareWave) {
    Harness h;
    set_unity(h.params());
    set_both(h.params().filter_freq_l, h.params().filter_freq_r, 20000.0);
    h.activate();
    // The 250 ms mean square needs a few time constants to reach the full level.
    Signal x(3 * 44100);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = (i / 50) % 2 == 0 ? 1.0 : -1.0;
    }
    h.run({x, x}, 2, 500);
    for (std::uint32_t v : {meter::PEAK, meter::HELD_PEAK, meter::RMS, meter::HELD_RMS}) {
        EXPECT_NEAR(h.meter(meter::level_offset(meter::INPUT_LEFT, v)), 1.0f, 1e-5f);
    }
}

TEST(EngineMeters, HeldPeakHoldsHalfASecondThenDecays) {
    Harness h;
    h.activate();
    Signal x(1000, 0.0);
    x[0] = 1.0;
    h.run({x, x}, 2, 1000);
    const std::uint32_t held = meter::level_offset(meter::INPUT_LEFT, meter::HELD_PEAK);
    const std::uint32_t peak = meter::level_offset(meter::INPUT_LEFT, meter::PEAK);
    EXPECT_EQ(h.meter(peak), 1.0f);
    const Signal silence(1000, 0.0);
    // The samples after the impulse: 999 in the first call, then 1000 per call.
    std::size_t after = 999;
    while (after + 1000 <= 22050) {
        h.run({silence, silence}, 2, 1000);
        after += 1000;
        ASSERT_EQ(h.meter(held), 1.0f) << after;
    }
    EXPECT_EQ(h.meter(peak), 0.0f); // the peak field is reset at each publication
    h.run({silence, silence}, 2, 1000);
    after += 1000;
    const double decayed = static_cast<double>(after - 22050);
    EXPECT_NEAR(h.meter(held), std::sqrt(std::exp(-decayed / 13230.0)), 1e-5);
}

TEST(EngineMeters, BlockMaximaOfClipAndSaturationDecay) {
    Harness h;
    set_unity(h.params());
    h.activate();
    // soft_clip(1.75) = 1.45: a clip excess of 0.3, and 1.45 saturates by 0.45 - tanh(0.45).
    Signal x(64, 0.0);
    x[10] = 1.75;
    Signal y(64, 0.0);
    y[10] = -1.75;
    h.run({x, y}, 2, 64);
    EXPECT_NEAR(h.meter(0x38), 0.3f, 1e-6f);
    EXPECT_EQ(h.meter(0x3A), 0.0f);
    EXPECT_NEAR(h.meter(0x3B), 0.3f, 1e-6f); // module B saw the negative excess
    EXPECT_NEAR(h.meter(0x52), 0.45 - std::tanh(0.45), 1e-6);
    EXPECT_NEAR(h.meter(0x55), 0.45 - std::tanh(0.45), 1e-6);
    const Signal silence(64, 0.0);
    h.run({silence, silence}, 2, 64);
    EXPECT_NEAR(h.meter(0x38), 0.264f, 1e-6f);
    h.run({silence, silence}, 2, 64);
    EXPECT_NEAR(h.meter(0x38), 0.23232f, 1e-6f);
}

TEST(EngineMeters, CompactWindowFreezesExactlyTheListedSlots) {
    Harness h;
    h.params().lookahead.set_index(2);
    h.activate();
    const Signal l = sine(4410, 300.0, 44100.0, 0.6);
    const Signal r = sine(4410, 500.0, 44100.0, 0.3);
    h.run({l, r}, 2, 441);
    const LevelMeter before = h.engine().level_meter(meter::INPUT_LEFT);

    constexpr float SENTINEL = -7.0f;
    for (std::uint32_t off = 0; off < meter::COUNT; ++off) {
        h.meters().set(meter::id(off), SENTINEL);
    }
    h.params().compact_window.store(true);
    h.run({l, r}, 2, 441);
    const auto frozen = [](std::uint32_t off) {
        return off <= 0x37 || off == 0x3C || off == 0x3D || off == 0x44 || off == 0x45 ||
               off == 0x50 || off == 0x51;
    };
    for (std::uint32_t off = 0; off < meter::COUNT; ++off) {
        if (frozen(off)) {
            EXPECT_EQ(h.meter(off), SENTINEL) << std::hex << off;
        } else {
            EXPECT_NE(h.meter(off), SENTINEL) << std::hex << off;
        }
    }
    // The level meters themselves did not move either.
    const LevelMeter& after = h.engine().level_meter(meter::INPUT_LEFT);
    EXPECT_EQ(after.mean_square, before.mean_square);
    EXPECT_EQ(after.held_square, before.held_square);

    h.params().compact_window.store(false);
    h.run({l, r}, 2, 441);
    for (std::uint32_t off = 0; off < meter::COUNT; ++off) {
        EXPECT_NE(h.meter(off), SENTINEL) << std::hex << off;
    }
}

TEST(EngineMeters, OneOutputRepeatsModuleAMeters) {
    Harness h;
    h.activate();
    h.run({noise(2000, 0.5, 3), noise(2000, 0.2, 4), Signal(2000, 0.0)}, 1, 500);
    for (std::uint32_t base : {0x10u, 0x18u, 0x20u, 0x30u}) {
        for (std::uint32_t v : {0u, 2u, 4u, 6u}) {
            EXPECT_EQ(h.meter(base + v + 1), h.meter(base + v)) << std::hex << base + v;
        }
    }
    // And in the mono layout the input sum and difference read silence.
    EXPECT_EQ(h.meter(meter::level_offset(meter::INPUT_SUM, meter::PEAK)), 0.0f);
    EXPECT_EQ(h.meter(meter::level_offset(meter::OUTPUT_SUM, meter::RMS)), 0.0f);
}

TEST(EngineMeters, OperatingPointIsTheLastOversampledStepsAtEveryFactor) {
    // The level meters read the detector after the call's last step, at any factor: with RMS
    // detection that is 10 log10 of the mean square the modules are left with. One step earlier
    // differs by far more than a float's precision.
    for (std::uint32_t index : {0u, 3u, 6u}) {
        SCOPED_TRACE(index);
        Harness h;
        set_busy(h.params(), index);
        h.activate();
        h.run({noise(3000, 0.5, 5), noise(3000, 0.3, 6), noise(3000, 0.4, 7), noise(3000, 0.2, 8)},
              2, 300);
        for (std::uint32_t m = 0; m < 2; ++m) {
            const double mean_square = h.engine().module_state(m).mean_square;
            EXPECT_NEAR(h.meter(meter::LEVEL_A + m), 10.0 * std::log10(mean_square), 1e-4)
                << "module " << m;
        }
    }
}

TEST(EngineMeters, EmptyCallPublishesZeroOperatingPointAndBaseDelays) {
    Harness h;
    h.activate();
    h.run({noise(2000, 0.5, 3), noise(2000, 0.5, 4)}, 2, 500);
    EXPECT_NE(h.meter(0x40), 0.0f);
    Signal a(16, 0.0);
    Signal b(16, 0.0);
    std::vector<std::span<double>> ins{std::span<double>(a), std::span<double>(b)};
    veska::AudioBuffer buffer{ins, ins, 0, 0};
    veska::ProcessContext context;
    context.meters = &h.meters();
    h.engine().process(h.params(), buffer, context);
    for (std::uint32_t off :
         {0x3Cu, 0x3Eu, 0x40u, 0x42u, 0x44u, 0x46u, 0x48u, 0x4Au, 0x4Eu, 0x50u, 0x56u}) {
        EXPECT_EQ(h.meter(off), 0.0f) << std::hex << off;
    }
    EXPECT_EQ(h.meter(0x58), 20.0f);
    EXPECT_EQ(h.meter(0x59), 20.0f);
}

TEST(EngineMeters, WithoutAWriterTheBallisticsStillRun) {
    Harness h;
    h.write_meters = false;
    h.activate();
    Signal x(100, 0.0);
    x[5] = 0.5;
    h.run({x, x}, 2, 100);
    EXPECT_EQ(h.meter(0x00), 0.0f);
    EXPECT_EQ(h.engine().level_meter(meter::INPUT_LEFT).peak, 0.0); // reset all the same
    EXPECT_EQ(h.engine().level_meter(meter::INPUT_LEFT).held_square, 0.25);
}

} // namespace
} // namespace torvellin::testing
