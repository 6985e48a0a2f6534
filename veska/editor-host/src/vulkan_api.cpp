#include "vulkan_api.hpp"

#include <dlfcn.h>

namespace veska::vk {

bool load_vulkan_library(const char* name, GlobalApi& out) {
    void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        return false;
    }
    out.vkGetInstanceProcAddr =
        reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(lib, "vkGetInstanceProcAddr"));
    if (out.vkGetInstanceProcAddr == nullptr) {
        return false;
    }
    bool all = true;
#define VESKA_VK_LOAD(name)                                                                        \
    out.name = reinterpret_cast<PFN_##name>(out.vkGetInstanceProcAddr(nullptr, #name));            \
    all = all && out.name != nullptr;
    VESKA_VK_GLOBAL_FUNCTIONS(VESKA_VK_LOAD)
#undef VESKA_VK_LOAD
    return all;
}

const GlobalApi* vulkan() {
    static GlobalApi api;
    static const bool ok = load_vulkan_library("libvulkan.so.1", api);
    return ok ? &api : nullptr;
}

bool load_instance_api(const GlobalApi& global, VkInstance instance, InstanceApi& out) {
    bool all = true;
#define VESKA_VK_LOAD(name)                                                                        \
    out.name = reinterpret_cast<PFN_##name>(global.vkGetInstanceProcAddr(instance, #name));        \
    all = all && out.name != nullptr;
    VESKA_VK_INSTANCE_FUNCTIONS(VESKA_VK_LOAD)
#undef VESKA_VK_LOAD
#define VESKA_VK_LOAD(name)                                                                        \
    out.name = reinterpret_cast<PFN_##name>(global.vkGetInstanceProcAddr(instance, #name));
    VESKA_VK_DEBUG_FUNCTIONS(VESKA_VK_LOAD)
#undef VESKA_VK_LOAD
    return all;
}

bool load_device_api(const InstanceApi& api, VkDevice device, DeviceApi& out) {
    bool all = true;
#define VESKA_VK_LOAD(name)                                                                        \
    out.name = reinterpret_cast<PFN_##name>(api.vkGetDeviceProcAddr(device, #name));               \
    all = all && out.name != nullptr;
    VESKA_VK_DEVICE_FUNCTIONS(VESKA_VK_LOAD)
#undef VESKA_VK_LOAD
    return all;
}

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
    default:
        break;
    }
    return "VkResult (unnamed)";
}

} // namespace veska::vk
