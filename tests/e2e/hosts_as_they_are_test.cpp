// Real hosts bend the CLAP rules; Torvellin must work with each of them.

#include <cmath>

#include "e2e_support.hpp"

namespace {

using namespace veska::host;

// Runs the Torvellin plug-in through host behaviour that departs from the usual call order:
// missing stop_processing calls, a main-thread callback that never runs, state loaded after
// activation, and a transport that jumps. Each test creates its own host and instance, while the
// library and the input signal come from the fixture. The checks are that processing continues,
// that parameters hold the expected values and, in two tests, that sound comes out.
constexpr clap_id THRESHOLD_L = 0xB4E548;

// Sums the magnitudes of both channels of the first output, without squaring. The tests only ask
// whether it is above zero, which silence fails, and so does a NaN anywhere in the block.
double output_energy(ProcessBuffers& b, std::uint32_t frames) {
    double e = 0.0;
    for (std::uint32_t i = 0; i < frames; ++i) {
        e += std::abs(b.output(0, 0, i)) + std::abs(b.output(0, 1, i));
    }
    return e;
}

class Hosts : public testing::Test {
protected:
    void SetUp() override {
        // A sine with a peak of 0.4, shifted by the channel number so that channels differ. It is
        // filled once, so every block of a test processes the same input.
        buffers.fill_inputs([](auto, auto c, auto i) { return 0.4 * std::sin(0.03 * i + c); });
    }
    PluginLibrary lib{e2e::TORVELLIN};
    ProcessBuffers buffers{{2, 2}, {2}, 512, SampleSize::Float32};
};

TEST_F(Hosts, DeactivateWithoutStopProcessingThenActivateAgain) {
    TestHost host;
    auto p = PluginInstance::create_initialized(lib, host, e2e::TORVELLIN_ID);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(p->activate(48000.0, 1, 512));
        ASSERT_TRUE(p->start_processing());
        ASSERT_EQ(p->process(buffers, 512), CLAP_PROCESS_CONTINUE);
        p->deactivate(); // no stop_processing first
    }
    // The last round changes the sample rate and processes without start_processing.
    ASSERT_TRUE(p->activate(44100.0, 1, 512));
    EXPECT_EQ(p->process(buffers, 512), CLAP_PROCESS_CONTINUE);
    EXPECT_GT(output_energy(buffers, 512), 0.0);
}

TEST_F(Hosts, AHostThatNeverRunsTheMainThreadCallback) {
    HostOptions options;
    options.request_callback_does_nothing = true;
    TestHost host(options);
    auto p = PluginInstance::create_initialized(lib, host, e2e::TORVELLIN_ID);
    ASSERT_TRUE(p->activate(48000.0, 1, 512));
    ASSERT_TRUE(p->start_processing());
    for (int block = 0; block < 20; ++block) {
        InputEventQueue in;
        // One change per block, from -20 in block 0 down to -39 in block 19. The last one must
        // stand although no callback ever ran.
        in.push(make_param_value(0, THRESHOLD_L, -20.0 - block));
        ASSERT_EQ(p->process(buffers, 512, &in), CLAP_PROCESS_CONTINUE);
    }
    EXPECT_EQ(p->run_main_thread_callbacks(), 0u);
    EXPECT_EQ(p->param_value(THRESHOLD_L), -39.0);
}

TEST_F(Hosts, StateRestoredOnlyAfterActivation) {
    TestHost host;
    auto source = PluginInstance::create_initialized(lib, host, e2e::TORVELLIN_ID);
    InputEventQueue in;
    in.push(make_param_value(0, THRESHOLD_L, -12.5));
    // The source is never activated, so flush_params is what applies the event before the state is
    // saved.
    ASSERT_TRUE(source->flush_params(in));
    const auto saved = source->save_state();
    ASSERT_TRUE(saved);

    auto p = PluginInstance::create_initialized(lib, host, e2e::TORVELLIN_ID);
    ASSERT_TRUE(p->activate(48000.0, 1, 512)); // activate before state.load
    ASSERT_TRUE(p->start_processing());
    ASSERT_TRUE(p->load_state(*saved));
    ASSERT_EQ(p->process(buffers, 512), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(p->param_value(THRESHOLD_L), -12.5);
    // Saving again must give the same bytes, so nothing was lost or altered by loading into an
    // active plug-in.
    EXPECT_EQ(*p->save_state(), *saved);
}

TEST_F(Hosts, ProcessOnlyWhileTheTransportRolls) {
    TestHost host;
    auto p = PluginInstance::create_initialized(lib, host, e2e::TORVELLIN_ID);
    ASSERT_TRUE(p->activate(48000.0, 1, 512));
    ASSERT_TRUE(p->start_processing());
    TransportState rolling;
    rolling.playing = true;
    for (int block = 0; block < 8; ++block) {
        // Blocks follow each other by 512 / 48000 s until block 4, where the position leaps from
        // 0.032 s to about 30.043 s.
        rolling.song_pos_seconds = block * 512 / 48000.0 + (block >= 4 ? 30.0 : 0.0); // a jump
        const clap_event_transport_t transport = make_transport(0, rolling);
        ASSERT_EQ(p->process(buffers, 512, nullptr, nullptr, &transport), CLAP_PROCESS_CONTINUE);
    }
    // Looks at the last block only, so the plug-in must still sound after the jump.
    EXPECT_GT(output_energy(buffers, 512), 0.0);
}

} // namespace
