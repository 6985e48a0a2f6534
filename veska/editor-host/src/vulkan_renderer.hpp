// Our renderer for the toolkit's output on Vulkan: one pipeline with premultiplied blending
// (colour 1, 1 - source alpha; alpha 1 - destination alpha, 1, as on OpenGL ES), textures
// uploaded from each frame's texture changes through a staging buffer, vertices and indices
// uploaded per frame, one indexed draw per command clipped by scissor.
//
// The target is any RGBA-like image of the format given at creation: the off-screen render's
// "screenshot-target" texture, or a swapchain image (final layout PRESENT_SRC_KHR, with the
// acquire and present semaphores in FrameSync). Up to frames_in_flight frames may be on the GPU
// at once; each has its own command buffer, fence, staging, vertex and index buffers, reused
// only after its fence has signalled. Textures that a frame frees or replaces wait in a free list
// until every frame submitted before has completed, so a frame still in flight never samples a
// destroyed image.
//
// Thread: the thread that owns the device (window thread, or the off-screen render's caller).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "veska/editor_host/gui_context.hpp"
#include "vulkan_device.hpp"

namespace veska {

class VulkanRenderer {
public:
    struct Target {
        VkImage image = VK_NULL_HANDLE;
        VkImageView view = VK_NULL_HANDLE;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    // Semaphores of the window's swapchain; none off-screen.
    struct FrameSync {
        VkSemaphore wait = VK_NULL_HANDLE;
        VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        VkSemaphore signal = VK_NULL_HANDLE;
    };
    // Records commands after the render pass into the frame's command buffer (the target is in
    // the final layout then).
    using AfterPass = std::function<void(VkCommandBuffer)>;

    // None when the pipeline cannot be built (reported as an uncaptured error). The target
    // leaves each frame in final_layout (TRANSFER_SRC_OPTIMAL off-screen, PRESENT_SRC_KHR for a
    // swapchain). The device must outlive the renderer.
    static std::unique_ptr<VulkanRenderer> create(VulkanDevice& device, VkFormat target_format,
                                                  VkImageLayout final_layout,
                                                  std::uint32_t frames_in_flight);
    // Waits for the frames on the GPU, then releases everything.
    ~VulkanRenderer();
    VulkanRenderer(const VulkanRenderer&) = delete;
    VulkanRenderer& operator=(const VulkanRenderer&) = delete;

    // One frame: waits until the frame slot is free, uploads every texture set of textures (in
    // order; images larger than the device's largest texture side, or whose size does not match
    // their pixels, are skipped), clears the target to clear (RGBA, 0 ... 1) and draws paint,
    // points times pixels_per_point, then after_pass, and submits. Commands with an unknown
    // texture, indices out of range or an empty clip rectangle are skipped. False when a device
    // call failed (reported; a lost device sets its flag): nothing was submitted.
    bool render_frame(const TexturesDelta& textures, const PaintList& paint, const Target& target,
                      float pixels_per_point, std::array<float, 4> clear,
                      const AfterPass& after_pass, const FrameSync& sync, const char* label);
    // Lists every texture the delta frees (after the frame that drew with them was submitted);
    // each is released once the frames submitted so far have completed.
    void free_textures(const TexturesDelta& textures);
    // Waits until the slot that the next frame will use is free (its earlier frame has
    // completed) and returns the slot's index, below frames_in_flight: a swapchain keys its
    // acquire semaphores by it. None when the wait failed (reported).
    std::optional<std::uint32_t> wait_for_next_slot();
    // Waits until every submitted frame has completed and lets go of the targets they drew into
    // (which may then be destroyed); false when the wait failed (reported).
    bool wait_idle();

    // Textures held: live ones, and freed ones still waiting for their frames.
    std::size_t live_texture_count() const;
    std::size_t retired_texture_count() const;

    struct Impl;

private:
    explicit VulkanRenderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace veska
