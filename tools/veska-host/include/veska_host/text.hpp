// Small text helpers of the host: reading the plug-in's fixed character buffers and formatting
// numbers without the locale (std::to_chars). Any thread; the formatting functions allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace veska::host {

// The text in a fixed buffer up to its first NUL, or all `capacity` bytes when it has none.
std::string_view fixed_text(const char* buffer, std::size_t capacity) noexcept;

template <std::size_t N> std::string_view fixed_text(const char (&buffer)[N]) noexcept {
    return fixed_text(buffer, N);
}

// True when the buffer holds a NUL within its capacity.
bool is_terminated(const char* buffer, std::size_t capacity) noexcept;

template <std::size_t N> bool is_terminated(const char (&buffer)[N]) noexcept {
    return is_terminated(buffer, N);
}

// A C string that may be null, as text; null gives `if_null`.
std::string_view c_text(const char* text, std::string_view if_null = {}) noexcept;

// Shortest round-trip text of a double in fixed notation ("0.5", "-12", "inf", "nan").
std::string format_double(double value);
std::string format_uint(std::uint64_t value);
std::string format_int(std::int64_t value);
// "0x" and exactly `digits` lower-case hexadecimal digits.
std::string format_hex(std::uint64_t value, int digits = 8);
// The text between double quotes, with '"', '\\' and control bytes escaped (\", \\, \xHH).
std::string quoted(std::string_view text);

} // namespace veska::host
