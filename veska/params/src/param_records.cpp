/*
 * Holds the current values of float, enum and bool parameters in atomics. A normalized write goes
 * through the range's denormalize and then store_plain, which forces the input to a legal value,
 * stores it and returns a plain double. The constructors differ on a bad default: FloatParam
 * quietly repairs it, while EnumParam and BoolParam throw std::logic_error.
 */
#include "veska/params/param_records.hpp"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "number_text.hpp"
#include "veska/core/numeric.hpp"

namespace veska {
namespace {

// Relaxed order is enough because each value stands alone: no other data is published through
// these atomics.
constexpr auto RELAXED = std::memory_order_relaxed;

// NaN-tolerant clamp: NaN bounds are ignored (fmax/fmin), so a finite value stays finite.
double clamp_between(double value, double lo, double hi) noexcept {
    return std::fmin(std::fmax(value, lo), hi);
}

// A range may be declared with its bounds descending. Clamping with lo 10 and hi 0 would turn
// every value into 0, so the bounds are sorted first.
double lower_of(const ParamRange& range) noexcept {
    return std::fmin(range.min_value(), range.max_value());
}

double upper_of(const ParamRange& range) noexcept {
    return std::fmax(range.min_value(), range.max_value());
}

double initial_value(const ParamInfo& info) noexcept {
    const double lo = lower_of(info.range);
    // Tested before clamping, so that an infinite default starts at the lower bound rather than at
    // whichever bound it lies beyond.
    if (!std::isfinite(info.default_value)) {
        return lo;
    }
    return clamp_between(info.default_value, lo, upper_of(info.range));
}

// "<Kind> '<name>' default <d>" opening every declaration message.
std::string declaration_prefix(const char* kind, const ParamInfo& info) {
    std::string text = kind;
    text += " '";
    text += info.name;
    text += "' default ";
    detail::append_shortest(text, info.default_value);
    return text;
}

// The finite test comes first so that NaN and infinity get their own message; NaN would otherwise
// be reported as non-integer. With a count of 3, 2.0 passes and 3.0 throws. A count of 0 refuses
// every default.
std::uint32_t checked_enum_default(const ParamInfo& info, std::uint32_t count) {
    const double d = info.default_value;
    if (!std::isfinite(d)) {
        throw std::logic_error(declaration_prefix("EnumParam", info) + " is not finite");
    }
    if (d < 0.0) {
        throw std::logic_error(declaration_prefix("EnumParam", info) +
                               " is negative; enum variants are 0-indexed");
    }
    if (std::trunc(d) != d) {
        throw std::logic_error(declaration_prefix("EnumParam", info) +
                               " is non-integer; supply a 0-indexed variant index");
    }
    if (d >= static_cast<double>(count)) {
        std::string text = "EnumParam '";
        text += info.name;
        text += "' default ";
        // The value is a non-negative whole number by now, so it can be printed without decimals.
        detail::append_unsigned(text, saturating_cast<std::uint64_t>(d));
        text += " is out of range; only ";
        detail::append_unsigned(text, count);
        text += " variant(s) defined";
        throw std::logic_error(text);
    }
    return saturating_cast<std::uint32_t>(d);
}

bool checked_bool_default(const ParamInfo& info) {
    if (info.default_value == 0.0) {
        return false;
    }
    if (info.default_value == 1.0) {
        return true;
    }
    throw std::logic_error(declaration_prefix("BoolParam", info) +
                           " must be exactly 0.0 (false) or 1.0 (true) - bool params have no "
                           "halfway value");
}

} // namespace

// ---- FloatParam ---------------------------------------------------------------------------------

FloatParam::FloatParam(const ParamInfo& declared, SmoothingStyle smoothing) noexcept
    : smoother(smoothing, initial_value(declared)), info(declared), lo_(lower_of(declared.range)),
      hi_(upper_of(declared.range)), value_(initial_value(declared)) {}

void FloatParam::set_value(double plain) noexcept {
    store_plain(plain);
}

// A NaN or infinite input leaves the stored value alone and is handed back unchanged, so the
// result is the stored value only for finite input.
double FloatParam::store_plain(double plain) noexcept {
    if (!std::isfinite(plain)) {
        return plain;
    }
    const double stored = clamp_between(plain, lo_, hi_);
    value_.store(stored, RELAXED);
    return stored;
}

// denormalize reads NaN as position 0, so unlike in store_plain a NaN here can change the value.
double FloatParam::store_normalized(double normalized) noexcept {
    return store_plain(info.range.denormalize(normalized));
}

// ---- EnumParam ----------------------------------------------------------------------------------

EnumParam::EnumParam(const ParamInfo& declared, std::uint32_t variant_count)
    : info(declared), count_(variant_count), index_(checked_enum_default(declared, variant_count)) {
}

std::uint32_t EnumParam::limited(std::uint32_t index) const noexcept {
    // A constructed EnumParam has at least one variant (its default passed the checks).
    const std::uint32_t last = count_ == 0 ? 0 : count_ - 1;
    // With three variants, index 7 becomes 2.
    return index < last ? index : last;
}

void EnumParam::set_index(std::uint32_t index) noexcept {
    index_.store(limited(index), RELAXED);
}

double EnumParam::store_plain(double plain) noexcept {
    // saturating_round answers 0 for NaN, and negative values saturate to 0 in an unsigned type.
    const std::uint32_t stored = limited(saturating_round<std::uint32_t>(plain));
    // With three variants, 1.5 rounds to index 2 and positive infinity ends at index 2 as well.
    index_.store(stored, RELAXED);
    return static_cast<double>(stored);
}

double EnumParam::store_normalized(double normalized) noexcept {
    return store_plain(info.range.denormalize(normalized));
}

// ---- BoolParam ----------------------------------------------------------------------------------

BoolParam::BoolParam(const ParamInfo& declared)
    : info(declared), value_(checked_bool_default(declared)) {}

double BoolParam::store_plain(double plain) noexcept {
    // Strictly greater, so exactly 0.5 is off; NaN fails the comparison and is off too.
    const bool on = plain > 0.5;
    set(on);
    return on ? 1.0 : 0.0;
}

// The range decides what the midpoint means: 0.5 on a linear 0 to 1 range stays 0.5 and is off,
// while a two-entry Enum range rounds it to 1, which is on.
double BoolParam::store_normalized(double normalized) noexcept {
    return store_plain(info.range.denormalize(normalized));
}

} // namespace veska
