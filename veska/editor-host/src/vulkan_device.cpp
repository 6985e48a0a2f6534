/*
 * Brings up Vulkan for either an off-screen device or one that presents to a window, and hands out
 * buffers and images tied to that device. VulkanDevice::create runs in strict steps: instance with
 * its debug messenger, adapter filter and ranking, window surface, queue family, logical device,
 * function table, queue. Teardown goes the other way: the device goes in ~VulkanDevice, then the
 * Instance member destroys surface, messenger and instance. Calls that make or destroy instances,
 * surfaces and devices hold vk::loader_lists_mutex. Buffers and images keep a raw pointer to their
 * device, so they must be gone before it.
 */
#include "vulkan_device.hpp"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "vulkan_surface.hpp"

namespace veska {
namespace {

constexpr const char* VALIDATION_LAYER = "VK_LAYER_KHRONOS_validation";

// A function-local static is built on first use, so the mutex is ready even when called from
// another static's initialiser. It guards test_sink() below.
std::mutex& test_sink_mutex() {
    static std::mutex m;
    return m;
}

// Returns a reference to the shared slot itself, so callers hold test_sink_mutex() while they read
// or write it. Instance::make copies the pointer out under the lock and then works without it.
std::shared_ptr<const VulkanMessageSink>& test_sink() {
    static std::shared_ptr<const VulkanMessageSink> sink;
    return sink;
}

// What the messenger reports to; lives as long as its instance.
struct MessengerState {
    // The instance's own reference: replacing the global sink later neither frees this one nor
    // redirects messages of an instance already made.
    std::shared_ptr<const VulkanMessageSink> test_sink;
};

// Called by the driver or a layer with user pointing at the Instance's MessengerState. A test sink
// takes every message delivered and so replaces the normal error report; without a sink only
// errors are passed on. No exception may leave this function, because its callers are C code.
VKAPI_ATTR VkBool32 VKAPI_CALL on_vulkan_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                 VkDebugUtilsMessageTypeFlagsEXT,
                                                 const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                 void* user) {
    const auto* state = static_cast<const MessengerState*>(user);
    // Both the data and its text may be null; an empty string stands in, so the sink and the error
    // report get a valid string.
    const char* text = data != nullptr && data->pMessage != nullptr ? data->pMessage : "";
    try {
        if (state != nullptr && state->test_sink) {
            (*state->test_sink)(text);
        } else if ((severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) != 0) {
            on_uncaptured_gpu_error(text);
        }
    } catch (...) {
        // A failing sink loses the message; the driver's call goes on.
    }
    // VK_TRUE would ask the layer to abort the Vulkan call that caused the message, which would
    // change the behaviour being observed.
    return VK_FALSE;
}

bool has_extension(const std::vector<VkExtensionProperties>& list, const char* name) {
    return std::any_of(list.begin(), list.end(), [&](const VkExtensionProperties& e) {
        return std::strcmp(e.extensionName, name) == 0;
    });
}

// Answers false both when the layer is absent and when the list cannot be read, so a caller simply
// goes without it.
bool has_layer(const vk::GlobalApi& g, const char* name) {
    const auto layers =
        vk::enumerate<VkLayerProperties>([&](std::uint32_t* n, VkLayerProperties* out) {
            return g.vkEnumerateInstanceLayerProperties(n, out);
        });
    return layers && std::any_of(layers->begin(), layers->end(), [&](const VkLayerProperties& l) {
               return std::strcmp(l.layerName, name) == 0;
           });
}

// How good an adapter is for the high-performance preference: lower is better.
int adapter_preference_rank(VkPhysicalDeviceType type) {
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        return 0;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        return 1;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
        return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
        return 4;
    // Kinds outside the four named ones get rank 3: behind every known GPU kind, yet ahead of a
    // CPU adapter. Sorting CPU, other, integrated, discrete thus gives discrete (0), integrated
    // (1), other (3), CPU (4).
    default:
        break;
    }
    return 3;
}

// Looks at the extensions of the adapter itself, as the null layer name asks. A failed enumeration
// counts as not having the extension.
bool has_device_extension(const vk::InstanceApi& ia, VkPhysicalDevice adapter, const char* name) {
    const auto list =
        vk::enumerate<VkExtensionProperties>([&](std::uint32_t* n, VkExtensionProperties* out) {
            return ia.vkEnumerateDeviceExtensionProperties(adapter, nullptr, n, out);
        });
    return list && has_extension(*list, name);
}

// The first queue family of the adapter that draws and, with a surface, also presents to it:
// one queue serves the whole frame, so no image changes hands between families.
std::optional<std::uint32_t> drawing_queue_family(const vk::InstanceApi& ia,
                                                  VkPhysicalDevice adapter, VkSurfaceKHR surface) {
    // The usual two-step query: the first call gives the count, the second fills the array. The
    // second call may also write back a smaller count, so the loop is bound by both the count and
    // the array size.
    std::uint32_t families = 0;
    ia.vkGetPhysicalDeviceQueueFamilyProperties(adapter, &families, nullptr);
    std::vector<VkQueueFamilyProperties> props(families);
    ia.vkGetPhysicalDeviceQueueFamilyProperties(adapter, &families, props.data());
    for (std::uint32_t i = 0; i < families && i < props.size(); ++i) {
        if ((props[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) == 0 || props[i].queueCount == 0) {
            continue;
        }
        // Without a surface this stays true and drawing alone decides. Say family 0 only copies,
        // family 1 draws, and family 2 draws and presents: the result is 1 off-screen and 2 for
        // the window.
        VkBool32 presents = VK_TRUE;
        if (surface != VK_NULL_HANDLE &&
            ia.vkGetPhysicalDeviceSurfaceSupportKHR(adapter, i, surface, &presents) != VK_SUCCESS) {
            // A failed query rules out this family only; the search goes on with the next one.
            presents = VK_FALSE;
        }
        if (presents == VK_TRUE) {
            return i;
        }
    }
    return std::nullopt;
}

// Keeps the loader's drivers and layers loaded for the life of the process, as the EGL side
// keeps its driver: the loader unloads them with the last instance, and loading Mesa's drivers
// anew for every render costs time and drops the process-wide state they keep (which then shows
// as leaked). Only objects that are Vulkan drivers or layers are pinned, never anything else
// the host has loaded.
void pin_vulkan_drivers() {
    static std::mutex m;
    std::lock_guard lock(m);
    // Names are gathered first and opened afterwards, so that no dlopen runs inside the
    // dl_iterate_phdr callback, where the dynamic linker may hold its own locks.
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            // The main program is listed with an empty name and has nothing to pin, so it is
            // skipped.
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
                static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
            }
            return 0;
        },
        &names);
    for (const std::string& name : names) {
        // RTLD_NOLOAD yields a handle only for an object that is already loaded, so probing brings
        // nothing new into the process. Null means that the listed name cannot be opened this way.
        void* probe = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (probe == nullptr) {
            continue;
        }
        // These exported entry points are what the Vulkan loader looks up in a driver and in a
        // layer, so finding either one marks the object as one to keep.
        if (dlsym(probe, "vk_icdGetInstanceProcAddr") != nullptr ||
            dlsym(probe, "vkNegotiateLoaderLayerInterfaceVersion") != nullptr) {
            // The handle is never closed: with no-delete the object outlives every instance.
            dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
        // Gives back only the reference the probe took. A pinned object stays loaded, since
        // no-delete is a property of the object and not of this handle.
        dlclose(probe);
    }
}

} // namespace

// Affects only instances made after the call, because each one takes its copy of the sink in
// Instance::make.
void set_vulkan_validation_for_tests(std::shared_ptr<const VulkanMessageSink> sink) {
    std::lock_guard lock(test_sink_mutex());
    test_sink() = std::move(sink);
}

bool vulkan_validation_layer_installed() {
    const vk::GlobalApi* g = vk::vulkan();
    return g != nullptr && has_layer(*g, VALIDATION_LAYER);
}

// Owns the VkInstance and what hangs directly on it. It lives on the heap behind a unique_ptr and
// cannot be copied, which keeps the address of messages fixed while the messenger points at it.
struct VulkanDevice::Instance {
    const vk::GlobalApi& global;
    vk::InstanceApi api{};
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    MessengerState messages;
    // Starts as the wish to use VK_EXT_debug_utils and ends true only if its functions loaded and
    // the messenger was made. set_name, begin_label and end_label rely on it instead of checking
    // each function pointer.
    bool debug_utils = false;
    // The window's surface, destroyed before the instance; a swapchain made on it must be gone
    // by then (its owner destroys it before the device).
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    // Which of the two X11 surface extensions were enabled on this instance; create_x11_surface is
    // given both flags.
    bool xcb_surface = false;
    bool xlib_surface = false;

    explicit Instance(const vk::GlobalApi& g) : global(g) {}
    // Children go before their parent: surface and messenger first, the instance last. The body
    // also cleans up an Instance that make gave up on halfway, hence the test on each handle.
    // messages is a member, so it is still alive for messages sent while the instance is being
    // destroyed.
    ~Instance() {
        const std::lock_guard lists(vk::loader_lists_mutex());
        if (surface != VK_NULL_HANDLE) {
            api.vkDestroySurfaceKHR(instance, surface, nullptr);
        }
        if (messenger != VK_NULL_HANDLE) {
            api.vkDestroyDebugUtilsMessengerEXT(instance, messenger, nullptr);
        }
        // The function pointer is tested as well because make also drops the object when
        // load_instance_api fails, and the table may then lack entries.
        if (instance != VK_NULL_HANDLE && api.vkDestroyInstance != nullptr) {
            api.vkDestroyInstance(instance, nullptr);
        }
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // With for_window, VK_KHR_surface and the X11 surface extensions the loader has; none when
    // it has no way to make an X11 surface.
    static std::unique_ptr<Instance> make(const vk::GlobalApi& g, bool for_window);
};

std::unique_ptr<VulkanDevice::Instance> VulkanDevice::Instance::make(const vk::GlobalApi& g,
                                                                     bool for_window) {
    auto out = std::make_unique<Instance>(g);
    {
        std::lock_guard lock(test_sink_mutex());
        out->messages.test_sink = test_sink();
    }
    const GpuInstanceDescriptor descriptor = gpu_instance_descriptor();

    // A failed enumeration is treated as an empty list: an off-screen instance is then made
    // without extensions, while a window request ends at the surface check below.
    const std::vector<VkExtensionProperties> available =
        vk::enumerate<VkExtensionProperties>([&](std::uint32_t* n, VkExtensionProperties* out) {
            return g.vkEnumerateInstanceExtensionProperties(nullptr, n, out);
        }).value_or(std::vector<VkExtensionProperties>{});
    std::vector<const char*> extensions;
    // Either the descriptor or a test sink can ask for the messenger, but the extension is enabled
    // only if the loader lists it, since naming an unknown one makes vkCreateInstance fail.
    out->debug_utils = (descriptor.debug_messenger || out->messages.test_sink) &&
                       has_extension(available, VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    if (out->debug_utils) {
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    }
    if (for_window) {
        if (!has_extension(available, VK_KHR_SURFACE_EXTENSION_NAME)) {
            return nullptr;
        }
        extensions.push_back(VK_KHR_SURFACE_EXTENSION_NAME);
        out->xcb_surface = has_extension(available, XCB_SURFACE_EXTENSION);
        out->xlib_surface = has_extension(available, XLIB_SURFACE_EXTENSION);
        // One of the two is enough. When both are there, both are enabled, and the choice between
        // them is left to create_x11_surface.
        if (!out->xcb_surface && !out->xlib_surface) {
            return nullptr;
        }
        if (out->xcb_surface) {
            extensions.push_back(XCB_SURFACE_EXTENSION);
        }
        if (out->xlib_surface) {
            extensions.push_back(XLIB_SURFACE_EXTENSION);
        }
    }
    std::vector<const char*> layers;
    if (out->messages.test_sink && has_layer(g, VALIDATION_LAYER)) {
        layers.push_back(VALIDATION_LAYER);
    }

    // Used twice: chained into the instance creation below and again for the lasting messenger.
    // Warnings are subscribed to only with a test sink, so a normal run is called back just for
    // errors.
    VkDebugUtilsMessengerCreateInfoEXT messenger_info{};
    messenger_info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    messenger_info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    if (out->messages.test_sink) {
        messenger_info.messageSeverity |= VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
    }
    messenger_info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                                 VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                 VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messenger_info.pfnUserCallback = on_vulkan_message;
    messenger_info.pUserData = &out->messages;

    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "veska-editor-host";
    app.pEngineName = "veska";
    app.apiVersion = VK_API_VERSION_1_0;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    // Chained, the messenger also hears what happens while the instance is made and destroyed.
    info.pNext = out->debug_utils ? &messenger_info : nullptr;
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    info.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
    info.ppEnabledLayerNames = layers.data();
    // Held until the messenger is made; released before out on every way back, since out's
    // destructor takes it too.
    const std::lock_guard lists(vk::loader_lists_mutex());
    if (g.vkCreateInstance(&info, nullptr, &out->instance) != VK_SUCCESS) {
        // Output handles of a failed create call are not to be relied on. Resetting this one keeps
        // the destructor from destroying something that was not made.
        out->instance = VK_NULL_HANDLE;
        return nullptr;
    }
    // Must follow vkCreateInstance, which is what gets the drivers loaded, and comes before the
    // checks that can still return null, so that dropping this instance does not unload them.
    pin_vulkan_drivers();
    if (!vk::load_instance_api(g, out->instance, out->api)) {
        return nullptr;
    }
    // Extension functions may come back null even though the table loaded. Checking them once here
    // lets the surface and queue code call them without tests.
    if (for_window && (out->api.vkDestroySurfaceKHR == nullptr ||
                       out->api.vkGetPhysicalDeviceSurfaceSupportKHR == nullptr ||
                       out->api.vkGetPhysicalDeviceSurfaceCapabilitiesKHR == nullptr ||
                       out->api.vkGetPhysicalDeviceSurfaceFormatsKHR == nullptr)) {
        return nullptr;
    }
    if (out->debug_utils) {
        // The chain stops at the first missing function, so the messenger is created only when the
        // naming and label functions exist too. Failure here is not fatal: the instance goes on
        // without debug support.
        out->debug_utils =
            out->api.vkCreateDebugUtilsMessengerEXT != nullptr &&
            out->api.vkDestroyDebugUtilsMessengerEXT != nullptr &&
            out->api.vkSetDebugUtilsObjectNameEXT != nullptr &&
            out->api.vkCmdBeginDebugUtilsLabelEXT != nullptr &&
            out->api.vkCmdEndDebugUtilsLabelEXT != nullptr &&
            out->api.vkCreateDebugUtilsMessengerEXT(out->instance, &messenger_info, nullptr,
                                                    &out->messenger) == VK_SUCCESS;
        if (!out->debug_utils) {
            out->messenger = VK_NULL_HANDLE;
        }
    }
    return out;
}

// Every early return drops out, whose destructors release whatever exists so far. Those
// destructors take loader_lists_mutex themselves, so the locks in this method sit in inner blocks
// that end before a return.
std::unique_ptr<VulkanDevice> VulkanDevice::create(const Request& request) {
    const vk::GlobalApi* g = vk::vulkan();
    if (g == nullptr) {
        return nullptr;
    }
    std::unique_ptr<VulkanDevice> out(new VulkanDevice);
    out->lost_ = request.lost;
    const bool for_window = request.present_to.has_value();
    out->instance_ = Instance::make(*g, for_window);
    if (!out->instance_) {
        return nullptr;
    }
    Instance& inst = *out->instance_;
    const vk::InstanceApi& ia = inst.api;
    VkInstance instance = inst.instance;

    const auto adapters =
        vk::enumerate<VkPhysicalDevice>([&](std::uint32_t* n, VkPhysicalDevice* out) {
            return ia.vkEnumeratePhysicalDevices(instance, n, out);
        });
    if (!adapters) {
        return nullptr;
    }
    // Adapters of an accepted kind, best first; without one no surface is made at all.
    std::vector<std::pair<VkPhysicalDevice, VkPhysicalDeviceProperties>> candidates;
    for (VkPhysicalDevice a : *adapters) {
        VkPhysicalDeviceProperties props{};
        ia.vkGetPhysicalDeviceProperties(a, &props);
        // A CPU adapter is left out altogether when software is not accepted; otherwise it stays
        // in and the ranking puts it last.
        if (props.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU || request.software_accepted) {
            candidates.emplace_back(a, props);
        }
    }
    // A stable sort keeps the loader's order among adapters of the same kind: two discrete GPUs
    // listed as A, B are tried as A, B.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& x, const auto& y) {
        return adapter_preference_rank(x.second.deviceType) <
               adapter_preference_rank(y.second.deviceType);
    });
    if (candidates.empty()) {
        return nullptr;
    }
    if (for_window) {
        {
            const std::lock_guard lists(vk::loader_lists_mutex());
            inst.surface = create_x11_surface(*g, instance, *request.present_to, inst.xcb_surface,
                                              inst.xlib_surface);
        }
        // A window request does not fall back to off-screen: without a surface there is no device.
        if (inst.surface == VK_NULL_HANDLE) {
            return nullptr;
        }
    }
    // Rank alone does not decide: the first candidate that meets all needs wins. For a window, a
    // discrete GPU that cannot present to the surface is passed over for an integrated one that
    // can. Off-screen, inst.surface is null and only drawing counts.
    for (const auto& [a, props] : candidates) {
        if (for_window && !has_device_extension(ia, a, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) {
            continue;
        }
        if (const std::optional<std::uint32_t> family = drawing_queue_family(ia, a, inst.surface)) {
            out->adapter_ = a;
            out->properties_ = props;
            out->queue_family_ = *family;
            break;
        }
    }
    if (out->adapter_ == VK_NULL_HANDLE) {
        return nullptr;
    }
    ia.vkGetPhysicalDeviceMemoryProperties(out->adapter_, &out->memory_);

    // Vulkan requires a priority from 0 to 1 for each queue. With a single queue the value has
    // nothing to compete with.
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue_info{};
    queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue_info.queueFamilyIndex = out->queue_family_;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    VkDeviceCreateInfo device_info{};
    device_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    device_info.queueCreateInfoCount = 1;
    device_info.pQueueCreateInfos = &queue_info;
    const char* swapchain_extension = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    if (for_window) {
        device_info.enabledExtensionCount = 1;
        device_info.ppEnabledExtensionNames = &swapchain_extension;
    }
    VkResult made = VK_ERROR_INITIALIZATION_FAILED;
    {
        const std::lock_guard lists(vk::loader_lists_mutex());
        made = ia.vkCreateDevice(out->adapter_, &device_info, nullptr, &out->device_);
    }
    if (made != VK_SUCCESS) {
        // Cleared so that ~VulkanDevice skips its wait and destroy calls, which would go through
        // an api_ table that is not loaded yet.
        out->device_ = VK_NULL_HANDLE;
        return nullptr;
    }
    if (!vk::load_device_api(ia, out->device_, out->api_)) {
        // Without the table the device cannot even be destroyed through it.
        auto destroy = reinterpret_cast<PFN_vkDestroyDevice>(
            ia.vkGetDeviceProcAddr(out->device_, "vkDestroyDevice"));
        if (destroy != nullptr) {
            const std::lock_guard lists(vk::loader_lists_mutex());
            destroy(out->device_, nullptr);
        }
        // The device is already dealt with here, so the null handle keeps ~VulkanDevice from
        // calling through the unusable table.
        out->device_ = VK_NULL_HANDLE;
        return nullptr;
    }
    if (for_window &&
        (out->api_.vkCreateSwapchainKHR == nullptr || out->api_.vkDestroySwapchainKHR == nullptr ||
         out->api_.vkGetSwapchainImagesKHR == nullptr ||
         out->api_.vkAcquireNextImageKHR == nullptr || out->api_.vkQueuePresentKHR == nullptr)) {
        return nullptr; // the destructor releases the device
    }
    // Index 0 is the one queue requested in queue_info.
    out->api_.vkGetDeviceQueue(out->device_, out->queue_family_, 0, &out->queue_);
    out->set_name(VK_OBJECT_TYPE_DEVICE, reinterpret_cast<std::uint64_t>(out->device_),
                  request.label.c_str());
    return out;
}

const vk::InstanceApi& VulkanDevice::instance_api() const {
    return instance_->api;
}

VkSurfaceKHR VulkanDevice::surface() const {
    return instance_->surface;
}

// Waits for the GPU first, since a device may not be destroyed while its work is running. The
// wait's result is ignored because a lost device must still be destroyed. The lock ends with this
// body, before the instance_ member is destroyed and takes the same mutex.
VulkanDevice::~VulkanDevice() {
    if (device_ != VK_NULL_HANDLE) {
        api_.vkDeviceWaitIdle(device_);
        const std::lock_guard lists(vk::loader_lists_mutex());
        api_.vkDestroyDevice(device_, nullptr);
    }
}

// A render target has to fit as an image, as a framebuffer and as a viewport, so the smallest of
// these limits counts. With an image limit of 16384, framebuffer limits of 8192 and viewport
// limits of 16384 the answer is 8192.
std::uint32_t VulkanDevice::max_target_side() const {
    const VkPhysicalDeviceLimits& l = properties_.limits;
    return std::min({l.maxImageDimension2D, l.maxFramebufferWidth, l.maxFramebufferHeight,
                     l.maxViewportDimensions[0], l.maxViewportDimensions[1]});
}

// Anything but VK_SUCCESS counts as failure, including positive status codes such as
// VK_SUBOPTIMAL_KHR, so calls for which those are normal results need their own handling first.
bool VulkanDevice::check(VkResult result, std::string_view call) {
    if (result == VK_SUCCESS) {
        return true;
    }
    try {
        std::string text(call);
        if (result == VK_ERROR_DEVICE_LOST) {
            if (!lost_reported_) {
                // Set before the callback runs, so is_lost() is already true inside it and a
                // throwing callback is not called again. Later lost results just return false.
                lost_reported_ = true;
                on_device_lost(lost_, "unknown", text + " returned VK_ERROR_DEVICE_LOST");
            }
            return false;
        }
        text += " failed: ";
        text += vk::result_name(result);
        on_uncaptured_gpu_error(text);
    } catch (...) {
        // Out of memory while formatting: the failure still fails the call.
    }
    return false;
}

void VulkanDevice::set_name(VkObjectType type, std::uint64_t handle, const char* name) const {
    // An empty name is skipped because for Vulkan it would remove the object's name instead of
    // setting one.
    if (!instance_->debug_utils || name == nullptr || name[0] == '\0') {
        return;
    }
    VkDebugUtilsObjectNameInfoEXT info{};
    info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT;
    info.objectType = type;
    info.objectHandle = handle;
    info.pObjectName = name;
    instance_->api.vkSetDebugUtilsObjectNameEXT(device_, &info);
}

void VulkanDevice::begin_label(VkCommandBuffer cmd, const char* name) const {
    if (!instance_->debug_utils) {
        return;
    }
    VkDebugUtilsLabelEXT label{};
    label.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT;
    label.pLabelName = name;
    instance_->api.vkCmdBeginDebugUtilsLabelEXT(cmd, &label);
}

void VulkanDevice::end_label(VkCommandBuffer cmd) const {
    if (instance_->debug_utils) {
        instance_->api.vkCmdEndDebugUtilsLabelEXT(cmd);
    }
}

// Makes one pass that returns the first type with all needed and preferred flags, or else the
// first with just the needed ones. Say types 1 and 2 are allowed, both host-visible, and only 2 is
// cached: preferring cached gives 2. If neither were cached, the fallback would be 1. Empty means
// no allowed type meets the need.
std::optional<std::uint32_t> VulkanDevice::memory_type(std::uint32_t allowed,
                                                       VkMemoryPropertyFlags need,
                                                       VkMemoryPropertyFlags prefer) const {
    std::optional<std::uint32_t> fallback;
    // Bit i of allowed stands for memory type i, so the bound of 32 keeps the shift within the
    // mask's width.
    for (std::uint32_t i = 0; i < memory_.memoryTypeCount && i < 32; ++i) {
        const VkMemoryPropertyFlags flags = memory_.memoryTypes[i].propertyFlags;
        if ((allowed & (1u << i)) == 0 || (flags & need) != need) {
            continue;
        }
        if ((flags & prefer) == prefer) {
            return i;
        }
        if (!fallback) {
            fallback = i;
        }
    }
    return fallback;
}

// Gives each resource its own VkDeviceMemory, which the caller then owns and must free. Both ways
// to fail are reported here, so callers only pass the empty result on.
std::optional<VkDeviceMemory> VulkanDevice::allocate(const VkMemoryRequirements& req,
                                                     VkMemoryPropertyFlags need,
                                                     VkMemoryPropertyFlags prefer, bool* coherent) {
    const std::optional<std::uint32_t> type = memory_type(req.memoryTypeBits, need, prefer);
    if (!type) {
        on_uncaptured_gpu_error("no memory type for a Vulkan allocation");
        return std::nullopt;
    }
    // Read from the type actually picked, since coherence may have been only a preference.
    // VulkanBuffer uses it to decide whether flush and invalidate have work to do.
    if (coherent != nullptr) {
        *coherent =
            (memory_.memoryTypes[*type].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
    }
    VkMemoryAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    info.allocationSize = req.size;
    info.memoryTypeIndex = *type;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    if (!check(api_.vkAllocateMemory(device_, &info, nullptr, &memory), "vkAllocateMemory")) {
        return std::nullopt;
    }
    return memory;
}

std::optional<VulkanBuffer> VulkanDevice::make_buffer(VkDeviceSize size, VkBufferUsageFlags usage,
                                                      bool host_visible, bool read_back) {
    // Vulkan does not allow buffers of size 0. This case returns empty without any report.
    if (size == 0) {
        return std::nullopt;
    }
    VulkanBuffer b;
    // Set before anything is created: reset() does nothing without a device, and it is b's
    // destructor that releases the buffer and memory on the early returns below.
    b.device_ = this;
    b.size_ = size;
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (!check(api_.vkCreateBuffer(device_, &info, nullptr, &b.buffer_), "vkCreateBuffer")) {
        b.buffer_ = VK_NULL_HANDLE;
        return std::nullopt;
    }
    VkMemoryRequirements req{};
    api_.vkGetBufferMemoryRequirements(device_, b.buffer_, &req);
    // Host visibility is a hard need, the rest a preference. Read-back prefers cached memory
    // because CPU reads from uncached memory are slow; uploads prefer coherent memory, which needs
    // no flush.
    const VkMemoryPropertyFlags need = host_visible ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT : 0;
    VkMemoryPropertyFlags prefer = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    if (host_visible) {
        prefer =
            read_back ? VK_MEMORY_PROPERTY_HOST_CACHED_BIT : VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    }
    const std::optional<VkDeviceMemory> memory = allocate(req, need, prefer, &b.coherent_);
    if (!memory) {
        return std::nullopt;
    }
    b.memory_ = *memory;
    if (!check(api_.vkBindBufferMemory(device_, b.buffer_, b.memory_, 0), "vkBindBufferMemory")) {
        return std::nullopt;
    }
    if (host_visible) {
        void* p = nullptr;
        // Mapped once and left mapped, so no call has to map again; reset() ends the mapping by
        // freeing the memory.
        if (!check(api_.vkMapMemory(device_, b.memory_, 0, VK_WHOLE_SIZE, 0, &p), "vkMapMemory")) {
            return std::nullopt;
        }
        b.mapped_ = static_cast<std::uint8_t*>(p);
    }
    return b;
}

// Failures are reported through allocate and check, and img's destructor then releases the parts
// already made. The contents and layout start undefined, so the first use must move the image out
// of VK_IMAGE_LAYOUT_UNDEFINED.
std::optional<VulkanImage> VulkanDevice::make_image(std::uint32_t width, std::uint32_t height,
                                                    VkImageUsageFlags usage) {
    VulkanImage img;
    img.device_ = this;
    img.width_ = width;
    img.height_ = height;
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (!check(api_.vkCreateImage(device_, &info, nullptr, &img.image_), "vkCreateImage")) {
        img.image_ = VK_NULL_HANDLE;
        return std::nullopt;
    }
    VkMemoryRequirements req{};
    api_.vkGetImageMemoryRequirements(device_, img.image_, &req);
    // No flag is required, only device-local preferred, so any type the image allows will do. The
    // null pointer says that coherence is of no interest, as the image is not mapped.
    const std::optional<VkDeviceMemory> memory =
        allocate(req, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, nullptr);
    if (!memory) {
        return std::nullopt;
    }
    img.memory_ = *memory;
    if (!check(api_.vkBindImageMemory(device_, img.image_, img.memory_, 0), "vkBindImageMemory")) {
        return std::nullopt;
    }
    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = img.image_;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    // Has to agree with the format given to the image above, because the image is not created with
    // the mutable-format flag.
    view.format = VK_FORMAT_R8G8B8A8_UNORM;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (!check(api_.vkCreateImageView(device_, &view, nullptr, &img.view_), "vkCreateImageView")) {
        img.view_ = VK_NULL_HANDLE;
        return std::nullopt;
    }
    return img;
}

// Releases what this buffer held and then takes over o's handles. Clearing o.device_ is what makes
// o's destructor a no-op, so nothing is freed twice. The move constructor runs through here too,
// with its members still at their defaults.
VulkanBuffer& VulkanBuffer::operator=(VulkanBuffer&& o) noexcept {
    if (this != &o) {
        reset();
        device_ = std::exchange(o.device_, nullptr);
        buffer_ = std::exchange(o.buffer_, VK_NULL_HANDLE);
        memory_ = std::exchange(o.memory_, VK_NULL_HANDLE);
        size_ = std::exchange(o.size_, 0);
        mapped_ = std::exchange(o.mapped_, nullptr);
        coherent_ = o.coherent_;
    }
    return *this;
}

// Safe to repeat: the cleared device_ ends a second call at once. Handles are tested one by one
// because make_buffer may have stopped between creating the buffer and allocating its memory. The
// GPU must be done with the buffer by now, as nothing here waits.
void VulkanBuffer::reset() {
    if (device_ == nullptr) {
        return;
    }
    const vk::DeviceApi& api = device_->api();
    if (buffer_ != VK_NULL_HANDLE) {
        api.vkDestroyBuffer(device_->device(), buffer_, nullptr);
    }
    if (memory_ != VK_NULL_HANDLE) {
        // Freeing mapped memory unmaps it.
        api.vkFreeMemory(device_->device(), memory_, nullptr);
    }
    device_ = nullptr;
    buffer_ = VK_NULL_HANDLE;
    memory_ = VK_NULL_HANDLE;
    mapped_ = nullptr;
}

// To be called after the GPU has finished writing and before the host reads mapped(). Coherent or
// unmapped memory needs nothing and counts as success; otherwise false means the call failed and
// was reported through check.
bool VulkanBuffer::invalidate() {
    if (coherent_ || mapped_ == nullptr) {
        return true;
    }
    // Offset 0 with VK_WHOLE_SIZE covers the full mapping and so meets the nonCoherentAtomSize
    // alignment that a partial range would have to respect.
    const VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, memory_, 0,
                                    VK_WHOLE_SIZE};
    return device_->check(
        device_->api().vkInvalidateMappedMemoryRanges(device_->device(), 1, &range),
        "vkInvalidateMappedMemoryRanges");
}

// The counterpart for uploads: call it after writing through mapped() and before submitting work
// that reads the buffer. It covers the whole buffer however little was written.
bool VulkanBuffer::flush() {
    if (coherent_ || mapped_ == nullptr) {
        return true;
    }
    const VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, memory_, 0,
                                    VK_WHOLE_SIZE};
    return device_->check(device_->api().vkFlushMappedMemoryRanges(device_->device(), 1, &range),
                          "vkFlushMappedMemoryRanges");
}

// Same transfer of ownership as for VulkanBuffer. The width and height are merely copied, so a
// moved-from image still reports its old size although its handles are null.
VulkanImage& VulkanImage::operator=(VulkanImage&& o) noexcept {
    if (this != &o) {
        reset();
        device_ = std::exchange(o.device_, nullptr);
        image_ = std::exchange(o.image_, VK_NULL_HANDLE);
        memory_ = std::exchange(o.memory_, VK_NULL_HANDLE);
        view_ = std::exchange(o.view_, VK_NULL_HANDLE);
        width_ = o.width_;
        height_ = o.height_;
    }
    return *this;
}

// The view goes before the image it refers to, and the memory last, once nothing is bound to it.
// An image that make_image left half made has null handles for the missing parts, which are
// skipped.
void VulkanImage::reset() {
    if (device_ == nullptr) {
        return;
    }
    const vk::DeviceApi& api = device_->api();
    if (view_ != VK_NULL_HANDLE) {
        api.vkDestroyImageView(device_->device(), view_, nullptr);
    }
    if (image_ != VK_NULL_HANDLE) {
        api.vkDestroyImage(device_->device(), image_, nullptr);
    }
    if (memory_ != VK_NULL_HANDLE) {
        api.vkFreeMemory(device_->device(), memory_, nullptr);
    }
    device_ = nullptr;
    image_ = VK_NULL_HANDLE;
    memory_ = VK_NULL_HANDLE;
    view_ = VK_NULL_HANDLE;
}

} // namespace veska
