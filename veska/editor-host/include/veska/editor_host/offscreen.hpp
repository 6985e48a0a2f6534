// Rendering without a window: one UI pass and its picture read back from the GPU, for
// Editor::screenshot. The back end is the GPU layer's choice, in the order of
// gpu_instance_descriptor (gpu.hpp): Vulkan, or OpenGL ES 3 through EGL (surfaceless first, then
// a device display, then a pbuffer); software rasterisers (lavapipe, llvmpipe) are accepted.
// Each render makes and releases its own device; nothing is cached. On OpenGL ES the caller's
// current EGL context, surfaces and bound API are restored before returning; Vulkan never
// touches them.
//
// Thread: any; everything runs on the calling thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "veska/editor_host/gles_renderer.hpp"
#include "veska/editor_host/gui_context.hpp"
#include "veska/editor_host/gui_ui.hpp"
#include "veska/editor_host/gui_visuals.hpp"

namespace veska {

inline constexpr std::array<float, 4> SCREENSHOT_CLEAR_COLOR{0.12f, 0.12f, 0.14f, 1.0f};

// Draws output into a width x height picture at pixels_per_point, after clearing it to clear.
// None when no back end has a device here, when a side is 0, or when a side exceeds the limits of
// the device that serves the render. Throws std::runtime_error("buffer map failed") when the pixels
// cannot be read back.
std::optional<RgbaImage> render_output_offscreen(const FullOutput& output, std::uint32_t width,
                                                 std::uint32_t height, float pixels_per_point,
                                                 std::array<float, 4> clear);

// Passes of an off-screen frame: at least OFFSCREEN_MIN_PASSES, then more while the GUI context
// asks for another pass at once, at most OFFSCREEN_MAX_PASSES. Fonts the UI installs and sizes
// it measures in one pass take effect from the next, so the picture shows what an open editor
// shows.
inline constexpr int OFFSCREEN_MIN_PASSES = 2;
inline constexpr int OFFSCREEN_MAX_PASSES = 6;

// UI passes in a new GUI context over (0, 0) ... (width, height) logical pixels (divided by the
// context's zoom factor), time 0, focused, no events, native pixels per point = scale, with
// visuals (the framework theme when none) and the editor font when given; the textures of every
// pass and the shapes of the last drawn at W = scale x width by H = scale x height pixels (32-bit
// float products, truncated and saturated), cleared to SCREENSHOT_CLEAR_COLOR. None when W or H
// is 0 (checked before any pass), or when no GPU can be had or a side exceeds its limits. Throws
// "buffer map failed" when the read-back fails; an exception from ui propagates.
std::optional<RgbaImage> render_offscreen_frame(std::uint32_t width, std::uint32_t height,
                                                std::optional<std::span<const std::uint8_t>> font,
                                                const std::optional<Visuals>& visuals, float scale,
                                                const std::function<void(Ui&)>& ui);

// The pixel size render_offscreen_frame uses for one side.
std::uint32_t offscreen_pixel_side(std::uint32_t logical, float scale);

// True when some back end can make an off-screen device on this machine (tests skip without).
bool offscreen_gpu_available();

} // namespace veska
