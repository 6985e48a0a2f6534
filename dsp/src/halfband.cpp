// The resamplers run their channels as SSE2 vectors of two doubles: lanes 2v and 2v + 1 of every
// frame and every filter state form vector v. SSE2 is part of the x86-64 baseline, and its
// packed add, subtract and multiply round exactly like the scalar operations, so each lane gives
// the same bits as a one-channel implementation of the difference equations.
//
// Where the processor has AVX, the same equations run on vectors of four doubles instead, which
// halves the instructions: four channels fill one vector, and two channels fill one with both
// branches of a stage side by side (chain A in the low half, chain B in the high half; the
// branches of a stage have the same section count). AVX's packed arithmetic rounds like SSE2's
// and no multiply-add is fused, so both give the same bits; which one runs is fixed when the
// resampler is made.
//
// Upsampling cannot run in place: stage s writes outputs 2i and 2i + 1 while inputs above i are
// still unread, and an IIR stage must consume its input in time order. The stages therefore
// alternate between the caller's block and a scratch block, arranged so the last stage lands in
// the caller's block. Downsampling can run in place (output l is written after inputs 2l and
// 2l + 1 are read, and l <= 2l), so after the first stage it stays in one scratch block and the
// caller's input is never modified.
#include "dsp/halfband.hpp"

#include <immintrin.h>

#include <algorithm>
#include <utility>

#include "dsp/processor.hpp"

namespace dsp {

namespace {

template <std::size_t LANES> constexpr std::size_t VECTORS = LANES / 2;

// One chain of COUNT sections over the vectors of one frame: x goes in, the chain's output comes
// back, the states advance. c are the broadcast coefficients, s the states of this vector.
template <std::size_t COUNT>
inline __m128d run_chain(__m128d x, const __m128d (&c)[COUNT], __m128d (&s)[COUNT]) noexcept {
    for (std::size_t k = 0; k < COUNT; ++k) {
        const __m128d t = _mm_sub_pd(x, _mm_mul_pd(c[k], s[k]));
        x = _mm_add_pd(s[k], _mm_mul_pd(c[k], t));
        s[k] = t;
    }
    return x;
}

template <std::size_t COUNT> struct Broadcast {
    __m128d a[COUNT];
    __m128d b[COUNT];
    explicit Broadcast(const HalfbandCoefficients& set) noexcept {
        for (std::size_t k = 0; k < COUNT; ++k) {
            a[k] = _mm_set1_pd(set.path_a[k]);
            b[k] = _mm_set1_pd(set.path_b[k]);
        }
    }
};

// A run of host frames goes through the stages one after the other: a stage filters its whole
// input before the next stage starts, one vector at a time, so the vector's states stay in
// registers for the run. Each lane still sees its samples in time order, so the bits do not
// depend on how the frames are cut into runs; process is a run of one frame.
//
// A run is cut into chunks whose intermediate stages fit RUN_SCRATCH frames.
inline constexpr std::size_t RUN_SCRATCH = 256;

// The states of vector v of a stage's two chains, held in registers for a run.
template <std::size_t COUNT> struct VectorStates {
    __m128d a[COUNT];
    __m128d b[COUNT];

    template <std::size_t LANES>
    VectorStates(const HalfbandStage<LANES>& stage, std::size_t v) noexcept {
        for (std::size_t k = 0; k < COUNT; ++k) {
            a[k] = _mm_loadu_pd(&stage.chain_a.state[k][2 * v]);
            b[k] = _mm_loadu_pd(&stage.chain_b.state[k][2 * v]);
        }
    }
    template <std::size_t LANES>
    void store(HalfbandStage<LANES>& stage, std::size_t v) const noexcept {
        for (std::size_t k = 0; k < COUNT; ++k) {
            _mm_storeu_pd(&stage.chain_a.state[k][2 * v], a[k]);
            _mm_storeu_pd(&stage.chain_b.state[k][2 * v], b[k]);
        }
    }
};

template <std::size_t COUNT, std::size_t LANES>
void up_stage_run(HalfbandStage<LANES>& stage, const Broadcast<COUNT>& c, const Frame<LANES>* in,
                  std::size_t n, unsigned vectors, Frame<LANES>* out) noexcept {
    for (std::size_t v = 0; v < VECTORS<LANES>; ++v) {
        if (((vectors >> v) & 1) == 0) {
            continue;
        }
        VectorStates<COUNT> st(stage, v);
        for (std::size_t i = 0; i < n; ++i) {
            const __m128d x = _mm_loadu_pd(&in[i][2 * v]);
            _mm_storeu_pd(&out[2 * i][2 * v], run_chain<COUNT>(x, c.a, st.a));
            _mm_storeu_pd(&out[2 * i + 1][2 * v], run_chain<COUNT>(x, c.b, st.b));
        }
        st.store(stage, v);
    }
}

// 2n frames in, n out; out may be in itself (same start): output l is written after inputs 2l
// and 2l + 1 of its vector are read.
template <std::size_t COUNT, std::size_t LANES>
void down_stage_run(HalfbandStage<LANES>& stage, Frame<LANES>& held, const Broadcast<COUNT>& c,
                    const Frame<LANES>* in, std::size_t n, Frame<LANES>* out) noexcept {
    const __m128d half = _mm_set1_pd(0.5);
    for (std::size_t v = 0; v < VECTORS<LANES>; ++v) {
        VectorStates<COUNT> st(stage, v);
        __m128d h = _mm_loadu_pd(&held[2 * v]);
        for (std::size_t l = 0; l < n; ++l) {
            const __m128d even = _mm_loadu_pd(&in[2 * l][2 * v]);
            const __m128d odd = _mm_loadu_pd(&in[2 * l + 1][2 * v]);
            const __m128d a = run_chain<COUNT>(even, c.a, st.a);
            const __m128d b = run_chain<COUNT>(h, c.b, st.b);
            h = odd;
            _mm_storeu_pd(&out[l][2 * v], _mm_mul_pd(half, _mm_add_pd(a, b)));
        }
        _mm_storeu_pd(&held[2 * v], h);
        st.store(stage, v);
    }
}

// The AVX kernels. Only these functions are compiled for AVX, and they are called only where
// the processor has it.
#define DSP_WIDE gnu::target("avx")

// Registers, for the four-lane upsampler: its states are chains of dependent operations from
// sample to sample and must stay in registers, while its coefficients can be read from memory at
// every sample for next to nothing. Left alone, the compiler does the opposite when there are
// more values than registers: it keeps the coefficients and spills states, and it keeps c t of
// each section for the next sample's c s (the same product), which doubles the values it holds.
// Two empty asm statements stop both: `opaque` hides where the coefficients are, so they are
// loaded where they are used, and `fresh` makes a new state look unrelated to c t.
template <typename T> [[gnu::always_inline]] inline const T* opaque(const T* p) noexcept {
    asm("" : "+r"(p));
    return p;
}

[[DSP_WIDE, gnu::always_inline]] inline __m256d fresh(__m256d v) noexcept {
    asm("" : "+x"(v));
    return v;
}

// One section, as run_chain's: t = x - c s, y = s + c t, s = t (through `fresh` when FRESH).
template <bool FRESH = false>
[[DSP_WIDE, gnu::always_inline]] inline __m256d section_wide(__m256d x, __m256d c,
                                                             __m256d& s) noexcept {
    const __m256d t = _mm256_sub_pd(x, _mm256_mul_pd(c, s));
    const __m256d y = _mm256_add_pd(s, _mm256_mul_pd(c, t));
    s = FRESH ? fresh(t) : t;
    return y;
}

template <std::size_t COUNT>
[[DSP_WIDE, gnu::always_inline]] inline __m256d run_chain_wide(__m256d x, const __m256d* c,
                                                               __m256d (&s)[COUNT]) noexcept {
#pragma GCC unroll 8
    for (std::size_t k = 0; k < COUNT; ++k) {
        x = section_wide(x, c[k], s[k]);
    }
    return x;
}

// The broadcast coefficients: for four lanes, path A and path B; for two lanes packed, path A in
// the low half and path B in the high half.
template <std::size_t COUNT> struct WideCoefficients {
    __m256d a[COUNT];
    __m256d b[COUNT];
    __m256d ab[COUNT];

    [[DSP_WIDE]] explicit WideCoefficients(const HalfbandCoefficients& set) noexcept {
        for (std::size_t k = 0; k < COUNT; ++k) {
            a[k] = _mm256_set1_pd(set.path_a[k]);
            b[k] = _mm256_set1_pd(set.path_b[k]);
            ab[k] = _mm256_setr_pd(set.path_a[k], set.path_a[k], set.path_b[k], set.path_b[k]);
        }
    }
};

// Four lanes: one state vector per section and chain.
template <std::size_t COUNT> struct WideQuad {
    __m256d sa[COUNT];
    __m256d sb[COUNT];

    [[DSP_WIDE]] explicit WideQuad(const HalfbandStage<4>& stage) noexcept {
        for (std::size_t k = 0; k < COUNT; ++k) {
            sa[k] = _mm256_loadu_pd(stage.chain_a.state[k].data());
            sb[k] = _mm256_loadu_pd(stage.chain_b.state[k].data());
        }
    }
    [[DSP_WIDE]] void store(HalfbandStage<4>& stage) const noexcept {
        for (std::size_t k = 0; k < COUNT; ++k) {
            _mm256_storeu_pd(stage.chain_a.state[k].data(), sa[k]);
            _mm256_storeu_pd(stage.chain_b.state[k].data(), sb[k]);
        }
    }
};

// Four lanes, skewed over the sections: pass i runs section k of both chains on sample i - k.
// One sample's way through the sections is a long chain of dependent operations, and one sample
// after the other leaves more of them waiting than the processor can hold; skewed, the sections
// of a pass depend only on the pass before. Each section still sees its samples in time order,
// so the bits are the same. in_a[k] and in_b[k] hold what section k - 1 gave in the pass before.
template <std::size_t COUNT> struct WideSkew : WideQuad<COUNT> {
    __m256d in_a[COUNT];
    __m256d in_b[COUNT];

    [[DSP_WIDE]] explicit WideSkew(const HalfbandStage<4>& stage) noexcept
        : WideQuad<COUNT>(stage) {}

    // Pass i, over the sections whose sample lies in 0 .. n - 1 (all of them when FULL), from
    // the last to the first, so that each reads its input before the section ahead of it
    // overwrites it.
    template <bool FULL>
    [[DSP_WIDE, gnu::always_inline]] inline void pass(const WideCoefficients<COUNT>* c,
                                                      std::size_t i, std::size_t n,
                                                      const Frame<4>* in, Frame<4>* out) noexcept {
        sections<FULL>(c, i, n, in, out, std::make_index_sequence<COUNT>{});
    }

    template <bool FULL, std::size_t... J>
    [[DSP_WIDE, gnu::always_inline]] inline void
    sections(const WideCoefficients<COUNT>* c, std::size_t i, std::size_t n, const Frame<4>* in,
             Frame<4>* out, std::index_sequence<J...>) noexcept {
        (one_section<FULL, COUNT - 1 - J>(c, i, n, in, out), ...);
    }

    template <bool FULL, std::size_t K>
    [[DSP_WIDE, gnu::always_inline]] inline void
    one_section(const WideCoefficients<COUNT>* c, std::size_t i, std::size_t n, const Frame<4>* in,
                Frame<4>* out) noexcept {
        if (!FULL && (i < K || i - K >= n)) {
            return;
        }
        __m256d xa;
        __m256d xb;
        if constexpr (K == 0) {
            xa = _mm256_loadu_pd(in[i].data());
            xb = xa;
        } else {
            xa = in_a[K];
            xb = in_b[K];
        }
        const __m256d ya = section_wide<true>(xa, c->a[K], this->sa[K]);
        const __m256d yb = section_wide<true>(xb, c->b[K], this->sb[K]);
        if constexpr (K + 1 < COUNT) {
            in_a[K + 1] = ya;
            in_b[K + 1] = yb;
        } else {
            _mm256_storeu_pd(out[2 * (i - K)].data(), ya);
            _mm256_storeu_pd(out[2 * (i - K) + 1].data(), yb);
        }
    }
};

// Two lanes: one state vector per section for both chains, chain A's two lanes low and chain
// B's high.
template <std::size_t COUNT> struct WidePair {
    __m256d s[COUNT];

    [[DSP_WIDE]] explicit WidePair(const HalfbandStage<2>& stage) noexcept {
        for (std::size_t k = 0; k < COUNT; ++k) {
            s[k] = _mm256_set_m128d(_mm_loadu_pd(stage.chain_b.state[k].data()),
                                    _mm_loadu_pd(stage.chain_a.state[k].data()));
        }
    }
    [[DSP_WIDE]] void store(HalfbandStage<2>& stage) const noexcept {
        for (std::size_t k = 0; k < COUNT; ++k) {
            _mm_storeu_pd(stage.chain_a.state[k].data(), _mm256_castpd256_pd128(s[k]));
            _mm_storeu_pd(stage.chain_b.state[k].data(), _mm256_extractf128_pd(s[k], 1));
        }
    }
};

template <std::size_t COUNT, std::size_t LANES>
[[DSP_WIDE]] void up_stage_wide(HalfbandStage<LANES>& stage, const HalfbandCoefficients& set,
                                const Frame<LANES>* in, std::size_t n, Frame<LANES>* out) noexcept {
    const WideCoefficients<COUNT> coefficients(set);
    if constexpr (LANES == 4 && COUNT < 4) {
        // Three sections: short enough a chain for the processor to overlap samples by itself,
        // and few enough values for the registers; the skew's bookkeeping would only cost.
        WideQuad<COUNT> w(stage);
        for (std::size_t i = 0; i < n; ++i) {
            const __m256d x = _mm256_loadu_pd(in[i].data());
            _mm256_storeu_pd(out[2 * i].data(), run_chain_wide<COUNT>(x, coefficients.a, w.sa));
            _mm256_storeu_pd(out[2 * i + 1].data(), run_chain_wide<COUNT>(x, coefficients.b, w.sb));
        }
        w.store(stage);
    } else if constexpr (LANES == 4) {
        WideSkew<COUNT> w(stage);
        const std::size_t passes = n + COUNT - 1;
        std::size_t i = 0;
        for (; i < std::min(COUNT - 1, passes); ++i) {
            w.template pass<false>(opaque(&coefficients), i, n, in, out);
        }
        for (; i < n; ++i) {
            w.template pass<true>(opaque(&coefficients), i, n, in, out);
        }
        for (; i < passes; ++i) {
            w.template pass<false>(opaque(&coefficients), i, n, in, out);
        }
        w.store(stage);
    } else {
        // Both chains hear the same sample; their outputs 2i and 2i + 1 are adjacent frames.
        WidePair<COUNT> w(stage);
        for (std::size_t i = 0; i < n; ++i) {
            const __m256d x = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(in[i].data()));
            _mm256_storeu_pd(out[2 * i].data(), run_chain_wide<COUNT>(x, coefficients.ab, w.s));
        }
        w.store(stage);
    }
}

// As down_stage_run, out may be in itself.
template <std::size_t COUNT, std::size_t LANES>
[[DSP_WIDE]] void down_stage_wide(HalfbandStage<LANES>& stage, Frame<LANES>& held,
                                  const HalfbandCoefficients& set, const Frame<LANES>* in,
                                  std::size_t n, Frame<LANES>* out) noexcept {
    const WideCoefficients<COUNT> coefficients(set);
    if constexpr (LANES == 4) {
        const __m256d half = _mm256_set1_pd(0.5);
        WideQuad<COUNT> w(stage);
        __m256d h = _mm256_loadu_pd(held.data());
        for (std::size_t l = 0; l < n; ++l) {
            const __m256d even = _mm256_loadu_pd(in[2 * l].data());
            const __m256d odd = _mm256_loadu_pd(in[2 * l + 1].data());
            const __m256d a = run_chain_wide<COUNT>(even, coefficients.a, w.sa);
            const __m256d b = run_chain_wide<COUNT>(h, coefficients.b, w.sb);
            h = odd;
            _mm256_storeu_pd(out[l].data(), _mm256_mul_pd(half, _mm256_add_pd(a, b)));
        }
        _mm256_storeu_pd(held.data(), h);
        w.store(stage);
    } else {
        // Chain A takes the even sample (low half), chain B the held odd one (high half). The
        // frames are loaded one by one: a stage in place reads what the stage before it has just
        // stored frame by frame, and a load spanning two such stores would wait for both.
        const __m128d half = _mm_set1_pd(0.5);
        WidePair<COUNT> w(stage);
        __m128d h = _mm_loadu_pd(held.data());
        for (std::size_t l = 0; l < n; ++l) {
            const __m256d x = _mm256_set_m128d(h, _mm_loadu_pd(in[2 * l].data()));
            h = _mm_loadu_pd(in[2 * l + 1].data());
            const __m256d y = run_chain_wide<COUNT>(x, coefficients.ab, w.s);
            const __m128d sum = _mm_add_pd(_mm256_castpd256_pd128(y), _mm256_extractf128_pd(y, 1));
            _mm_storeu_pd(out[l].data(), _mm_mul_pd(half, sum));
        }
        _mm_storeu_pd(held.data(), h);
        w.store(stage);
    }
}

#undef DSP_WIDE

// frames host frames in, frames << count out (count 1 to 6), for the vectors whose bit is set
// in `vectors`.
template <std::size_t COUNT, std::size_t LANES>
void upsample_run(std::array<HalfbandStage<LANES>, MAX_OVERSAMPLING_STAGES>& stages,
                  const HalfbandCoefficients& set, const Frame<LANES>* in, std::size_t frames,
                  std::size_t count, unsigned vectors, bool wide, Frame<LANES>* out) noexcept {
    const Broadcast<COUNT> c(set);
    // The wide kernels run every lane; a pair at rest is left to the narrow ones.
    const bool all_wide = wide && vectors == (1u << VECTORS<LANES>)-1;
    Frame<LANES> scratch[RUN_SCRATCH];
    // The stage before the last writes chunk << (count - 1) frames into scratch.
    const std::size_t chunk = RUN_SCRATCH >> (count - 1);
    for (std::size_t pos = 0; pos < frames; pos += chunk) {
        const std::size_t n = std::min(chunk, frames - pos);
        Frame<LANES>* target = out + (pos << count);
        const Frame<LANES>* src = in + pos;
        for (std::size_t s = 0; s < count; ++s) {
            // The last stage writes the caller's frames, the one before it scratch, and so on.
            Frame<LANES>* dst = (count - 1 - s) % 2 == 0 ? target : scratch;
            if (all_wide) {
                up_stage_wide<COUNT>(stages[s], set, src, n << s, dst);
            } else {
                up_stage_run<COUNT>(stages[s], c, src, n << s, vectors, dst);
            }
            src = dst;
        }
    }
}

// frames << count frames in, frames out (count 1 to 6); in is not modified.
template <std::size_t COUNT, std::size_t LANES, typename Stages>
void downsample_run(Stages& stages, const HalfbandCoefficients& set, const Frame<LANES>* in,
                    std::size_t frames, std::size_t count, bool wide, Frame<LANES>* out) noexcept {
    const Broadcast<COUNT> c(set);
    Frame<LANES> scratch[RUN_SCRATCH];
    // The first stage writes chunk << (count - 1) frames into scratch; the later ones work in
    // place there, and the last one writes the caller's frames.
    const std::size_t chunk = RUN_SCRATCH >> (count - 1);
    for (std::size_t pos = 0; pos < frames; pos += chunk) {
        const std::size_t n = std::min(chunk, frames - pos);
        const Frame<LANES>* src = in + (pos << count);
        for (std::size_t s = count; s-- > 0;) {
            Frame<LANES>* dst = s == 0 ? out + pos : scratch;
            if (wide) {
                down_stage_wide<COUNT>(stages[s].filter, stages[s].held, set, src, n << s, dst);
            } else {
                down_stage_run<COUNT>(stages[s].filter, stages[s].held, c, src, n << s, dst);
            }
            src = dst;
        }
    }
}

} // namespace

double halfband_stage_delay(std::uint8_t quality) noexcept {
    const HalfbandCoefficients& set = halfband_coefficients(quality);
    // A section (c + z^-1) / (1 + c z^-1) delays DC by (1 - c) / (1 + c) samples of its rate,
    // i.e. twice that at the stage's higher rate; branch B adds one sample. At DC both branches
    // have unit gain and zero phase, so the stage's delay is their average.
    double a = 0.0;
    double b = 0.0;
    for (std::size_t k = 0; k < set.count; ++k) {
        a += 2.0 * (1.0 - set.path_a[k]) / (1.0 + set.path_a[k]);
        b += 2.0 * (1.0 - set.path_b[k]) / (1.0 + set.path_b[k]);
    }
    return (a + 1.0 + b) / 2.0;
}

double round_trip_delay(std::uint8_t quality, std::size_t stages) noexcept {
    const std::size_t s = std::min(stages, MAX_OVERSAMPLING_STAGES);
    // Stage k runs at 2^(k+1) x the host rate, once up and once down.
    double total = 0.0;
    for (std::size_t k = 0; k < s; ++k) {
        total += 2.0 * halfband_stage_delay(quality) / static_cast<double>(std::size_t{2} << k);
    }
    return total;
}

template <std::size_t LANES>
Upsampler<LANES>::Upsampler() noexcept
    : coefficients_(halfband_coefficients(QUALITY_STANDARD)), quality_(QUALITY_STANDARD),
      wide_(processor_has_avx()) {}

template <std::size_t LANES> void Upsampler<LANES>::set_wide_vectors(bool on) noexcept {
    wide_ = on && processor_has_avx();
}

template <std::size_t LANES> void Upsampler<LANES>::configure(std::uint8_t quality) noexcept {
    coefficients_ = halfband_coefficients(quality);
    quality_ = quality;
}

template <std::size_t LANES> void Upsampler<LANES>::clear() noexcept {
    stages_ = {};
}

template <std::size_t LANES>
void Upsampler<LANES>::process(const Frame<LANES>& x, std::size_t stages,
                               OversampledBlock<LANES>& out) noexcept {
    process_block(std::span(&x, 1), stages, std::span(out));
}

template <std::size_t LANES>
void Upsampler<LANES>::process_block(std::span<const Frame<LANES>> in, std::size_t stages,
                                     std::span<Frame<LANES>> out) noexcept {
    const std::size_t count = std::min(stages, MAX_OVERSAMPLING_STAGES);
    const std::size_t per = std::size_t{1} << count;
    const std::size_t frames = std::min(in.size(), out.size() / per);
    if (count == 0) {
        std::copy_n(in.begin(), frames, out.begin());
        return;
    }
    // A vector whose run is all zeros through zero states would stay so and give zeros (the
    // filters are linear): it gets its zeros without the filtering.
    unsigned vectors = 0;
    for (std::size_t v = 0; v < VECTORS<LANES>; ++v) {
        if (!rests(v, in.first(frames), count)) {
            vectors |= 1u << v;
            continue;
        }
        for (Frame<LANES>& frame : out.first(frames * per)) {
            frame[2 * v] = 0.0;
            frame[2 * v + 1] = 0.0;
        }
    }
    if (vectors == 0) {
        return;
    }
    switch (coefficients_.count) {
    case 3:
        upsample_run<3>(stages_, coefficients_, in.data(), frames, count, vectors, wide_,
                        out.data());
        break;
    case 4:
        upsample_run<4>(stages_, coefficients_, in.data(), frames, count, vectors, wide_,
                        out.data());
        break;
    default:
        upsample_run<5>(stages_, coefficients_, in.data(), frames, count, vectors, wide_,
                        out.data());
        break;
    }
}

template <std::size_t LANES>
bool Upsampler<LANES>::rests(std::size_t v, std::span<const Frame<LANES>> in,
                             std::size_t count) const noexcept {
    for (const Frame<LANES>& x : in) {
        if (x[2 * v] != 0.0 || x[2 * v + 1] != 0.0) {
            return false;
        }
    }
    for (std::size_t s = 0; s < count; ++s) {
        for (const AllpassChain<LANES>* chain : {&stages_[s].chain_a, &stages_[s].chain_b}) {
            for (const Frame<LANES>& section : chain->state) {
                if (section[2 * v] != 0.0 || section[2 * v + 1] != 0.0) {
                    return false;
                }
            }
        }
    }
    return true;
}

template <std::size_t LANES>
Downsampler<LANES>::Downsampler() noexcept
    : coefficients_(halfband_coefficients(QUALITY_STANDARD)), quality_(QUALITY_STANDARD),
      wide_(processor_has_avx()) {}

template <std::size_t LANES> void Downsampler<LANES>::set_wide_vectors(bool on) noexcept {
    wide_ = on && processor_has_avx();
}

template <std::size_t LANES> void Downsampler<LANES>::configure(std::uint8_t quality) noexcept {
    coefficients_ = halfband_coefficients(quality);
    quality_ = quality;
}

template <std::size_t LANES> void Downsampler<LANES>::clear() noexcept {
    stages_ = {};
}

template <std::size_t LANES>
Frame<LANES> Downsampler<LANES>::process(const OversampledBlock<LANES>& in,
                                         std::size_t stages) noexcept {
    Frame<LANES> out{};
    process_block(std::span(in), stages, std::span(&out, 1));
    return out;
}

template <std::size_t LANES>
void Downsampler<LANES>::process_block(std::span<const Frame<LANES>> in, std::size_t stages,
                                       std::span<Frame<LANES>> out) noexcept {
    const std::size_t count = std::min(stages, MAX_OVERSAMPLING_STAGES);
    const std::size_t per = std::size_t{1} << count;
    const std::size_t frames = std::min(in.size() / per, out.size());
    if (count == 0) {
        std::copy_n(in.begin(), frames, out.begin());
        return;
    }
    switch (coefficients_.count) {
    case 3:
        downsample_run<3, LANES>(stages_, coefficients_, in.data(), frames, count, wide_,
                                 out.data());
        break;
    case 4:
        downsample_run<4, LANES>(stages_, coefficients_, in.data(), frames, count, wide_,
                                 out.data());
        break;
    default:
        downsample_run<5, LANES>(stages_, coefficients_, in.data(), frames, count, wide_,
                                 out.data());
        break;
    }
}

template class Upsampler<2>;
template class Upsampler<4>;
template class Downsampler<2>;
template class Downsampler<4>;

} // namespace dsp
