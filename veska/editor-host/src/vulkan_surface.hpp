// The Vulkan window surface of an editor's child window: an xcb surface on the window's own
// connection, or an Xlib one where the loader offers only that. The X11 platform headers stay in
// this one source file: Xlib's macros (None, Bool, Status) would break others.
//
// Thread: the window thread.
#pragma once

#include "veska/editor_host/gpu_renderer.hpp"
#include "vulkan_api.hpp"

namespace veska {

// The platform extensions a window surface can be made with; an instance for a window enables
// VK_KHR_surface and those of these two that the loader has.
inline constexpr const char* XCB_SURFACE_EXTENSION = "VK_KHR_xcb_surface";
inline constexpr const char* XLIB_SURFACE_EXTENSION = "VK_KHR_xlib_surface";

// A surface for the window: xcb on its connection when enabled, else Xlib on its display when
// enabled (the same connection seen through Xlib); VK_NULL_HANDLE when none can be made.
VkSurfaceKHR create_x11_surface(const vk::GlobalApi& global, VkInstance instance,
                                const NativeWindow& window, bool xcb_enabled, bool xlib_enabled);

} // namespace veska
