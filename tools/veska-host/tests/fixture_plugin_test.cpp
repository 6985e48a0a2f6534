// The host library driving a real .clap file: the fixture plug-in built beside these tests.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>

#include "veska_host/event_queues.hpp"
#include "veska_host/host_error.hpp"
#include "veska_host/plugin_checks.hpp"
#include "veska_host/plugin_instance.hpp"
#include "veska_host/plugin_library.hpp"
#include "veska_host/plugin_report.hpp"
#include "veska_host/process_buffers.hpp"
#include "veska_host/stderr_capture.hpp"
#include "veska_host/test_host.hpp"

namespace veska::host {
namespace {

constexpr const char* FIXTURE = VESKA_HOST_FIXTURE_PATH;
constexpr const char* FIXTURE_ID = "veska-host.fixture-gain";
// Must stay equal to the id of the "Gain" parameter in the report expected by InfoReportIsStable.
constexpr clap_id GAIN = 1;

// is_loaded is asked before and after close, so the test sees the library leave the process and
// not merely a handle being given up.
TEST(PluginLibrary, OpensListsAndReallyUnloads) {
    PluginLibrary library(FIXTURE);
    EXPECT_TRUE(PluginLibrary::is_loaded(FIXTURE));
    EXPECT_EQ(library.clap_version().major, 1u);
    EXPECT_NE(library.plugin_factory(), nullptr);
    EXPECT_EQ(library.preset_discovery_factory(), nullptr);
    // The real factory id with a tail added: ids must match as a whole, not by prefix.
    EXPECT_EQ(library.factory("clap.plugin-factory-x"), nullptr);
    const auto descriptors = library.descriptors();
    ASSERT_EQ(descriptors.size(), 1u);
    EXPECT_STREQ(descriptors[0]->id, FIXTURE_ID);
    EXPECT_TRUE(library.close());
    EXPECT_FALSE(PluginLibrary::is_loaded(FIXTURE));
    EXPECT_TRUE(library.close()); // the same answer again
    // The factory lived in the unloaded library, so a kept pointer would now lead to unmapped
    // memory.
    EXPECT_EQ(library.plugin_factory(), nullptr);
}

// The loader counts the handles to a library. close answers whether the library is gone, so it is
// false while second still holds it and true once the last handle is closed.
TEST(PluginLibrary, ASecondHandleKeepsTheLibraryMapped) {
    PluginLibrary first(FIXTURE);
    PluginLibrary second(FIXTURE);
    EXPECT_FALSE(first.close());
    EXPECT_TRUE(second.close());
}

TEST(PluginLibrary, ReportsLoadFailures) {
    std::string error;
    EXPECT_EQ(PluginLibrary::try_open("/nonexistent/x.clap", error), nullptr);
    EXPECT_NE(error.find("cannot load /nonexistent/x.clap"), std::string::npos) << error;
    // A shared object without clap_entry: the C library itself.
    EXPECT_EQ(PluginLibrary::try_open("libm.so.6", error), nullptr);
    EXPECT_NE(error.find("no clap_entry symbol"), std::string::npos) << error;
    // The constructor throws for the same path for which try_open answers null and fills the error
    // text.
    EXPECT_THROW(PluginLibrary("/nonexistent/x.clap"), HostError);
}

// Members are destroyed in reverse order, host_ before library_. An instance made inside a test
// body goes before both, so the plug-in's code and the host it calls still exist while it is
// destroyed.
class HostFixture : public ::testing::Test {
protected:
    PluginLibrary library_{FIXTURE};
    TestHost host_;
};

TEST_F(HostFixture, CreateByIdAnswersNullForUnknownIds) {
    // The fixture's id without its last letter, which a prefix comparison would accept.
    EXPECT_EQ(PluginInstance::try_create(library_, host_, "veska-host.fixture-gai"), nullptr);
    EXPECT_THROW(PluginInstance(library_, host_, "nope"), HostError);
    const auto instance = PluginInstance::create_initialized(library_, host_, FIXTURE_ID);
    EXPECT_STREQ(instance->descriptor()->name, "Fixture Gain");
    EXPECT_TRUE(instance->initialized());
}

TEST_F(HostFixture, LifeCycleReachesTheHostCallbacks) {
    auto instance = PluginInstance::create_initialized(library_, host_, FIXTURE_ID);
    EXPECT_EQ(host_.counts().request_callback, 1u); // the fixture asks at init
    // The first call serves the request made at init; the second finds nothing left to do.
    EXPECT_EQ(instance->run_main_thread_callbacks(), 1u);
    EXPECT_EQ(instance->run_main_thread_callbacks(), 0u);
    EXPECT_EQ(instance->latency_samples(), 0u);
    EXPECT_TRUE(instance->activate(48000.0, 1, 256));
    // Activation moves the latency from 0 to 16 samples, and the plug-in has to tell the host of
    // that change once.
    EXPECT_EQ(host_.counts().latency_changed, 1u);
    EXPECT_EQ(instance->latency_samples(), 16u);
    EXPECT_FALSE(instance->select_audio_ports_config(1)); // refused while active
    EXPECT_TRUE(instance->start_processing());
    // The destructor stops, deactivates and destroys.
}

TEST_F(HostFixture, ProcessAppliesParameterEventsAndRecordsOutputEvents) {
    auto instance = PluginInstance::create_initialized(library_, host_, FIXTURE_ID);
    ASSERT_TRUE(instance->activate(48000.0, 1, 64));
    ASSERT_TRUE(instance->start_processing());
    // Both sample sizes run on one instance without a restart. In the second pass the gain is
    // already 0.5, and the event sets it again.
    for (const SampleSize size : {SampleSize::Float32, SampleSize::Float64}) {
        SCOPED_TRACE(static_cast<int>(size));
        ProcessBuffers buffers({2}, {2}, 64, size);
        // Channel 0 is filled with 1.0 and channel 1 with 2.0, so a gain of 0.5 gives 0.5 and 1.0,
        // and swapped channels would show.
        buffers.fill_inputs([](std::uint32_t, std::uint32_t c, std::uint32_t) { return c + 1.0; });
        InputEventQueue in;
        // Time 0 puts the event at the start of the block, so the new gain holds from the first
        // frame to frame 63.
        in.push(make_param_value(0, GAIN, 0.5));
        OutputEventQueue out;
        EXPECT_EQ(instance->process(buffers, 64, &in, &out), CLAP_PROCESS_CONTINUE);
        EXPECT_EQ(buffers.output(0, 0, 63), 0.5);
        EXPECT_EQ(buffers.output(0, 1, 0), 1.0);
        // The fixture reports the value it applied as an output event, one for each block here.
        const auto values = out.of_type<clap_event_param_value_t>(CLAP_EVENT_PARAM_VALUE);
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0].value, 0.5);
    }
    EXPECT_EQ(instance->param_value(GAIN), 0.5);
}

TEST_F(HostFixture, StateRoundTripsThroughByteSizedChunksAndStreamFailuresAreReported) {
    auto instance = PluginInstance::create_initialized(library_, host_, FIXTURE_ID);
    InputEventQueue in;
    in.push(make_param_value(0, GAIN, 1.25));
    // The instance is not active, so the value has to arrive through a parameter flush instead of
    // process.
    ASSERT_TRUE(instance->flush_params(in));
    // One byte per write here and three per read below: the 20 bytes take 20 writes and at least 7
    // reads, so saving and loading only work if the plug-in goes on after a short transfer.
    const auto saved = instance->save_state(1);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->size(), 20u);

    auto other = PluginInstance::create_initialized(library_, host_, FIXTURE_ID);
    // The default is checked first, so the 1.25 found later can only come from the load.
    EXPECT_EQ(other->param_value(GAIN), 1.0);
    EXPECT_TRUE(other->load_state(*saved, 3));
    EXPECT_EQ(other->param_value(GAIN), 1.25);
    // A truncated stream makes load fail.
    EXPECT_FALSE(other->load_state(std::span(*saved).first(10), 3));

    MemoryOutputStream failing;
    failing.fail_at(7);
    // Calls the extension directly to hand it a stream of the test's own. The stream takes 7 of
    // the 20 bytes and then fails, and save must pass that failure on.
    EXPECT_FALSE(instance->state()->save(instance->plugin(), failing.stream()));
    EXPECT_EQ(failing.bytes().size(), 7u);
}

TEST_F(HostFixture, TextsRoundTripAndStderrOfThePluginIsCaptured) {
    auto instance = PluginInstance::create_initialized(library_, host_, FIXTURE_ID);
    EXPECT_EQ(instance->value_to_text(GAIN, 1.5), "x1.50");
    // A capacity of 3 leaves room for two characters and the NUL, so "x1.50" becomes "x1".
    EXPECT_EQ(instance->value_to_text(GAIN, 1.5, 3), "x1"); // cut inside the capacity
    EXPECT_EQ(instance->text_to_value(GAIN, "x0.25"), 0.25);
    // The fixture's texts start with "x"; a bare number is refused rather than read.
    EXPECT_EQ(instance->text_to_value(GAIN, "0.25"), std::nullopt);
    EXPECT_EQ(instance->value_to_text(99, 0.0), std::nullopt);

    // Starts after the instance exists, so the lines hold only what the two resets print.
    StderrCapture capture;
    instance->reset();
    instance->reset();
    EXPECT_EQ(capture.finish_lines(),
              (std::vector<std::string>{"[fixture] reset", "[fixture] reset"}));
}

TEST_F(HostFixture, ExtensionsAndPortsAreReadThroughTheInstance) {
    auto instance = PluginInstance::create_initialized(library_, host_, FIXTURE_ID);
    EXPECT_NE(instance->params(), nullptr);
    EXPECT_NE(instance->audio_ports_config(), nullptr);
    // The fixture lacks these two extensions, and the accessors answer null for that.
    EXPECT_EQ(instance->gui(), nullptr);
    EXPECT_EQ(instance->preset_load(), nullptr);
    EXPECT_EQ(instance->param_infos().size(), 2u);
    ASSERT_TRUE(instance->param_info(2).has_value());
    EXPECT_STREQ(instance->param_info(2)->name, "Mode");
    EXPECT_EQ(instance->audio_ports_configs().size(), 2u);
    // Configuration 1 is the mono one. It has to be chosen before the ports are read, and the
    // fixture allows it because the instance is not active.
    ASSERT_TRUE(instance->select_audio_ports_config(1));
    const auto inputs = instance->audio_port_infos(true);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].channel_count, 1u);
    EXPECT_STREQ(inputs[0].port_type, CLAP_PORT_MONO);
    EXPECT_EQ(instance->note_port_infos(true).size(), 1u);
    EXPECT_TRUE(instance->note_port_infos(false).empty());
}

TEST_F(HostFixture, TheStrictChecksFindNothingInAConformingPlugin) {
    EXPECT_EQ(check_factory(library_), Violations{});
    auto instance = PluginInstance::create_initialized(library_, host_, FIXTURE_ID);
    EXPECT_EQ(check_all(*instance), Violations{});
}

TEST_F(HostFixture, InfoReportIsStable) {
    // Starts as false, so the true below must have been set by describe_library.
    bool ok = false;
    const std::string report = describe_library(library_, ok);
    EXPECT_TRUE(ok);
    const std::string expected =
        R"(clap-version: 1.2.2
plugins: 1
plugin[0]:
  id: "veska-host.fixture-gain"
  name: "Fixture Gain"
  vendor: "veska"
  url: "https://kestrin.example/fixture"
  manual-url: <null>
  support-url: "https://kestrin.example/fixture/support"
  version: "0.1.0"
  description: "A gain for the host's tests"
  features: "audio-effect" "stereo"
  params: 2
    param id=0x00000001 name="Gain" module="Main" min=0 max=2 default=1 flags=0x00000020 (automatable) default-text="x1.00"
    param id=0x00000002 name="Mode" module="" min=0 max=2 default=0 flags=0x00000021 (stepped automatable) default-text="Soft"
  audio-ports-configs: 2
    config id=0 name="Stereo" inputs=1 outputs=1 main-in=2/"stereo" main-out=2/"stereo"
      in[0] id=0 name="Main In" channels=2 flags=0x00000001 (main) type="stereo" in-place-pair=1
      out[0] id=1 name="Main Out" channels=2 flags=0x00000001 (main) type="stereo" in-place-pair=0
    config id=1 name="Mono" inputs=1 outputs=1 main-in=1/"mono" main-out=1/"mono"
      in[0] id=0 name="Main In" channels=1 flags=0x00000001 (main) type="mono" in-place-pair=1
      out[0] id=1 name="Main Out" channels=1 flags=0x00000001 (main) type="mono" in-place-pair=0
  note-ports:
    in[0] id=0 name="Notes" dialects=0x00000003 preferred=0x00000001
)";
    // The whole text is compared, with indentation and final newline. A change to the fixture's
    // descriptor, parameters or ports, or to the report's format, needs the same change in the
    // text above.
    EXPECT_EQ(report, expected);
}

// Runs the CLI and answers its exit status and standard output.
std::pair<int, std::string> run_cli(const std::string& args) {
    // popen captures standard output alone; messages on standard error are dropped so that the
    // runs meant to fail do not fill the test log.
    const std::string command = std::string(VESKA_HOST_CLI_PATH) + " " + args + " 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        // No exit status is negative, so a command that could not be started is not mistaken for
        // one that ran.
        return {-1, {}};
    }
    std::string out;
    char buffer[4096];
    // Appends by count, so the output may be longer than the buffer and may contain zero bytes.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.append(buffer, n);
    }
    // Must come after the reads, since it closes the pipe and waits for the child. It answers a
    // wait status, from which the exit code has to be unpacked; an end by signal gives -1.
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(VeskaHostCli, InfoAndCheckSucceedOnTheFixtureAndFailOtherwise) {
    const auto [info_status, info] = run_cli(std::string("info ") + FIXTURE);
    EXPECT_EQ(info_status, 0);
    // rfind from position 0 can only match at the start, so this tests a prefix; the full text is
    // left to InfoReportIsStable.
    EXPECT_EQ(info.rfind("clap-version: 1.2.2\nplugins: 1\n", 0), 0u) << info;
    const auto [check_status, check] = run_cli(std::string("check ") + FIXTURE);
    EXPECT_EQ(check_status, 0);
    EXPECT_EQ(check, "ok\n");
    // A library that cannot be loaded gives 1; a wrong command line, be it a missing path or an
    // unknown command, gives 2.
    EXPECT_EQ(run_cli("info /nonexistent.clap").first, 1);
    EXPECT_EQ(run_cli("info").first, 2);
    EXPECT_EQ(run_cli("frobnicate x").first, 2);
}

} // namespace
} // namespace veska::host
