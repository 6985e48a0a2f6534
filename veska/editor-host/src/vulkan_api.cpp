/*
 * Fills three tables of Vulkan entry points, each reached through the one before it. The library
 * gives vkGetInstanceProcAddr, which finds the global entries and then, with an instance, the
 * instance entries; among those is vkGetDeviceProcAddr, which finds the device entries. The
 * X-macro lists in the header drive both the table fields and the look-ups here, so a name added
 * to a list is declared and loaded together.
 */
#include "vulkan_api.hpp"

#include <dlfcn.h>

namespace veska::vk {
namespace {

// Stores a looked-up entry into its typed slot; false when the loader has none.
template <typename Pfn> bool take(Pfn& slot, PFN_vkVoidFunction entry) {
    // Stored even when null, so a slot never keeps an older pointer after a failed look-up.
    slot = reinterpret_cast<Pfn>(entry);
    return entry != nullptr;
}

} // namespace

// Each loader below defines lookup(name) and fills out; `all` says whether every required entry
// was found.
#define VESKA_VK_LOAD(name) all = take(out.name, lookup(#name)) && all;
// The result is dropped: a missing extension entry leaves a null slot and does not fail the load,
// so callers test the slot before use.
#define VESKA_VK_LOAD_OPTIONAL(name) take(out.name, lookup(#name));

bool load_vulkan_library(const char* name, GlobalApi& out) {
    // The handle is not kept, because the entries stored in out stay valid only while the library
    // is loaded.
    void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        return false;
    }
    out.vkGetInstanceProcAddr =
        reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(lib, "vkGetInstanceProcAddr"));
    if (out.vkGetInstanceProcAddr == nullptr) {
        return false;
    }
    // A null instance is what Vulkan requires for looking up the global entries.
    const auto lookup = [&](const char* n) { return out.vkGetInstanceProcAddr(nullptr, n); };
    bool all = true;
    VESKA_VK_GLOBAL_FUNCTIONS(VESKA_VK_LOAD)
    return all;
}

std::mutex& loader_lists_mutex() {
    static std::mutex m;
    return m;
}

const GlobalApi* vulkan() {
    static GlobalApi api;
    // The static initialiser runs once, with concurrent first callers waiting for it, and api is
    // not written afterwards. A failure is remembered too, so later calls return null without
    // trying again.
    static const bool ok = load_vulkan_library("libvulkan.so.1", api);
    return ok ? &api : nullptr;
}

bool load_instance_api(const GlobalApi& global, VkInstance instance, InstanceApi& out) {
    const auto lookup = [&](const char* n) { return global.vkGetInstanceProcAddr(instance, n); };
    bool all = true;
    VESKA_VK_INSTANCE_FUNCTIONS(VESKA_VK_LOAD)
    VESKA_VK_DEBUG_FUNCTIONS(VESKA_VK_LOAD_OPTIONAL)
    VESKA_VK_SURFACE_FUNCTIONS(VESKA_VK_LOAD_OPTIONAL)
    return all;
}

// Needs a table that load_instance_api filled with success, as the look-up goes through its
// vkGetDeviceProcAddr. The entries found belong to this device and must not be used with another.
bool load_device_api(const InstanceApi& api, VkDevice device, DeviceApi& out) {
    const auto lookup = [&](const char* n) { return api.vkGetDeviceProcAddr(device, n); };
    bool all = true;
    VESKA_VK_DEVICE_FUNCTIONS(VESKA_VK_LOAD)
    VESKA_VK_SWAPCHAIN_FUNCTIONS(VESKA_VK_LOAD_OPTIONAL)
    return all;
}

#undef VESKA_VK_LOAD_OPTIONAL
#undef VESKA_VK_LOAD

std::string_view result_name(VkResult result) {
    switch (result) {
    case VK_SUCCESS:
        return "VK_SUCCESS";
    case VK_NOT_READY:
        return "VK_NOT_READY";
    case VK_TIMEOUT:
        return "VK_TIMEOUT";
    case VK_INCOMPLETE:
        return "VK_INCOMPLETE";
    case VK_ERROR_OUT_OF_HOST_MEMORY:
        return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
        return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED:
        return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST:
        return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_MEMORY_MAP_FAILED:
        return "VK_ERROR_MEMORY_MAP_FAILED";
    case VK_ERROR_LAYER_NOT_PRESENT:
        return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT:
        return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT:
        return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER:
        return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_TOO_MANY_OBJECTS:
        return "VK_ERROR_TOO_MANY_OBJECTS";
    case VK_ERROR_FORMAT_NOT_SUPPORTED:
        return "VK_ERROR_FORMAT_NOT_SUPPORTED";
    case VK_ERROR_FRAGMENTED_POOL:
        return "VK_ERROR_FRAGMENTED_POOL";
    case VK_ERROR_OUT_OF_POOL_MEMORY:
        return "VK_ERROR_OUT_OF_POOL_MEMORY";
    case VK_SUBOPTIMAL_KHR:
        return "VK_SUBOPTIMAL_KHR";
    case VK_ERROR_OUT_OF_DATE_KHR:
        return "VK_ERROR_OUT_OF_DATE_KHR";
    case VK_ERROR_SURFACE_LOST_KHR:
        return "VK_ERROR_SURFACE_LOST_KHR";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR:
        return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
    default:
        break;
    }
    // Codes without a case, such as VK_EVENT_SET, end here and their number is lost. Every view
    // returned points to a string literal, so it may be kept.
    return "VkResult (unnamed)";
}

} // namespace veska::vk
