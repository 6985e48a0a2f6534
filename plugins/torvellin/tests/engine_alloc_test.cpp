// The audio path allocates nothing: every form of the global operator new is replaced in this test
// binary and counted inside a window of 10,000 process calls, after a first call at the factor
// under test.
#include <gtest/gtest.h>

#include "engine_settings.hpp"

#include "allocation_counter.hpp"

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

} // namespace
} // namespace torvellin::testing
