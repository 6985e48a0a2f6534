// The Vulkan side of the GPU layer below the renderer: an instance, the adapter chosen by the
// high-performance preference, a device with one graphics queue and the adapter's own limits,
// memory for buffers and images, and the reports of failures (the device-lost callback and the
// uncaptured errors of the debug messenger). For a window the request also carries the window:
// its surface is made with the instance, and only an adapter that can present to it serves.
//
// Thread: a device is used by one thread at a time (its window thread, or the caller of an
// off-screen render); its messenger may call back on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "veska/editor_host/gpu.hpp"
#include "veska/editor_host/gpu_renderer.hpp"
#include "vulkan_api.hpp"

namespace veska {

// Where validation messages go in tests. Any thread, at once from several.
using VulkanMessageSink = std::function<void(std::string_view message)>;

// Tests only (not exported): with a sink, every instance made from now on enables the Khronos
// validation layer when it is installed and hands each of its warnings and errors, and those of
// the driver, to the sink; without one (null), instances are made as the product makes them.
void set_vulkan_validation_for_tests(std::shared_ptr<const VulkanMessageSink> sink);
// True when the loader offers the Khronos validation layer. Any thread.
bool vulkan_validation_layer_installed();

// A buffer with its own memory, mapped for its whole life when made host-visible.
class VulkanBuffer;
// A two-dimensional RGBA8 image with its own memory and one view.
class VulkanImage;

class VulkanDevice {
public:
    struct Request {
        // Take a CPU adapter (lavapipe) when no other can serve.
        bool software_accepted = true;
        // The debug name of the device (shown by layers and tools).
        std::string label;
        // Set by the device-lost callback; may be null.
        DeviceLostFlag lost;
        // The window to present to. The instance then enables VK_KHR_surface and the X11
        // surface extensions, the window's surface is made with it, only an adapter with
        // VK_KHR_swapchain and one queue family that both draws and presents to the surface is
        // accepted, and the device enables VK_KHR_swapchain.
        std::optional<NativeWindow> present_to;
    };
    // None, silently, when libvulkan.so.1 is missing, or no instance, surface (for a window),
    // adapter (with a graphics queue that can present where asked, of an accepted kind) or device
    // can be made.
    static std::unique_ptr<VulkanDevice> create(const Request& request);
    ~VulkanDevice();
    VulkanDevice(const VulkanDevice&) = delete;
    VulkanDevice& operator=(const VulkanDevice&) = delete;

    const vk::DeviceApi& api() const { return api_; }
    const vk::InstanceApi& instance_api() const;
    VkPhysicalDevice adapter() const { return adapter_; }
    // The window's surface; VK_NULL_HANDLE for a device made without a window.
    VkSurfaceKHR surface() const;
    VkDevice device() const { return device_; }
    VkQueue queue() const { return queue_; }
    std::uint32_t queue_family() const { return queue_family_; }
    const VkPhysicalDeviceLimits& limits() const { return properties_.limits; }
    VkPhysicalDeviceType adapter_type() const { return properties_.deviceType; }
    std::string_view adapter_name() const { return properties_.deviceName; }
    // The largest picture side a render target may have on this device.
    std::uint32_t max_target_side() const;

    // True for VK_SUCCESS. VK_ERROR_DEVICE_LOST calls on_device_lost (once per device) with the
    // request's flag; any other failure is reported as an uncaptured error naming call.
    bool check(VkResult result, std::string_view call);
    bool is_lost() const { return lost_reported_; }

    // A buffer of size bytes (above 0). Host-visible buffers are mapped and prefer cached memory
    // when read_back is set. None when it cannot be made (reported through check).
    std::optional<VulkanBuffer> make_buffer(VkDeviceSize size, VkBufferUsageFlags usage,
                                            bool host_visible, bool read_back);
    std::optional<VulkanImage> make_image(std::uint32_t width, std::uint32_t height,
                                          VkImageUsageFlags usage);

    // Names an object for layers and tools when VK_EXT_debug_utils is on; nothing otherwise.
    void set_name(VkObjectType type, std::uint64_t handle, const char* name) const;
    // Opens and closes a labelled region of a command buffer (debug utils only).
    void begin_label(VkCommandBuffer cmd, const char* name) const;
    void end_label(VkCommandBuffer cmd) const;

    struct Instance;

private:
    VulkanDevice() = default;
    std::optional<std::uint32_t> memory_type(std::uint32_t allowed, VkMemoryPropertyFlags need,
                                             VkMemoryPropertyFlags prefer) const;
    std::optional<VkDeviceMemory> allocate(const VkMemoryRequirements& req,
                                           VkMemoryPropertyFlags need, VkMemoryPropertyFlags prefer,
                                           bool* coherent);

    std::unique_ptr<Instance> instance_;
    VkPhysicalDevice adapter_ = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties properties_{};
    VkPhysicalDeviceMemoryProperties memory_{};
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    std::uint32_t queue_family_ = 0;
    vk::DeviceApi api_{};
    DeviceLostFlag lost_;
    bool lost_reported_ = false;
};

class VulkanBuffer {
public:
    VulkanBuffer(VulkanBuffer&& o) noexcept { *this = std::move(o); }
    VulkanBuffer& operator=(VulkanBuffer&& o) noexcept;
    ~VulkanBuffer() { reset(); }

    VkBuffer buffer() const { return buffer_; }
    VkDeviceSize size() const { return size_; }
    // The mapped bytes of a host-visible buffer; null otherwise.
    std::uint8_t* mapped() const { return mapped_; }
    // Makes the device's writes visible to the host (non-coherent memory only).
    bool invalidate();
    // Makes the host's writes visible to the device (non-coherent memory only).
    bool flush();

private:
    friend class VulkanDevice;
    VulkanBuffer() = default;
    void reset();
    VulkanDevice* device_ = nullptr;
    VkBuffer buffer_ = VK_NULL_HANDLE;
    VkDeviceMemory memory_ = VK_NULL_HANDLE;
    VkDeviceSize size_ = 0;
    std::uint8_t* mapped_ = nullptr;
    bool coherent_ = true;
};

class VulkanImage {
public:
    VulkanImage(VulkanImage&& o) noexcept { *this = std::move(o); }
    VulkanImage& operator=(VulkanImage&& o) noexcept;
    ~VulkanImage() { reset(); }

    VkImage image() const { return image_; }
    VkImageView view() const { return view_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

private:
    friend class VulkanDevice;
    VulkanImage() = default;
    void reset();
    VulkanDevice* device_ = nullptr;
    VkImage image_ = VK_NULL_HANDLE;
    VkDeviceMemory memory_ = VK_NULL_HANDLE;
    VkImageView view_ = VK_NULL_HANDLE;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

} // namespace veska
