// exp, log, decibels of a power ratio and tanh (and a rounding) for two lanes at once (one SSE2
// vector), for the engine's per-sample paths, where a library call per value (and the register
// spills around it) cost more than the rest of a module step.
//
// These are approximations of the mathematical functions, like the library's, with their own
// error bounds; they are deterministic: plain SSE2 arithmetic in a fixed order (no fused
// multiply-add: -ffp-contract=off), constant tables, no dependence on the library or on the
// processor beyond the x86-64 baseline. They assume the processor's default rounding (to
// nearest), as the library does. Each lane's answer depends only on that lane's argument.
//
// Error bounds (ulp: units in the last place of the exact value; measured against long double
// references in dsp/tests/lane_math_test.cpp over dense sweeps of the stated ranges, and
// following from the derivations below):
//
//   exp_pair(x)            |x| <= 700:             within 1 ulp   (measured 0.53)
//   log_pair(x)            2^-1000 <= x <= 2^1000: within 1.5 ulp (measured 1.19; absolute
//                                                  2^-53 near x = 1)
//   power_to_db_pair(p)    1e-12 < p <= 2^1000:    within 2 ulp   (measured 1.76) of
//                                                  10 log10(p) (absolute 2e-15 dB near p = 1)
//   tanh_pair(x)           all finite x:           within 3 ulp   (measured 2.82; exactly +-1
//                                                  beyond |x| = 22)
//
// Outside those ranges (overflow and underflow of exp, zero, subnormal, negative and huge
// arguments of log, NaN and infinities everywhere) the affected lane is computed by the library
// (std::exp, std::log, std::log10, std::tanh), so the special cases answer what the library
// answers. power_to_db_pair answers -120 for p at most 1e-12 or NaN, as dsp::power_to_db does.
//
// Method. exp: x = (k/32) ln 2 + r with k the nearest integer to 32 x / ln 2 and |r| <= ln 2 / 64;
// e^x = 2^floor(k/32) 2^((k mod 32)/32) e^r, the middle factor from a table of correctly rounded
// values kept as head and tail (about 106 bits), e^r - 1 by its Taylor series to r^7 (truncation
// below 5e-19 of e^r - 1). ln 2 / 32 is split into a 33-bit head and a tail so that k times the
// head is exact. log: x = 2^k m with m in [sqrt(1/2), sqrt(2)), f = m - 1 exact, s = f / (2 + f),
// ln(1 + f) = 2 atanh(s) = f - (f^2/2 - s (f^2/2 + R)), R = sum of 2 s^(2n) / (2n + 1) for n = 1..9
// (truncation below 3e-18 relative), and k ln 2 added in head and tail. tanh: for a = |x|,
// tanh(a) = u / (u + 2) with u = e^(2a) - 1 from the exp reduction, taken as
// (2^(k/32) - 1) + 2^(k/32) (e^r - 1), which has no cancellation; above a = 0.5 it is written
// 1 - 2 / (u + 2); the sign of x is put back last.
//
// Any thread; header-only; nothing allocates.
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstdint>

namespace dsp {

namespace lane_math_detail {

// 2^(j/32), j = 0 .. 31, each correctly rounded.
alignas(16) inline constexpr double EXP2_FRACTIONS[32] = {
    1.0,
    1.0218971486541166,
    1.0442737824274138,
    1.0671404006768237,
    1.0905077326652577,
    1.1143867425958924,
    1.1387886347566916,
    1.1637248587775775,
    1.189207115002721,
    1.215247359980469,
    1.241857812073484,
    1.2690509571917332,
    1.2968395546510096,
    1.3252366431597413,
    1.3542555469368927,
    1.383909881963832,
    1.4142135623730951,
    1.4451808069770467,
    1.4768261459394993,
    1.5091644275934228,
    1.5422108254079407,
    1.5759808451078865,
    1.6104903319492543,
    1.645755478153965,
    1.681792830507429,
    1.718619298122478,
    1.7562521603732995,
    1.7947090750031072,
    1.8340080864093424,
    1.8741676341103,
    1.9152065613971474,
    1.9571441241754002,
};

// 2^(j/32) - EXP2_FRACTIONS[j]: the rounding error of each entry, so that head and tail together
// carry about 106 bits.
alignas(16) inline constexpr double EXP2_TAILS[32] = {
    0.0,
    5.109225028973444e-17,
    8.551889705537965e-17,
    -7.899853966841582e-17,
    -3.046782079812471e-17,
    1.0410278456845571e-16,
    8.912812676025408e-17,
    3.8292048369240935e-17,
    3.982015231465646e-17,
    -7.712630692681488e-17,
    4.658027591836937e-17,
    2.667932131342186e-18,
    2.5382502794888315e-17,
    -2.8587312100388614e-17,
    7.70094837980299e-17,
    -6.770511658794786e-17,
    -9.667293313452913e-17,
    -3.0237581349939873e-17,
    -3.483994556892796e-17,
    -1.016455327754295e-16,
    7.949834809697621e-17,
    -1.0136916471278304e-17,
    2.4707192569797888e-17,
    -1.0125679913674773e-16,
    8.199010020581497e-17,
    -1.851380418263111e-17,
    2.960140695448873e-17,
    1.8227458427912087e-17,
    3.283107224245627e-17,
    -6.122763413004143e-17,
    -1.0619946056195963e-16,
    8.960767791036668e-17,
};

inline constexpr double EXP_INV_STEP = 46.16624130844683;      // 32 / ln 2
inline constexpr double EXP_STEP_HI = 0.021660849390173098;    // ln 2 / 32, 33 bits
inline constexpr double EXP_STEP_LO = 2.325192846878874e-12;   // ln 2 / 32 - EXP_STEP_HI
inline constexpr double LN2_HI = 0.6931471804855391;           // ln 2, 33 bits
inline constexpr double LN2_LO = 7.440617110012397e-11;        // ln 2 - LN2_HI
inline constexpr double DB_PER_OCTAVE_HI = 3.0102999564260244; // 10 log10(2), 33 bits
inline constexpr double DB_PER_OCTAVE_LO = 2.1378751518670535e-10;
inline constexpr double DB_PER_NEPER = 4.342944819032518; // 10 / ln 10
inline constexpr double SQRT2 = 1.4142135623730951;
inline constexpr double EXP_LIMIT = 700.0;
inline constexpr double TANH_ONE = 22.0; // beyond this tanh rounds to +-1
inline constexpr double LOG_LOW = 0x1p-1000;
inline constexpr double LOG_HIGH = 0x1p1000;

inline __m128d splat(double x) noexcept {
    return _mm_set1_pd(x);
}

inline __m128d select(__m128d mask, __m128d a, __m128d b) noexcept {
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

inline __m128d abs(__m128d x) noexcept {
    return _mm_andnot_pd(_mm_set1_pd(-0.0), x);
}

// e^r - 1 for |r| <= ln 2 / 64 (a little more is harmless): r + r^2 (1/2 + r/6 + ... + r^5/5040),
// within 5e-19 of it relative to e^r - 1 itself. The inner polynomial is summed in pairs
// (Estrin's scheme), which shortens the chain of dependent operations.
inline __m128d expm1_small(__m128d r) noexcept {
    const __m128d r2 = _mm_mul_pd(r, r);
    const __m128d r4 = _mm_mul_pd(r2, r2);
    const __m128d a = _mm_add_pd(splat(0.5), _mm_mul_pd(r, splat(1.0 / 6.0)));
    const __m128d b = _mm_add_pd(splat(1.0 / 24.0), _mm_mul_pd(r, splat(1.0 / 120.0)));
    const __m128d c = _mm_add_pd(splat(1.0 / 720.0), _mm_mul_pd(r, splat(1.0 / 5040.0)));
    const __m128d p = _mm_add_pd(a, _mm_add_pd(_mm_mul_pd(r2, b), _mm_mul_pd(r4, c)));
    return _mm_add_pd(r, _mm_mul_pd(r2, p));
}

// x = (k/32) ln 2 + r for |x| <= 700: r, 2^((k mod 32)/32) as head and tail, and 2^floor(k/32).
struct ExpParts {
    __m128d r;
    __m128d fraction;
    __m128d tail;
    __m128d scale;
};

inline ExpParts exp_parts(__m128d x) noexcept {
    const __m128i k = _mm_cvtpd_epi32(_mm_mul_pd(x, splat(EXP_INV_STEP)));
    const __m128d kd = _mm_cvtepi32_pd(k);
    const __m128d r = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(kd, splat(EXP_STEP_HI))),
                                 _mm_mul_pd(kd, splat(EXP_STEP_LO)));
    const __m128i j = _mm_and_si128(k, _mm_set1_epi32(31));
    const int j0 = _mm_cvtsi128_si32(j);
    const int j1 = _mm_cvtsi128_si32(_mm_srli_si128(j, 4));
    const __m128d fraction = _mm_loadh_pd(_mm_load_sd(&EXP2_FRACTIONS[j0]), &EXP2_FRACTIONS[j1]);
    const __m128d tail = _mm_loadh_pd(_mm_load_sd(&EXP2_TAILS[j0]), &EXP2_TAILS[j1]);
    // The biased exponent of 2^floor(k/32), in the high bits of each 64-bit lane.
    const __m128i e = _mm_add_epi32(_mm_srai_epi32(k, 5), _mm_set1_epi32(1023));
    const __m128d scale =
        _mm_castsi128_pd(_mm_slli_epi64(_mm_unpacklo_epi32(e, _mm_setzero_si128()), 52));
    return {r, fraction, tail, scale};
}

// For positive normal x: ln(1 + f) with x = 2^k (1 + f), 1 + f in [sqrt(1/2), sqrt(2)), and k.
struct LogParts {
    __m128d log1p_f;
    __m128d k;
};

inline LogParts log_parts(__m128d x) noexcept {
    const __m128i bits = _mm_castpd_si128(x);
    const __m128i mantissa_mask = _mm_set1_epi64x(0x000FFFFFFFFFFFFFLL);
    const __m128i one_bits = _mm_set1_epi64x(0x3FF0000000000000LL);
    __m128d m = _mm_castsi128_pd(_mm_or_si128(_mm_and_si128(bits, mantissa_mask), one_bits));
    const __m128d big = _mm_cmpgt_pd(m, splat(SQRT2));
    m = select(big, _mm_mul_pd(m, splat(0.5)), m);
    // The biased exponent as a double: its bits under those of 2^52, minus 2^52 (exact).
    const __m128i two52_bits = _mm_set1_epi64x(0x4330000000000000LL);
    const __m128d biased = _mm_sub_pd(
        _mm_castsi128_pd(_mm_or_si128(_mm_srli_epi64(bits, 52), two52_bits)), splat(0x1p52));
    const __m128d k = _mm_add_pd(_mm_sub_pd(biased, splat(1023.0)), _mm_and_pd(big, splat(1.0)));

    const __m128d f = _mm_sub_pd(m, splat(1.0));
    const __m128d s = _mm_div_pd(f, _mm_add_pd(splat(2.0), f));
    const __m128d z = _mm_mul_pd(s, s);
    // R / z = 2/3 + 2/5 z + ... + 2/19 z^8, summed in pairs (Estrin's scheme).
    const __m128d z2 = _mm_mul_pd(z, z);
    const __m128d z4 = _mm_mul_pd(z2, z2);
    const __m128d z8 = _mm_mul_pd(z4, z4);
    const __m128d q0 = _mm_add_pd(splat(2.0 / 3.0), _mm_mul_pd(z, splat(2.0 / 5.0)));
    const __m128d q1 = _mm_add_pd(splat(2.0 / 7.0), _mm_mul_pd(z, splat(2.0 / 9.0)));
    const __m128d q2 = _mm_add_pd(splat(2.0 / 11.0), _mm_mul_pd(z, splat(2.0 / 13.0)));
    const __m128d q3 = _mm_add_pd(splat(2.0 / 15.0), _mm_mul_pd(z, splat(2.0 / 17.0)));
    const __m128d h0 = _mm_add_pd(q0, _mm_mul_pd(z2, q1));
    const __m128d h1 = _mm_add_pd(q2, _mm_mul_pd(z2, q3));
    const __m128d p =
        _mm_add_pd(_mm_add_pd(h0, _mm_mul_pd(z4, h1)), _mm_mul_pd(z8, splat(2.0 / 19.0)));
    const __m128d r = _mm_mul_pd(z, p);
    const __m128d half_square = _mm_mul_pd(splat(0.5), _mm_mul_pd(f, f));
    const __m128d log1p_f =
        _mm_sub_pd(f, _mm_sub_pd(half_square, _mm_mul_pd(s, _mm_add_pd(half_square, r))));
    return {log1p_f, k};
}

// The lanes whose bit is clear in `inside` answer fn(x) of the library instead; with both bits
// set (the usual case) result comes back as it is.
template <typename Fn> inline __m128d patch(__m128d result, __m128d x, int inside, Fn fn) noexcept {
    if (inside == 3) [[likely]] {
        return result;
    }
    alignas(16) double out[2];
    alignas(16) double in[2];
    _mm_store_pd(out, result);
    _mm_store_pd(in, x);
    for (int k = 0; k < 2; ++k) {
        if (((inside >> k) & 1) == 0) {
            out[k] = fn(in[k]);
        }
    }
    return _mm_load_pd(out);
}

// log_pair and power_to_db_pair of x from log_parts(x): the parts can come from four lanes at
// once (dsp/quad_math.hpp).
[[gnu::always_inline]] inline __m128d log_of_parts(const LogParts& l, __m128d x) noexcept {
    const __m128d y = _mm_add_pd(_mm_mul_pd(l.k, splat(LN2_HI)),
                                 _mm_add_pd(_mm_mul_pd(l.k, splat(LN2_LO)), l.log1p_f));
    const int inside = _mm_movemask_pd(
        _mm_and_pd(_mm_cmpge_pd(x, splat(LOG_LOW)), _mm_cmple_pd(x, splat(LOG_HIGH))));
    return patch(y, x, inside, [](double v) { return std::log(v); });
}

[[gnu::always_inline]] inline __m128d db_of_parts(const LogParts& l, __m128d p) noexcept {
    const __m128d db = _mm_add_pd(_mm_mul_pd(l.k, splat(DB_PER_OCTAVE_HI)),
                                  _mm_add_pd(_mm_mul_pd(l.k, splat(DB_PER_OCTAVE_LO)),
                                             _mm_mul_pd(splat(DB_PER_NEPER), l.log1p_f)));
    const __m128d audible = _mm_cmpgt_pd(p, splat(1e-12)); // NaN: false
    const __m128d y = select(audible, db, splat(-120.0));
    const int inside =
        _mm_movemask_pd(_mm_or_pd(_mm_cmple_pd(p, splat(LOG_HIGH)),
                                  _mm_andnot_pd(audible, _mm_castsi128_pd(_mm_set1_epi32(-1)))));
    return patch(y, p, inside, [](double v) { return 10.0 * std::log10(v); });
}

} // namespace lane_math_detail

// veska::round_half_away per lane for 0 <= x <= 2^52, exactly: truncating x + 0.49999999999999994.
// Below 2^52, adding and taking away 2^52 rounds to the nearest integer, one too many where that
// lies above. (Baseline x86-64 has no packed rounding instruction.)
inline __m128d round_half_away_pair(__m128d x) noexcept {
    using namespace lane_math_detail;
    constexpr double TWO_52 = 0x1p52;
    const __m128d t = _mm_add_pd(x, splat(0.49999999999999994));
    const __m128d nearest = _mm_sub_pd(_mm_add_pd(t, splat(TWO_52)), splat(TWO_52));
    return _mm_sub_pd(nearest, _mm_and_pd(_mm_cmpgt_pd(nearest, t), splat(1.0)));
}

// e^x per lane (error bounds above).
inline __m128d exp_pair(__m128d x) noexcept {
    using namespace lane_math_detail;
    const ExpParts e = exp_parts(x);
    const __m128d er = expm1_small(e.r);
    // 2^(j/32) e^r = head + (tail + head (e^r - 1)), the small terms first.
    const __m128d small = _mm_add_pd(e.tail, _mm_mul_pd(e.fraction, er));
    const __m128d y = _mm_mul_pd(_mm_add_pd(e.fraction, small), e.scale);
    const int inside = _mm_movemask_pd(_mm_cmple_pd(abs(x), splat(EXP_LIMIT)));
    return patch(y, x, inside, [](double v) { return std::exp(v); });
}

// exp_pair(x), bit for bit, for arguments that are mostly tiny (one-pole coefficients of time
// constants many samples long): where both lanes reduce with k = 0, 2^(0/32) is 1 with a tail of
// 0 and the scale is 1, so the answer is 1 + (e^r - 1) with r = x, and the table is not read.
inline __m128d exp_pair_small(__m128d x) noexcept {
    using namespace lane_math_detail;
    const __m128d scaled = _mm_mul_pd(x, splat(EXP_INV_STEP));
    if (_mm_movemask_pd(_mm_cmplt_pd(abs(scaled), splat(0.5))) == 3) {
        return _mm_add_pd(splat(1.0), expm1_small(x));
    }
    return exp_pair(x);
}

// ln x per lane (error bounds above).
inline __m128d log_pair(__m128d x) noexcept {
    return lane_math_detail::log_of_parts(lane_math_detail::log_parts(x), x);
}

// 10 log10(p) per lane, or -120 where p is at most 1e-12 or NaN: dsp::power_to_db of two lanes.
inline __m128d power_to_db_pair(__m128d p) noexcept {
    return lane_math_detail::db_of_parts(lane_math_detail::log_parts(p), p);
}

// tanh x per lane (error bounds above).
inline __m128d tanh_pair(__m128d x) noexcept {
    using namespace lane_math_detail;
    const __m128d a = abs(x);
    const __m128d near = _mm_cmple_pd(a, splat(TANH_ONE));
    // Far lanes (and NaN) take a harmless argument; their answer is chosen below.
    const ExpParts e = exp_parts(_mm_and_pd(near, _mm_add_pd(a, a)));
    // u = e^(2a) - 1 = (2^(k/32) - 1) + 2^floor(k/32) (tail + head (e^r - 1)). The first term
    // is exact while 2^(k/32) < 2, where u is small and an error in it would count most.
    const __m128d scaled = _mm_mul_pd(e.fraction, e.scale);
    const __m128d small = _mm_add_pd(e.tail, _mm_mul_pd(e.fraction, expm1_small(e.r)));
    const __m128d u = _mm_add_pd(_mm_sub_pd(scaled, splat(1.0)), _mm_mul_pd(e.scale, small));
    // tanh a = u / (u + 2) near 0, 1 - 2 / (u + 2) beyond: no cancellation either way. One
    // division serves both, its numerator chosen per lane.
    const __m128d denominator = _mm_add_pd(u, splat(2.0));
    const __m128d low = _mm_cmple_pd(a, splat(0.5));
    const __m128d q = _mm_div_pd(select(low, u, splat(2.0)), denominator);
    const __m128d t = select(near, select(low, q, _mm_sub_pd(splat(1.0), q)), splat(1.0));
    const __m128d sign = _mm_and_pd(x, _mm_set1_pd(-0.0));
    const __m128d y = _mm_or_pd(t, sign);
    const int inside = _mm_movemask_pd(_mm_or_pd(near, _mm_cmpgt_pd(a, splat(TANH_ONE))));
    return patch(y, x, inside, [](double v) { return std::tanh(v); });
}

} // namespace dsp
