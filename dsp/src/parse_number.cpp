#include "dsp/parse_number.hpp"

#include <charconv>
#include <cstddef>
#include <limits>
#include <system_error>

namespace dsp {

namespace {

constexpr bool is_ascii_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

} // namespace

// The text is not trimmed of white space first: trimming only removes characters that are
// neither ASCII digits nor ".", which the scan below passes over or stops at anyway, so the answer
// is the same. Scanning bytes rather than decoded characters is also the same, because no byte of
// a multi-byte UTF-8 sequence is an ASCII byte.
std::optional<double> parse_number(std::string_view text) noexcept {
    std::size_t start = 0;
    while (start < text.size() && !is_ascii_digit(text[start])) {
        ++start;
    }
    if (start == text.size()) {
        return std::nullopt;
    }

    std::size_t end = start;
    bool seen_dot = false;
    bool nonzero_before_dot = false;
    while (end < text.size()) {
        const char c = text[end];
        if (is_ascii_digit(c)) {
            if (!seen_dot && c != '0') {
                nonzero_before_dot = true;
            }
        } else if (c == '.' && !seen_dot) {
            seen_dot = true;
        } else {
            break;
        }
        ++end;
    }

    // from_chars in fixed format reads "12." as 12 and rounds correctly.
    double value = 0.0;
    const char* first = text.data() + start;
    const char* last = text.data() + end;
    const auto result = std::from_chars(first, last, value, std::chars_format::fixed);
    if (result.ec == std::errc::result_out_of_range) {
        // Out of range is either an overflow (a non-zero integer part: infinity) or an underflow
        // (only a long fraction: the nearest double is zero).
        return nonzero_before_dot ? std::numeric_limits<double>::infinity() : 0.0;
    }
    if (result.ec != std::errc{}) {
        // The run starts with a digit, so from_chars always finds a number in it.
        return std::nullopt;
    }
    return value;
}

} // namespace dsp
