// The seams through which tests pick the window renderer's back end and lose its device. Internal
// to the editor host: nothing here is exported from a plug-in, and no environment variable
// reaches it.
#pragma once

#include "veska/editor_host/gpu.hpp"

namespace veska {

// Tests only: while one lives, create_renderer uses this back end alone (any adapter, software
// ones included) instead of the layer's order. Not nested; made and dropped on one thread while
// no window is being built.
class ScopedWindowBackend {
public:
    explicit ScopedWindowBackend(GpuBackend backend);
    ~ScopedWindowBackend();
    ScopedWindowBackend(const ScopedWindowBackend&) = delete;
    ScopedWindowBackend& operator=(const ScopedWindowBackend&) = delete;
};

// Tests only: the next frame that a window renderer of this process paints finds its device lost,
// as when the driver reports the loss (Vulkan: VK_ERROR_DEVICE_LOST for the swapchain image;
// OpenGL ES: EGL_CONTEXT_LOST at the swap). Any thread.
void inject_window_device_loss_for_tests();
// For the back ends: true once after each injection. Window thread.
bool take_injected_device_loss();

} // namespace veska
