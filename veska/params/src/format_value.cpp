// The unit texts of a float parameter. One template per unit; kind Int prints a whole number in
// place of the fixed-decimal templates (Hertz, Seconds, Percent and Pan read the same either way).

#include <cstdint>
#include <string>

#include "number_text.hpp"
#include "veska/core/numeric.hpp"
#include "veska/params/param_info.hpp"

namespace veska {
namespace {

// "{:.N}<suffix>" for kind Float, "{}<suffix>" of the rounded integer for kind Int.
std::string fixed_or_integer(double value, bool as_integer, int decimals, const char* suffix) {
    std::string text;
    if (as_integer) {
        detail::append_integer(text, saturating_round<std::int64_t>(value));
    } else {
        detail::append_fixed(text, value, decimals);
    }
    text += suffix;
    return text;
}

std::string shortest(double value, const char* suffix) {
    std::string text;
    detail::append_shortest(text, value);
    text += suffix;
    return text;
}

std::string pan_text(double value) {
    // Widened so that negating the most negative 32-bit value cannot overflow.
    const std::int64_t n = saturating_round<std::int32_t>(value * 100.0);
    if (n == 0) {
        return "C";
    }
    std::string text;
    if (n > 0) {
        detail::append_integer(text, n);
        text += 'R';
    } else {
        detail::append_integer(text, -n);
        text += 'L';
    }
    return text;
}

} // namespace

std::string format_value(const ParamInfo& info, double value) {
    const bool as_integer = info.kind == ParamKind::Int;
    switch (info.unit) {
    case ParamUnit::None:
        return fixed_or_integer(value, as_integer, 2, "");
    case ParamUnit::Decibels:
        return fixed_or_integer(value, as_integer, 1, " dB");
    case ParamUnit::Hertz:
        if (value >= 1000.0) {
            return fixed_or_integer(value / 1000.0, false, 1, " kHz");
        }
        return shortest(value, " Hz");
    case ParamUnit::Milliseconds:
        return fixed_or_integer(value, as_integer, 1, " ms");
    case ParamUnit::Seconds:
        if (value >= 1.0) {
            return fixed_or_integer(value, false, 2, " s");
        }
        return shortest(value * 1000.0, " ms");
    case ParamUnit::Percent:
        return shortest(value * 100.0, "%");
    case ParamUnit::Semitones:
        return fixed_or_integer(value, as_integer, 1, " st");
    case ParamUnit::Pan:
        return pan_text(value);
    case ParamUnit::Degrees:
        return fixed_or_integer(value, as_integer, 1, "\u00B0");
    }
    // A unit byte outside the enumeration (never declared by this code): the plain number.
    return shortest(value, "");
}

} // namespace veska
