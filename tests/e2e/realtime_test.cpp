// Once active, converting, sorting and copying events and processing blocks allocate nothing.

#include <cmath>

#include "allocation_counter.hpp"
#include "e2e_support.hpp"

namespace {

using namespace veska::host;

// 10,000 blocks of 512 frames, each with a parameter change every 32 samples, notes and a
// transport, through 32-bit buffers (the converting path).
long allocations_over_dense_blocks(const std::string& path, const char* id, clap_id param,
                                   double lo, double hi) {
    PluginLibrary lib(path);
    TestHost host;
    auto plugin = PluginInstance::create_initialized(lib, host, id);
    EXPECT_TRUE(plugin->activate(48000.0, 1, 512));
    EXPECT_TRUE(plugin->start_processing());
    ProcessBuffers buffers({2, 2}, {2}, 512, SampleSize::Float32);
    buffers.fill_inputs([](auto, auto c, auto i) { return 0.3 * std::sin(0.02 * i + c); });
    InputEventQueue in;
    in.push(make_transport(0, TransportState{.playing = true}));
    for (std::uint32_t t = 0; t < 512; t += 32) {
        in.push(make_param_value(t, param, lo + (hi - lo) * t / 512.0));
    }
    in.push(make_note(CLAP_EVENT_NOTE_ON, 100, 64));
    in.push(make_note(CLAP_EVENT_NOTE_OFF, 400, 64));
    OutputEventQueue out;
    plugin->process(buffers, 512, &in, &out); // first call may settle lazily-built state
    veska::test::AllocationCounter counter;
    for (int block = 0; block < 10000; ++block) {
        out.clear();
        plugin->process(buffers, 512, &in, &out);
    }
    return counter.count();
}

TEST(RealTime, TestPluginProcessAllocatesNothing) {
    EXPECT_EQ(allocations_over_dense_blocks(e2e::TEST_PLUGIN, e2e::TEST_PLUGIN_ID, 1, -20, 0), 0);
}

TEST(RealTime, TorvellinProcessAllocatesNothing) {
    constexpr clap_id THRESHOLD_L = 0xB4E548;
    EXPECT_EQ(allocations_over_dense_blocks(e2e::TORVELLIN, e2e::TORVELLIN_ID, THRESHOLD_L, -40, -10),
              0);
}

} // namespace
