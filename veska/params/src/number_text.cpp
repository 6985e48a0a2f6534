/*
 * Appends number texts to the caller's string through a stack buffer and std::to_chars. The
 * floating-point forms first divert NaN and infinities to fixed words, then append only if the
 * conversion succeeded.
 */
#include "number_text.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace veska::detail {
namespace {

// Enough for the longest fixed text of any double (DBL_MAX has 309 integer digits) plus sign,
// point and a few decimals.
constexpr std::size_t BUFFER_SIZE = 400;

// Returns true once it has written the text, so the caller stops there. The sign of a NaN is
// dropped, that of an infinity kept.
bool append_non_finite(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return true;
    }
    if (std::isinf(value)) {
        out += value < 0.0 ? "-inf" : "inf";
        return true;
    }
    return false;
}

} // namespace

void append_shortest(std::string& out, double value) {
    if (append_non_finite(out, value)) {
        return;
    }
    char buffer[BUFFER_SIZE];
    const auto result =
        std::to_chars(buffer, buffer + BUFFER_SIZE, value, std::chars_format::fixed);
    if (result.ec == std::errc{}) {
        out.append(buffer, result.ptr);
    }
}

void append_fixed(std::string& out, double value, int decimals) {
    if (append_non_finite(out, value)) {
        return;
    }
    char buffer[BUFFER_SIZE];
    const auto result =
        std::to_chars(buffer, buffer + BUFFER_SIZE, value, std::chars_format::fixed, decimals);
    // A decimals count too large for the buffer appends nothing.
    if (result.ec == std::errc{}) {
        out.append(buffer, result.ptr);
    }
}

void append_integer(std::string& out, std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters. to_chars writes no terminator,
    // hence the append up to result.ptr.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void append_unsigned(std::string& out, std::uint64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

} // namespace veska::detail
