// The lane types that the DSP blocks are written for, and the operations the blocks use on them.
// A block written once over a lane type L serves one module (L = double), two modules side by
// side in one SSE2 vector (L = Duo) and two pairs at once in one four-lane vector (L = Quad,
// dsp/quad_math.hpp), and each lane of a vector gives, bit for bit, what the same block gives on
// a double: the operations below are the same IEEE operations in the same order in every lane
// (-ffp-contract=off), and the transcendental functions of a double are those of a pair
// (dsp/lane_math.hpp), taken for its first lane.
//
// Arithmetic is written with the operators, which GCC gives every vector type (for __m128d they
// are the instructions of _mm_add_pd and its kin). Choices are masks: a bool for a double, all
// bits set in the lanes that take the choice for the vectors. maximum and minimum are the
// instructions' a > b ? a : b and a < b ? a : b: with a bound b that is never NaN they ignore a
// NaN a, as std::fmax and std::fmin do.
//
// A Quad may only pass between functions that are inlined into one another (see quad_math.hpp):
// the four-lane operations, and the functions of a block that the engine uses on a Quad, are
// always_inline.
//
// Any thread; header-only; nothing allocates.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <type_traits>

#include "dsp/lane_math.hpp"
#include "dsp/quad_math.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi" // see quad_math.hpp

namespace dsp {

// Two lanes: the SSE2 vector of __m128d, which it converts to and from freely, without the
// may-alias attribute that a template argument cannot carry.
using Duo = double __attribute__((vector_size(16)));

template <typename L> struct LaneTraits;
template <> struct LaneTraits<double> { using Mask = bool; };
template <> struct LaneTraits<Duo> { using Mask = Duo; };
template <> struct LaneTraits<Quad> { using Mask = QuadMask; };

// The choice type of lanes L: bool, or a vector of all-bits lane masks.
template <typename L> using LaneMask = typename LaneTraits<L>::Mask;

// x in every lane.
template <typename L> [[gnu::always_inline]] inline L broadcast(double x) noexcept {
    if constexpr (std::is_same_v<L, double>) {
        return x;
    } else if constexpr (std::is_same_v<L, Duo>) {
        return _mm_set1_pd(x);
    } else {
        return splat_quad(x);
    }
}

// ---- one module --------------------------------------------------------------------------------

inline bool less(double a, double b) noexcept {
    return a < b;
}
inline bool less_equal(double a, double b) noexcept {
    return a <= b;
}
inline bool greater(double a, double b) noexcept {
    return a > b;
}
inline double select(bool mask, double a, double b) noexcept {
    return mask ? a : b;
}
inline double maximum(double a, double b) noexcept {
    return a > b ? a : b;
}
inline double minimum(double a, double b) noexcept {
    return a < b ? a : b;
}
inline double abs(double x) noexcept {
    return std::fabs(x);
}
inline double copysign(double magnitude, double sign) noexcept {
    return std::copysign(magnitude, sign);
}
// -x where mask is set (a sign flip), x elsewhere; and the other way round.
inline double negate_where(bool mask, double x) noexcept {
    return mask ? -x : x;
}
inline double negate_where_not(bool mask, double x) noexcept {
    return mask ? x : -x;
}
inline bool all(bool mask) noexcept {
    return mask;
}
inline bool any(bool mask) noexcept {
    return mask;
}
inline double tanh_lanes(double x) noexcept {
    return _mm_cvtsd_f64(tanh_pair(_mm_set_sd(x)));
}

// ---- two lanes (SSE2) --------------------------------------------------------------------------

inline __m128d less(__m128d a, __m128d b) noexcept {
    return _mm_cmplt_pd(a, b);
}
inline __m128d less_equal(__m128d a, __m128d b) noexcept {
    return _mm_cmple_pd(a, b);
}
inline __m128d greater(__m128d a, __m128d b) noexcept {
    return _mm_cmpgt_pd(a, b);
}
inline __m128d select(__m128d mask, __m128d a, __m128d b) noexcept {
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}
inline __m128d maximum(__m128d a, __m128d b) noexcept {
    return _mm_max_pd(a, b);
}
inline __m128d minimum(__m128d a, __m128d b) noexcept {
    return _mm_min_pd(a, b);
}
inline __m128d abs(__m128d x) noexcept {
    return _mm_andnot_pd(_mm_set1_pd(-0.0), x);
}
inline __m128d copysign(__m128d magnitude, __m128d sign) noexcept {
    const __m128d sign_bit = _mm_set1_pd(-0.0);
    return _mm_or_pd(_mm_andnot_pd(sign_bit, magnitude), _mm_and_pd(sign_bit, sign));
}
inline __m128d negate_where(__m128d mask, __m128d x) noexcept {
    return _mm_xor_pd(x, _mm_and_pd(mask, _mm_set1_pd(-0.0)));
}
inline __m128d negate_where_not(__m128d mask, __m128d x) noexcept {
    return _mm_xor_pd(x, _mm_andnot_pd(mask, _mm_set1_pd(-0.0)));
}
inline bool all(__m128d mask) noexcept {
    return _mm_movemask_pd(mask) == 3;
}
inline bool any(__m128d mask) noexcept {
    return _mm_movemask_pd(mask) != 0;
}
inline __m128d tanh_lanes(__m128d x) noexcept {
    return tanh_pair(x);
}

// ---- four lanes (select, abs and copysign are quad_math.hpp's) ---------------------------------

[[gnu::always_inline]] inline QuadMask less(Quad a, Quad b) noexcept {
    return a < b;
}
[[gnu::always_inline]] inline QuadMask less_equal(Quad a, Quad b) noexcept {
    return a <= b;
}
[[gnu::always_inline]] inline QuadMask greater(Quad a, Quad b) noexcept {
    return a > b;
}
[[gnu::always_inline]] inline Quad maximum(Quad a, Quad b) noexcept {
    return select(a > b, a, b);
}
[[gnu::always_inline]] inline Quad minimum(Quad a, Quad b) noexcept {
    return select(a < b, a, b);
}
[[gnu::always_inline]] inline Quad negate_where(QuadMask mask, Quad x) noexcept {
    return reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(x) ^
                                  (mask & reinterpret_cast<QuadMask>(splat_quad(-0.0))));
}
[[gnu::always_inline]] inline bool all(QuadMask mask) noexcept {
    return bits(mask) == 15;
}
[[gnu::always_inline]] inline bool any(QuadMask mask) noexcept {
    return bits(mask) != 0;
}
[[gnu::always_inline]] inline Quad tanh_lanes(Quad x) noexcept {
    return tanh_quad(x);
}

// ---- choices that may be the same in every lane ------------------------------------------------

// How the lanes of a mask agree. Where they all make one choice, a block branches (the same way
// every time, so the branch costs nothing) instead of computing both sides and selecting.
enum class Agreement : std::uint8_t { NONE, ALL, MIXED };

template <typename M> Agreement agreement(M mask) noexcept {
    return all(mask) ? Agreement::ALL : any(mask) ? Agreement::MIXED : Agreement::NONE;
}

// select(mask, set(), clear()), where `agreement` is the mask's agreement: only the side that
// every lane takes is computed, both where they differ.
template <typename M, typename Set, typename Clear>
[[gnu::always_inline]] inline auto choose(Agreement agreement, M mask, Set set,
                                          Clear clear) noexcept {
    return agreement == Agreement::NONE  ? clear()
           : agreement == Agreement::ALL ? set()
                                         : select(mask, set(), clear());
}

} // namespace dsp

#pragma GCC diagnostic pop
