// The off-screen render on each back end, and the seam through which tests pick one. Internal to
// the editor host: nothing here is exported from a plug-in, and no environment variable reaches
// it.
//
// Thread: any; everything runs on the calling thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "veska/editor_host/gles_renderer.hpp"
#include "veska/editor_host/gpu.hpp"
#include "veska/editor_host/gui_context.hpp"
#include "veska/editor_host/gui_ui.hpp"

namespace veska {

// One back end's answer.
struct OffscreenAttempt {
    // False when the back end has no adapter or device here: the next one is tried.
    bool served = false;
    // None when it had a device but refused the picture (a side beyond the device's limits, no
    // memory for it).
    std::optional<RgbaImage> image;
};

// Draws output into a width x height picture (both above 0) cleared to clear, read back through
// the "screenshot-readback" buffer with rows padded to 256 bytes. Throws
// std::runtime_error("buffer map failed") when the picture cannot be read back.
OffscreenAttempt render_offscreen_vulkan(const FullOutput& output, std::uint32_t width,
                                         std::uint32_t height, float pixels_per_point,
                                         std::array<float, 4> clear, bool software_accepted);
// The same on OpenGL ES through EGL (any adapter: EGL does not tell a software one); the
// caller's current EGL context, surfaces and bound API are restored before returning.
OffscreenAttempt render_offscreen_gles(const FullOutput& output, std::uint32_t width,
                                       std::uint32_t height, float pixels_per_point,
                                       std::array<float, 4> clear);

// The UI passes of render_offscreen_frame and what it draws: the output (every pass's texture
// changes, the last pass's shapes), the picture's size in pixels and the pixels per point.
// None when a side comes to 0 pixels (checked before any pass).
struct OffscreenPasses {
    FullOutput output;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float pixels_per_point = 1.0f;
};
std::optional<OffscreenPasses> run_offscreen_passes(
    std::uint32_t width, std::uint32_t height, std::optional<std::span<const std::uint8_t>> font,
    const std::optional<Visuals>& visuals, float scale, const std::function<void(Ui&)>& ui);

// True when the back end can make an off-screen device on this machine (any adapter).
bool offscreen_backend_available(GpuBackend backend);

// Tests only: while one lives, every off-screen render of the process uses this back end alone
// (any adapter) instead of the layer's order. Not nested; made and dropped on one thread while
// no render runs.
class ScopedOffscreenBackend {
public:
    explicit ScopedOffscreenBackend(GpuBackend backend);
    ~ScopedOffscreenBackend();
    ScopedOffscreenBackend(const ScopedOffscreenBackend&) = delete;
    ScopedOffscreenBackend& operator=(const ScopedOffscreenBackend&) = delete;
};

} // namespace veska
