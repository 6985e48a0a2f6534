// The framework's own cost per block: the pass-through test plug-in driven through our host,
// 512 frames of 32-bit stereo (with a stereo sidechain), without events and with one parameter
// event every 32 samples (each one splits the block).

#include <benchmark/benchmark.h>

#include <cmath>

#include "veska_host/event_queues.hpp"
#include "veska_host/plugin_instance.hpp"
#include "veska_host/plugin_library.hpp"
#include "veska_host/process_buffers.hpp"
#include "veska_host/test_host.hpp"

namespace {

using namespace veska::host;

void run(benchmark::State& state, bool dense) {
    PluginLibrary lib(VESKA_TEST_PLUGIN_PATH);
    TestHost host;
    auto plugin = PluginInstance::create_initialized(lib, host, "com.kestrin.veska-test");
    plugin->activate(48000.0, 1, 512);
    plugin->start_processing();
    ProcessBuffers buffers({2, 2}, {2}, 512, SampleSize::Float32);
    buffers.fill_inputs([](auto, auto c, auto i) { return 0.3 * std::sin(0.02 * i + c); });
    InputEventQueue in;
    if (dense) {
        for (std::uint32_t t = 0; t < 512; t += 32) {
            in.push(make_param_value(t, 1, -0.01 * t));
        }
    }
    OutputEventQueue out;
    for (auto _ : state) {
        out.clear();
        benchmark::DoNotOptimize(plugin->process(buffers, 512, &in, &out));
    }
    state.SetItemsProcessed(state.iterations() * 512);
    state.counters["ns_per_block"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FrameworkBlock_NoEvents(benchmark::State& state) { run(state, false); }
void BM_FrameworkBlock_ParamEvery32(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_FrameworkBlock_NoEvents);
BENCHMARK(BM_FrameworkBlock_ParamEvery32);

} // namespace
