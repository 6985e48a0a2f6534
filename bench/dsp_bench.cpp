// DSP building blocks: time per host frame of the engine's resampling (four channels up, two or
// four down) for every factor and quality on the SSE2 and the AVX path, a one-channel-at-a-time
// scalar version of the same equations for comparison, and the lookahead line's per-step cost.
#include "dsp/delay_line.hpp"
#include "dsp/halfband.hpp"
#include "dsp/processor.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr std::size_t FRAMES = 256; // host frames per iteration

std::vector<dsp::Frame<4>> input_frames() {
    std::vector<dsp::Frame<4>> in(FRAMES);
    for (std::size_t n = 0; n < FRAMES; ++n) {
        const double t = static_cast<double>(n);
        in[n] = {std::sin(0.01 * t), std::sin(0.02 * t), std::sin(0.03 * t), std::sin(0.05 * t)};
    }
    return in;
}

void set_frame_counter(benchmark::State& state) {
    state.counters["per_frame"] = benchmark::Counter(static_cast<double>(FRAMES),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// The engine's set-up: main L/R and sidechain 1/2 up, the two outputs down.
template <std::size_t DOWN_LANES> void BM_Resample(benchmark::State& state) {
    const auto stages = static_cast<std::size_t>(state.range(0));
    const auto quality = static_cast<std::uint8_t>(state.range(1));
    const bool wide = state.range(2) != 0;
    if (wide && !dsp::processor_has_avx()) {
        state.SkipWithError("this processor has no AVX");
        return;
    }
    dsp::Upsampler<4> up;
    dsp::Downsampler<DOWN_LANES> down;
    up.configure(quality);
    down.configure(quality);
    up.set_wide_vectors(wide);
    down.set_wide_vectors(wide);
    const auto in = input_frames();
    // As the engine runs them: the whole run up, the steps, the whole run down.
    std::vector<dsp::Frame<4>> block(FRAMES << stages);
    std::vector<dsp::Frame<DOWN_LANES>> back(FRAMES << stages);
    std::vector<dsp::Frame<DOWN_LANES>> out(FRAMES);
    for (auto _ : state) {
        up.process_block(in, stages, block);
        for (std::size_t j = 0; j < block.size(); ++j) {
            for (std::size_t ch = 0; ch < DOWN_LANES; ++ch) {
                back[j][ch] = block[j][ch];
            }
        }
        down.process_block(back, stages, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    set_frame_counter(state);
}

// The same equations one channel at a time in plain scalar code, four up and DOWN down.
struct ScalarChain {
    std::array<double, 5> s{};
    template <std::size_t COUNT> double run(double x, const std::array<double, 5>& c) {
        for (std::size_t k = 0; k < COUNT; ++k) {
            const double t = x - c[k] * s[k];
            x = s[k] + c[k] * t;
            s[k] = t;
        }
        return x;
    }
};

template <std::size_t COUNT> struct ScalarChannel {
    std::array<ScalarChain, 6> ua, ub, da, db;
    std::array<double, 6> held{};
    void up(const dsp::HalfbandCoefficients& c, double x, std::size_t stages, double* out) {
        double a[64];
        double b[64];
        a[0] = x;
        double* src = a;
        double* dst = b;
        for (std::size_t s = 0; s < stages; ++s) {
            for (std::size_t i = 0; i < (std::size_t{1} << s); ++i) {
                dst[2 * i] = ua[s].run<COUNT>(src[i], c.path_a);
                dst[2 * i + 1] = ub[s].run<COUNT>(src[i], c.path_b);
            }
            std::swap(src, dst);
        }
        for (std::size_t j = 0; j < (std::size_t{1} << stages); ++j) {
            out[j] = src[j];
        }
    }
    double down(const dsp::HalfbandCoefficients& c, double* buf, std::size_t stages) {
        for (std::size_t s = stages; s-- > 0;) {
            for (std::size_t l = 0; l < (std::size_t{1} << s); ++l) {
                const double ya = da[s].run<COUNT>(buf[2 * l], c.path_a);
                const double yb = db[s].run<COUNT>(held[s], c.path_b);
                held[s] = buf[2 * l + 1];
                buf[l] = 0.5 * (ya + yb);
            }
        }
        return buf[0];
    }
};

template <std::size_t COUNT, std::size_t DOWN>
void scalar_loop(benchmark::State& state, std::size_t stages, const dsp::HalfbandCoefficients& c) {
    std::array<ScalarChannel<COUNT>, 4> ch;
    const auto in = input_frames();
    double buf[4][64];
    for (auto _ : state) {
        for (const auto& x : in) {
            for (std::size_t k = 0; k < 4; ++k) {
                ch[k].up(c, x[k], stages, buf[k]);
            }
            for (std::size_t k = 0; k < DOWN; ++k) {
                benchmark::DoNotOptimize(ch[k].down(c, buf[k], stages));
            }
        }
    }
}

template <std::size_t DOWN_LANES> void BM_ResampleScalar(benchmark::State& state) {
    const auto stages = static_cast<std::size_t>(state.range(0));
    const auto quality = static_cast<std::uint8_t>(state.range(1));
    const auto& c = dsp::halfband_coefficients(quality);
    switch (c.count) {
    case 3:
        scalar_loop<3, DOWN_LANES>(state, stages, c);
        break;
    case 4:
        scalar_loop<4, DOWN_LANES>(state, stages, c);
        break;
    default:
        scalar_loop<5, DOWN_LANES>(state, stages, c);
        break;
    }
    set_frame_counter(state);
}

// avx 0 takes the SSE2 path, 1 the AVX one.
void resample_args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"stages", "quality", "avx"});
    for (int avx = 0; avx < 2; ++avx) {
        for (int q = 0; q < 3; ++q) {
            for (int s = 1; s <= 6; ++s) {
                b->Args({s, q, avx});
            }
        }
    }
}

void scalar_args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"stages", "quality"});
    for (int q = 0; q < 3; ++q) {
        for (int s = 1; s <= 6; ++s) {
            b->Args({s, q});
        }
    }
}

BENCHMARK(BM_Resample<2>)->Apply(resample_args);
BENCHMARK(BM_Resample<4>)->Apply(resample_args);
BENCHMARK(BM_ResampleScalar<2>)->Apply(scalar_args);

// The lookahead line at 64x and 48 kHz (2^23 samples per ring): write four rings, read four at
// one delay, advance, per oversampled step; 64 steps make one host frame. Arguments: the read
// delay; whether the rings are first run through one whole lap, so that the timing sees no
// first-touch page faults (1) or only them (0: the first lap after activation); whether the
// frame calls (1) or the per-ring calls (0) are used.
void BM_LookaheadLine64x(benchmark::State& state) {
    dsp::DelayLine line(4);
    line.reserve_capacity(2 * 48000 * 64);
    line.reserve(2 * 48000 * 64);
    const double delay = static_cast<double>(state.range(0));
    const bool frames = state.range(2) != 0;
    std::array<double, 4> acc{};
    double x = 0.0;
    const auto step = [&] {
        x += 1e-3; // the written values do not depend on the reads, as in the engine
        const std::array<double, 4> in{x, x + 1.0, x + 2.0, x + 3.0};
        std::array<double, 4> out;
        if (frames) {
            line.write_frame(in);
            line.read_frame(delay, out);
        } else {
            for (std::size_t r = 0; r < 4; ++r) {
                line.write(r, in[r]);
            }
            for (std::size_t r = 0; r < 4; ++r) {
                out[r] = line.read(r, delay);
            }
        }
        for (std::size_t r = 0; r < 4; ++r) {
            acc[r] += out[r];
        }
        line.advance();
    };
    if (state.range(1) != 0) {
        for (std::uint64_t n = 0; n < line.size(); ++n) {
            step();
        }
    }
    for (auto _ : state) {
        for (std::size_t n = 0; n < FRAMES * 64; ++n) {
            step();
        }
        benchmark::DoNotOptimize(acc);
    }
    set_frame_counter(state);
}
BENCHMARK(BM_LookaheadLine64x)
    ->ArgNames({"delay", "warm", "frame"})
    ->Args({0, 1, 1})
    ->Args({61440, 1, 1})
    ->Args({61440, 1, 0})
    ->Args({61440, 0, 1})
    ->Iterations(400); // 400 x 16384 steps stay within the first lap of 2^23

} // namespace
