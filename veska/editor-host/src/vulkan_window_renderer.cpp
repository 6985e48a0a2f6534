#include "vulkan_window_renderer.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <vector>

#include "vulkan_device.hpp"
#include "vulkan_renderer.hpp"
#include "window_backends.hpp"

namespace veska {
namespace {

// Frames on the GPU at once: the CPU never runs more than two frames ahead of the screen.
constexpr std::uint32_t FRAMES_IN_FLIGHT = 2;
// The longest wait for a swapchain image before the frame is skipped: far longer than a
// presentation engine takes to give one back, short enough that closing the window never waits
// long on a stuck one.
constexpr std::uint64_t ACQUIRE_TIMEOUT_NS = 100'000'000;

class VulkanWindowRenderer final : public GpuRenderer {
public:
    explicit VulkanWindowRenderer(std::unique_ptr<VulkanDevice> device)
        : device_(std::move(device)), api_(device_->api()) {}
    ~VulkanWindowRenderer() override;

    // Chooses the surface format and builds the renderer for it; false when the surface lists
    // no format or the pipeline cannot be built.
    bool build();
    void paint(const TexturesDelta& textures, const PaintList& paint,
               float pixels_per_point) override;
    std::chrono::nanoseconds last_acquire() const override { return last_acquire_; }
    std::uint32_t max_side() const override { return max_side_; }

protected:
    void configure(EditorSize) override { build_swapchain(); }

private:
    // Draws and presents one frame; false when nothing was submitted (the texture changes were
    // not applied and wait for the next frame).
    bool draw(const TexturesDelta& textures, const PaintList& paint, float pixels_per_point);
    // A new swapchain for the surface as it is now (its size the window's, held to max_side),
    // replacing the old one once the GPU is idle. False when none can be made; a failure is
    // reported once and retried at the next configure, an empty surface (zero extent) at every
    // frame.
    bool build_swapchain();
    void release_images();
    void release_swapchain();

    std::unique_ptr<VulkanDevice> device_;
    const vk::DeviceApi& api_;
    std::unique_ptr<VulkanRenderer> renderer_;
    VkSurfaceFormatKHR format_{};
    VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
    VkExtent2D extent_{};
    std::vector<VkImage> images_;
    std::vector<VkImageView> views_;
    // Per swapchain image: signalled when its frame is drawn, waited for by its present.
    std::vector<VkSemaphore> drawn_;
    // Per frame slot of the renderer: signalled when the image is acquired, waited for by the
    // frame's drawing. A slot's semaphore is reused only after its earlier frame completed.
    std::array<VkSemaphore, FRAMES_IN_FLIGHT> acquired_{};
    // Texture changes of frames that could not be drawn, applied with the next drawn frame: an
    // upload is sent once by the toolkit and must not be lost with a skipped frame.
    TexturesDelta carried_;
    std::chrono::nanoseconds last_acquire_{0};
    std::uint32_t max_side_ = 0;
    // The swapchain no longer matches the surface (out of date, suboptimal, or a frame that
    // acquired an image and failed): a new one is made before the next frame.
    bool stale_ = false;
};

VulkanWindowRenderer::~VulkanWindowRenderer() {
    api_.vkDeviceWaitIdle(device_->device());
    renderer_.reset();
    release_swapchain();
}

bool VulkanWindowRenderer::build() {
    const vk::InstanceApi& ia = device_->instance_api();
    const auto formats =
        vk::enumerate<VkSurfaceFormatKHR>([&](std::uint32_t* n, VkSurfaceFormatKHR* out) {
            return ia.vkGetPhysicalDeviceSurfaceFormatsKHR(device_->adapter(), device_->surface(),
                                                           n, out);
        });
    if (!formats) {
        return false;
    }
    std::vector<SurfaceFormatInfo> infos;
    for (const VkSurfaceFormatKHR& f : *formats) {
        infos.push_back(vulkan_surface_format_info(f.format));
    }
    const std::optional<std::size_t> chosen = choose_surface_format(infos);
    if (!chosen) {
        return false;
    }
    format_ = (*formats)[*chosen];
    // A surface without preferences lists one undefined format.
    if (format_.format == VK_FORMAT_UNDEFINED) {
        format_.format = VK_FORMAT_B8G8R8A8_UNORM;
    }
    renderer_ = VulkanRenderer::create(*device_, format_.format, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                                       FRAMES_IN_FLIGHT);
    max_side_ = device_->max_target_side();
    return renderer_ != nullptr && max_side_ > 0;
}

void VulkanWindowRenderer::release_images() {
    const VkDevice dev = device_->device();
    for (VkImageView v : views_) {
        api_.vkDestroyImageView(dev, v, nullptr);
    }
    for (VkSemaphore s : drawn_) {
        api_.vkDestroySemaphore(dev, s, nullptr);
    }
    for (VkSemaphore& s : acquired_) {
        if (s != VK_NULL_HANDLE) {
            api_.vkDestroySemaphore(dev, s, nullptr);
            s = VK_NULL_HANDLE;
        }
    }
    images_.clear();
    views_.clear();
    drawn_.clear();
}

void VulkanWindowRenderer::release_swapchain() {
    release_images();
    if (swapchain_ != VK_NULL_HANDLE) {
        const std::lock_guard lists(vk::loader_lists_mutex());
        api_.vkDestroySwapchainKHR(device_->device(), swapchain_, nullptr);
        swapchain_ = VK_NULL_HANDLE;
    }
}

bool VulkanWindowRenderer::build_swapchain() {
    stale_ = false;
    const VkDevice dev = device_->device();
    // Frames still on the GPU draw into the old images and wait on the old semaphores.
    if (swapchain_ != VK_NULL_HANDLE &&
        (!device_->check(api_.vkDeviceWaitIdle(dev), "vkDeviceWaitIdle") ||
         !renderer_->wait_idle())) {
        return false;
    }
    VkSurfaceCapabilitiesKHR caps{};
    if (!device_->check(device_->instance_api().vkGetPhysicalDeviceSurfaceCapabilitiesKHR(
                            device_->adapter(), device_->surface(), &caps),
                        "vkGetPhysicalDeviceSurfaceCapabilitiesKHR")) {
        release_swapchain();
        return false;
    }
    // X11 surfaces have the window's own size; a surface without one takes the configured size.
    VkExtent2D extent = caps.currentExtent;
    if (extent.width == UINT32_MAX) {
        extent = {
            std::clamp(size().width, caps.minImageExtent.width, caps.maxImageExtent.width),
            std::clamp(size().height, caps.minImageExtent.height, caps.maxImageExtent.height)};
    }
    if (extent.width == 0 || extent.height == 0) {
        // Nothing to show yet (an unmapped or empty window): look again at the next frame.
        release_swapchain();
        stale_ = true;
        return false;
    }
    if (extent.width > max_side_ || extent.height > max_side_) {
        // The surface is larger than the device can draw; nothing is shown until a resize.
        release_swapchain();
        return false;
    }
    std::uint32_t images = std::max(caps.minImageCount, FRAMES_IN_FLIGHT);
    if (caps.maxImageCount != 0) {
        images = std::min(images, caps.maxImageCount);
    }
    VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    for (VkCompositeAlphaFlagBitsKHR a :
         {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
          VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR}) {
        if ((caps.supportedCompositeAlpha & a) != 0) {
            alpha = a;
            break;
        }
    }
    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = device_->surface();
    info.minImageCount = images;
    info.imageFormat = format_.format;
    info.imageColorSpace = format_.colorSpace;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR) != 0
                            ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                            : caps.currentTransform;
    info.compositeAlpha = alpha;
    // Vertical sync, and the one mode every driver has.
    info.presentMode = VK_PRESENT_MODE_FIFO_KHR;
    info.clipped = VK_TRUE;
    info.oldSwapchain = swapchain_;
    VkSwapchainKHR fresh = VK_NULL_HANDLE;
    VkResult result = VK_ERROR_INITIALIZATION_FAILED;
    {
        const std::lock_guard lists(vk::loader_lists_mutex());
        result = api_.vkCreateSwapchainKHR(dev, &info, nullptr, &fresh);
    }
    const bool made = device_->check(result, "vkCreateSwapchainKHR");
    release_swapchain();
    if (!made) {
        return false;
    }
    swapchain_ = fresh;
    extent_ = extent;

    std::uint32_t count = 0;
    if (!device_->check(api_.vkGetSwapchainImagesKHR(dev, swapchain_, &count, nullptr),
                        "vkGetSwapchainImagesKHR")) {
        release_swapchain();
        return false;
    }
    images_.resize(count);
    if (!device_->check(api_.vkGetSwapchainImagesKHR(dev, swapchain_, &count, images_.data()),
                        "vkGetSwapchainImagesKHR")) {
        release_swapchain();
        return false;
    }
    VkSemaphoreCreateInfo semaphore_info{};
    semaphore_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    const auto make_semaphore = [&](VkSemaphore& s) {
        return device_->check(api_.vkCreateSemaphore(dev, &semaphore_info, nullptr, &s),
                              "vkCreateSemaphore");
    };
    for (VkImage image : images_) {
        VkImageViewCreateInfo view{};
        view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        view.image = image;
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = format_.format;
        view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkImageView v = VK_NULL_HANDLE;
        VkSemaphore s = VK_NULL_HANDLE;
        const bool view_made =
            device_->check(api_.vkCreateImageView(dev, &view, nullptr, &v), "vkCreateImageView");
        if (view_made) {
            views_.push_back(v);
        }
        if (!view_made || !make_semaphore(s)) {
            release_swapchain();
            return false;
        }
        drawn_.push_back(s);
    }
    for (VkSemaphore& s : acquired_) {
        if (!make_semaphore(s)) {
            s = VK_NULL_HANDLE;
            release_swapchain();
            return false;
        }
    }
    return true;
}

bool VulkanWindowRenderer::draw(const TexturesDelta& textures, const PaintList& paint,
                                float pixels_per_point) {
    if (stale_ && !build_swapchain()) {
        return false;
    }
    if (swapchain_ == VK_NULL_HANDLE) {
        return false;
    }
    // The wait for a surface image: for the frame slot (the GPU finishing an earlier frame), then
    // for the presentation engine to give an image back.
    const auto start = std::chrono::steady_clock::now();
    const std::optional<std::uint32_t> slot = renderer_->wait_for_next_slot();
    std::uint32_t index = 0;
    VkResult acquired = VK_ERROR_UNKNOWN;
    if (slot) {
        acquired =
            take_injected_device_loss()
                ? VK_ERROR_DEVICE_LOST
                : api_.vkAcquireNextImageKHR(device_->device(), swapchain_, ACQUIRE_TIMEOUT_NS,
                                             acquired_[*slot], VK_NULL_HANDLE, &index);
    }
    last_acquire_ = std::chrono::steady_clock::now() - start;
    if (!slot) {
        return false;
    }
    switch (acquired) {
    case VK_SUCCESS:
        break;
    case VK_SUBOPTIMAL_KHR:
        // Shown as it is; a swapchain that fits is made for the next frame.
        stale_ = true;
        break;
    case VK_ERROR_OUT_OF_DATE_KHR:
        stale_ = true;
        return false;
    case VK_TIMEOUT:
    case VK_NOT_READY:
        return false;
    default:
        // A lost device sets the flag; the window rebuilds the renderer at its next frame.
        device_->check(acquired, "vkAcquireNextImageKHR");
        stale_ = true;
        return false;
    }
    if (index >= images_.size()) {
        stale_ = true;
        return false;
    }
    const VulkanRenderer::Target target{images_[index], views_[index], extent_.width,
                                        extent_.height};
    VulkanRenderer::FrameSync sync;
    sync.wait = acquired_[*slot];
    sync.signal = drawn_[index];
    if (!renderer_->render_frame(textures, paint, target, pixels_per_point, WINDOW_CLEAR_COLOR, {},
                                 sync, "editor-frame")) {
        // The image stays acquired and its semaphore signalled: the next frame starts afresh.
        stale_ = true;
        return false;
    }
    VkPresentInfoKHR present{};
    present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &drawn_[index];
    present.swapchainCount = 1;
    present.pSwapchains = &swapchain_;
    present.pImageIndices = &index;
    const VkResult presented = api_.vkQueuePresentKHR(device_->queue(), &present);
    if (presented == VK_SUBOPTIMAL_KHR || presented == VK_ERROR_OUT_OF_DATE_KHR ||
        !device_->check(presented, "vkQueuePresentKHR")) {
        stale_ = true;
    }
    return true;
}

void VulkanWindowRenderer::paint(const TexturesDelta& textures, const PaintList& paint,
                                 float pixels_per_point) {
    if (device_->is_lost()) {
        return; // the window rebuilds renderer and toolkit context, textures and all
    }
    if (carried_.empty()) {
        if (draw(textures, paint, pixels_per_point)) {
            renderer_->free_textures(textures);
        } else {
            carried_ = textures;
        }
        return;
    }
    TexturesDelta next = textures;
    carried_.append(std::move(next));
    if (draw(carried_, paint, pixels_per_point)) {
        renderer_->free_textures(carried_);
        carried_ = {};
    }
}

} // namespace

SurfaceFormatInfo vulkan_surface_format_info(VkFormat format) {
    switch (format) {
    case VK_FORMAT_B8G8R8A8_SRGB:
    case VK_FORMAT_R8G8B8A8_SRGB:
    case VK_FORMAT_A8B8G8R8_SRGB_PACK32:
        return {true};
    default:
        break;
    }
    return {false};
}

std::unique_ptr<GpuRenderer> create_vulkan_window_renderer(const NativeWindow& window,
                                                           DeviceLostFlag device_lost,
                                                           bool software_accepted) {
    if (window.window == 0 ||
        (window.xcb_connection == nullptr && window.xlib_display == nullptr)) {
        return nullptr;
    }
    VulkanDevice::Request request;
    request.software_accepted = software_accepted;
    request.label = "veska-editor-host";
    request.lost = std::move(device_lost);
    request.present_to = window;
    std::unique_ptr<VulkanDevice> device = VulkanDevice::create(request);
    if (!device) {
        return nullptr;
    }
    auto renderer = std::make_unique<VulkanWindowRenderer>(std::move(device));
    if (!renderer->build()) {
        return nullptr;
    }
    return renderer;
}

} // namespace veska
