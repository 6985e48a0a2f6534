// Normalize / denormalize for every range kind. All functions are total: NaN, infinities and
// degenerate bounds each have a defined answer, and normalized results always lie in [0, 1].

#include <cmath>
#include <cstdint>
#include <limits>

#include "veska/core/numeric.hpp"
#include "veska/params/param_info.hpp"

namespace veska {
namespace {

// A Reversed chain longer than this is treated as a cycle. Real declarations nest once or twice.
constexpr int MAX_REVERSED_DEPTH = 64;

// What a Reversed range without an inner range reverses, and what a cyclic chain stands for: the
// unit interval.
constexpr ParamRange UNIT_RANGE = ParamRange::linear(0.0, 1.0);

// Follows a Reversed chain to its first range that is not Reversed, counting the reversals. The
// declarations are static data, so a broken chain is answered rather than trusted.
const ParamRange& resolve(const ParamRange& range, int& reversals) noexcept {
    const ParamRange* r = &range;
    reversals = 0;
    while (r->tag == ParamRange::Tag::Reversed && reversals < MAX_REVERSED_DEPTH) {
        ++reversals;
        // A missing inner range reverses the unit interval.
        r = r->inner != nullptr ? r->inner : &UNIT_RANGE;
    }
    return r->tag == ParamRange::Tag::Reversed ? UNIT_RANGE : *r;
}

// Clamps to [0, 1]; NaN becomes 0.
double clamp_unit(double x) noexcept {
    if (!(x >= 0.0)) {
        return 0.0;
    }
    return x > 1.0 ? 1.0 : x;
}

double normalize_skewed_centered(const ParamRange& r, double x) noexcept {
    const double span = r.max - r.min;
    const double t = clamp_unit((x - r.min) / span);
    const double c = clamp_unit((r.center - r.min) / span);
    if (c == 0.0 || c == 1.0) {
        return t;
    }
    if (t > c) {
        return 0.5 + 0.5 * std::pow((t - c) / (1.0 - c), r.factor);
    }
    return (1.0 - std::pow((c - t) / c, r.factor)) * 0.5;
}

double normalize_base(const ParamRange& r, double x) noexcept {
    switch (r.tag) {
    case ParamRange::Tag::Linear:
        if (r.min == r.max) {
            return 0.0;
        }
        return (x - r.min) / (r.max - r.min);
    case ParamRange::Tag::Logarithmic:
        if (x <= r.min || r.min <= 0.0 || r.max <= 0.0 || r.min == r.max) {
            return 0.0;
        }
        if (x >= r.max) {
            return 1.0;
        }
        return (std::log(x) - std::log(r.min)) / (std::log(r.max) - std::log(r.min));
    case ParamRange::Tag::Skewed:
        if (r.min == r.max) {
            return 0.0;
        }
        return std::pow(clamp_unit((x - r.min) / (r.max - r.min)), r.factor);
    case ParamRange::Tag::SkewedCentered:
        if (r.min == r.max) {
            return 0.0;
        }
        return normalize_skewed_centered(r, x);
    case ParamRange::Tag::Integer: {
        if (r.int_min == r.int_max) {
            return 0.0;
        }
        const double lo = static_cast<double>(r.int_min);
        const double hi = static_cast<double>(r.int_max);
        return (x - lo) / (hi - lo);
    }
    case ParamRange::Tag::Enum:
        if (r.count < 2) {
            return 0.0;
        }
        return x / static_cast<double>(r.count - 1);
    case ParamRange::Tag::Reversed:
        break; // resolved by the caller
    }
    return 0.0;
}

double denormalize_skewed_centered(const ParamRange& r, double t) noexcept {
    const double span = r.max - r.min;
    const double c = clamp_unit((r.center - r.min) / span);
    if (c == 0.0 || c == 1.0) {
        return r.min + t * span;
    }
    const double u = t > 0.5 ? c + (1.0 - c) * std::pow((t - 0.5) * 2.0, 1.0 / r.factor)
                             : (1.0 - std::pow(1.0 - 2.0 * t, 1.0 / r.factor)) * c;
    return r.min + u * span;
}

double denormalize_base(const ParamRange& r, double t) noexcept {
    switch (r.tag) {
    case ParamRange::Tag::Linear:
        return r.min + t * (r.max - r.min);
    case ParamRange::Tag::Logarithmic:
        if (r.min <= 0.0 || r.max <= 0.0 || r.min == r.max) {
            return r.min;
        }
        return std::exp(std::log(r.min) + (std::log(r.max) - std::log(r.min)) * t);
    case ParamRange::Tag::Skewed:
        if (r.min == r.max) {
            return r.min;
        }
        return r.min + (r.max - r.min) * std::pow(t, 1.0 / r.factor);
    case ParamRange::Tag::SkewedCentered:
        if (r.min == r.max) {
            return r.min;
        }
        return denormalize_skewed_centered(r, t);
    case ParamRange::Tag::Integer: {
        const double lo = static_cast<double>(r.int_min);
        const double hi = static_cast<double>(r.int_max);
        return round_half_away(lo + t * (hi - lo));
    }
    case ParamRange::Tag::Enum:
        if (r.count < 2) {
            return 0.0;
        }
        return round_half_away(t * static_cast<double>(r.count - 1));
    case ParamRange::Tag::Reversed:
        break; // resolved by the caller
    }
    return 0.0;
}

} // namespace

double ParamRange::normalize(double plain) const noexcept {
    if (std::isnan(plain)) {
        return 0.0;
    }
    int reversals = 0;
    const ParamRange& base = resolve(*this, reversals);
    double n = clamp_unit(normalize_base(base, plain));
    for (int i = 0; i < reversals; ++i) {
        n = 1.0 - n;
    }
    return n;
}

double ParamRange::denormalize(double normalized) const noexcept {
    double t = clamp_unit(normalized);
    int reversals = 0;
    const ParamRange& base = resolve(*this, reversals);
    for (int i = 0; i < reversals; ++i) {
        t = clamp_unit(1.0 - t);
    }
    return denormalize_base(base, t);
}

double ParamRange::min_value() const noexcept {
    int reversals = 0;
    const ParamRange& r = resolve(*this, reversals);
    switch (r.tag) {
    case Tag::Integer:
        return static_cast<double>(r.int_min);
    case Tag::Enum:
        return 0.0;
    default:
        return r.min;
    }
}

double ParamRange::max_value() const noexcept {
    int reversals = 0;
    const ParamRange& r = resolve(*this, reversals);
    switch (r.tag) {
    case Tag::Integer:
        return static_cast<double>(r.int_max);
    case Tag::Enum:
        return r.count == 0 ? 0.0 : static_cast<double>(r.count - 1);
    default:
        return r.max;
    }
}

std::uint32_t ParamRange::step_count() const noexcept {
    constexpr std::uint64_t MAX_STEPS = std::numeric_limits<std::uint32_t>::max();
    int reversals = 0;
    const ParamRange& r = resolve(*this, reversals);
    switch (r.tag) {
    case Tag::Integer: {
        if (r.int_max <= r.int_min) {
            return 0;
        }
        // The true difference is below 2^64, so the unsigned subtraction is exact.
        const std::uint64_t steps =
            static_cast<std::uint64_t>(r.int_max) - static_cast<std::uint64_t>(r.int_min);
        return static_cast<std::uint32_t>(steps < MAX_STEPS ? steps : MAX_STEPS);
    }
    case Tag::Enum: {
        if (r.count == 0) {
            return 0;
        }
        const std::uint64_t steps = r.count - 1;
        return static_cast<std::uint32_t>(steps < MAX_STEPS ? steps : MAX_STEPS);
    }
    default:
        return 0;
    }
}

} // namespace veska
