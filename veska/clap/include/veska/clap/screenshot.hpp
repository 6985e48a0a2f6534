// The screenshot driver behind the export `__veska_screenshot`: it builds a fresh plug-in,
// restores a state if one is given, renders the plug-in's editor off-screen at a chosen scale
// and writes the picture to a PNG file.
//
// Threads: everything runs on the caller's thread, the editor's off-screen pass included.
// Screenshots in one process run one at a time: the scale override that the new editor reads is
// a single process-wide cell, so a second caller waits until the first has finished.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "veska/clap/plugin.hpp"
#include "veska/core/editor.hpp"

namespace veska {

// __veska_screenshot's results.
inline constexpr std::int32_t SCREENSHOT_OK = 0;
inline constexpr std::int32_t SCREENSHOT_BAD_PATH = 1;
inline constexpr std::int32_t SCREENSHOT_FAILED = 2;

// The scale used when the caller's is not finite or not above 0.
inline constexpr double SCREENSHOT_DEFAULT_SCALE = 2.0;

// 1. a fresh plug-in (plugin.create: parameters at their defaults, a new engine);
// 2. with state bytes, apply_state_bytes against the plug-in's identity; a failure writes
//    "veska: screenshot state restore failed: state envelope is invalid" to standard error and
//    the picture shows the defaults;
// 3. the screenshot scale override = scale;
// 4. the editor from plugin.editor_builder;
// 5. Editor::screenshot with the plug-in's parameter set;
// 6. the editor, the override (on every way out of 4 to 6) and the plug-in are dropped.
// Throws std::runtime_error when the plug-in has no editor or the editor gives no picture (its
// message names the failure), and whatever the plug-in, the editor or the renderer throw.
// Waits while another screenshot of this process is running.
EditorScreenshot render_screenshot(const PluginExport& plugin,
                                   std::optional<std::span<const std::uint8_t>> state,
                                   double scale);

// The body of __veska_screenshot:
// 1. the path must be valid UTF-8 and hold no NUL byte (a null path with a non-zero length is
//    refused too); otherwise "[veska] __veska_screenshot: invalid UTF-8 in out_path: <why>" on
//    standard error and SCREENSHOT_BAD_PATH, with nothing created;
// 2. the path's missing parent folders are created (a failure is ignored);
// 3. a scale that is not finite or not above 0 becomes SCREENSHOT_DEFAULT_SCALE;
// 4. under the run guard (label "screenshot", callback "render", the plug-in's wrapper type):
//    render_screenshot, then write_png; SCREENSHOT_OK, or SCREENSHOT_FAILED with the guard's line.
// A state length of 0, or a null state pointer, means no state. Never throws.
std::int32_t screenshot_to_file(const PluginExport& plugin, const std::uint8_t* state,
                                std::size_t state_length, const std::uint8_t* path,
                                std::size_t path_length, double scale) noexcept;

// Why bytes are not acceptable UTF-8, worded as "invalid utf-8 sequence of N bytes from index I"
// or "incomplete utf-8 byte sequence from index I"; none for valid UTF-8 (overlong forms,
// surrogates and values above U+10FFFF are invalid). Any thread.
std::optional<std::string> utf8_error_description(std::span<const std::uint8_t> bytes);

} // namespace veska

extern "C" {
// Renders the plug-in's editor off-screen and writes an RGBA PNG (screenshot_to_file with this
// library's plug-in). 0 success, 1 the path is not acceptable, 2 a failure while rendering or
// writing. Caller's thread.
std::int32_t __veska_screenshot(const std::uint8_t* state, std::size_t state_length,
                                const std::uint8_t* out_path, std::size_t out_path_length,
                                double scale) noexcept;
}
