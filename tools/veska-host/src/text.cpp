/*
 * Converts C strings, fixed-size character arrays and numbers into printable text, coping with
 * null pointers and missing terminators, and formats numbers with std::to_chars so that the locale
 * has no influence.
 */
#include "veska_host/text.hpp"

#include <charconv>
#include <cstring>
#include <system_error>

namespace veska::host {

// The view points into buffer and must not outlive it. With capacity 4, "ab" gives 2 characters,
// while four characters without a terminator give all 4.
std::string_view fixed_text(const char* buffer, std::size_t capacity) noexcept {
    if (buffer == nullptr) {
        return {};
    }
    const void* nul = std::memchr(buffer, 0, capacity);
    const std::size_t length =
        nul == nullptr ? capacity
                       : static_cast<std::size_t>(static_cast<const char*>(nul) - buffer);
    return {buffer, length};
}

bool is_terminated(const char* buffer, std::size_t capacity) noexcept {
    return buffer != nullptr && std::memchr(buffer, 0, capacity) != nullptr;
}

std::string_view c_text(const char* text, std::string_view if_null) noexcept {
    return text == nullptr ? if_null : std::string_view(text);
}

namespace {

template <typename... Args> std::string chars(Args... args) {
    // Fixed notation of a double can need over 300 digits (1e308).
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, args...);
    if (ec != std::errc{}) {
        return "?";
    }
    return std::string(buffer, end);
}

} // namespace

// Gives the shortest digits that read back as the same double, never an exponent: 0.1 stays "0.1".
std::string format_double(double value) {
    return chars(value, std::chars_format::fixed);
}

std::string format_uint(std::uint64_t value) {
    return chars(value);
}

std::string format_int(std::int64_t value) {
    return chars(value);
}

// digits is a minimum: 10 with 4 digits gives "0x000a", and longer values are not cut.
std::string format_hex(std::uint64_t value, int digits) {
    std::string hex = chars(value, 16);
    if (static_cast<int>(hex.size()) < digits) {
        hex.insert(0, static_cast<std::size_t>(digits) - hex.size(), '0');
    }
    return "0x" + hex;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += format_hex(byte, 2).substr(2);
        } else {
            // Bytes from 0x80 up pass unchanged, which keeps UTF-8 intact.
            out += c;
        }
    }
    out += '"';
    return out;
}

} // namespace veska::host
