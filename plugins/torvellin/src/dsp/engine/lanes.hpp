// SSE2 helpers for running the two compressor modules side by side: lane 0 is module A, lane 1
// module B. SSE2 is part of the x86-64 baseline; its packed add, subtract, multiply, divide and
// compares round and decide exactly like the scalar operations, so every lane computes the bits
// a one-module implementation of the same expressions would (no fused multiply-add:
// -ffp-contract=off). Choices between expressions become selects by lane masks (all bits set
// where a lane takes the first expression); the expression a lane does not take is computed and
// thrown away, which changes nothing but the floating-point flags.
//
// The min/max mappings rely on _mm_max_pd(a, b) being a > b ? a : b and _mm_min_pd(a, b) being
// a < b ? a : b: with a bound b that is never NaN these equal max_ignoring_nan(a, b) and
// min_ignoring_nan(a, b) (a NaN a gives b either way).
//
// Private to the engine's sources; audio thread; header-only.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "dsp/quad_math.hpp"
#include "torvellin/engine/engine.hpp"

namespace torvellin::lanes {

using V = __m128d;

inline V load(const Engine::Pair& p) noexcept {
    return _mm_load_pd(p.v);
}
inline void store(Engine::Pair& p, V v) noexcept {
    _mm_store_pd(p.v, v);
}
inline V splat(double x) noexcept {
    return _mm_set1_pd(x);
}
inline V make(double lane0, double lane1) noexcept {
    return _mm_set_pd(lane1, lane0);
}
inline double first(V v) noexcept {
    return _mm_cvtsd_f64(v);
}
inline double second(V v) noexcept {
    return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v));
}
// Lane 0 and lane 1 exchanged.
inline V swapped(V v) noexcept {
    return _mm_shuffle_pd(v, v, 1);
}
inline V zero() noexcept {
    return _mm_setzero_pd();
}

inline V select(V mask, V a, V b) noexcept {
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}
// Bit k is set when lane k of mask is set.
inline int bits(V mask) noexcept {
    return _mm_movemask_pd(mask);
}
inline Engine::Pair mask_pair(bool lane0, bool lane1) noexcept {
    Engine::Pair p;
    _mm_store_pd(p.v, _mm_castsi128_pd(_mm_set_epi64x(lane1 ? -1 : 0, lane0 ? -1 : 0)));
    return p;
}

inline V sign_bit() noexcept {
    return _mm_set1_pd(-0.0);
}
inline V abs(V x) noexcept {
    return _mm_andnot_pd(sign_bit(), x);
}
// -x where mask is set (a sign flip, as unary minus is), x elsewhere.
inline V negate_where(V mask, V x) noexcept {
    return _mm_xor_pd(x, _mm_and_pd(mask, sign_bit()));
}
// -x where mask is clear, x elsewhere.
inline V negate_where_not(V mask, V x) noexcept {
    return _mm_xor_pd(x, _mm_andnot_pd(mask, sign_bit()));
}
// std::copysign per lane: the magnitude of m with the sign of s.
inline V copysign(V m, V s) noexcept {
    return _mm_or_pd(_mm_andnot_pd(sign_bit(), m), _mm_and_pd(sign_bit(), s));
}

inline V add(V a, V b) noexcept {
    return _mm_add_pd(a, b);
}
inline V sub(V a, V b) noexcept {
    return _mm_sub_pd(a, b);
}
inline V mul(V a, V b) noexcept {
    return _mm_mul_pd(a, b);
}
inline V div(V a, V b) noexcept {
    return _mm_div_pd(a, b);
}

// dc_track of shaping.hpp per lane: state = x + (state - x) d; answers x - state.
inline V dc_track(V& state, V x, V d) noexcept {
    state = add(x, mul(sub(state, x), d));
    return sub(x, state);
}

// One-pole recursion x + k (state - x), the form of the detector and the gain stages.
inline V toward(V x, V k, V state) noexcept {
    return add(x, mul(k, sub(state, x)));
}

// Two pairs at once (dsp/quad_math.hpp): abs, bits, copysign and select of four lanes, so that
// code written for either width finds both.
using dsp::abs;
using dsp::bits;
using dsp::copysign;
using dsp::Quad;
using dsp::QuadMask;
using dsp::select;

} // namespace torvellin::lanes
