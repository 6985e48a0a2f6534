/*
 * Renders a plug-in's editor to RGBA pixels and writes them out as a PNG. screenshot_to_file takes
 * raw pointers and lengths, checks the path, swaps an unusable scale for the default, then runs
 * render_screenshot and write_png inside run_guarded. render_screenshot builds a fresh set of
 * plug-in parts, restores the optional state into it and asks the editor for its pixels while the
 * scale override is set. That override is shared by the whole process, so a mutex is held for the
 * full render; it is released again before the PNG is written.
 */
#include "veska/clap/screenshot.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "veska/clap/state_envelope.hpp"
#include "veska/core/fnv1a.hpp"
#include "veska/core/png_writer.hpp"
#include "veska/core/run_guard.hpp"
#include "veska/gui/editor_scale.hpp"

namespace veska {
namespace {

constexpr std::string_view GUARD_LABEL_SCREENSHOT = "screenshot";
constexpr std::string_view GUARD_CALLBACK_RENDER = "render";

void append_number(std::string& out, std::size_t value) {
    char buf[24];
    // A 64-bit value has at most 20 decimal digits, so 24 characters suffice and the conversion
    // cannot fail. to_chars adds no terminator, which is why the append goes by the end pointer.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    out.append(buf, end);
}

bool is_continuation(std::uint8_t b) {
    return (b & 0xC0U) == 0x80U;
}

// Holds the screenshot scale override for one screenshot; clears it on every way out.
class ScaleOverride {
public:
    explicit ScaleOverride(double scale) noexcept { set_screenshot_scale_override(scale); }
    ~ScaleOverride() { clear_screenshot_scale_override(); }
    // A copy would clear the override when it died, while the first holder still relied on it.
    ScaleOverride(const ScaleOverride&) = delete;
    ScaleOverride& operator=(const ScaleOverride&) = delete;
};

// Serialises screenshots of this library: the override is one cell for the process.
std::mutex& screenshot_mutex() {
    static std::mutex m;
    return m;
}

} // namespace

// Returns nullopt for well-formed input, empty input included, and otherwise describes the first
// bad sequence only. The index is that of the lead byte, and the length counts the bytes accepted
// before the mismatch: F0 9F 41 gives "2 bytes from index 0". Input that stops early, such as E2
// 82, is reported as incomplete.
std::optional<std::string> utf8_error_description(std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    auto invalid = [](std::size_t at, std::size_t length) {
        std::string text = "invalid utf-8 sequence of ";
        append_number(text, length);
        text += " bytes from index ";
        append_number(text, at);
        return text;
    };
    auto incomplete = [](std::size_t at) {
        std::string text = "incomplete utf-8 byte sequence from index ";
        append_number(text, at);
        return text;
    };
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = bytes[i];
        if (b < 0x80U) {
            ++i;
            continue;
        }
        std::size_t width = 0;
        // Only the second byte has a range that depends on the lead byte; the later ones take any
        // continuation byte, 80 to BF.
        std::uint8_t second_lo = 0x80U;
        std::uint8_t second_hi = 0xBFU;
        if (b >= 0xC2U && b <= 0xDFU) {
            width = 2;
        } else if (b >= 0xE0U && b <= 0xEFU) {
            width = 3;
            if (b == 0xE0U) {
                second_lo = 0xA0U; // no overlong forms
            } else if (b == 0xEDU) {
                second_hi = 0x9FU; // no surrogates
            }
        } else if (b >= 0xF0U && b <= 0xF4U) {
            width = 4;
            if (b == 0xF0U) {
                second_lo = 0x90U; // no overlong forms
            } else if (b == 0xF4U) {
                second_hi = 0x8FU; // nothing above U+10FFFF
            }
        } else {
            // Stray continuation bytes, C0 and C1 (which could only start overlong forms) and
            // everything from F5 up end here.
            return invalid(i, 1);
        }
        for (std::size_t k = 1; k < width; ++k) {
            if (i + k >= n) {
                return incomplete(i);
            }
            const std::uint8_t c = bytes[i + k];
            const bool ok = k == 1 ? (c >= second_lo && c <= second_hi) : is_continuation(c);
            if (!ok) {
                return invalid(i, k);
            }
        }
        i += width;
    }
    return std::nullopt;
}

EditorScreenshot render_screenshot(const PluginExport& plugin,
                                   std::optional<std::span<const std::uint8_t>> state,
                                   double scale) {
    // Taken before the plug-in is created and, being the first local, released last, after the
    // editor, the override and the parts are gone.
    std::lock_guard<std::mutex> serial(screenshot_mutex());
    if (plugin.create == nullptr) {
        throw std::logic_error("the plug-in export has no create function");
    }
    PluginParts parts = plugin.create();
    if (!parts.params) {
        throw std::logic_error("plug-in create returned no parameter set");
    }
    // A failed restore does not stop the screenshot. apply_state_bytes sets nothing unless the
    // whole envelope was read, so the editor then shows the parameters as create left them.
    if (state && !state->empty()) {
        if (auto error = apply_state_bytes(*parts.params, *state, fnv1a64(plugin.info.id))) {
            std::string line = "veska: screenshot state restore failed: ";
            line += error->message();
            line += '\n';
            write_stderr(line);
        }
    }
    // Declared in this order so that the editor goes before the override is cleared, and both
    // before the plug-in.
    const ScaleOverride override_scale(scale);
    std::unique_ptr<Editor> editor;
    if (plugin.editor_builder) {
        editor = plugin.editor_builder(parts.params);
    }
    // Catches both an export without a builder and a builder that returned null.
    if (!editor) {
        throw std::runtime_error(std::string(plugin.wrapper_type_name) +
                                 " returned no editor from PluginExport::editor_builder; "
                                 "screenshot rendering needs one");
    }
    std::optional<EditorScreenshot> shot = editor->screenshot(parts.params);
    if (!shot) {
        throw std::runtime_error("the editor returned nothing from Editor::screenshot(); a custom "
                                 "editor implementation must provide RGBA pixels");
    }
    return std::move(*shot);
}

std::int32_t screenshot_to_file(const PluginExport& plugin, const std::uint8_t* state,
                                std::size_t state_length, const std::uint8_t* path,
                                std::size_t path_length, double scale) noexcept {
    std::filesystem::path out_path;
    try {
        std::optional<std::string> why;
        // Null with length 0 counts as an empty path; only null with a non-zero length is refused,
        // before a span is formed over it.
        if (path == nullptr && path_length != 0) {
            why = "null pointer with length ";
            append_number(*why, path_length);
        } else {
            const std::span<const std::uint8_t> bytes(path, path == nullptr ? 0 : path_length);
            why = utf8_error_description(bytes);
            if (!why) {
                for (std::size_t i = 0; i < bytes.size(); ++i) {
                    if (bytes[i] == 0) {
                        // Valid UTF-8, but the file system would see a shorter, other path.
                        why = "NUL byte at index ";
                        append_number(*why, i);
                        break;
                    }
                }
            }
            if (!why) {
                out_path = std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            }
        }
        if (why) {
            write_stderr("[veska] __veska_screenshot: invalid UTF-8 in out_path: " + *why +
                              "\n");
            return SCREENSHOT_BAD_PATH;
        }
        // A bare file name has no parent, so there is nothing to create. A failure to create
        // directories does not end the call; the render and the write are still tried.
        if (out_path.has_parent_path()) {
            std::error_code ignored;
            std::filesystem::create_directories(out_path.parent_path(), ignored);
        }
    } catch (...) {
        return SCREENSHOT_FAILED; // out of memory before anything was rendered
    }
    // NaN and the infinities fail the first test, zero and negative values the second.
    if (!std::isfinite(scale) || !(scale > 0.0)) {
        scale = SCREENSHOT_DEFAULT_SCALE;
    }
    std::optional<std::span<const std::uint8_t>> state_bytes;
    if (state != nullptr && state_length != 0) {
        state_bytes = std::span<const std::uint8_t>(state, state_length);
    }
    // render_screenshot throws when a part is missing, and an exception leaving this noexcept
    // function would end the process, so the rendering and writing happen inside the guard.
    return run_guarded(GUARD_LABEL_SCREENSHOT, GUARD_CALLBACK_RENDER, plugin.wrapper_type_name,
                       SCREENSHOT_FAILED, [&] {
                           const EditorScreenshot shot =
                               render_screenshot(plugin, state_bytes, scale);
                           write_png(out_path, shot.rgba, shot.width, shot.height);
                           return SCREENSHOT_OK;
                       });
}

} // namespace veska
