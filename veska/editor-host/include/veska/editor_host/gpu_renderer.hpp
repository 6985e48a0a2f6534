// The GPU layer's window half: a renderer that presents the toolkit's output in an editor's child
// window. The window code sees only this interface; which back end draws (Vulkan on a swapchain
// of the window's surface, or OpenGL ES 3 on an EGL window surface) is chosen inside
// create_renderer, in the layer's order (gpu.hpp).
//
// Thread: a renderer is made, used and destroyed on its window thread only. The device-lost flag
// it is given may be set from any thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "veska/core/editor.hpp"
#include "veska/editor_host/gpu.hpp"
#include "veska/editor_host/gui_context.hpp"

namespace veska {

// The native handles of an editor's child window, as the window shell hands them to the GPU layer.
// Both the Xlib display and its xcb connection are given (one connection, seen through either
// API), so a back end can take whichever kind of surface it knows. They stay valid while the
// window thread runs the renderer.
struct NativeWindow {
    void* xlib_display = nullptr;   // Display*
    void* xcb_connection = nullptr; // xcb_connection_t* of that display
    int screen = 0;
    std::uint32_t window = 0;    // the child window's X11 id
    std::uint32_t visual_id = 0; // its visual
};

// What a window's frame is cleared to before it is drawn, on either back end: opaque black.
inline constexpr std::array<float, 4> WINDOW_CLEAR_COLOR{0.0f, 0.0f, 0.0f, 1.0f};

// Presents frames in one child window.
class GpuRenderer {
public:
    virtual ~GpuRenderer() = default;
    GpuRenderer(const GpuRenderer&) = delete;
    GpuRenderer& operator=(const GpuRenderer&) = delete;

    // Uploads the frame's texture changes, draws paint (points x pixels_per_point) over a clear to
    // WINDOW_CLEAR_COLOR at size() pixels, presents, then releases the textures the changes list
    // for freeing. A frame whose surface cannot be had is skipped; its texture changes still take
    // effect, no later than with the next frame that is shown. Errors go to
    // on_uncaptured_gpu_error; a lost device sets the renderer's DeviceLostFlag.
    virtual void paint(const TexturesDelta& textures, const PaintList& paint,
                       float pixels_per_point) = 0;

    // Takes a new surface size in physical pixels: a zero side changes nothing; otherwise each
    // side is limited to max_side() on its own (the aspect is not kept) and the surface is
    // configured again.
    void resize(EditorSize physical);
    // The configured surface size in physical pixels.
    EditorSize size() const { return size_; }
    // How long the last painted frame waited for its surface (0 before the first). Feeds the
    // repaint pacer.
    virtual std::chrono::nanoseconds last_acquire() const = 0;
    // The device's largest two-dimensional texture side.
    virtual std::uint32_t max_side() const = 0;

protected:
    GpuRenderer() = default;
    // Configures the surface for size (already limited). Called by resize.
    virtual void configure(EditorSize size) = 0;

private:
    EditorSize size_;
};

// A renderer for the window at physical pixels, its device tied to device_lost: the first back
// end of the layer's order (gpu_instance_descriptor) whose adapter can present to the window's
// surface. None, silently (everything made on the way released), when a side is 0, when no back
// end can make a surface, device and context for the window, or when the surface offers no
// format. Window thread.
std::unique_ptr<GpuRenderer> create_renderer(const NativeWindow& window, EditorSize physical,
                                             DeviceLostFlag device_lost);

// A surface format as a back end lists it: whether it is sRGB-encoded (the GPU layer names a
// non-sRGB twin for it, as RGBA8 sRGB has RGBA8).
struct SurfaceFormatInfo {
    bool srgb = false;
};

// The index of the format to configure a surface with: the first that is not sRGB-encoded (the
// toolkit's colours are already gamma-encoded); when all are, the first; none for an empty list.
// Any thread.
std::optional<std::size_t> choose_surface_format(std::span<const SurfaceFormatInfo> formats);

} // namespace veska
