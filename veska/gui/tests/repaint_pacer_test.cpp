// RepaintPacer: the interval's rise and decay, the no-wait threshold and the longest wait.

#include <gtest/gtest.h>

#include "veska/gui/repaint_pacer.hpp"

namespace {

using namespace std::chrono_literals;
using veska::RepaintPacer;

// A fixed start time lets the tests pass their own "now" and compare deadlines exactly, without
// depending on the real clock.
const RepaintPacer::Clock::time_point T0{std::chrono::seconds{1000}};

TEST(RepaintPacer, RisesAtOnceAndDecaysByHalfWhileMeasuredTimesAreShort) {
    RepaintPacer pacer;
    struct Step {
        std::chrono::nanoseconds measured;
        std::chrono::nanoseconds interval;
        // Empty when the step must leave no deadline set.
        std::optional<std::chrono::nanoseconds> wait;
    } steps[] = {
        {20ms, 20ms, 20ms},
        {1ms, 10ms, 10ms},        // factor 0.5
        {1ms, 5ms, std::nullopt}, // below 8 ms: no wait
        {0ms, 2500us, std::nullopt},
    };
    RepaintPacer::Clock::time_point now = T0;
    // One pacer runs through all rows, so their order matters: each interval starts from the one
    // before, 20, 10, 5, then 2.5 ms.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.measured.count());
        veska::next_repaint_deadline(pacer, s.measured, now);
        EXPECT_EQ(pacer.interval, s.interval);
        if (s.wait) {
            // ASSERT leaves the test here, because the next line dereferences the optional.
            ASSERT_TRUE(pacer.deadline.has_value());
            EXPECT_EQ(*pacer.deadline - now, *s.wait);
        } else {
            EXPECT_FALSE(pacer.deadline.has_value());
        }
        // Steps past the longest deadline in the table (20 ms), so no earlier deadline is still
        // ahead when the next row runs.
        now += 100ms;
    }
}

TEST(RepaintPacer, LongWaitsDecayByTheSinglePrecisionFactor) {
    RepaintPacer pacer;
    veska::next_repaint_deadline(pacer, 100ms, T0);
    // 0.85f is 0.8500000238418579: 100 ms becomes 85,000,002.38 ns, rounded to the nearest.
    veska::next_repaint_deadline(pacer, 8ms, T0);
    // A double 0.85 would give exactly 85,000,000 ns, so the extra 2 ns pin the float factor.
    EXPECT_EQ(pacer.interval, std::chrono::nanoseconds{85'000'002});
    // A measured time above the decayed interval replaces it.
    veska::next_repaint_deadline(pacer, 90ms, T0);
    EXPECT_EQ(pacer.interval, 90ms);
}

TEST(RepaintPacer, NoWaitIsLongerThan250Milliseconds) {
    RepaintPacer pacer;
    veska::next_repaint_deadline(pacer, 400ms, T0);
    // The interval keeps the full 400 ms; only the deadline is capped.
    EXPECT_EQ(pacer.interval, 400ms);
    ASSERT_TRUE(pacer.deadline.has_value());
    EXPECT_EQ(*pacer.deadline - T0, 250ms);
}

TEST(RepaintPacer, DeadlineIsPendingOnlyBeforeItAndResetClearsIt) {
    RepaintPacer pacer;
    EXPECT_FALSE(veska::repaint_deadline_pending(pacer, T0));
    veska::next_repaint_deadline(pacer, 20ms, T0);
    EXPECT_TRUE(veska::repaint_deadline_pending(pacer, T0 + 19ms));
    // The deadline itself already counts as reached.
    EXPECT_FALSE(veska::repaint_deadline_pending(pacer, T0 + 20ms));
    pacer.reset();
    EXPECT_EQ(pacer.interval, 0ns);
    // T0 lies before the old deadline of T0 + 20 ms, so false here shows that reset removed it,
    // not that it had passed.
    EXPECT_FALSE(veska::repaint_deadline_pending(pacer, T0));
    // The clock-reading forms agree.
    veska::next_repaint_deadline(pacer, 200ms);
    // The two calls read the clock at different moments; 200 ms leaves room between them and stays
    // under the 250 ms cap.
    EXPECT_TRUE(veska::repaint_deadline_pending(pacer));
}

TEST(RepaintPacer, ANegativeMeasurementCountsAsZero) {
    RepaintPacer pacer;
    veska::next_repaint_deadline(pacer, -5ms, T0);
    EXPECT_EQ(pacer.interval, 0ns);
    EXPECT_FALSE(pacer.deadline.has_value());
}

} // namespace
