// The lenient number reader behind the editor's typed-in values.
//
// Any thread; one pass over the text, no allocation, no locale.
#pragma once

#include <optional>
#include <string_view>

namespace dsp {

// Reads the first run of ASCII digits in a UTF-8 text, with at most one "." inside it, as a
// decimal number correctly rounded to double. Everything before the first digit is passed over,
// signs included, so the answer is never negative and never NaN: "  -12.5 dB" gives 12.5, "1.2.3"
// gives 1.2, ".5" gives 5, "1e3" gives 1, "12." gives 12. A run too large for a double gives
// infinity, so the caller still clamps through the parameter's range. No digit: none.
std::optional<double> parse_number(std::string_view text) noexcept;

} // namespace dsp
