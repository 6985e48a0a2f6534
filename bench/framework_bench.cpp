// The framework's own cost per block: the pass-through test plug-in driven through our host,
// 512 frames of 32-bit stereo (with a stereo sidechain), without events and with one parameter
// event every 32 samples (each one splits the block), and of 64-bit stereo without events.
//
// The output conversion on its own, two channels of 512 frames, in the two ways that keep
// subnormals from the host: /0 is the process callback's (inside one flush-to-zero region per
// block, whose two control-register writes it pays), /1 needs no such region but compares each
// magnitude with the smallest normal and masks (SSE2, four or two samples a step).
// BM_NarrowOutput narrows to 32-bit buffers, BM_FlushOutput64 flushes 64-bit ones in place.

#include <benchmark/benchmark.h>

#include <emmintrin.h>

#include <cmath>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "veska/clap/sample_conversion.hpp"
#include "veska/core/denormal_guard.hpp"
#include "veska_host/event_queues.hpp"
#include "veska_host/plugin_instance.hpp"
#include "veska_host/plugin_library.hpp"
#include "veska_host/process_buffers.hpp"
#include "veska_host/test_host.hpp"

namespace {

using namespace veska::host;

// The "ns_per_block" counter: the time of one iteration.
void per_block(benchmark::State& state) {
    state.counters["ns_per_block"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void run(benchmark::State& state, bool dense, SampleSize size = SampleSize::Float32) {
    PluginLibrary lib(VESKA_TEST_PLUGIN_PATH);
    TestHost host;
    auto plugin = PluginInstance::create_initialized(lib, host, "com.kestrin.veska-test");
    plugin->activate(48000.0, 1, 512);
    plugin->start_processing();
    ProcessBuffers buffers({2, 2}, {2}, 512, size);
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
    per_block(state);
}

void BM_FrameworkBlock_NoEvents(benchmark::State& state) {
    run(state, false);
}
void BM_FrameworkBlock_ParamEvery32(benchmark::State& state) {
    run(state, true);
}
void BM_FrameworkBlock_NoEvents64(benchmark::State& state) {
    run(state, false, SampleSize::Float64);
}

BENCHMARK(BM_FrameworkBlock_NoEvents);
BENCHMARK(BM_FrameworkBlock_ParamEvery32);
BENCHMARK(BM_FrameworkBlock_NoEvents64);

// Two channels of engine output: noise with a value below the smallest normal float every 61
// samples, and one below the smallest normal double every 67.
struct OutputBlock {
    static constexpr std::size_t FRAMES = 512;
    std::vector<double> channels[2];
    std::vector<float> host[2];

    OutputBlock() {
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> noise(-1.0, 1.0);
        for (std::size_t c = 0; c < 2; ++c) {
            channels[c].resize(FRAMES);
            host[c].resize(FRAMES);
            for (std::size_t i = 0; i < FRAMES; ++i) {
                channels[c][i] = i % 61 == 0   ? 3e-40 * noise(rng)
                                 : i % 67 == 0 ? 1e-310 * noise(rng)
                                               : noise(rng);
            }
        }
    }
};

// The other way, flushing at the conversion: narrowed, then every float whose magnitude is
// below the smallest normal float masked to 0.
void narrow_masking(std::span<const double> src, float* dst) {
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFF'FFFF));
    const __m128 smallest = _mm_set1_ps(std::numeric_limits<float>::min());
    std::size_t i = 0;
    for (; i + 4 <= src.size(); i += 4) {
        const __m128 f = _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(&src[i])),
                                       _mm_cvtpd_ps(_mm_loadu_pd(&src[i + 2])));
        _mm_storeu_ps(dst + i, _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(f, magnitude), smallest), f));
    }
    for (; i < src.size(); ++i) {
        const float f = static_cast<float>(src[i]);
        dst[i] = std::fabs(f) < std::numeric_limits<float>::min() ? 0.0f : f;
    }
}

// Every double whose magnitude is below the smallest normal double masked to 0.
void flush_masking(std::span<double> samples) {
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFF'FFFF'FFFF'FFFF));
    const __m128d smallest = _mm_set1_pd(std::numeric_limits<double>::min());
    std::size_t i = 0;
    for (; i + 2 <= samples.size(); i += 2) {
        const __m128d x = _mm_loadu_pd(&samples[i]);
        _mm_storeu_pd(&samples[i],
                      _mm_andnot_pd(_mm_cmplt_pd(_mm_and_pd(x, magnitude), smallest), x));
    }
    for (; i < samples.size(); ++i) {
        samples[i] = std::fabs(samples[i]) < std::numeric_limits<double>::min() ? 0.0 : samples[i];
    }
}

// One pass over both channels of a block per iteration: the process callback's way inside one
// flush-to-zero region (range 0), or the masking way without one (range 1).
template <typename InRegion, typename Masking>
void time_output_pass(benchmark::State& state, InRegion in_region, Masking masking) {
    OutputBlock b;
    const bool masks = state.range(0) != 0;
    for (auto _ : state) {
        for (std::size_t c = 0; c < 2; ++c) {
            benchmark::DoNotOptimize(b.channels[c].data());
        }
        if (masks) {
            for (std::size_t c = 0; c < 2; ++c) {
                masking(b, c);
            }
        } else {
            const veska::DenormalGuard flushing;
            for (std::size_t c = 0; c < 2; ++c) {
                in_region(flushing, b, c);
            }
        }
        benchmark::ClobberMemory();
    }
    per_block(state);
}

void BM_NarrowOutput(benchmark::State& state) {
    time_output_pass(
        state,
        [](const veska::DenormalGuard& flushing, OutputBlock& b, std::size_t c) {
            veska::narrow_to_float(flushing, b.channels[c], b.host[c].data());
        },
        [](OutputBlock& b, std::size_t c) { narrow_masking(b.channels[c], b.host[c].data()); });
}
BENCHMARK(BM_NarrowOutput)->Arg(0)->Arg(1);

void BM_FlushOutput64(benchmark::State& state) {
    time_output_pass(
        state,
        [](const veska::DenormalGuard& flushing, OutputBlock& b, std::size_t c) {
            veska::flush_subnormals(flushing, b.channels[c]);
        },
        [](OutputBlock& b, std::size_t c) { flush_masking(b.channels[c]); });
}
BENCHMARK(BM_FlushOutput64)->Arg(0)->Arg(1);

} // namespace
