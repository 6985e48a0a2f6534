// Torvellin engine cost in ns per stereo frame with a stereo sidechain (four inputs, two outputs),
// 48 kHz, 512-frame blocks, Standard quality unless said otherwise.
//
//   BM_EngineDefault/<factor>   default parameters with 5 ms lookahead, at 1x .. 64x
//   BM_EngineWorstCase/<factor> everything that costs switched on at once, Ultra quality
//                               (worst_case.hpp; 32x must stay under 20.8 us per frame, real
//                               time at 48 kHz)
//   BM_EngineWorstOverDefault/<factor>/<wide>
//                               the two settings' blocks in turn in one run: their 10th-percentile
//                               costs and "worst_over_default", the goal's ratio (at most 2);
//                               wide 0 runs the oversampled steps built for the x86-64 baseline
//                               even where the AVX2 build would run (counter "wide": which ran)
//   BM_EngineLoud / BM_EngineSilenceAfterLoud
//                               the same engine on loud noise, and on 60 s of silence after it:
//                               the silence must cost no more than 1.2 times the loud blocks
//                               (decaying filter states must not fall into denormal arithmetic)
//
// The "ns_per_frame" counter is the figure to read. "faults_per_audio_s" counts the page faults
// the processing thread took itself, per second of audio: above 1x the feedback line's first
// lap goes through fresh memory, which a warmer thread makes resident ahead of it when it gets a
// core of its own (so pinning the whole benchmark to one core leaves the faults to the
// processing thread).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "torvellin/engine/engine.hpp"
#include "torvellin/torvellin_params.hpp"
#include "veska/params/meter_slots.hpp"
#include "worst_case.hpp"

namespace {

constexpr double RATE = 48000.0;
constexpr std::uint32_t BLOCK = 512;

std::uint32_t factor_index(std::int64_t factor) {
    std::uint32_t i = 0;
    while ((std::int64_t{1} << i) < factor) {
        ++i;
    }
    return i;
}

class Rig {
public:
    explicit Rig(std::uint32_t oversampling_index, bool worst, bool wide = true) {
        p_->lookahead.set_index(4); // 5 ms
        p_->oversampling_quality.set_index(1);
        if (worst) {
            bench::set_worst_case(*p_);
        }
        p_->oversampling.set_index(oversampling_index);
        p_->set_sample_rate(RATE);
        p_->snap_smoothers();
        engine_->reset(RATE, *p_);
        if (!wide) {
            engine_->set_wide_steps(false);
        }
        std::mt19937 gen(7);
        std::normal_distribution<double> dist(0.0, 0.25);
        for (auto& ch : in_) {
            ch.resize(BLOCK);
            for (double& x : ch) {
                x = dist(gen);
            }
        }
        for (auto& ch : out_) {
            ch.assign(BLOCK, 0.0);
        }
        for (auto& ch : in_) {
            ins_.emplace_back(ch);
        }
        for (auto& ch : out_) {
            outs_.emplace_back(ch);
        }
        context_.transport.tempo = 120.0;
        context_.sample_rate = RATE;
        context_.frames = BLOCK;
        context_.params = p_.get();
        context_.meters = &meters_;
        // One call so that first-call work is not timed.
        block();
    }

    void block() {
        const veska::AudioBuffer buffer{ins_, outs_, 0, BLOCK};
        engine_->process(*p_, buffer, context_);
        benchmark::DoNotOptimize(out_[0][BLOCK - 1]);
    }

    bool wide_steps() const { return engine_->wide_steps(); }

    void silence() {
        for (auto& ch : in_) {
            std::fill(ch.begin(), ch.end(), 0.0);
        }
    }

private:
    std::shared_ptr<torvellin::TorvellinParams> p_ = std::make_shared<torvellin::TorvellinParams>();
    std::unique_ptr<torvellin::Engine> engine_ = std::make_unique<torvellin::Engine>();
    veska::MeterSlots meters_;
    std::vector<double> in_[4];
    std::vector<double> out_[2];
    std::vector<std::span<double>> ins_;
    std::vector<std::span<double>> outs_;
    veska::ProcessContext context_;
};

// Seconds per frame (printed with an SI prefix, so "150n" is 150 ns per stereo frame).
void report(benchmark::State& state, double frames_per_iteration) {
    state.counters["ns_per_frame"] =
        benchmark::Counter(frames_per_iteration, benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

// Minor page faults of the calling thread so far.
long thread_faults() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The engine benchmarks' loop: the blocks, their cost and the page faults they took.
void run_blocks(benchmark::State& state, Rig& rig) {
    const long faults = thread_faults();
    for (auto _ : state) {
        rig.block();
    }
    report(state, BLOCK);
    const double audio_seconds = static_cast<double>(state.iterations()) * BLOCK / RATE;
    state.counters["faults_per_audio_s"] =
        static_cast<double>(thread_faults() - faults) / audio_seconds;
}

void BM_EngineDefault(benchmark::State& state) {
    Rig rig(factor_index(state.range(0)), false);
    run_blocks(state, rig);
}
BENCHMARK(BM_EngineDefault)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Arg(64);

void BM_EngineWorstCase(benchmark::State& state) {
    Rig rig(factor_index(state.range(0)), true);
    run_blocks(state, rig);
}
BENCHMARK(BM_EngineWorstCase)->Arg(1)->Arg(8)->Arg(32)->Arg(64);

// The worst case's cost over the default's at one factor, from blocks of a default and a
// worst-case engine taken in turn, so that both see the same machine at the same moments. Each
// side's figure is its 10th-percentile block: a busy neighbour or an interrupt only ever slows a
// block down, and a figure that ignores the slowest blocks no longer depends on how many there
// were. (The mean of BM_EngineDefault and BM_EngineWorstCase, run apart, takes them all in.)
void BM_EngineWorstOverDefault(benchmark::State& state) {
    const bool wide = state.range(1) != 0;
    Rig fast(factor_index(state.range(0)), false, wide);
    Rig worst(factor_index(state.range(0)), true, wide);
    std::vector<double> fast_ns;
    std::vector<double> worst_ns;
    fast_ns.reserve(1 << 16);
    worst_ns.reserve(1 << 16);
    const auto timed = [](Rig& rig) {
        const auto start = std::chrono::steady_clock::now();
        rig.block();
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
            .count();
    };
    for (auto _ : state) {
        fast_ns.push_back(timed(fast));
        worst_ns.push_back(timed(worst));
    }
    const auto tenth = [](std::vector<double>& v) {
        auto at = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 10);
        std::nth_element(v.begin(), at, v.end());
        return *at / BLOCK;
    };
    const double fast_frame = tenth(fast_ns);
    const double worst_frame = tenth(worst_ns);
    state.counters["default_ns_per_frame"] = fast_frame;
    state.counters["worst_ns_per_frame"] = worst_frame;
    state.counters["worst_over_default"] = worst_frame / fast_frame;
    state.counters["wide"] = worst.wide_steps() ? 1.0 : 0.0;
}
BENCHMARK(BM_EngineWorstOverDefault)
    ->Args({1, 1})
    ->Args({8, 1})
    ->Args({8, 0})
    ->Args({64, 1})
    ->Args({64, 0})
    ->MinTime(2.0);

void BM_EngineLoud(benchmark::State& state) {
    Rig rig(factor_index(state.range(0)), false);
    for (auto _ : state) {
        rig.block();
    }
    report(state, BLOCK);
}
BENCHMARK(BM_EngineLoud)->Arg(1)->Arg(8);

// 60 s of silence after 2 s of loud noise, per iteration.
void BM_EngineSilenceAfterLoud(benchmark::State& state) {
    const std::size_t loud_blocks = static_cast<std::size_t>(2.0 * RATE / BLOCK);
    const std::size_t silent_blocks = static_cast<std::size_t>(60.0 * RATE / BLOCK);
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>(factor_index(state.range(0)), false);
        for (std::size_t i = 0; i < loud_blocks; ++i) {
            rig->block();
        }
        rig->silence();
        state.ResumeTiming();
        for (std::size_t i = 0; i < silent_blocks; ++i) {
            rig->block();
        }
    }
    report(state, static_cast<double>(silent_blocks * BLOCK));
}
BENCHMARK(BM_EngineSilenceAfterLoud)->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
