/*
 * Turns the untyped connection or display pointer in a NativeWindow into a Vulkan surface:
 * create_x11_surface fills the platform's create info and make_surface looks up the matching entry
 * point at run time and calls it.
 */
#include "vulkan_surface.hpp"

#include <xcb/xcb.h>

#include <string_view>

#include <vulkan/vulkan_xcb.h>

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <vulkan/vulkan_xlib.h>

namespace veska {

// Compared as string_view so that the characters are checked; two plain char pointers would
// compare addresses.
static_assert(std::string_view(XCB_SURFACE_EXTENSION) == VK_KHR_XCB_SURFACE_EXTENSION_NAME);
static_assert(std::string_view(XLIB_SURFACE_EXTENSION) == VK_KHR_XLIB_SURFACE_EXTENSION_NAME);

namespace {

// A surface through the instance's entry name (Create its type) for info; VK_NULL_HANDLE when the
// loader has no such entry or the call fails.
template <typename Create, typename Info>
VkSurfaceKHR make_surface(const vk::GlobalApi& global, VkInstance instance, const char* name,
                          const Info& info) {
    // The cast checks nothing: Create, Info and name must all belong to the same entry point, or
    // the call goes through a wrong signature.
    const auto create = reinterpret_cast<Create>(global.vkGetInstanceProcAddr(instance, name));
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    if (create == nullptr || create(instance, &info, nullptr, &surface) != VK_SUCCESS) {
        return VK_NULL_HANDLE;
    }
    return surface;
}

} // namespace

// The caller owns the returned surface and must destroy it before the instance.
VkSurfaceKHR create_x11_surface(const vk::GlobalApi& global, VkInstance instance,
                                const NativeWindow& window, bool xcb_enabled, bool xlib_enabled) {
    if (window.window == 0) {
        return VK_NULL_HANDLE;
    }
    if (xcb_enabled && window.xcb_connection != nullptr) {
        VkXcbSurfaceCreateInfoKHR info{};
        info.sType = VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR;
        info.connection = static_cast<xcb_connection_t*>(window.xcb_connection);
        info.window = window.window;
        // A failed xcb attempt is not final: with both pointers set and both flags true, a null
        // result here falls through to the Xlib branch below.
        if (VkSurfaceKHR s = make_surface<PFN_vkCreateXcbSurfaceKHR>(global, instance,
                                                                     "vkCreateXcbSurfaceKHR", info);
            s != VK_NULL_HANDLE) {
            return s;
        }
    }
    if (xlib_enabled && window.xlib_display != nullptr) {
        VkXlibSurfaceCreateInfoKHR info{};
        info.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR;
        info.dpy = static_cast<Display*>(window.xlib_display);
        info.window = window.window;
        return make_surface<PFN_vkCreateXlibSurfaceKHR>(global, instance, "vkCreateXlibSurfaceKHR",
                                                        info);
    }
    return VK_NULL_HANDLE;
}

} // namespace veska
