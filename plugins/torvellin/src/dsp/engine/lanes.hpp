// The engine's side of the lane vocabulary (dsp/lanes.hpp): its two-lane values are dsp::Duo,
// lane 0 module A and lane 1 module B (or the two meters of a pair), kept in memory as
// Engine::Pair. SSE2 is part of the x86-64 baseline; its packed operations round and decide
// exactly like the scalar ones, so every lane computes the bits a one-module implementation of
// the same expressions would (no fused multiply-add: -ffp-contract=off). Choices between
// expressions become selects by lane masks (all bits set where a lane takes the first
// expression); the expression a lane does not take is computed and thrown away, which changes
// nothing but the floating-point flags.
//
// Private to the engine's sources; audio thread; header-only.
#pragma once

#include <emmintrin.h>

#include "dsp/lanes.hpp"
#include "torvellin/engine/engine.hpp"

namespace torvellin::lanes {

using V = dsp::Duo;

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
// Bit k is set when lane k of mask is set.
inline int bits(V mask) noexcept {
    return _mm_movemask_pd(mask);
}
inline Engine::Pair mask_pair(bool lane0, bool lane1) noexcept {
    Engine::Pair p;
    _mm_store_pd(p.v, _mm_castsi128_pd(_mm_set_epi64x(lane1 ? -1 : 0, lane0 ? -1 : 0)));
    return p;
}
// Both lanes finite (x - x is 0 exactly for finite x, NaN otherwise).
inline bool finite(V x) noexcept {
    return bits(_mm_cmpeq_pd(x - x, zero())) == 3;
}

using dsp::abs;
using dsp::Duo;
using dsp::maximum;
using dsp::minimum;
using dsp::negate_where;
using dsp::Quad;
using dsp::QuadMask;
using dsp::select;

} // namespace torvellin::lanes
