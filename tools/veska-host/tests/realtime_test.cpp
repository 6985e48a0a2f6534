// The host's audio-thread paths must not allocate, or the plug-in's own allocation-counting
// tests would see the host's allocations: process through ProcessBuffers, the event queues'
// callbacks and the host callbacks CLAP allows on the audio thread.
#include <gtest/gtest.h>

#include "allocation_counter.hpp"
#include "veska_host/event_queues.hpp"
#include "veska_host/plugin_instance.hpp"
#include "veska_host/plugin_library.hpp"
#include "veska_host/process_buffers.hpp"
#include "veska_host/test_host.hpp"

namespace veska::host {
namespace {

using CountingWindow = veska::test::AllocationCounter;

// Guards the test below: a counter that never counted would also report zero there.
TEST(HostRealtime, CountingSeesAnAllocation) {
    std::size_t seen = 0;
    {
        CountingWindow window;
        auto* p = new int(3);
        // Taken before any expectation runs, because gtest may allocate on its own.
        seen = window.count();
        delete p;
    }
    EXPECT_EQ(seen, 1u);
}

TEST(HostRealtime, ThousandsOfProcessCallsThroughTheHostAllocateNothing) {
    PluginLibrary library(VESKA_HOST_FIXTURE_PATH);
    TestHost host;
    auto instance = PluginInstance::create_initialized(library, host, "veska-host.fixture-gain");
    ASSERT_TRUE(instance->activate(48000.0, 1, 128));
    ASSERT_TRUE(instance->start_processing());
    ProcessBuffers buffers({2}, {2}, 128, SampleSize::Float32, true);
    InputEventQueue in;
    in.push(make_param_value(0, 1, 0.5));
    in.push(make_note(CLAP_EVENT_NOTE_ON, 3, 60));
    // The queue needs room for what gathers between two clears, 1000 calls' worth.
    OutputEventQueue out(8192);
    const auto transport = make_transport(0, TransportState{});
    // The lookups come before the window opens, so it covers only processing and the callbacks.
    const clap_host_t* h = host.clap_host();
    const auto* params =
        static_cast<const clap_host_params_t*>(h->get_extension(h, CLAP_EXT_PARAMS));

    std::size_t allocations = 0;
    {
        CountingWindow window;
        for (int i = 0; i < 5000; ++i) {
            // Clears at i = 0, 1000, 2000, 3000 and 4000. Calls 4000 to 4999 then leave the 1000
            // events expected below, one per call.
            if (i % 1000 == 0) {
                out.clear();
            }
            instance->process(buffers, 128, &in, &out, &transport);
            h->request_process(h);
            h->request_callback(h);
            params->request_flush(h);
        }
        allocations = window.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(out.size(), 1000u);
    // Shows that the callbacks reached the host, so the zero above does not come from calls that
    // did nothing.
    EXPECT_EQ(host.counts().request_process, 5000u);
}

} // namespace
} // namespace veska::host
