// The GPU layer's shared pieces: the back ends and the order in which they are tried, the
// device-lost flag and the two GPU callbacks, and the log targets of the editor host.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

namespace veska {

inline constexpr std::string_view RENDERER_LOG_TARGET = "veska_editor_host::renderer";
inline constexpr std::string_view WINDOW_LOG_TARGET = "veska_editor_host::window";

// Set (from any thread) when the renderer's GPU device is lost; the window polls it every frame
// and rebuilds. Each renderer build gets a fresh flag.
using DeviceLostFlag = std::shared_ptr<std::atomic<bool>>;
DeviceLostFlag make_device_lost_flag();

// Sets the flag and logs a warning (reason and message) under RENDERER_LOG_TARGET when warnings
// pass the logging facade's filter. Any thread.
void on_device_lost(const DeviceLostFlag& flag, std::string_view reason,
                    std::string_view message) noexcept;
// Logs the error's text at error level under RENDERER_LOG_TARGET; nothing else. Any thread.
void on_uncaptured_gpu_error(std::string_view error) noexcept;

// The two back ends, each opened at run time (libvulkan.so.1; libEGL.so.1 with libGLESv2.so.2),
// so that either alone is enough and the plug-in loads without both.
enum class GpuBackend : std::uint8_t { Vulkan, OpenGlEs };

// One step of the layer's choice: a back end, and whether it may run on a software adapter (a
// CPU rasteriser such as lavapipe or llvmpipe; our test machines have nothing else).
struct GpuBackendAttempt {
    GpuBackend backend;
    bool software_accepted;
};

// The layer's fixed instance description, the same for every render, off-screen and in a
// window. Steps are tried in order; the first that gives an adapter and a device serves:
// 1. Vulkan on a hardware adapter, discrete before integrated before virtual: the request's
//    high-performance preference. Only Vulkan tells the adapter's kind before anything is made,
//    so only it can honour the preference, and its off-screen work never touches the host's
//    current EGL context.
// 2. OpenGL ES 3 through EGL, on whatever the EGL driver offers: a GPU that no Vulkan driver
//    serves, or llvmpipe.
// 3. Vulkan on a software adapter (lavapipe), for machines without a usable EGL. Without a GPU
//    llvmpipe through EGL is quicker than lavapipe for a screenshot (about 13 against 18 ms at
//    scale 1, 22 against 35 to 41 ms at scale 2) and as quick for a window's frame (see the
//    editor host's README), so it comes first there.
// For a window a compatible surface is part of the request: a Vulkan step needs an adapter with
// VK_KHR_swapchain and one queue family that draws and presents to the window's surface (xcb, or
// Xlib where the loader has only that); the OpenGL ES step needs an EGL window surface of the
// window's own X11 display. The window's order is the off-screen one because the same reasons
// hold: the preference can only be honoured on Vulkan, and on a CPU the faster rasteriser wins.
// Uncaptured errors: on Vulkan the debug messenger of VK_EXT_debug_utils, when the loader has
// it, hands the errors that the driver or an installed layer reports to on_uncaptured_gpu_error.
struct GpuInstanceDescriptor {
    std::array<GpuBackendAttempt, 3> order;
    bool debug_messenger = true;
};
// Any thread.
GpuInstanceDescriptor gpu_instance_descriptor();

} // namespace veska
