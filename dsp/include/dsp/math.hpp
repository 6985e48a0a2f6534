// Small numeric helpers of the DSP blocks and the engine. Header-only, any thread, none allocates.
//
// Every max/min here ignores NaN (std::fmax/std::fmin) where the caller's value must survive a NaN
// bound, and every guard is written so that NaN fails it. A double never becomes an integer here
// except through veska::saturating_cast / veska::saturating_round.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "veska/core/numeric.hpp"

namespace dsp {

// The smallest positive normal double (2.2250738585072014e-308); the floor under divisors and
// time constants.
inline constexpr double SMALLEST_NORMAL = std::numeric_limits<double>::min();

// ln(10) / 20: exp(DB_TO_NEPER x dB) is the gain factor of dB decibels.
inline constexpr double DB_TO_NEPER = 0.11512925464970229;

// Power ratios at or below this read as POWER_FLOOR_DB.
inline constexpr double POWER_FLOOR = 1e-12;
inline constexpr double POWER_FLOOR_DB = -120.0;

// x limited to lo .. hi (lo <= hi). A NaN x gives lo; a NaN bound is ignored.
inline double clamp(double x, double lo, double hi) noexcept {
    return std::fmin(std::fmax(x, lo), hi);
}

// -1 when x has its sign bit set (also -0.0 and negative NaN), else +1.
inline double sign_of(double x) noexcept {
    return std::signbit(x) ? -1.0 : 1.0;
}

// Gain factor of a level in dB: exp(DB_TO_NEPER x db), i.e. 10^(db / 20). db_to_gain(0) = 1,
// db_to_gain(-6.0206) = 0.5 within 1e-5. NaN gives NaN.
inline double db_to_gain(double db) noexcept {
    return std::exp(DB_TO_NEPER * db);
}

// Level in dB of a power ratio p (a squared amplitude): 10 log10(p), or POWER_FLOOR_DB when p is
// at most POWER_FLOOR or NaN (so silence and garbage read as the floor, never -inf or NaN).
inline double power_to_db(double p) noexcept {
    if (!(p > POWER_FLOOR)) {
        return POWER_FLOOR_DB;
    }
    return 10.0 * std::log10(p);
}

// One-pole smoothing coefficient k = exp(-1 / (max(seconds, SMALLEST_NORMAL) x rate_hz)) for the
// recursion y = x + k (y - x): after `seconds` a step has covered 1 - 1/e of its way. A time of 0
// (or negative, or NaN) gives k = 0, i.e. no smoothing. rate_hz must be positive and finite.
inline double time_constant_coefficient(double seconds, double rate_hz) noexcept {
    return std::exp(-1.0 / (std::fmax(seconds, SMALLEST_NORMAL) * rate_hz));
}

// x rounded half away from zero and converted with saturation: negative values and NaN give 0,
// values beyond 2^64 - 1 give 2^64 - 1. The way a time in samples becomes a count.
inline std::uint64_t nearest_u64(double x) noexcept {
    return veska::saturating_round<std::uint64_t>(x);
}

// True for 1, 2, 4, 8, ...
constexpr bool is_power_of_two(std::uint64_t n) noexcept {
    return n != 0 && (n & (n - 1)) == 0;
}

// The smallest power of two that is at least n (1 for n = 0); 2^63 for any n above 2^63.
constexpr std::uint64_t next_power_of_two(std::uint64_t n) noexcept {
    std::uint64_t p = 1;
    while (p < n && p < (std::uint64_t{1} << 63)) {
        p <<= 1;
    }
    return p;
}

// log2 of a power-of-two oversampling factor (1 -> 0, 2 -> 1, ..., 64 -> 6): the number of
// halfband stages. A factor that is not a power of two counts as the next lower power of two;
// 0 gives 0.
constexpr std::uint32_t oversampling_stages(std::uint64_t factor) noexcept {
    std::uint32_t s = 0;
    while (factor > 1) {
        factor >>= 1;
        ++s;
    }
    return s;
}

} // namespace dsp
