#include "vulkan_surface.hpp"

#include <xcb/xcb.h>

#include <string_view>

#include <vulkan/vulkan_xcb.h>

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <vulkan/vulkan_xlib.h>

namespace veska {

static_assert(std::string_view(XCB_SURFACE_EXTENSION) == VK_KHR_XCB_SURFACE_EXTENSION_NAME);
static_assert(std::string_view(XLIB_SURFACE_EXTENSION) == VK_KHR_XLIB_SURFACE_EXTENSION_NAME);

VkSurfaceKHR create_x11_surface(const vk::GlobalApi& global, VkInstance instance,
                                const NativeWindow& window, bool xcb_enabled, bool xlib_enabled) {
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    if (window.window == 0) {
        return surface;
    }
    if (xcb_enabled && window.xcb_connection != nullptr) {
        const auto create = reinterpret_cast<PFN_vkCreateXcbSurfaceKHR>(
            global.vkGetInstanceProcAddr(instance, "vkCreateXcbSurfaceKHR"));
        VkXcbSurfaceCreateInfoKHR info{};
        info.sType = VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR;
        info.connection = static_cast<xcb_connection_t*>(window.xcb_connection);
        info.window = window.window;
        if (create != nullptr && create(instance, &info, nullptr, &surface) == VK_SUCCESS) {
            return surface;
        }
        surface = VK_NULL_HANDLE;
    }
    if (xlib_enabled && window.xlib_display != nullptr) {
        const auto create = reinterpret_cast<PFN_vkCreateXlibSurfaceKHR>(
            global.vkGetInstanceProcAddr(instance, "vkCreateXlibSurfaceKHR"));
        VkXlibSurfaceCreateInfoKHR info{};
        info.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR;
        info.dpy = static_cast<Display*>(window.xlib_display);
        info.window = window.window;
        if (create != nullptr && create(instance, &info, nullptr, &surface) == VK_SUCCESS) {
            return surface;
        }
        surface = VK_NULL_HANDLE;
    }
    return surface;
}

} // namespace veska
