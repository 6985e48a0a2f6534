// The off-screen render on Vulkan: a device of its own, the "screenshot-target" texture, one
// frame of our renderer, and the copy into the "screenshot-readback" buffer.
#include <cstring>
#include <limits>
#include <stdexcept>

#include "offscreen_backends.hpp"
#include "vulkan_device.hpp"
#include "vulkan_renderer.hpp"

namespace veska {
namespace {

// Rows of the read-back buffer start at multiples of this many bytes.
constexpr std::uint64_t READBACK_ROW_ALIGNMENT = 256;

} // namespace

// Renders output once and returns the pixels as tightly packed RGBA rows. served stays false when
// no device could be made. It is true with image left unset when the size is out of range, or when
// a resource or the frame could not be made. Both are set on success. A lost device, or a failed
// wait or invalidate after the submit, is thrown as std::runtime_error instead.
OffscreenAttempt render_offscreen_vulkan(const FullOutput& output, std::uint32_t width,
                                         std::uint32_t height, float pixels_per_point,
                                         std::array<float, 4> clear, bool software_accepted) {
    OffscreenAttempt out;
    VulkanDevice::Request request;
    request.software_accepted = software_accepted;
    request.label = "veska-editor-host screenshot";
    request.lost = make_device_lost_flag();
    std::unique_ptr<VulkanDevice> device = VulkanDevice::create(request);
    if (!device) {
        return out;
    }
    out.served = true;
    // The size is checked only after served is set, so an empty or oversized target counts as
    // handled by this backend rather than as a missing device.
    if (width == 0 || height == 0 || width > device->max_target_side() ||
        height > device->max_target_side()) {
        return out;
    }
    const std::uint64_t row_bytes = std::uint64_t{width} * 4;
    // Rounds the row up to the alignment: a width of 100 gives 400 bytes and a padded row of 512,
    // while a width of 64 gives 256 and stays at 256. The 64-bit operands keep the products from
    // wrapping at 32 bits.
    const std::uint64_t padded =
        (row_bytes + READBACK_ROW_ALIGNMENT - 1) / READBACK_ROW_ALIGNMENT * READBACK_ROW_ALIGNMENT;
    const std::uint64_t readback_bytes = padded * height;
    if (readback_bytes > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
        return out;
    }

    std::optional<VulkanImage> target = device->make_image(
        width, height, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
    if (!target) {
        return out;
    }
    device->set_name(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<std::uint64_t>(target->image()),
                     "screenshot-target");
    std::optional<VulkanBuffer> readback =
        device->make_buffer(readback_bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true, true);
    if (!readback) {
        return out;
    }
    device->set_name(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<std::uint64_t>(readback->buffer()),
                     "screenshot-readback");
    // Ending the pass in TRANSFER_SRC_OPTIMAL lets copy_out read the image without a layout
    // barrier of its own. Being declared after target and readback, the renderer is destroyed
    // first, and its destructor waits for the device before they go.
    std::unique_ptr<VulkanRenderer> renderer = VulkanRenderer::create(
        *device, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, 1);
    if (!renderer) {
        return out;
    }

    const vk::DeviceApi& api = device->api();
    const auto copy_out = [&](VkCommandBuffer cmd) {
        VkBufferImageCopy copy{};
        // Counted in texels, not bytes: a padded row of 512 bytes is 128 texels.
        copy.bufferRowLength = static_cast<std::uint32_t>(padded / 4);
        copy.bufferImageHeight = height;
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.imageExtent = {width, height, 1};
        api.vkCmdCopyImageToBuffer(cmd, target->image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                   readback->buffer(), 1, &copy);
        // Waiting on the fence does not by itself make the copy's writes visible to the CPU; this
        // barrier does.
        VkBufferMemoryBarrier to_host{};
        to_host.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
        to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        to_host.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        to_host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        to_host.buffer = readback->buffer();
        to_host.size = VK_WHOLE_SIZE;
        api.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0,
                                 0, nullptr, 1, &to_host, 0, nullptr);
    };
    const VulkanRenderer::Target where{target->image(), target->view(), width, height};
    if (!renderer->render_frame(output.textures_delta, output.paint, where, pixels_per_point, clear,
                                copy_out, {}, "screenshot-frame")) {
        if (device->is_lost()) {
            throw std::runtime_error("buffer map failed");
        }
        return out;
    }
    // The mapping is ready once the device has finished the frame.
    if (!renderer->wait_idle() || !readback->invalidate()) {
        throw std::runtime_error("buffer map failed");
    }

    RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(row_bytes * height));
    const std::uint8_t* mapped = readback->mapped();
    // Drops the padding: with a width of 100, row 2 is read at byte 1024 and written at byte 800.
    for (std::uint32_t row = 0; row < height; ++row) {
        std::memcpy(image.pixels.data() + row * row_bytes, mapped + row * padded,
                    static_cast<std::size_t>(row_bytes));
    }
    renderer->free_textures(output.textures_delta);
    out.image = std::move(image);
    return out;
}

} // namespace veska
