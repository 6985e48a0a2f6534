// The audio path allocates nothing: every form of the global operator new is replaced in this test
// binary and counted inside a window of 10,000 process calls, after a first call at the factor
// under test. Nor does it fault in fresh memory: the feedback line is resident ahead of it.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "engine_settings.hpp"

#include "allocation_counter.hpp"
#include "resident_pages.hpp"

namespace torvellin::testing {
namespace {

struct Case {
    const char* name;
    void (*apply)(TorvellinParams&);
    std::size_t frames; // per call: fewer at high factors keep the test short
};

TEST(EngineRealTime, NoAllocationInProcessAfterTheFirstCall) {
    const Case cases[] = {
        {"defaults", [](TorvellinParams&) {}, 64},
        {"busy at 8x", [](TorvellinParams& p) { set_busy(p, 3); }, 16},
        {"external at 64x", [](TorvellinParams& p) { set_external(p, 6); }, 1},
    };
    for (const Case& c : cases) {
        const std::size_t frames = c.frames;
        Harness h;
        c.apply(h.params());
        h.activate();
        Channels in = {noise(frames, 0.9, 1), noise(frames, 0.9, 2), noise(frames, 0.9, 3),
                       noise(frames, 0.9, 4)};
        Channels out(2, Signal(frames, 0.0));
        std::vector<std::span<double>> ins;
        std::vector<std::span<double>> outs;
        for (Signal& s : in) {
            ins.emplace_back(s);
        }
        for (Signal& s : out) {
            outs.emplace_back(s);
        }
        veska::ProcessContext context;
        context.transport.tempo = 128.0;
        context.meters = &h.meters();
        context.params = &h.params();
        const veska::AudioBuffer buffer{ins, outs, 0, static_cast<std::uint32_t>(frames)};
        veska::PluginEngine& engine = h.engine();
        engine.process(h.params(), buffer, context);

        long allocations = 0;
        {
            veska::test::AllocationCounter counter;
            for (int call = 0; call < 10000; ++call) {
                // The parameters keep moving, as under automation.
                h.params().threshold_l.set_value(-30.0 + (call % 20));
                engine.set_note_offset(static_cast<double>(call % 5));
                engine.process(h.params(), buffer, context);
            }
            allocations = counter.count();
        }
        EXPECT_EQ(allocations, 0) << c.name;
    }
}

TEST(EngineRealTime, FeedbackLineIsResidentAheadOfTheWriteIndexAt64x) {
    // At 64x the feedback line's first lap covers 2 GiB in 32 s, far beyond what activation
    // makes resident; the warmer keeps the pages ahead of the write index resident, so that the
    // audio thread does not fault them in itself.
    Harness h(48000.0);
    h.params().oversampling.set_index(6);
    h.activate();
    const dsp::DelayLine& line = h.engine().feedback_line();
    const dsp::PageWarmer& warmer = h.engine().feedback_warmer();
    if (!veska::test::kernel_populates_pages()) {
        GTEST_SKIP() << "this kernel cannot populate pages on request: there is no warmer";
    }
    const std::size_t activated = warmer.resident();
    // Half a second at 64x: 1.5 M oversampled steps, 24 MiB of feedback line.
    h.run({noise(24000, 0.5, 1), noise(24000, 0.5, 2)}, 2);
    const std::size_t wanted =
        std::min(line.write_offset() + dsp::PageWarmer::AHEAD, line.bytes_in_use());
    for (int i = 0; i < 1000 && warmer.resident() < wanted; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(warmer.resident(), activated);
    EXPECT_GE(warmer.resident(), wanted);
    EXPECT_TRUE(veska::test::pages_resident(line.memory(), 0, wanted));
}

} // namespace
} // namespace torvellin::testing
