#include "veska/gui/editor_scale.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "veska/core/log.hpp"

namespace veska {

namespace {

// Process-wide cells holding the bits of a double; 0 bits (that is, +0.0) means none, which no
// accepted value can be.
std::atomic<std::uint64_t> g_last_host_scale{0};
std::atomic<std::uint64_t> g_screenshot_override{0};

std::optional<double> read_cell(const std::atomic<std::uint64_t>& cell) noexcept {
    const std::uint64_t bits = cell.load(std::memory_order_relaxed);
    if (bits == 0) {
        return std::nullopt;
    }
    return std::bit_cast<double>(bits);
}

void append_shortest(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0.0 ? "-inf" : "inf";
        return;
    }
    // The longest shortest-round-trip fixed text: 309 integer digits for the largest double, or
    // "0." and 324 fraction digits for the smallest subnormal, plus a sign.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec == std::errc{}) {
        out.append(buffer, result.ptr);
    }
}

} // namespace

bool valid_scale(double value) noexcept {
    return std::isfinite(value) && value > 0.0;
}

EditorScale::EditorScale(double value)
    : cell_(std::make_shared<std::atomic<double>>(valid_scale(value) ? value : 1.0)) {}

void EditorScale::set(double value) noexcept {
    if (valid_scale(value)) {
        cell_->store(value, std::memory_order_relaxed);
        return;
    }
    if (!log_enabled(LogLevel::Warn)) {
        return;
    }
    try {
        log(LogLevel::Warn, SCALE_LOG_TARGET, scale_warning_text(value));
    } catch (...) {
        // Out of memory for the text: the value is refused all the same.
    }
}

bool EditorScale::sync_f32(float& cache) const noexcept {
    const float narrowed = get_f32();
    if (narrowed == cache) {
        return false;
    }
    cache = narrowed;
    return true;
}

std::string scale_warning_text(double refused) {
    std::string text = "EditorScale::set ignored a bad value (";
    append_shortest(text, refused);
    text += "); expected finite, positive f64";
    return text;
}

void set_host_scale(double value) noexcept {
    if (valid_scale(value)) {
        g_last_host_scale.store(std::bit_cast<std::uint64_t>(value), std::memory_order_relaxed);
    }
}

std::optional<double> last_host_scale() noexcept {
    return read_cell(g_last_host_scale);
}

void set_screenshot_scale_override(double value) noexcept {
    g_screenshot_override.store(valid_scale(value) ? std::bit_cast<std::uint64_t>(value) : 0,
                                std::memory_order_relaxed);
}

void clear_screenshot_scale_override() noexcept {
    g_screenshot_override.store(0, std::memory_order_relaxed);
}

std::optional<double> screenshot_scale_override() noexcept {
    return read_cell(g_screenshot_override);
}

std::optional<double> parse_scale_text(std::string_view text) noexcept {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars takes a leading '-' but not a '+'; a '+' may stand alone before the digits.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && (*first == '+' || *first == '-')) {
            return std::nullopt;
        }
    }
    if (first == last) {
        return std::nullopt;
    }
    double value = 0.0;
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    // Out of range (1e400, 1e-400) is refused like any other unusable value; the whole text must
    // be the number.
    if (result.ec != std::errc{} || result.ptr != last || !valid_scale(value)) {
        return std::nullopt;
    }
    return value;
}

double scale_from_env() noexcept {
    // A text that is not UTF-8 cannot be a decimal number either: parse_scale_text refuses every
    // byte outside the number's ASCII characters.
    if (const char* env = std::getenv("VESKA_SCALE")) {
        if (const std::optional<double> scale = parse_scale_text(env)) {
            return *scale;
        }
    }
    if (const std::optional<double> last = last_host_scale()) {
        return *last;
    }
    return 1.0;
}

double effective_scale() noexcept {
    if (const std::optional<double> forced = screenshot_scale_override()) {
        return *forced;
    }
    return scale_from_env();
}

} // namespace veska
