// Numeric helpers shared by every module: the one audited double-to-integer conversion and
// half-away-from-zero rounding. Any thread; none allocates.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace veska {

// Rounds half away from zero by truncating x ± 0.49999999999999994 (the largest double below 0.5),
// so that 0.49999999999999994 itself gives 0. NaN and infinities come back unchanged.
inline double round_half_away(double x) noexcept {
    constexpr double almost_half = 0.49999999999999994;
    if (!std::isfinite(x)) {
        return x;
    }
    return x >= 0.0 ? std::trunc(x + almost_half) : std::trunc(x - almost_half);
}

// The one place where a double becomes an integer. Truncates towards zero, saturates at the
// bounds of Int, and answers 0 for NaN. Callers round first when they mean rounding.
template <typename Int>
constexpr Int saturating_cast(double x) noexcept {
    static_assert(std::is_integral_v<Int>);
    if (!(x == x)) {
        return Int{0};
    }
    // The bounds as doubles: the upper one is rounded up to a power of two, so test with >=.
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
    if (x <= lo) {
        return std::numeric_limits<Int>::min();
    }
    if (x >= hi) {
        return std::numeric_limits<Int>::max();
    }
    return static_cast<Int>(x);
}

// Rounded half away from zero, then saturated: the usual way a value becomes an index or size.
template <typename Int>
constexpr Int saturating_round(double x) noexcept {
    return saturating_cast<Int>(round_half_away(x));
}

} // namespace veska
