// exp, tanh and the logarithm's parts for four lanes at once, each lane giving the bits of
// exp_pair, tanh_pair and log_parts (dsp/lane_math.hpp): the same operations in the same order,
// so the same roundings, and the same library answers outside their ranges. For a step that has
// two pairs of independent arguments at the same moment.
//
// Quad is one of GCC's generic vector types, not an intrinsic type: GCC lowers its operations to
// the instructions of the function they end up in, one AVX2 instruction per operation in a
// function built for AVX2 (gnu::target), two SSE2 ones elsewhere. So this header can be used from
// code built for the x86-64 baseline without an AVX instruction ever reaching a processor that
// lacks it; its functions pay only where they are inlined into a function built for AVX2.
//
// The one operation done differently is the rounding of 32 x / ln 2 to an integer k: adding and
// taking away 1.5 x 2^52 rounds to the nearest integer (ties to even) as cvtpd2dq does under the
// default rounding, for any argument below 2^51 in magnitude, and leaves k in the low bits of the
// sum (an integer vector conversion that rounds would need AVX-512).
//
// Any thread; header-only; nothing allocates.
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstdint>

#include "dsp/lane_math.hpp"

// A 32-byte vector is passed differently by a function built for AVX than by one built for the
// baseline, so a real call between the two would read garbage. Every function here is
// always_inline (GCC refuses to build a call it cannot inline), and so must be every function of
// the code that uses them and takes or answers a Quad; GCC's warning about the difference, given
// wherever such a function is declared, is then about calls that are never made.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace dsp {

using Quad = double __attribute__((vector_size(32)));
// Lane masks: all bits set where a comparison holds (what comparing two Quads gives).
using QuadMask = std::int64_t __attribute__((vector_size(32)));

[[gnu::always_inline]] inline Quad splat_quad(double x) noexcept {
    return Quad{x, x, x, x};
}

// Lanes 0 and 1 from a, lanes 2 and 3 from b.
[[gnu::always_inline]] inline Quad join(__m128d a, __m128d b) noexcept {
    return Quad{a[0], a[1], b[0], b[1]};
}
[[gnu::always_inline]] inline __m128d low_pair(Quad q) noexcept {
    return __m128d{q[0], q[1]};
}
[[gnu::always_inline]] inline __m128d high_pair(Quad q) noexcept {
    return __m128d{q[2], q[3]};
}

[[gnu::always_inline]] inline Quad select(QuadMask mask, Quad a, Quad b) noexcept {
    return reinterpret_cast<Quad>((mask & reinterpret_cast<QuadMask>(a)) |
                                  (~mask & reinterpret_cast<QuadMask>(b)));
}
[[gnu::always_inline]] inline QuadMask sign_bits(Quad x) noexcept {
    return reinterpret_cast<QuadMask>(x) & reinterpret_cast<QuadMask>(splat_quad(-0.0));
}
[[gnu::always_inline]] inline Quad abs(Quad x) noexcept {
    return reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(x) &
                                  ~reinterpret_cast<QuadMask>(splat_quad(-0.0)));
}
// std::copysign per lane: the magnitude of m with the sign of s.
[[gnu::always_inline]] inline Quad copysign(Quad m, Quad s) noexcept {
    return reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(abs(m)) | sign_bits(s));
}
// Bit k is set when lane k of mask is set.
[[gnu::always_inline]] inline int bits(QuadMask mask) noexcept {
    const Quad m = reinterpret_cast<Quad>(mask);
    return _mm_movemask_pd(low_pair(m)) | (_mm_movemask_pd(high_pair(m)) << 2);
}

namespace quad_math_detail {

// lane_math_detail::expm1_small per lane.
[[gnu::always_inline]] inline Quad expm1_small(Quad r) noexcept {
    const Quad r2 = r * r;
    const Quad r4 = r2 * r2;
    const Quad a = splat_quad(0.5) + r * splat_quad(1.0 / 6.0);
    const Quad b = splat_quad(1.0 / 24.0) + r * splat_quad(1.0 / 120.0);
    const Quad c = splat_quad(1.0 / 720.0) + r * splat_quad(1.0 / 5040.0);
    const Quad p = a + (r2 * b + r4 * c);
    return r + r2 * p;
}

struct ExpParts {
    Quad r;
    Quad fraction;
    Quad tail;
    Quad scale;
};

// lane_math_detail::exp_parts per lane, for |x| <= 700 (elsewhere harmless values that the
// caller replaces: the table index is always in range).
[[gnu::always_inline]] inline ExpParts exp_parts(Quad x) noexcept {
    using namespace lane_math_detail;
    constexpr double ROUNDER = 0x1.8p52;
    constexpr std::int64_t ROUNDER_BITS = 0x4338000000000000LL;
    const Quad sum = x * splat_quad(EXP_INV_STEP) + splat_quad(ROUNDER);
    const Quad kd = sum - splat_quad(ROUNDER);
    const Quad r = (x - kd * splat_quad(EXP_STEP_HI)) - kd * splat_quad(EXP_STEP_LO);
    // The sum's bits are ROUNDER_BITS + k, and ROUNDER_BITS is a multiple of 32: the low five
    // bits are k mod 32, and a logical shift by five leaves ROUNDER_BITS / 32 + floor(k / 32).
    const QuadMask sum_bits = reinterpret_cast<QuadMask>(sum);
    const QuadMask j = sum_bits & 31;
    const Quad fraction = {EXP2_FRACTIONS[j[0]], EXP2_FRACTIONS[j[1]], EXP2_FRACTIONS[j[2]],
                           EXP2_FRACTIONS[j[3]]};
    const Quad tail = {EXP2_TAILS[j[0]], EXP2_TAILS[j[1]], EXP2_TAILS[j[2]], EXP2_TAILS[j[3]]};
    using Unsigned = std::uint64_t __attribute__((vector_size(32)));
    const QuadMask octave = reinterpret_cast<QuadMask>(reinterpret_cast<Unsigned>(sum_bits) >> 5);
    const Quad scale = reinterpret_cast<Quad>((octave + (1023 - ROUNDER_BITS / 32)) << 52);
    return {r, fraction, tail, scale};
}

struct LogParts {
    Quad log1p_f;
    Quad k;
};

// lane_math_detail::log_parts per lane.
[[gnu::always_inline]] inline LogParts log_parts(Quad x) noexcept {
    using namespace lane_math_detail;
    using Unsigned = std::uint64_t __attribute__((vector_size(32)));
    const QuadMask x_bits = reinterpret_cast<QuadMask>(x);
    Quad m = reinterpret_cast<Quad>((x_bits & 0x000FFFFFFFFFFFFFLL) | 0x3FF0000000000000LL);
    const QuadMask big = m > splat_quad(SQRT2);
    m = select(big, m * splat_quad(0.5), m);
    const Quad biased = reinterpret_cast<Quad>(
                            reinterpret_cast<QuadMask>(reinterpret_cast<Unsigned>(x_bits) >> 52) |
                            0x4330000000000000LL) -
                        splat_quad(0x1p52);
    const Quad k = (biased - splat_quad(1023.0)) + select(big, splat_quad(1.0), splat_quad(0.0));

    const Quad f = m - splat_quad(1.0);
    const Quad s = f / (splat_quad(2.0) + f);
    const Quad z = s * s;
    const Quad z2 = z * z;
    const Quad z4 = z2 * z2;
    const Quad z8 = z4 * z4;
    const Quad q0 = splat_quad(2.0 / 3.0) + z * splat_quad(2.0 / 5.0);
    const Quad q1 = splat_quad(2.0 / 7.0) + z * splat_quad(2.0 / 9.0);
    const Quad q2 = splat_quad(2.0 / 11.0) + z * splat_quad(2.0 / 13.0);
    const Quad q3 = splat_quad(2.0 / 15.0) + z * splat_quad(2.0 / 17.0);
    const Quad h0 = q0 + z2 * q1;
    const Quad h1 = q2 + z2 * q3;
    const Quad p = (h0 + z4 * h1) + z8 * splat_quad(2.0 / 19.0);
    const Quad r = z * p;
    const Quad half_square = splat_quad(0.5) * (f * f);
    return {f - (half_square - s * (half_square + r)), k};
}

// lane_math_detail::patch per lane: the lanes whose bit is clear in `inside` answer fn(x) of the
// library instead.
template <typename Fn>
[[gnu::always_inline]] inline Quad patch(Quad result, Quad x, int inside, Fn fn) noexcept {
    if (inside == 15) [[likely]] {
        return result;
    }
    for (int k = 0; k < 4; ++k) {
        if (((inside >> k) & 1) == 0) {
            result[k] = fn(x[k]);
        }
    }
    return result;
}

} // namespace quad_math_detail

// The logarithm's parts (lane_math_detail::log_parts) of four lanes at once, as the parts of
// lanes 0 and 1 and of lanes 2 and 3, for log_of_parts and db_of_parts.
struct LogPartPairs {
    lane_math_detail::LogParts low;
    lane_math_detail::LogParts high;
};

[[gnu::always_inline]] inline LogPartPairs log_parts_quad(Quad x) noexcept {
    const quad_math_detail::LogParts l = quad_math_detail::log_parts(x);
    return {{low_pair(l.log1p_f), low_pair(l.k)}, {high_pair(l.log1p_f), high_pair(l.k)}};
}

// e^x per lane: exp_pair of lanes 0 and 1 and of lanes 2 and 3, bit for bit.
[[gnu::always_inline]] inline Quad exp_quad(Quad x) noexcept {
    using namespace lane_math_detail;
    using namespace quad_math_detail;
    const quad_math_detail::ExpParts e = exp_parts(x);
    const Quad small = e.tail + e.fraction * expm1_small(e.r);
    const Quad y = (e.fraction + small) * e.scale;
    const int inside = bits(abs(x) <= splat_quad(EXP_LIMIT));
    return patch(y, x, inside, [](double v) { return std::exp(v); });
}

// exp_quad(x), bit for bit, for arguments that are mostly tiny, as exp_pair_small is exp_pair.
[[gnu::always_inline]] inline Quad exp_quad_small(Quad x) noexcept {
    using namespace lane_math_detail;
    if (bits(abs(x * splat_quad(EXP_INV_STEP)) < splat_quad(0.5)) == 15) {
        return splat_quad(1.0) + quad_math_detail::expm1_small(x);
    }
    return exp_quad(x);
}

// tanh x per lane: tanh_pair of lanes 0 and 1 and of lanes 2 and 3, bit for bit.
[[gnu::always_inline]] inline Quad tanh_quad(Quad x) noexcept {
    using namespace lane_math_detail;
    using namespace quad_math_detail;
    const Quad a = abs(x);
    const QuadMask near = a <= splat_quad(TANH_ONE);
    const quad_math_detail::ExpParts e = exp_parts(select(near, a + a, splat_quad(0.0)));
    const Quad scaled = e.fraction * e.scale;
    const Quad small = e.tail + e.fraction * expm1_small(e.r);
    const Quad u = (scaled - splat_quad(1.0)) + e.scale * small;
    const Quad denominator = u + splat_quad(2.0);
    const QuadMask low = a <= splat_quad(0.5);
    const Quad q = select(low, u, splat_quad(2.0)) / denominator;
    const Quad t = select(near, select(low, q, splat_quad(1.0) - q), splat_quad(1.0));
    const Quad y = reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(t) | sign_bits(x));
    const int inside = bits(near | (a > splat_quad(TANH_ONE)));
    return patch(y, x, inside, [](double v) { return std::tanh(v); });
}

} // namespace dsp

#pragma GCC diagnostic pop
