// What one Torvellin instance keeps resident, per oversampling factor, measured as a host sees it:
// the built Torvellin.clap driven through our host at 48 kHz, stereo with the stereo sidechain,
// 32-bit buffers of 512 frames, 50 s of noise, default parameters apart from the factor.
//
//   BM_ResidentPerFactor/<factor>
//       "peak_MiB": the process's peak resident size (VmHWM) over the instance's life, the
//       library already loaded; "instance_MiB": the part of it the instance added (the peak
//       minus the resident size just before the instance was created).
//
// The peak is reset before each instance (/proc/self/clear_refs), so every factor is measured
// on its own in one process. Each factor runs once: the figure is a size, not a time (64x takes
// a few seconds).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>

#include "veska_host/event_queues.hpp"
#include "veska_host/plugin_instance.hpp"
#include "veska_host/plugin_library.hpp"
#include "veska_host/process_buffers.hpp"
#include "veska_host/test_host.hpp"

namespace {

using namespace veska::host;

constexpr clap_id OVERSAMPLING = 0x6F1CD6;
constexpr double RATE = 48000.0;
constexpr std::uint32_t BLOCK = 512;
constexpr double SECONDS = 50.0;

// A "Vm…:" line of /proc/self/status in MiB, or -1 when it cannot be read.
double status_mib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == field + ":") {
            double kib = 0.0;
            status >> kib;
            return kib / 1024.0;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1.0;
}

// Makes the peak resident size the current one (Linux 4.0 and later).
bool reset_peak() {
    std::ofstream clear_refs("/proc/self/clear_refs");
    clear_refs << "5";
    clear_refs.flush();
    return static_cast<bool>(clear_refs);
}

std::uint32_t factor_index(std::int64_t factor) {
    std::uint32_t i = 0;
    while ((std::int64_t{1} << i) < factor) {
        ++i;
    }
    return i;
}

void BM_ResidentPerFactor(benchmark::State& state) {
    PluginLibrary lib(VESKA_TORVELLIN_PATH);
    TestHost host;
    ProcessBuffers buffers({2, 2}, {2}, BLOCK, SampleSize::Float32);
    std::mt19937 rng(50);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    buffers.fill_inputs([&](auto, auto, auto) { return noise(rng); });
    const auto blocks = static_cast<std::uint64_t>(SECONDS * RATE / BLOCK);
    for (auto _ : state) {
        if (!reset_peak()) {
            state.SkipWithError("cannot reset the peak resident size");
            return;
        }
        const double before = status_mib("VmRSS");
        {
            auto plugin = PluginInstance::create_initialized(lib, host, "com.kestrin.torvellin");
            InputEventQueue factor;
            factor.push(make_param_value(0, OVERSAMPLING, factor_index(state.range(0))));
            plugin->flush_params(factor);
            plugin->activate(RATE, 1, BLOCK);
            plugin->start_processing();
            for (std::uint64_t b = 0; b < blocks; ++b) {
                plugin->process(buffers, BLOCK);
            }
        }
        const double peak = status_mib("VmHWM");
        state.counters["peak_MiB"] = peak;
        state.counters["instance_MiB"] = peak - before;
    }
}
BENCHMARK(BM_ResidentPerFactor)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->Arg(64)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
