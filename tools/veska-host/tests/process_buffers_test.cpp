/*
 * Drives ProcessBuffers the way a host would. Each test fixes the port layout and block capacity
 * at construction, then lets build() describe one block as a clap_process_t or works on the
 * samples directly through the indexed accessors. The record and the accessors reach the same
 * sample memory, so a write through one is seen through the other.
 */
#include "veska_host/process_buffers.hpp"

#include <gtest/gtest.h>

#include "veska_host/event_queues.hpp"

namespace veska::host {
namespace {

TEST(ProcessBuffers, BuildsOneRecordPerPortWithDistinctChannels) {
    // The two lists give channels per port: input ports of 2 and 1 channels, and one output port
    // of 2.
    ProcessBuffers b({2, 1}, {2}, 64, SampleSize::Float32);
    InputEventQueue in;
    OutputEventQueue out;
    const clap_process_t& p = b.build(32, in.list(), out.list(), nullptr, 100);
    EXPECT_EQ(p.frames_count, 32u);
    EXPECT_EQ(p.steady_time, 100);
    ASSERT_EQ(p.audio_inputs_count, 2u);
    ASSERT_EQ(p.audio_outputs_count, 1u);
    EXPECT_EQ(p.audio_inputs[0].channel_count, 2u);
    EXPECT_EQ(p.audio_inputs[1].channel_count, 1u);
    EXPECT_NE(p.audio_inputs[0].data32, nullptr);
    EXPECT_EQ(p.audio_inputs[0].data64, nullptr);
    EXPECT_EQ(p.in_events, in.list());
    EXPECT_EQ(p.out_events, out.list());
    // Every channel is its own memory.
    EXPECT_NE(p.audio_inputs[0].data32[0], p.audio_inputs[0].data32[1]);
    EXPECT_NE(p.audio_inputs[0].data32[0], p.audio_outputs[0].data32[0]);
    // Written after build() yet read through p: the record points at the live sample memory, so no
    // rebuild is needed. 0.5 is exact in float and double, so plain equality holds.
    b.set_input(1, 0, 5, 0.5);
    EXPECT_EQ(p.audio_inputs[1].data32[0][5], 0.5f);
    EXPECT_EQ(b.output(0, 0, 5), 0.0);
    // Frames beyond the buffers are clamped.
    EXPECT_EQ(b.build(1000, in.list(), out.list()).frames_count, 64u);
}

TEST(ProcessBuffers, InPlaceSharesTheChannelsBothPortsHave) {
    // The last argument turns sharing on. Ports pair by index, so output 0 shares with input 0.
    ProcessBuffers b({2}, {2, 2}, 16, SampleSize::Float64, true);
    EXPECT_EQ(b.input64(0, 0), b.output64(0, 0));
    EXPECT_EQ(b.input64(0, 1), b.output64(0, 1));
    EXPECT_NE(b.output64(1, 0), nullptr); // no input port 1: its own memory
    EXPECT_NE(b.output64(1, 0), b.input64(0, 0));
    b.set_input(0, 1, 3, 0.25);
    EXPECT_EQ(b.output(0, 1, 3), 0.25);
    EXPECT_EQ(b.input32(0, 0), nullptr); // wrong sample size
}

TEST(ProcessBuffers, PassesFewerPortsLikeAHostWithoutSidechain) {
    ProcessBuffers b({2, 2}, {2}, 8);
    b.pass_input_ports(1);
    const clap_process_t& p = b.build(8, nullptr, nullptr);
    EXPECT_EQ(p.audio_inputs_count, 1u);
    // Zero ports must give null arrays as well as zero counts.
    b.pass_input_ports(0);
    b.pass_output_ports(0);
    const clap_process_t& none = b.build(8, nullptr, nullptr);
    EXPECT_EQ(none.audio_inputs, nullptr);
    EXPECT_EQ(none.audio_outputs, nullptr);
    EXPECT_EQ(none.audio_outputs_count, 0u);
    b.pass_input_ports(9); // clamped to what exists
    EXPECT_EQ(b.build(8, nullptr, nullptr).audio_inputs_count, 2u);
}

TEST(ProcessBuffers, FillAndCopyWorkForBothSampleSizes) {
    for (const SampleSize size : {SampleSize::Float32, SampleSize::Float64}) {
        SCOPED_TRACE(static_cast<int>(size));
        ProcessBuffers b({1}, {1}, 4, size);
        b.fill_inputs([](std::uint32_t, std::uint32_t, std::uint32_t i) { return 0.5 * i; });
        EXPECT_EQ(b.input_copy(0, 0, 4), (std::vector<double>{0.0, 0.5, 1.0, 1.5}));
        b.fill_outputs(-2.0);
        // Ten frames are asked for but four exist, so four come back.
        EXPECT_EQ(b.output_copy(0, 0, 10), (std::vector<double>(4, -2.0)));
        // Out-of-range indices read as 0 and are not written.
        b.set_output(0, 1, 0, 1.0);
        b.set_output(3, 0, 0, 1.0);
        EXPECT_EQ(b.output(0, 1, 0), 0.0);
        EXPECT_EQ(b.output(0, 0, 4), 0.0);
    }
}

} // namespace
} // namespace veska::host
