// The Vulkan back end of the window renderer: the child window's surface, a device whose queue
// draws and presents to it, a swapchain of the surface's first format that is not sRGB-encoded,
// presented in FIFO mode (vertical sync) with at most two frames on the GPU, drawn by our
// VulkanRenderer. Window thread only.
#pragma once

#include <memory>

#include "veska/editor_host/gpu_renderer.hpp"
#include "vulkan_api.hpp"

namespace veska {

// None when libvulkan.so.1 is missing, or no surface, adapter (software ones only when
// software_accepted), device, surface format or pipeline can be had for the window (everything
// made on the way is released). The swapchain is made by the caller's first resize
// (GpuRenderer::resize).
std::unique_ptr<GpuRenderer> create_vulkan_window_renderer(const NativeWindow& window,
                                                           DeviceLostFlag device_lost,
                                                           bool software_accepted);

// Whether a surface format is sRGB-encoded: the layer names a non-sRGB twin for it (BGRA8 sRGB
// has BGRA8 unorm, RGBA8 sRGB has RGBA8 unorm, ABGR8 sRGB has ABGR8 unorm). Any thread.
SurfaceFormatInfo vulkan_surface_format_info(VkFormat format);

} // namespace veska
