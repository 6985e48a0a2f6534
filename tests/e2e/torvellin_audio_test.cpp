// Torvellin's audio through a host: every layout, both sample sizes, hosts that pass only the
// main ports, odd block sizes, and input a host should never send.

#include <cmath>
#include <random>

#include "e2e_support.hpp"

namespace {

using namespace veska::host;

constexpr clap_id OVERSAMPLING = 0x6F1CD6;

struct Layout {
    std::uint32_t config;
    std::vector<std::uint32_t> inputs;
    std::vector<std::uint32_t> outputs;
};
const Layout LAYOUTS[] = {{0, {2, 2}, {2}}, {1, {1, 2}, {2}}, {2, {1, 2}, {1}}};

bool all_finite(ProcessBuffers& b, std::uint32_t frames) {
    for (std::uint32_t p = 0; p < b.output_port_count(); ++p) {
        for (std::uint32_t c = 0; c < b.outputs()[p].channel_count; ++c) {
            for (std::uint32_t i = 0; i < frames; ++i) {
                if (!std::isfinite(b.output(p, c, i))) {
                    return false;
                }
            }
        }
    }
    return true;
}

TEST(TorvellinAudio, EveryLayoutSampleSizeAndBlockSizeGivesFiniteSound) {
    PluginLibrary lib(e2e::TORVELLIN);
    TestHost host;
    std::mt19937 rng(3);
    for (const Layout& layout : LAYOUTS) {
        for (SampleSize size : {SampleSize::Float32, SampleSize::Float64}) {
            auto p = PluginInstance::create_initialized(lib, host, e2e::TORVELLIN_ID);
            ASSERT_TRUE(p->select_audio_ports_config(layout.config));
            ASSERT_TRUE(p->activate(44100.0, 1, 2048));
            ASSERT_TRUE(p->start_processing());
            ProcessBuffers buffers(layout.inputs, layout.outputs, 2048, size);
            double energy = 0.0;
            for (int block = 0; block < 20; ++block) {
                const auto frames = std::uniform_int_distribution<std::uint32_t>(1, 2048)(rng);
                buffers.fill_inputs(
                    [&](auto, auto c, auto i) { return 0.5 * std::sin(0.05 * (i + block * 7) + c); });
                ASSERT_EQ(p->process(buffers, frames), CLAP_PROCESS_CONTINUE);
                ASSERT_TRUE(all_finite(buffers, frames));
                for (std::uint32_t i = 0; i < frames; ++i) {
                    energy += std::abs(buffers.output(0, 0, i));
                }
            }
            EXPECT_GT(energy, 1.0) << "layout " << layout.config;
        }
    }
}

TEST(TorvellinAudio, AMissingSidechainBusReadsAsSilence) {
    PluginLibrary lib(e2e::TORVELLIN);
    TestHost host;
    auto p = PluginInstance::create_initialized(lib, host, e2e::TORVELLIN_ID);
    ASSERT_TRUE(p->activate(48000.0, 1, 512));
    ASSERT_TRUE(p->start_processing());
    ProcessBuffers buffers({2, 2}, {2}, 512, SampleSize::Float32);
    buffers.pass_input_ports(1);
    buffers.fill_inputs([](auto, auto c, auto i) { return 0.25 * std::sin(0.01 * i + c); });
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(p->process(buffers, 512), CLAP_PROCESS_CONTINUE);
        ASSERT_TRUE(all_finite(buffers, 512));
    }
}

TEST(TorvellinAudio, NonFiniteAndHugeHostSamplesNeverPoisonTheOutput) {
    PluginLibrary lib(e2e::TORVELLIN);
    TestHost host;
    auto p = PluginInstance::create_initialized(lib, host, e2e::TORVELLIN_ID);
    InputEventQueue in;
    in.push(make_param_value(0, OVERSAMPLING, 2)); // 4x
    ASSERT_TRUE(p->flush_params(in));
    ASSERT_TRUE(p->activate(48000.0, 1, 256));
    ASSERT_TRUE(p->start_processing());
    ProcessBuffers buffers({2, 2}, {2}, 256, SampleSize::Float64);
    const double bad[] = {NAN, INFINITY, -INFINITY, 1e300};
    for (int block = 0; block < 40; ++block) {
        buffers.fill_inputs([&](auto port, auto c, auto i) {
            if (i == 17 && block % 4 == static_cast<int>(c)) {
                return bad[(block + port) % 4];
            }
            return 0.3 * std::sin(0.02 * (i + 256 * block));
        });
        ASSERT_EQ(p->process(buffers, 256), CLAP_PROCESS_CONTINUE);
        ASSERT_TRUE(all_finite(buffers, 256)) << "block " << block;
    }
    // Clean input afterwards still sounds.
    buffers.fill_inputs([](auto, auto, auto i) { return 0.3 * std::sin(0.02 * i); });
    double energy = 0.0;
    for (int block = 0; block < 4; ++block) {
        p->process(buffers, 256);
        for (std::uint32_t i = 0; i < 256; ++i) {
            energy += std::abs(buffers.output(0, 0, i));
        }
    }
    EXPECT_GT(energy, 1.0);
}

} // namespace
