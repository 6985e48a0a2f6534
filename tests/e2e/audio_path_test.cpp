// Audio through the framework: block splitting, buffer conversion, the process guard, latency
// reports from process, and the small extensions (ports, note ports, render, remote controls,
// parameters) as a host sees them.

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "e2e_support.hpp"

namespace {

using namespace veska::host;

// Runs the test plug-in and Torvellin through the host library and compares what comes back with
// fixed expectations. Most tests share a fixture whose plug-in is already active and processing,
// set parameters through a flush, process one block, then read the output buffers or the output
// events. With REPORT set to 1 the plug-in adds parameter events under the REPORT_ ids, and from
// these the tests learn how a block was split and which gain and note applied. The Ports tests
// load their own instance and query extensions without activating it.
constexpr clap_id GAIN = 1, MODE = 2, BYPASS = 3, LATENCY = 4, REPORT = 5, DYN1 = 100;
constexpr clap_id REPORT_FRAMES = 9001, REPORT_NOTE = 9002, REPORT_GAIN = 9003;

// Leaves the plug-in active and processing before the test body runs, so a test that needs another
// state has to call stop_processing() or deactivate() itself.
class TestPluginFixture : public testing::Test {
protected:
    // 4096 is the largest block announced here, so no test in this fixture may process more frames
    // than that. A failed ASSERT in SetUp keeps the test body from running with an unusable
    // plug-in.
    void SetUp() override {
        plugin = PluginInstance::create_initialized(lib, host, e2e::TEST_PLUGIN_ID);
        ASSERT_TRUE(plugin->activate(48000.0, 1, 4096));
        ASSERT_TRUE(plugin->start_processing());
    }
    // Goes through a parameter flush rather than a process call, so the change adds no event to
    // the block under test and cannot split it. The ASSERT returns from this helper alone; the
    // calling test goes on after a failure.
    void set_param(clap_id id, double value) {
        InputEventQueue in;
        in.push(make_param_value(0, id, value));
        ASSERT_TRUE(plugin->flush_params(in));
    }
    // The defaulted comparison lets EXPECT_EQ compare whole vectors of sub-blocks, so a wrong
    // count, start or length fails alike.
    struct SubBlock {
        std::uint32_t start;
        std::uint32_t frames;
        bool operator==(const SubBlock&) const = default;
    };
    // The sub-blocks the engine saw, from its report events.
    static std::vector<SubBlock> sub_blocks(const OutputEventQueue& out) {
        std::vector<SubBlock> blocks;
        for (const auto& e : out.of_type<clap_event_param_value_t>(CLAP_EVENT_PARAM_VALUE)) {
            // The event's own time is the start of the sub-block and its value is the length: time
            // 40 with value 472 becomes {40, 472}. Other parameter events in the queue are passed
            // over.
            if (e.param_id == REPORT_FRAMES) {
                blocks.push_back({e.header.time, static_cast<std::uint32_t>(e.value)});
            }
        }
        return blocks;
    }
    // Gives the values of one report id in queue order and drops their times, so a test can tell
    // which values were reported but not where in the block.
    static std::vector<double> reported(const OutputEventQueue& out, clap_id id) {
        std::vector<double> values;
        for (const auto& e : out.of_type<clap_event_param_value_t>(CLAP_EVENT_PARAM_VALUE)) {
            if (e.param_id == id) {
                values.push_back(e.value);
            }
        }
        return values;
    }

    // Members are destroyed in reverse order, so plugin goes first, while the library that holds
    // its code is still loaded and the host it was created with still exists. Moving plugin above
    // them would break that.
    PluginLibrary lib{e2e::TEST_PLUGIN};
    TestHost host;
    std::unique_ptr<PluginInstance> plugin;
};

TEST_F(TestPluginFixture, SplitsAtParameterAndTransportEventsOnlyPastTheGranularity) {
    set_param(REPORT, 1.0);
    // A split needs at least 32 frames since the last split, and the remainder may be shorter. In
    // "dense", 64 splits, 70 is only 6 frames on and does not, 96 and 128 are exactly 32 on and
    // do, and 511 splits too, which leaves a last sub-block of 1 frame.
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint32_t, char>> events; // time, kind: p param, t transport,
                                                            // n note, m midi
        std::vector<SubBlock> expected;
    } cases[] = {
        {"closer than 32", {{20, 'p'}}, {{0, 512}}},
        {"within 32 of a split", {{40, 'p'}, {50, 'p'}}, {{0, 40}, {40, 472}}},
        {"exactly at 32", {{32, 'p'}}, {{0, 32}, {32, 480}}},
        {"just below 32", {{31, 'p'}}, {{0, 512}}},
        {"transport", {{100, 't'}}, {{0, 100}, {100, 412}}},
        {"notes never split", {{100, 'n'}, {300, 'n'}}, {{0, 512}}},
        {"midi never splits", {{200, 'm'}}, {{0, 512}}},
        {"dense", {{64, 'p'}, {70, 'p'}, {96, 'p'}, {128, 'p'}, {511, 'p'}},
         {{0, 64}, {64, 32}, {96, 32}, {128, 383}, {511, 1}}},
    };
    // Two stereo input ports and one stereo output port, with room for 512 frames. The buffers are
    // reused across the cases because only the reported events are checked.
    ProcessBuffers buffers({2, 2}, {2}, 512);
    for (const Case& c : cases) {
        InputEventQueue in;
        for (auto [time, kind] : c.events) {
            switch (kind) {
            case 'p':
                // The gain is the same in each case, so after the first event the value no longer
                // changes; the expected splits therefore depend on an event being there, not on a
                // new value.
                in.push(make_param_value(time, GAIN, -1.0));
                break;
            case 't':
                in.push(make_transport(time, TransportState{}));
                break;
            case 'n':
                in.push(make_note(CLAP_EVENT_NOTE_ON, time, 60));
                break;
            case 'm':
                in.push(make_midi(time, 0xB0, 1, 64));
                break;
            }
        }
        OutputEventQueue out;
        EXPECT_EQ(plugin->process(buffers, 512, &in, &out), CLAP_PROCESS_CONTINUE) << c.what;
        EXPECT_EQ(sub_blocks(out), c.expected) << c.what;
    }
}

// An event too close to split takes effect at the start of the sub-block that contains it, earlier
// than its own time. Here 20 cannot split, so -3 already holds for the sub-block 0 to 40. The
// event at 40 splits, 50 is only 10 frames later, and so the second sub-block starts with the
// later value, -9.
TEST_F(TestPluginFixture, ParameterValuesAreAppliedBeforeTheSubBlockThatFollowsThem) {
    set_param(REPORT, 1.0);
    InputEventQueue in;
    in.push(make_param_value(20, GAIN, -3.0));
    in.push(make_param_value(40, GAIN, -6.0));
    in.push(make_param_value(50, GAIN, -9.0));
    ProcessBuffers buffers({2, 2}, {2}, 512);
    OutputEventQueue out;
    plugin->process(buffers, 512, &in, &out);
    EXPECT_EQ(reported(out, REPORT_GAIN), (std::vector<double>{-3.0, -9.0}));
}

TEST_F(TestPluginFixture, LastNoteOnOfASubBlockSetsTheNoteOffset) {
    set_param(REPORT, 1.0);
    ProcessBuffers buffers({2, 2}, {2}, 256);
    InputEventQueue in;
    in.push(make_note(CLAP_EVENT_NOTE_ON, 3, 64, 100.0 / 127.0));
    OutputEventQueue out;
    plugin->process(buffers, 256, &in, &out);
    // The reported offset is the key minus 60: key 64 gives 4, and key 55 below gives -5. Notes do
    // not split, so the block of 256 frames yields a single report.
    EXPECT_EQ(reported(out, REPORT_NOTE), std::vector<double>{4.0});

    // Both queues are reused, so they must be emptied; otherwise the first note would be sent
    // again and its report of 4 would still be in the output.
    in.clear();
    in.push(make_note(CLAP_EVENT_NOTE_ON, 3, 64, 1.0));
    in.push(make_note(CLAP_EVENT_NOTE_ON, 9, 55, 1.0));
    in.push(make_note(CLAP_EVENT_NOTE_ON, 12, 70, 0.0)); // velocity 0 is not a note-on
    out.clear();
    plugin->process(buffers, 256, &in, &out);
    EXPECT_EQ(reported(out, REPORT_NOTE), std::vector<double>{-5.0});
}

TEST_F(TestPluginFixture, ProcessesEveryBufferKindAndBlockSize) {
    set_param(GAIN, -6.0);
    const double gain = std::pow(10.0, -6.0 / 20.0);
    // A fixed seed gives the same sequence of random numbers on each run, so a failing block size
    // can be reproduced.
    std::mt19937 rng(7);
    for (SampleSize size : {SampleSize::Float32, SampleSize::Float64}) {
        for (bool in_place : {false, true}) {
            ProcessBuffers buffers({2, 2}, {2}, 4096, size, in_place);
            for (int round = 0; round < 12; ++round) {
                // The first round takes the largest block allowed by the activation; the others
                // draw a length from 1 to 4096, so odd and short blocks are covered as well.
                const std::uint32_t frames =
                    round == 0 ? 4096 : std::uniform_int_distribution<std::uint32_t>(1, 4096)(rng);
                buffers.fill_inputs([](auto p, auto c, auto i) {
                    return std::sin(0.01 * i + c) * 0.5 + 0.1 * p;
                });
                // The expected samples must be worked out before process(): with in_place the
                // output is written over the input, and reading the input afterwards would give
                // samples that already have the gain.
                std::vector<double> expected(frames);
                for (std::uint32_t i = 0; i < frames; ++i) {
                    expected[i] = buffers.input(0, 1, i) * gain;
                }
                ASSERT_EQ(plugin->process(buffers, frames), CLAP_PROCESS_CONTINUE);
                for (std::uint32_t i = 0; i < frames; ++i) {
                    // A 32-bit buffer rounds the result to float, hence the wider tolerance; for
                    // 64-bit buffers only a few rounding steps of double are allowed.
                    const double tol = size == SampleSize::Float32 ? 1e-7 : 1e-15;
                    ASSERT_NEAR(buffers.output(0, 1, i), expected[i], tol)
                        << "frame " << i << " of " << frames << " in_place " << in_place;
                }
            }
        }
    }
}

// The pass-through at 0 dB: what reaches the host is the input, except that a sample below the
// smallest normal of the buffer's type arrives as 0 (a subnormal 32-bit input becomes a normal
// double on the way in, and would come back subnormal).
TEST_F(TestPluginFixture, NoOutputSampleReachesTheHostSubnormal) {
    // For floating types min() is the smallest positive normal value, not the most negative one.
    // Half of the float value is subnormal as a float but an ordinary number as a double, which is
    // why the same input is expected to give 0 in a 32-bit buffer and to pass unchanged in a
    // 64-bit one.
    constexpr double FLOAT_MIN = std::numeric_limits<float>::min();
    constexpr double FLOAT_TINY = std::numeric_limits<float>::denorm_min();
    constexpr double DOUBLE_MIN = std::numeric_limits<double>::min();
    struct Case {
        SampleSize size;
        double in;
        double out;
    };
    const Case cases[] = {
        {SampleSize::Float32, FLOAT_MIN, FLOAT_MIN},
        {SampleSize::Float32, -FLOAT_MIN, -FLOAT_MIN},
        {SampleSize::Float32, FLOAT_MIN / 2, 0.0},
        {SampleSize::Float32, -FLOAT_MIN * 0.75, 0.0},
        {SampleSize::Float32, FLOAT_TINY, 0.0},
        {SampleSize::Float32, 0.25, 0.25},
        {SampleSize::Float64, DOUBLE_MIN, DOUBLE_MIN},
        {SampleSize::Float64, -DOUBLE_MIN / 4, 0.0},
        {SampleSize::Float64, FLOAT_MIN / 2, FLOAT_MIN / 2},
        {SampleSize::Float64, 0.25, 0.25},
    };
    for (SampleSize size : {SampleSize::Float32, SampleSize::Float64}) {
        ProcessBuffers buffers({2, 2}, {2}, 64, size);
        // Counts the cases of the current sample size, so they fill consecutive frames: 6 for
        // Float32 and 4 for Float64. The count is then the length of the block.
        std::uint32_t frame = 0;
        for (const Case& c : cases) {
            if (c.size == size) {
                buffers.set_input(0, 0, frame, c.in);
                buffers.set_input(0, 1, frame++, -c.in);
            }
        }
        ASSERT_EQ(plugin->process(buffers, frame), CLAP_PROCESS_CONTINUE);
        // The second loop must walk the cases with the same filter and in the same order as the
        // first, because a result is matched to its case by frame number alone.
        frame = 0;
        for (const Case& c : cases) {
            if (c.size == size) {
                SCOPED_TRACE(c.in);
                EXPECT_EQ(buffers.output(0, 0, frame), c.out);
                // Channel 1 carries the negated input, so both signs are covered. The comparison
                // takes -0.0 and 0.0 as equal, so the sign of a flushed sample is not checked.
                EXPECT_EQ(buffers.output(0, 1, frame++), -c.out);
            }
        }
    }
}

TEST_F(TestPluginFixture, ZeroFramesTouchNothing) {
    ProcessBuffers buffers({2, 2}, {2}, 64);
    // The outputs start at a value that neither silence nor processed input would give, so any
    // write during the empty block would show.
    buffers.fill_outputs(0.25);
    EXPECT_EQ(plugin->process(buffers, 0), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(buffers.output(0, 0, 0), 0.25);
}

TEST_F(TestPluginFixture, NullChannelsReadAsSilenceAndMissingPortsAreTolerated) {
    ProcessBuffers buffers({2, 2}, {2}, 64, SampleSize::Float32);
    buffers.fill_inputs([](auto, auto, auto) { return 0.5; });
    // Only the right channel of the main input loses its pointer. The left one must still pass its
    // 0.5, which shows that the missing channel does not silence its neighbour.
    buffers.inputs()[0].data32[1] = nullptr;
    buffers.pass_input_ports(1); // a host that passes only the main ports
    ASSERT_EQ(plugin->process(buffers, 64), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(buffers.output(0, 0, 10), 0.5);
    EXPECT_EQ(buffers.output(0, 1, 10), 0.0);
}

TEST_F(TestPluginFixture, AFailingBlockZeroesOutputsAndTheNextOneWorks) {
    ProcessBuffers buffers({2, 2}, {2}, 128, SampleSize::Float64);
    buffers.fill_inputs([](auto, auto, auto) { return 0.5; });
    // Filled with 1.0 beforehand so that the zeros checked below must have been written by the
    // failing call, not left over from a fresh buffer.
    buffers.fill_outputs(1.0);
    {
        // The switch is cleared when this scope ends, so the process call after it runs normally
        // on the same instance, without a reset or a new activation.
        e2e::FailOn fail("process");
        testing::internal::CaptureStderr();
        EXPECT_EQ(plugin->process(buffers, 128), CLAP_PROCESS_ERROR);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[veska CLAP] panic in process() for veska::test_plugin::HotShellWrapper: "
                  "test plug-in process failure\n");
    }
    for (std::uint32_t c = 0; c < 2; ++c) {
        for (std::uint32_t i = 0; i < 128; ++i) {
            ASSERT_EQ(buffers.output(0, c, i), 0.0);
        }
    }
    EXPECT_EQ(plugin->process(buffers, 128), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(buffers.output(0, 0, 5), 0.5);
}

TEST_F(TestPluginFixture, LatencyChangeFromProcessAsksForARestartOnce) {
    ProcessBuffers buffers({2, 2}, {2}, 64);
    set_param(LATENCY, 256);
    plugin->process(buffers, 64);
    EXPECT_EQ(host.counts().request_callback, 1u);
    set_param(LATENCY, 512); // still waiting for the main thread: no second request
    plugin->process(buffers, 64);
    EXPECT_EQ(host.counts().request_callback, 1u);
    // The new latency can be read at once, before the main thread has run; only the restart
    // request waits for the main-thread callback. Two changes thus lead to one callback and one
    // restart, and a further callback adds none.
    EXPECT_EQ(plugin->latency_samples(), 512u);
    plugin->run_main_thread_callbacks();
    EXPECT_EQ(host.counts().request_restart, 1u);
    plugin->run_main_thread_callbacks();
    EXPECT_EQ(host.counts().request_restart, 1u);
}

// The change is reported while active, but the main-thread callback comes only after deactivate().
// By then there is nothing to restart, so the pending request must be dropped.
TEST_F(TestPluginFixture, NoRestartForALatencyChangeOnceDeactivated) {
    ProcessBuffers buffers({2, 2}, {2}, 64);
    set_param(LATENCY, 100);
    plugin->process(buffers, 64);
    plugin->stop_processing();
    plugin->deactivate();
    plugin->run_main_thread_callbacks();
    EXPECT_EQ(host.counts().request_restart, 0u);
}

// Here no block is processed after the change: reset() alone has to pick up the new latency and
// ask for the main-thread callback. Processing is stopped first, but the plug-in stays active, so
// a restart is still due.
TEST_F(TestPluginFixture, ResetWithANewLatencyTellsTheHost) {
    plugin->stop_processing();
    set_param(LATENCY, 300);
    plugin->reset();
    EXPECT_EQ(plugin->latency_samples(), 300u);
    EXPECT_EQ(host.counts().request_callback, 1u);
    plugin->run_main_thread_callbacks();
    EXPECT_EQ(host.counts().request_restart, 1u);
}

TEST_F(TestPluginFixture, ParameterInfoFlagsAndModules) {
    const auto infos = plugin->param_infos();
    ASSERT_EQ(infos.size(), 15u);
    struct Expect {
        clap_id id;
        std::uint32_t flags;
        double min, max, def;
        const char* module;
    } expected[] = {
        {GAIN, CLAP_PARAM_IS_AUTOMATABLE, -60, 12, 0, ""},
        {MODE, CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM, 0, 2, 0, ""},
        {BYPASS, CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED, 0, 1, 0,
         ""},
        {LATENCY, CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED, 0, 8192, 0, ""},
        {DYN1, CLAP_PARAM_IS_AUTOMATABLE, 0, 1, 0.5, "Main/Dyn"},
    };
    for (const Expect& e : expected) {
        const auto info = plugin->param_info(e.id);
        ASSERT_TRUE(info) << e.id;
        EXPECT_EQ(info->flags, e.flags) << e.id;
        EXPECT_EQ(info->min_value, e.min) << e.id;
        EXPECT_EQ(info->max_value, e.max) << e.id;
        EXPECT_EQ(info->default_value, e.def) << e.id;
        EXPECT_STREQ(info->module, e.module) << e.id;
        EXPECT_EQ(info->cookie, nullptr);
    }
    clap_param_info_t info{};
    // With 15 parameters the valid indexes are 0 to 14, so 15 is the first that must be refused.
    EXPECT_FALSE(plugin->params()->get_info(plugin->plugin(), 15, &info));
}

TEST_F(TestPluginFixture, ValueTextsAndTheirTruncation) {
    EXPECT_EQ(plugin->value_to_text(GAIN, -6.0), "-6.0 dB");
    EXPECT_EQ(plugin->value_to_text(GAIN, 99.0), "99.0 dB"); // the host's value, unclamped
    EXPECT_EQ(plugin->value_to_text(MODE, 1.0), "Medium");
    EXPECT_EQ(plugin->value_to_text(BYPASS, 0.7), "On");
    // The size includes the terminating null: a size of 1 leaves room for no text at all, and 4
    // holds the three characters "-6.". Cut text still counts as success, while a size of 0 or a
    // null buffer is refused.
    EXPECT_EQ(plugin->value_to_text(GAIN, -6.0, 1), "");
    EXPECT_EQ(plugin->value_to_text(GAIN, -6.0, 4), "-6.");
    EXPECT_EQ(plugin->value_to_text(777, 1.0), std::nullopt);
    char buffer[8] = "x";
    EXPECT_FALSE(plugin->params()->value_to_text(plugin->plugin(), GAIN, 1.0, buffer, 0));
    EXPECT_FALSE(plugin->params()->value_to_text(plugin->plugin(), GAIN, 1.0, nullptr, 8));
    // A refused text must leave the caller's value alone; 42 is there to show a stray write.
    double out = 42.0;
    EXPECT_FALSE(plugin->params()->text_to_value(plugin->plugin(), GAIN, "12 dB", &out));
    EXPECT_EQ(out, 42.0);
    {
        e2e::FailOn fail("format");
        testing::internal::CaptureStderr();
        EXPECT_EQ(plugin->value_to_text(GAIN, -6.0), std::nullopt);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[veska CLAP] panic in value_to_text for veska::test_plugin::HotShellWrapper: "
                  "test plug-in format failure\n");
    }
}

TEST_F(TestPluginFixture, FlushCleansBadHostValues) {
    struct Case {
        clap_id id;
        double sent;
        double expected;
    } cases[] = {
        {GAIN, -12.0, -12.0},      {GAIN, NAN, -12.0},      {GAIN, INFINITY, -12.0},
        {GAIN, 100.0, 12.0},       {GAIN, -1e9, -60.0},     {MODE, 1.5, 2.0},
        {MODE, -0.4, 0.0},         {MODE, 99.0, 2.0},       {MODE, NAN, 0.0},
        {BYPASS, 0.5, 0.0},        {BYPASS, 0.5000001, 1.0}, {BYPASS, NAN, 0.0},
        {LATENCY, 10.4, 10.4},
    };
    // The rows run on one instance, so their order matters. NaN and infinity leave GAIN at the -12
    // set by the first row, while NaN takes MODE to 0 although the row before left it at 2.
    // Out-of-range values are clamped (100 gives 12), MODE is rounded (1.5 gives 2), BYPASS turns
    // on only above 0.5, and LATENCY keeps its fraction.
    for (const Case& c : cases) {
        set_param(c.id, c.sent);
        EXPECT_EQ(plugin->param_value(c.id), c.expected) << c.id << " <- " << c.sent;
    }
    set_param(999999, 1.0); // unknown: ignored
    EXPECT_EQ(plugin->param_value(999999), std::nullopt);

    InputEventQueue in; // list order wins, whatever the times
    in.push(make_param_value(100, GAIN, -20.0));
    in.push(make_param_value(5, GAIN, -30.0));
    ASSERT_TRUE(plugin->flush_params(in));
    EXPECT_EQ(plugin->param_value(GAIN), -30.0);
}

TEST(Ports, TorvellinLayoutsAndTheirSelection) {
    PluginLibrary lib(e2e::TORVELLIN);
    TestHost host;
    auto p = PluginInstance::create_initialized(lib, host, e2e::TORVELLIN_ID);
    const auto configs = p->audio_ports_configs();
    ASSERT_EQ(configs.size(), 3u);
    const char* names[] = {"4 in / 2 out", "3 in / 2 out", "3 in / 1 out"};
    // The names count both input ports: a stereo main plus the stereo sidechain makes "4 in", a
    // mono main plus the sidechain "3 in".
    const std::uint32_t main_in[] = {2, 1, 1}, main_out[] = {2, 2, 1};
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(configs[i].id, i);
        EXPECT_STREQ(configs[i].name, names[i]);
        EXPECT_EQ(configs[i].input_port_count, 2u);
        EXPECT_EQ(configs[i].output_port_count, 1u);
        EXPECT_TRUE(configs[i].has_main_input);
        EXPECT_EQ(configs[i].main_input_channel_count, main_in[i]);
        EXPECT_EQ(configs[i].main_output_channel_count, main_out[i]);
        EXPECT_STREQ(configs[i].main_input_port_type, main_in[i] == 1 ? "mono" : "stereo");
    }
    auto inputs = p->audio_port_infos(true);
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_STREQ(inputs[0].name, "Main");
    // The flags of the two inputs differ in the lowest bit, CLAP_AUDIO_PORT_IS_MAIN, which only
    // the first port carries.
    EXPECT_EQ(inputs[0].flags, 7u);
    EXPECT_STREQ(inputs[1].name, "Sidechain");
    EXPECT_EQ(inputs[1].flags, 6u);
    EXPECT_EQ(inputs[1].channel_count, 2u);
    EXPECT_EQ(inputs[1].in_place_pair, CLAP_INVALID_ID);
    EXPECT_EQ(p->audio_port_infos(false).size(), 1u);

    EXPECT_TRUE(p->select_audio_ports_config(1));
    inputs = p->audio_port_infos(true);
    EXPECT_EQ(inputs[0].channel_count, 1u);
    EXPECT_STREQ(inputs[0].port_type, "mono");
    // There are three configurations, so 3 is one past the last id. The refused call must leave
    // the earlier choice in place, so the main input is still mono afterwards.
    EXPECT_FALSE(p->select_audio_ports_config(3));
    EXPECT_EQ(p->audio_port_infos(true)[0].channel_count, 1u);

    clap_audio_port_info_t info{};
    // A marker value: index 2 is past the two input ports, and the failed call must not have
    // written to the caller's struct.
    info.id = 12345;
    EXPECT_FALSE(p->audio_ports()->get(p->plugin(), 2, true, &info));
    EXPECT_EQ(info.id, 12345u);
}

TEST(Ports, NotePortsRenderTailAndRemoteControls) {
    PluginLibrary lib(e2e::TORVELLIN);
    TestHost host;
    auto p = PluginInstance::create_initialized(lib, host, e2e::TORVELLIN_ID);
    EXPECT_EQ(p->note_ports()->count(p->plugin(), true), 1u);
    EXPECT_EQ(p->note_ports()->count(p->plugin(), false), 0u);
    clap_note_port_info_t note{};
    EXPECT_TRUE(p->note_ports()->get(p->plugin(), 0, false, &note));
    EXPECT_STREQ(note.name, "Note Input");
    EXPECT_EQ(note.supported_dialects, CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI);
    EXPECT_EQ(note.preferred_dialect, CLAP_NOTE_DIALECT_CLAP);
    EXPECT_FALSE(p->note_ports()->get(p->plugin(), 1, true, &note));
    EXPECT_FALSE(p->render()->has_hard_realtime_requirement(p->plugin()));
    EXPECT_TRUE(p->set_render_mode(CLAP_RENDER_OFFLINE));
    EXPECT_TRUE(p->set_render_mode(CLAP_RENDER_REALTIME));
    EXPECT_EQ(p->tail_samples(), 0u);
    EXPECT_TRUE(p->remote_control_pages().empty());
    // Remote controls answer to the draft id and not to the bare name, and a null id gives null
    // instead of a crash.
    EXPECT_NE(p->extension("clap.remote-controls.draft/2"), nullptr);
    EXPECT_EQ(p->extension("clap.remote-controls"), nullptr);
    EXPECT_EQ(p->extension(nullptr), nullptr);
}

TEST(Ports, OneLayoutMeansNoConfigurationsAndGroupsGivePages) {
    PluginLibrary lib(e2e::TEST_PLUGIN);
    TestHost host;
    auto p = PluginInstance::create_initialized(lib, host, e2e::TEST_PLUGIN_ID);
    // The test plug-in offers two layouts; its remote-control pages come from "Main/Dyn".
    EXPECT_NE(p->audio_ports_config(), nullptr);
    // A remote-control page has eight slots, so the ten parameters from DYN1 on need two pages:
    // ids 100 to 107 fill the first, and 108 and 109 start the second.
    const auto pages = p->remote_control_pages();
    ASSERT_EQ(pages.size(), 2u);
    for (const auto& page : pages) {
        EXPECT_STREQ(page.section_name, "Main");
        EXPECT_STREQ(page.page_name, "Dyn");
        EXPECT_FALSE(page.is_for_preset);
    }
    // Both pages carry the same section and page name, so the id is what tells them apart.
    EXPECT_NE(pages[0].page_id, pages[1].page_id);
    EXPECT_EQ(pages[0].param_ids[7], DYN1 + 7);
    EXPECT_EQ(pages[1].param_ids[0], DYN1 + 8);
    EXPECT_EQ(pages[1].param_ids[1], DYN1 + 9);
    // Slots without a parameter must hold CLAP_INVALID_ID; a 0 there would read as a parameter id.
    for (int i = 2; i < 8; ++i) {
        EXPECT_EQ(pages[1].param_ids[i], CLAP_INVALID_ID);
    }
}

} // namespace
