/*
 * Checks small building blocks of the core: bus layouts, four-character codes, feature lists, the
 * 64-bit FNV-1a hash, number conversion, and the guard that turns an exception into a stderr line
 * and a fallback value. The tests pass plain values in and compare results, so none needs another
 * to have run first. The guard tests capture stderr around their calls, and the last test reads
 * process-wide state that holds while nothing in the binary starts the pool.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "veska/core/bus_layout.hpp"
#include "veska/core/fnv1a.hpp"
#include "veska/core/numeric.hpp"
#include "veska/core/plugin_info.hpp"
#include "veska/core/run_guard.hpp"
#include "veska/core/task_pool.hpp"

namespace veska {
namespace {

TEST(BusLayout, ChannelTotalsCountEveryKind) {
    BusLayout l = BusLayout{}
                      .with_input(ChannelKind::Mono, 0, "a")
                      .with_input(ChannelKind::Stereo, 0, "b")
                      .with_input(ChannelKind::Count, 6, "c");
    // 1 for mono, 2 for stereo and 6 for Count, the kind that takes its number from the second
    // argument, make 9.
    EXPECT_EQ(l.input_channels(), 9u);
    EXPECT_EQ(l.output_channels(), 0u);
    EXPECT_EQ(BusLayout::stereo().output_channels(), 2u);
}

TEST(BusLayout, FirstInputIsMainLaterOnesAuxiliary) {
    BusLayout l = BusLayout{}
                      .with_input(ChannelKind::Stereo, 0, "Main")
                      .with_input(ChannelKind::Stereo, 0, "Aux")
                      .with_output(ChannelKind::Stereo, 0, "Main")
                      .with_output(ChannelKind::Mono, 0, "Second");
    ASSERT_EQ(l.inputs.size(), 2u);
    EXPECT_FALSE(l.inputs[0].auxiliary);
    EXPECT_TRUE(l.inputs[1].auxiliary);
    ASSERT_EQ(l.outputs.size(), 2u);
    EXPECT_FALSE(l.outputs[0].auxiliary);
    // The second output stays non-auxiliary: the rule that later buses are auxiliary holds for
    // inputs, not outputs.
    EXPECT_FALSE(l.outputs[1].auxiliary);
}

TEST(BusLayout, SidechainIsAlwaysAuxiliary) {
    BusLayout l = BusLayout{}.with_sidechain(ChannelKind::Stereo, 0, "Sidechain");
    ASSERT_EQ(l.inputs.size(), 1u);
    // Auxiliary even as the first input, where with_input would have made it the main one.
    EXPECT_TRUE(l.inputs[0].auxiliary);
    BusLayout m = BusLayout::mono().with_sidechain(ChannelKind::Stereo, 0, "Sidechain");
    EXPECT_EQ(m.input_channels(), 3u);
    EXPECT_EQ(m.inputs[1].name, "Sidechain");
}

TEST(FourCC, FirstCharacterInLowestByte) {
    // 'a' is 0x61 and lands in the lowest byte; 'd' is 0x64 and lands in the highest.
    EXPECT_EQ(FourCC::make("abcd").word, 0x64636261u);
    for (const char* bad : {"abc", "abcde", ""}) {
        try {
            FourCC::make(bad);
            // Reached when make accepts a string of the wrong length without throwing; the message
            // names that string.
            FAIL() << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "FourCC must be exactly 4 bytes");
        }
    }
}

TEST(PluginCategory, FeatureLists) {
    auto f = category_features(PluginCategory::Analyzer);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_STREQ(f[0], "analyzer");
    EXPECT_STREQ(f[1], "audio-effect");
    EXPECT_STREQ(category_features(static_cast<PluginCategory>(77))[0], "audio-effect");
    EXPECT_EQ(category_features(PluginCategory::Instrument).size(), 2u);
}

TEST(Fnv1a, KnownVectors) {
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ULL);
}

TEST(Numeric, RoundHalfAwayFromZero) {
    struct Case {
        // 0.49999999999999994 is the largest double below 0.5. Adding 0.5 and taking the floor
        // would give 1, because the sum itself rounds up to 1.0.
        double in, out;
    } cases[] = {{0.5, 1.0},  {-0.5, -1.0}, {1.5, 2.0},
                 {2.5, 3.0},  {0.49999999999999994, 0.0}, {-1.4, -1.0}};
    for (auto c : cases) {
        EXPECT_EQ(round_half_away(c.in), c.out) << c.in;
    }
    // NaN compares unequal to itself, so it cannot be a row of the table above.
    EXPECT_TRUE(std::isnan(round_half_away(NAN)));
}

TEST(Numeric, SaturatingCast) {
    EXPECT_EQ(saturating_cast<std::int32_t>(NAN), 0);
    EXPECT_EQ(saturating_cast<std::int32_t>(1e300), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(saturating_cast<std::int32_t>(-1e300), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(saturating_cast<std::uint32_t>(-5.0), 0u);
    // The largest int64 is about 9.22e18, so 9.3e18 is just out of range and must clamp.
    EXPECT_EQ(saturating_cast<std::int64_t>(9.3e18), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(saturating_cast<std::int64_t>(INFINITY), std::numeric_limits<std::int64_t>::max());
    // Rounds first, away from zero, and then converts; a plain cast would cut -2.5 to -2.
    EXPECT_EQ(saturating_round<int>(-2.5), -3);
    EXPECT_EQ(saturating_cast<std::uint8_t>(300.0), 255);
}

TEST(RunGuard, FailureWritesOneLineAndLeavesRegions) {
    BusyRegion region;
    testing::internal::CaptureStderr();
    // The third argument, false, is what run_guarded returns when the callable throws.
    const bool ok = run_guarded("init", "my::Type", false, [&]() -> bool {
        RegionGuard g(region);
        EXPECT_EQ(region.busy.load(), 1);
        throw std::runtime_error("boom");
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, "[veska CLAP] panic in init for my::Type: boom\n");
    // The exception unwound through RegionGuard, whose destructor must still run; a count left at
    // 1 would show the region as busy for good.
    EXPECT_EQ(region.busy.load(), 0);
    EXPECT_EQ(region.generation.load(), 1u);
}

TEST(RunGuard, NonStandardPayloadAndProcessForm) {
    testing::internal::CaptureStderr();
    // An int is not a std::exception and has no what(), so the line carries a fixed text while the
    // fallback 7 is still returned.
    const int r = run_guarded("reset", "T", 7, []() -> int { throw 42; });
    report_process_panic(GUARD_LABEL, "T", "bad");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, 7);
    EXPECT_EQ(err, "[veska CLAP] panic in reset for T: <non-string panic payload>\n"
                   "[veska CLAP] panic in process() for T: bad\n");
}

TEST(RunGuard, SuccessPassesResultThrough) {
    // The fallback is 0 and the callable returns 5, so a mix-up of the two would show.
    EXPECT_EQ(run_guarded("x", "T", 0, [] { return 5; }), 5);
}

TEST(TaskPool, NotStartedWithoutEntries) {
    // Nothing in this binary hands the framework background entries.
    EXPECT_FALSE(TaskPool::started());
    EXPECT_FALSE(library_pinned());
}

} // namespace
} // namespace veska
