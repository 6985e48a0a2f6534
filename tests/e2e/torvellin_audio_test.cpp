// Torvellin's audio through a host: every layout, both sample sizes, hosts that pass only the
// main ports, odd block sizes, input a host should never send, and the plug-in as a plain delay
// of its reported latency at unity settings.

#include <cmath>
#include <cstring>
#include <random>

#include "e2e_support.hpp"

namespace {

using namespace veska::host;

// Feeds generated signals through activated instances and judges the output in two ways: loosely,
// as finite and not silent, and exactly, as a delayed copy of the input. Settings are flushed and
// port layouts chosen before activate, then start_processing and the blocks follow. Inputs come
// from callbacks that receive port, channel and sample index, port 0 being the main input and port
// 1 the sidechain. The random generators have fixed seeds, so a failure can be repeated.
constexpr clap_id OVERSAMPLING = 0x6F1CD6;

// One port configuration: the id to select, then the channel count of each input and output port.
// The counts must match what the plug-in uses for that id, since the buffers are built from them.
struct Layout {
    std::uint32_t config;
    std::vector<std::uint32_t> inputs;
    std::vector<std::uint32_t> outputs;
};
// Stereo to stereo, mono to stereo and mono to mono, with a stereo sidechain in all three.
const Layout LAYOUTS[] = {{0, {2, 2}, {2}}, {1, {1, 2}, {2}}, {2, {1, 2}, {1}}};

// Looks only at the first frames samples of each channel; what lies beyond them in a larger buffer
// is not part of the block.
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
            // A fresh instance for each combination, because the port configuration has to be
            // selected while the plug-in is inactive.
            auto p = PluginInstance::create_initialized(lib, host, e2e::TORVELLIN_ID);
            ASSERT_TRUE(p->select_audio_ports_config(layout.config));
            ASSERT_TRUE(p->activate(44100.0, 1, 2048));
            ASSERT_TRUE(p->start_processing());
            ProcessBuffers buffers(layout.inputs, layout.outputs, 2048, size);
            double energy = 0.0;
            for (int block = 0; block < 20; ++block) {
                // Block lengths vary from a single sample up to 2048, the limit given to activate
                // and the size of the buffers.
                const auto frames = std::uniform_int_distribution<std::uint32_t>(1, 2048)(rng);
                buffers.fill_inputs([&](auto, auto c, auto i) {
                    return 0.5 * std::sin(0.05 * (i + block * 7) + c);
                });
                ASSERT_EQ(p->process(buffers, frames), CLAP_PROCESS_CONTINUE);
                ASSERT_TRUE(all_finite(buffers, frames));
                for (std::uint32_t i = 0; i < frames; ++i) {
                    energy += std::abs(buffers.output(0, 0, i));
                }
            }
            // Silence is finite too, so the checks above would pass a plug-in that outputs
            // nothing; the summed magnitude rules that out.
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
    // The buffers still own two input ports, but the host now hands over only the first, although
    // the layout has a sidechain.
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
    // Flushed before activate, so the oversampling is already set when processing is prepared.
    ASSERT_TRUE(p->flush_params(in));
    ASSERT_TRUE(p->activate(48000.0, 1, 256));
    ASSERT_TRUE(p->start_processing());
    ProcessBuffers buffers({2, 2}, {2}, 256, SampleSize::Float64);
    const double bad[] = {NAN, INFINITY, -INFINITY, 1e300};
    for (int block = 0; block < 40; ++block) {
        buffers.fill_inputs([&](auto port, auto c, auto i) {
            // Places the bad value at sample 17 of one channel: channel 0 in blocks 0, 4, 8 and so
            // on, channel 1 in the blocks after those. The other two blocks of every four stay
            // clean, which shows whether the damage lingers. In block 5, channel 1 gets INFINITY
            // on port 0 and -INFINITY on port 1.
            if (i == 17 && block % 4 == static_cast<int>(c)) {
                return bad[(block + port) % 4];
            }
            // Counting the samples of earlier blocks keeps the sine continuous from one block to
            // the next.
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
    // A plug-in that had protected itself by going silent for good would fail here; a NaN in the
    // sum fails too, as it is not greater than 1.
    EXPECT_GT(energy, 1.0);
}

// The parameter of instance p with the host-visible name `name`.
clap_id id_named(const PluginInstance& p, const char* name) {
    // Returns the first exact match, so a name has to be unique among the parameters to be a
    // reliable key.
    for (const clap_param_info_t& info : p.param_infos()) {
        if (std::strcmp(info.name, name) == 0) {
            return info.id;
        }
    }
    // Records the failure without stopping the test, so the caller goes on with an invalid id.
    ADD_FAILURE() << "no parameter " << name;
    return CLAP_INVALID_ID;
}

TEST(TorvellinAudio, AtUnitySettingsTheOutputIsTheInputDelayedByTheReportedLatency) {
    // DC coupled, the "Sidechain" filter at 20 kHz low-pass, threshold 0 dB with a ratio giving
    // no change, a hard knee, fixed output gain 0 dB, "Clean", wet gain 0 dB and wet only.
    const std::pair<const char*, double> unity[] = {
        {"DC Coupling", 1.0},
        {"Filter Function L", 2.0},
        {"Filter Function R", 2.0},
        {"Filter Response L", 2.0},
        {"Filter Response R", 2.0},
        {"Filter Freq L", 20000.0},
        {"Filter Freq R", 20000.0},
        {"Threshold L", 0.0},
        {"Threshold R", 0.0},
        {"Ratio L", 0.0},
        {"Ratio R", 0.0},
        {"Ratio Polarity L", 0.0},
        {"Ratio Polarity R", 0.0},
        {"Knee Mode L", 0.0},
        {"Knee Mode R", 0.0},
        {"Output Gain Mode L", 0.0},
        {"Output Gain Mode R", 0.0},
        {"Output Gain L", 0.0},
        {"Output Gain R", 0.0},
        {"Warm Mode L", 2.0},
        {"Warm Mode R", 2.0},
        {"Wet Gain L", 0.0},
        {"Wet Gain R", 0.0},
        {"Diff Mix Mode L", 2.0},
        {"Diff Mix Mode R", 2.0},
    };
    // Indexed by the value of the "Lookahead" parameter, which is a step number and not a time:
    // step 4 means 5 ms.
    const double lookahead_ms[] = {0.0, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0};
    PluginLibrary lib(e2e::TORVELLIN);
    TestHost host;
    for (const double rate : {44100.0, 48000.0}) {
        for (std::uint32_t la : {0u, 1u, 4u, 6u}) {
            auto p = PluginInstance::create_initialized(lib, host, e2e::TORVELLIN_ID);
            InputEventQueue in;
            for (const auto& [name, value] : unity) {
                in.push(make_param_value(0, id_named(*p, name), value));
            }
            in.push(make_param_value(0, id_named(*p, "Lookahead"), la));
            ASSERT_TRUE(p->flush_params(in));
            ASSERT_TRUE(p->activate(rate, 1, 512));
            // Read after activate, since the number of samples depends on the sample rate.
            const auto latency = p->latency_samples();
            ASSERT_TRUE(latency.has_value());
            // Rounded to the nearest sample: step 1 at 44100 Hz is 0.5 ms or 22.05 samples,
            // reported as 22; step 6 at 48000 Hz is 960.
            EXPECT_EQ(*latency, std::lround(lookahead_ms[la] * 0.001 * rate))
                << rate << " Hz, lookahead " << la;
            ASSERT_TRUE(p->start_processing());

            // An impulse, then noise that differs between the channels, in host blocks of 512.
            const std::uint32_t frames = 4096;
            // The seed depends on the lookahead only, so both sample rates get the same noise for
            // a given step.
            std::mt19937 gen(la + 1);
            std::uniform_real_distribution<double> noise(-0.9, 0.9);
            std::vector<double> x[2];
            for (auto& channel : x) {
                channel.assign(frames, 0.0);
                // The zeros up to sample 1000 keep the impulse apart from the noise. Even the
                // longest delay here, 960, moves it only to 997, while the noise then starts at
                // 1960.
                channel[37] = 0.75;
                for (std::uint32_t i = 1000; i < frames; ++i) {
                    channel[i] = noise(gen);
                }
            }
            ProcessBuffers buffers({2, 2}, {2}, 512, SampleSize::Float64);
            for (std::uint32_t start = 0; start < frames; start += 512) {
                buffers.fill_inputs(
                    [&](auto port, auto c, auto i) { return port == 0 ? x[c][start + i] : 0.0; });
                ASSERT_EQ(p->process(buffers, 512), CLAP_PROCESS_CONTINUE);
                for (std::uint32_t c = 0; c < 2; ++c) {
                    for (std::uint32_t i = 0; i < 512; ++i) {
                        // Signed on purpose, because the first samples look back before the start:
                        // with a latency of 22, output sample 10 gives -12 and must be 0. The
                        // impulse at 37 is then expected at 59.
                        const std::int64_t from = std::int64_t{start + i} - *latency;
                        const double expected = from < 0 ? 0.0 : x[c][from];
                        // Allows for rounding in the processing but not for a shift by one sample,
                        // which the impulse and the noise would both expose. The first mismatch
                        // ends the test.
                        ASSERT_NEAR(buffers.output(0, c, i), expected, 1e-9)
                            << rate << " Hz, lookahead " << la << ", channel " << c << " at "
                            << start + i;
                    }
                }
            }
        }
    }
}

} // namespace
