// Vulkan entry points, looked up at run time from libvulkan.so.1 so that the plug-in has no
// link-time dependency on it and loads (falling back to OpenGL ES) where it is missing. The
// library stays loaded for the life of the process once opened. The instance and device tables
// are filled per object through the loader's own look-up functions.
#pragma once

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace veska::vk {

#define VESKA_VK_GLOBAL_FUNCTIONS(X)                                                               \
    X(vkCreateInstance)                                                                            \
    X(vkEnumerateInstanceExtensionProperties)                                                      \
    X(vkEnumerateInstanceLayerProperties)

#define VESKA_VK_INSTANCE_FUNCTIONS(X)                                                             \
    X(vkDestroyInstance)                                                                           \
    X(vkEnumeratePhysicalDevices)                                                                  \
    X(vkGetPhysicalDeviceProperties)                                                               \
    X(vkGetPhysicalDeviceQueueFamilyProperties)                                                    \
    X(vkGetPhysicalDeviceMemoryProperties)                                                         \
    X(vkCreateDevice)                                                                              \
    X(vkGetDeviceProcAddr)                                                                         \
    X(vkEnumerateDeviceExtensionProperties)

// Present only with VK_EXT_debug_utils; null otherwise.
#define VESKA_VK_DEBUG_FUNCTIONS(X)                                                                \
    X(vkCreateDebugUtilsMessengerEXT)                                                              \
    X(vkDestroyDebugUtilsMessengerEXT)                                                             \
    X(vkSetDebugUtilsObjectNameEXT)                                                                \
    X(vkCmdBeginDebugUtilsLabelEXT)                                                                \
    X(vkCmdEndDebugUtilsLabelEXT)

// Present only with VK_KHR_surface (enabled for a window's device); null otherwise.
#define VESKA_VK_SURFACE_FUNCTIONS(X)                                                              \
    X(vkDestroySurfaceKHR)                                                                         \
    X(vkGetPhysicalDeviceSurfaceSupportKHR)                                                        \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR)                                                   \
    X(vkGetPhysicalDeviceSurfaceFormatsKHR)

#define VESKA_VK_DEVICE_FUNCTIONS(X)                                                               \
    X(vkDestroyDevice)                                                                             \
    X(vkGetDeviceQueue)                                                                            \
    X(vkDeviceWaitIdle)                                                                            \
    X(vkQueueSubmit)                                                                               \
    X(vkCreateCommandPool)                                                                         \
    X(vkDestroyCommandPool)                                                                        \
    X(vkResetCommandPool)                                                                          \
    X(vkAllocateCommandBuffers)                                                                    \
    X(vkBeginCommandBuffer)                                                                        \
    X(vkEndCommandBuffer)                                                                          \
    X(vkCreateFence)                                                                               \
    X(vkDestroyFence)                                                                              \
    X(vkWaitForFences)                                                                             \
    X(vkResetFences)                                                                               \
    X(vkGetFenceStatus)                                                                            \
    X(vkCreateBuffer)                                                                              \
    X(vkDestroyBuffer)                                                                             \
    X(vkGetBufferMemoryRequirements)                                                               \
    X(vkBindBufferMemory)                                                                          \
    X(vkCreateImage)                                                                               \
    X(vkDestroyImage)                                                                              \
    X(vkGetImageMemoryRequirements)                                                                \
    X(vkBindImageMemory)                                                                           \
    X(vkCreateImageView)                                                                           \
    X(vkDestroyImageView)                                                                          \
    X(vkAllocateMemory)                                                                            \
    X(vkFreeMemory)                                                                                \
    X(vkMapMemory)                                                                                 \
    X(vkUnmapMemory)                                                                               \
    X(vkFlushMappedMemoryRanges)                                                                   \
    X(vkInvalidateMappedMemoryRanges)                                                              \
    X(vkCreateSampler)                                                                             \
    X(vkDestroySampler)                                                                            \
    X(vkCreateDescriptorSetLayout)                                                                 \
    X(vkDestroyDescriptorSetLayout)                                                                \
    X(vkCreateDescriptorPool)                                                                      \
    X(vkDestroyDescriptorPool)                                                                     \
    X(vkAllocateDescriptorSets)                                                                    \
    X(vkFreeDescriptorSets)                                                                        \
    X(vkUpdateDescriptorSets)                                                                      \
    X(vkCreatePipelineLayout)                                                                      \
    X(vkDestroyPipelineLayout)                                                                     \
    X(vkCreateShaderModule)                                                                        \
    X(vkDestroyShaderModule)                                                                       \
    X(vkCreateGraphicsPipelines)                                                                   \
    X(vkDestroyPipeline)                                                                           \
    X(vkCreateRenderPass)                                                                          \
    X(vkDestroyRenderPass)                                                                         \
    X(vkCreateFramebuffer)                                                                         \
    X(vkDestroyFramebuffer)                                                                        \
    X(vkCmdPipelineBarrier)                                                                        \
    X(vkCmdCopyBufferToImage)                                                                      \
    X(vkCmdCopyImageToBuffer)                                                                      \
    X(vkCmdBeginRenderPass)                                                                        \
    X(vkCmdEndRenderPass)                                                                          \
    X(vkCmdBindPipeline)                                                                           \
    X(vkCmdBindVertexBuffers)                                                                      \
    X(vkCmdBindIndexBuffer)                                                                        \
    X(vkCmdBindDescriptorSets)                                                                     \
    X(vkCmdPushConstants)                                                                          \
    X(vkCmdSetViewport)                                                                            \
    X(vkCmdSetScissor)                                                                             \
    X(vkCmdDrawIndexed)                                                                            \
    X(vkCreateSemaphore)                                                                           \
    X(vkDestroySemaphore)

// Present only on a device made with VK_KHR_swapchain; null otherwise.
#define VESKA_VK_SWAPCHAIN_FUNCTIONS(X)                                                            \
    X(vkCreateSwapchainKHR)                                                                        \
    X(vkDestroySwapchainKHR)                                                                       \
    X(vkGetSwapchainImagesKHR)                                                                     \
    X(vkAcquireNextImageKHR)                                                                       \
    X(vkQueuePresentKHR)

#define VESKA_VK_DECLARE(name) PFN_##name name = nullptr;

struct GlobalApi {
    PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
    VESKA_VK_GLOBAL_FUNCTIONS(VESKA_VK_DECLARE)
};

struct InstanceApi {
    VESKA_VK_INSTANCE_FUNCTIONS(VESKA_VK_DECLARE)
    VESKA_VK_DEBUG_FUNCTIONS(VESKA_VK_DECLARE)
    VESKA_VK_SURFACE_FUNCTIONS(VESKA_VK_DECLARE)
};

struct DeviceApi {
    VESKA_VK_DEVICE_FUNCTIONS(VESKA_VK_DECLARE)
    VESKA_VK_SWAPCHAIN_FUNCTIONS(VESKA_VK_DECLARE)
};

#undef VESKA_VK_DECLARE

// The process's entry points from libvulkan.so.1, loaded on first use; null when the library or
// any global entry is missing. Any thread.
const GlobalApi* vulkan();

// Opens the named library and looks up the global entries into out; false when it cannot be
// opened or lacks one. The library is never closed. Any thread; vulkan() is this for
// "libvulkan.so.1", done once.
bool load_vulkan_library(const char* name, GlobalApi& out);

// The instance's entries (the debug ones null without VK_EXT_debug_utils, the surface ones
// without VK_KHR_surface); false when a required one is missing.
bool load_instance_api(const GlobalApi& global, VkInstance instance, InstanceApi& out);
// The device's entries (the swapchain ones null without VK_KHR_swapchain); false when a required
// one is missing.
bool load_device_api(const InstanceApi& api, VkDevice device, DeviceApi& out);

// Held around every call that adds to or removes from the loader's process-wide lists of
// instances, devices, surfaces and swapchains, or looks a device up in them (creating and
// destroying each of these, and the debug messenger). The loader and the validation layer walk
// those lists without a lock of their own: a screenshot's instance made on one thread while a
// window's swapchain was made on another crashed inside the loader. Every window and screenshot of
// the process takes this one lock, for calls made only when one starts, ends or is resized, never
// per frame. It cannot order the host's own Vulkan calls. Any thread.
std::mutex& loader_lists_mutex();

// Vulkan's two-call listing: call(&count, nullptr) for the count, then call(&count, items) for
// the items (VK_INCOMPLETE keeps those it gave). None when the first call does not succeed or the
// second fails. Any thread.
template <typename T, typename Call> std::optional<std::vector<T>> enumerate(Call call) {
    std::uint32_t count = 0;
    if (call(&count, static_cast<T*>(nullptr)) != VK_SUCCESS) {
        return std::nullopt;
    }
    std::vector<T> items(count);
    if (call(&count, items.data()) < 0) {
        return std::nullopt;
    }
    items.resize(count);
    return items;
}

// The enumerator's name ("VK_ERROR_DEVICE_LOST"); "VkResult (unnamed)" for one we do not name.
std::string_view result_name(VkResult result);

} // namespace veska::vk
