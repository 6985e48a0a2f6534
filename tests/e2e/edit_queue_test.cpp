// Editor edits on their way to the host: the editor context of set_parent, the 1,024-message edit
// queue and its whole gestures, the drain in process and in flush, the values-changed flag and
// the one value rescan per burst, and the context's reads and resize requests. The test plug-in's
// editor plays a script of context calls at each open (test_editor.hpp).

#include <string>
#include <vector>

#include "test_editor.hpp"

namespace {

using namespace veska::host;
using e2e::TestEditorScope;

// Checks the path from an editor's context calls to the host. Each test gives the test editor a
// script and opens it through gui create and set_parent, which runs the script. The resulting
// messages are then drained by process or flush_params, and the test compares the output events
// with the host's counters and the lines the editor logged. A value takes two separate routes: it
// is stored in the parameter at once and also queued for the host, so a message that finds no room
// never costs the value itself.
constexpr clap_id GAIN = 1;   // linear -60 .. 12 dB, default 0
constexpr clap_id DYN1 = 100; // linear 0 .. 1
constexpr clap_id DYN2 = 101;
constexpr std::uint16_t BEGIN = CLAP_EVENT_PARAM_GESTURE_BEGIN;
constexpr std::uint16_t VALUE = CLAP_EVENT_PARAM_VALUE;
constexpr std::uint16_t END = CLAP_EVENT_PARAM_GESTURE_END;

// Holds one plug-in with its editor and lets a test run the same script several times. The editor
// stays created between runs, so state such as the values-changed flag, the scale and the last
// transport carries over from one run to the next.
class EditQueueTest : public testing::Test {
protected:
    // Builds the plug-in and its editor, and opens the editor, which plays its script.
    void open_editor(const std::string& settings, bool activate = true) {
        // The settings must be in place before gui create below, because that call builds the
        // editor from them.
        editor.emplace(settings);
        plugin = PluginInstance::create_initialized(lib, host, e2e::TEST_PLUGIN_ID);
        gui = plugin->gui();
        ASSERT_NE(gui, nullptr);
        ASSERT_TRUE(gui->create(plugin->plugin(), CLAP_WINDOW_API_X11, false));
        if (activate) {
            ASSERT_TRUE(plugin->activate(48000.0, 1, 1024));
            ASSERT_TRUE(plugin->start_processing());
        }
        // Runs last, so a script played by an active plug-in finds it already processing. With
        // activate false the script runs on an inactive plug-in, whose queue is then drained by
        // flush.
        reopen();
    }
    // Runs the script again.
    void reopen() {
        // Any window id but zero will do, since set_parent refuses a zero window.
        const clap_window_t window = e2e::x11_window(0x42);
        ASSERT_TRUE(gui->set_parent(plugin->plugin(), &window));
    }
    // Returns void because the ASSERT macros need it. The 256 frames stay within the 1 to 1024
    // given to activate, and a null transport means the host supplies none.
    void process(OutputEventQueue& out, const clap_event_transport_t* transport = nullptr) {
        ASSERT_EQ(plugin->process(buffers, 256, nullptr, &out, transport), CLAP_PROCESS_CONTINUE);
    }
    // Keeps the order of the queue and skips other event types, so a test can compare the exact
    // sequence of begins, values and ends.
    static std::vector<std::uint16_t> gesture_and_value_types(const OutputEventQueue& out) {
        std::vector<std::uint16_t> types;
        for (std::uint16_t t : out.types()) {
            if (t == BEGIN || t == VALUE || t == END) {
                types.push_back(t);
            }
        }
        return types;
    }

    // Members are destroyed from the bottom up: the plug-in goes first, then the editor scope it
    // logs to, then the host it calls, and last the library that holds its code.
    PluginLibrary lib{e2e::TEST_PLUGIN};
    TestHost host;
    std::optional<TestEditorScope> editor;
    std::unique_ptr<PluginInstance> plugin;
    const clap_plugin_gui_t* gui = nullptr;
    // Room for 1024 frames, the largest block that open_editor activates for.
    ProcessBuffers buffers{{2, 2}, {2}, 1024};
};

// The script sends a normalised 0.75, and the host must see the plain value: -60 + 0.75 * 72 = -6
// dB.
TEST_F(EditQueueTest, AGestureReachesTheHostsOutputQueueInProcess) {
    open_editor("script=b:1,v:1:0.75,e:1");
    // The value is in effect at once; the host is asked to flush after each message.
    EXPECT_EQ(plugin->param_value(GAIN), -6.0);
    // One request each for the begin, the value and the end.
    EXPECT_EQ(host.counts().params_request_flush, 3u);

    OutputEventQueue out;
    process(out);
    EXPECT_EQ(gesture_and_value_types(out), (std::vector<std::uint16_t>{BEGIN, VALUE, END}));
    const auto gestures = out.of_type<clap_event_param_gesture_t>(BEGIN);
    ASSERT_EQ(gestures.size(), 1u);
    EXPECT_EQ(gestures[0].param_id, GAIN);
    EXPECT_EQ(gestures[0].header.time, 0u);
    const auto values = out.of_type<clap_event_param_value_t>(VALUE);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].param_id, GAIN);
    EXPECT_EQ(values[0].value, -6.0); // the plain value
    EXPECT_EQ(values[0].header.time, 0u);
    EXPECT_EQ(out.of_type<clap_event_param_gesture_t>(END)[0].param_id, GAIN);

    // A fresh queue, so anything found in it could only come from the second process call.
    OutputEventQueue again;
    process(again);
    EXPECT_TRUE(gesture_and_value_types(again).empty()) << "each message is sent once";
}

// Both values of the gesture arrive, in order: the queue does not merge edits of the same
// parameter.
TEST_F(EditQueueTest, AGestureFromAWindowThreadReachesTheHostInFlush) {
    open_editor("thread=1;script=b:100,v:100:0.25,v:100:0.5,e:100", false);
    // While inactive the main thread's flush drains the queue. A host queue without try_push
    // takes nothing: the messages wait.
    OutputEventQueue broken;
    broken.set_null_try_push();
    InputEventQueue in;
    // The call still succeeds although the host queue takes nothing. The next flush then delivers
    // all four messages, which shows that a message leaves the edit queue only once the host has
    // taken it.
    ASSERT_TRUE(plugin->flush_params(in, &broken));
    EXPECT_EQ(broken.size(), 0u);

    OutputEventQueue out;
    ASSERT_TRUE(plugin->flush_params(in, &out));
    EXPECT_EQ(gesture_and_value_types(out), (std::vector<std::uint16_t>{BEGIN, VALUE, VALUE, END}));
    const auto values = out.of_type<clap_event_param_value_t>(VALUE);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].value, 0.25);
    EXPECT_EQ(values[1].value, 0.5);
}

TEST_F(EditQueueTest, OneValueRescanPerBurstOfEdits) {
    open_editor("script=burst:100:10");
    EXPECT_EQ(host.counts().request_callback, 1u) << "ten values, one callback request";
    // Runs the callback the host was asked for. That takes the flag and makes the single rescan.
    EXPECT_EQ(plugin->run_main_thread_callbacks(), 1u);
    EXPECT_EQ(host.rescan_flags(), (std::vector<std::uint32_t>{CLAP_PARAM_RESCAN_VALUES}));
    plugin->on_main_thread(); // nothing new
    EXPECT_EQ(host.counts().params_rescan, 1u);

    reopen(); // another burst after the flag was taken asks again
    EXPECT_EQ(host.counts().request_callback, 2u);
    EXPECT_EQ(plugin->run_main_thread_callbacks(), 1u);
    EXPECT_EQ(host.counts().params_rescan, 2u);
}

// A begin and an end change no value, so the flag stays clear, but each still asks the host for a
// flush.
TEST_F(EditQueueTest, GestureBoundariesAloneAskForNoRescan) {
    open_editor("script=b:1,e:1");
    EXPECT_EQ(host.counts().request_callback, 0u);
    plugin->on_main_thread();
    EXPECT_EQ(host.counts().params_rescan, 0u);
    EXPECT_EQ(host.counts().params_request_flush, 2u);
}

// The second burst finds the flag still set and asks for nothing. In OneValueRescanPerBurstOfEdits
// the callback ran in between, so the second burst asked again.
TEST_F(EditQueueTest, AHostThatNeverCallsBackGetsOneRequestOnly) {
    host.options().request_callback_does_nothing = true;
    open_editor("script=burst:1:5");
    reopen();
    EXPECT_EQ(host.counts().request_callback, 1u) << "the flag stays set until on_main_thread";
}

// The burst sends i / 1025 for i from 1 to 1025. The queue keeps messages 1 to 1024 and drops the
// last, while the parameter still ends at 1025 / 1025 = 1.0.
TEST_F(EditQueueTest, KeepsTheFirst1024MessagesWhileTheLastValueStands) {
    open_editor("script=burst:100:1025");
    EXPECT_EQ(plugin->param_value(DYN1), 1.0);
    OutputEventQueue out;
    process(out);
    const auto values = out.of_type<clap_event_param_value_t>(VALUE);
    ASSERT_EQ(values.size(), 1024u);
    EXPECT_EQ(values.front().value, 1.0 / 1025);
    EXPECT_EQ(values.back().value, 1024.0 / 1025);
}

TEST_F(EditQueueTest, AFullQueueDropsWholeGestures) {
    // One free slot cannot hold a begin and its end: all three gestures are dropped whole.
    open_editor("script=burst:100:1023,gestures:101:3");
    OutputEventQueue out;
    process(out);
    // Exactly 1023: the values inside the dropped gestures did not slip into the free slot, where
    // the host would have seen them without a begin.
    EXPECT_EQ(out.of_type<clap_event_param_value_t>(VALUE).size(), 1023u);
    EXPECT_TRUE(out.of_type<clap_event_param_gesture_t>(BEGIN).empty());
    EXPECT_TRUE(out.of_type<clap_event_param_gesture_t>(END).empty());
    EXPECT_EQ(plugin->param_value(DYN2), 0.5) << "the value itself was still stored";
}

// After 1020 values four slots are free. The begin takes index 1020 and reserves one slot for its
// end, which leaves 1021 and 1022 for the values 0.1 and 0.2. The end then lands at index 1023, so
// the host never sees a gesture that stays open.
TEST_F(EditQueueTest, AGestureThatStartedKeepsRoomForItsEnd) {
    open_editor("script=burst:100:1020,b:101,v:101:0.1,v:101:0.2,v:101:0.3,v:101:0.4,e:101");
    OutputEventQueue out;
    process(out);
    const std::vector<std::uint16_t> types = gesture_and_value_types(out);
    ASSERT_EQ(types.size(), 1024u);
    EXPECT_EQ(types[1020], BEGIN);
    EXPECT_EQ(types[1023], END);
    const auto values = out.of_type<clap_event_param_value_t>(VALUE);
    EXPECT_EQ(values.back().value, 0.2) << "0.3 and 0.4 found no room beside the reserved end";
    EXPECT_EQ(plugin->param_value(DYN2), 0.4);
}

TEST_F(EditQueueTest, TheContextReadsValuesTextsMetersAndTheTransport) {
    // Before the first process call there is no transport to report, hence the zeros and
    // "stopped". The gain's default of 0 dB reads as (0 + 60) / 72 = 0.8333 normalised, and the
    // unknown id 999 answers with zeros instead of failing.
    open_editor("script=read:1,read:999,meter:16777216,transport,custom");
    const std::optional<std::string> gain_text = plugin->value_to_text(GAIN, 0.0);
    ASSERT_TRUE(gain_text.has_value());
    EXPECT_EQ(editor->lines_starting("read"),
              (std::vector<std::string>{"read 1 0.8333333333333334 0 " + *gain_text,
                                        "read 999 0 0 0.0"}));
    EXPECT_EQ(editor->lines_starting("meter"), (std::vector<std::string>{"meter 16777216 0"}));
    EXPECT_EQ(editor->lines_starting("transport"),
              (std::vector<std::string>{"transport 0 0/0 stopped"}));
    EXPECT_EQ(editor->lines_starting("custom"), (std::vector<std::string>{"custom "}));

    TransportState spec;
    spec.playing = true;
    spec.tempo_bpm = 96.0;
    spec.time_signature = std::pair<std::uint16_t, std::uint16_t>{7, 8};
    const clap_event_transport_t transport = make_transport(0, spec);
    OutputEventQueue out;
    process(out, &transport);
    // The editor reads the transport only when its script runs, so it must be opened again to see
    // what process received.
    reopen();
    EXPECT_EQ(editor->lines_starting("transport").back(), "transport 96 7/8 playing");
}

// The editor asks in logical pixels and the host is asked in physical ones: 800 x 600 goes out
// unchanged at scale 1 and as 1600 x 1200 at scale 2.
TEST_F(EditQueueTest, ResizeRequestsGoOutAtTheCurrentScale) {
    open_editor("script=resize:800:600", false);
    ASSERT_TRUE(gui->set_scale(plugin->plugin(), 2.0));
    reopen();
    EXPECT_EQ(host.resize_requests(), (std::vector<ResizeRequest>{{800, 600}, {1600, 1200}}));
    EXPECT_EQ(editor->lines_starting("request_resize"),
              (std::vector<std::string>{"request_resize 1", "request_resize 1"}));

    // The host still records this request but answers no, and the editor gets that answer.
    host.options().request_resize_answer = false;
    reopen();
    host.options().refused_extensions = {CLAP_EXT_GUI}; // looked up on every call
    reopen();
    // Three requests for four runs: with the extension refused, the last one never reached the
    // host, yet the editor still got an answer, 0.
    EXPECT_EQ(host.resize_requests().size(), 3u);
    EXPECT_EQ(editor->lines_starting("request_resize").back(), "request_resize 0");
    EXPECT_EQ(editor->lines_starting("request_resize").size(), 4u);
    EXPECT_EQ(editor->lines_starting("request_resize")[2], "request_resize 0");
}

} // namespace
