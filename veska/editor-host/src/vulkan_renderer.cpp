/*
 * Draws paint lists of indexed, textured triangles into a caller's image with Vulkan, keeping the
 * GUI textures on the GPU between frames. Work goes round a ring of slots, each with its own
 * command pool, fence and buffers, and a slot is reused only after its fence has been waited for.
 * render_frame records texture uploads, the render pass and the caller's extra commands into one
 * command buffer and submits it. Submitted frames get rising serials; a replaced or freed texture
 * is tagged with the last submitted serial and destroyed once that frame has completed.
 */
#include "vulkan_renderer.hpp"

#include <stdint.h> // the generated SPIR-V arrays name uint32_t unqualified

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gui_frag_spv.h"
#include "gui_vert_spv.h"
#include "paint_checks.hpp"

namespace veska {
namespace {

// pos and uv are two floats each and color is four bytes: 8 + 8 + 4 = 20. upload_geometry copies
// the vertices as raw bytes, so a change to Vertex also needs the attributes in build_pipeline
// changed.
static_assert(sizeof(Vertex) == 20, "the vertex layout is shared with the shader");
static_assert(offsetof(Vertex, pos) == 0 && offsetof(Vertex, uv) == 8 &&
              offsetof(Vertex, color) == 16);
static_assert(sizeof(Color32) == 4, "texture pixels are copied as RGBA8");

// How long one wait for a frame may take before it counts as failed. Generous: a software
// rasteriser needs tens of milliseconds for a large picture.
constexpr std::uint64_t FRAME_WAIT_NS = 20'000'000'000ULL;
constexpr std::uint32_t SETS_PER_POOL = 64;
constexpr VkDeviceSize MIN_BUFFER_BYTES = 64 * 1024;

VkFilter vk_filter(TextureFilter f) {
    return f == TextureFilter::Nearest ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
}

VkSamplerAddressMode vk_wrap(TextureWrapMode w) {
    switch (w) {
    case TextureWrapMode::Repeat:
        return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case TextureWrapMode::MirroredRepeat:
        return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case TextureWrapMode::ClampToEdge:
        break;
    }
    return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
}

// Packs the three options into one index of Impl::samplers. It relies on filter values of 0 or 1
// and wrap values of 0 to 2, which give 2 * 2 * 3 = 12 indices: magnification 1, minification 0
// and wrap 2 give 6 + 0 + 2 = 8. A further filter or wrap mode needs new factors and a larger
// array, or two options would share a sampler or index past the end.
std::size_t sampler_index(const TextureOptions& o) {
    return static_cast<std::size_t>(o.magnification) * 6 +
           static_cast<std::size_t>(o.minification) * 3 + static_cast<std::size_t>(o.wrap_mode);
}

// Doubles from the minimum, so a need of 100000 bytes gives 131072 and a need of 0 gives 65536.
// The slack lets slowly growing frames reuse a buffer instead of making a new one each time.
VkDeviceSize grown_size(VkDeviceSize need) {
    VkDeviceSize size = MIN_BUFFER_BYTES;
    while (size < need) {
        size *= 2;
    }
    return size;
}

} // namespace

struct VulkanRenderer::Impl {
    // Has no destructor that returns the descriptor set, so destroy must be called for that. A
    // move copies the raw handles, so a moved-from entry has to be overwritten or erased, as
    // upload_textures and free_textures do.
    struct Texture {
        std::optional<VulkanImage> image;
        VkDescriptorSet set = VK_NULL_HANDLE;
        VkDescriptorPool pool = VK_NULL_HANDLE;
        std::size_t width = 0;
        std::size_t height = 0;
    };
    // serial is the last frame submitted when the texture was retired; the texture may go once
    // that frame and the ones before it have completed.
    struct Retired {
        std::uint64_t serial = 0;
        Texture texture;
    };
    // What one frame in flight owns. The buffers are per slot because the CPU writes them through
    // a mapping, which would corrupt a frame the GPU is still reading. pending is true from a
    // successful submit until the fence is seen signalled, and serial matters only while it is
    // true.
    struct Slot {
        VkCommandPool pool = VK_NULL_HANDLE;
        VkCommandBuffer cmd = VK_NULL_HANDLE;
        VkFence fence = VK_NULL_HANDLE;
        bool pending = false;
        std::uint64_t serial = 0;
        std::optional<VulkanBuffer> vertices;
        std::optional<VulkanBuffer> indices;
        std::optional<VulkanBuffer> staging;
        VkFramebuffer framebuffer = VK_NULL_HANDLE;
    };

    // Held by reference, so the device must outlive the renderer.
    VulkanDevice& device;
    const vk::DeviceApi& api;
    VkDevice dev;
    VkImageLayout final_layout;
    VkRenderPass render_pass = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    std::array<VkSampler, 12> samplers{};
    std::vector<VkDescriptorPool> pools;
    std::unordered_map<std::uint64_t, Texture> textures;
    std::vector<Retired> retired;
    std::vector<Slot> slots;
    // The slot the next frame records into. It moves on only after a successful submit, so a
    // failed frame is followed by another try on the same slot.
    std::size_t next_slot = 0;
    // The serial the next submitted frame gets; frames are numbered from 1.
    std::uint64_t next_serial = 1;

    Impl(VulkanDevice& d, VkImageLayout layout)
        : device(d), api(d.api()), dev(d.device()), final_layout(layout) {}
    ~Impl();

    bool build(VkFormat format, std::uint32_t frames);
    bool build_render_pass(VkFormat format);
    bool build_pipeline();
    VkSampler sampler(const TextureOptions& options);
    bool allocate_set(Texture& tex, const TextureOptions& options);
    void destroy(Texture& tex);
    // Waits for the slot's frame when one is on the GPU; false when the wait failed.
    bool wait_for(Slot& slot);
    std::uint64_t completed_serial();
    void release_completed();
    void retire(Texture&& tex);
    bool ensure_buffer(std::optional<VulkanBuffer>& buffer, VkDeviceSize need,
                       VkBufferUsageFlags usage);
    bool upload_textures(Slot& slot, const TexturesDelta& delta);
    bool upload_geometry(Slot& slot, const PaintList& paint);
};

// Waits for the GPU first, since none of these objects may be destroyed while a submitted frame
// uses them. Textures go before the descriptor pools because destroy returns their sets to those
// pools. It also runs on a half-built Impl when create fails, hence the null checks.
VulkanRenderer::Impl::~Impl() {
    api.vkDeviceWaitIdle(dev);
    for (auto& [id, tex] : textures) {
        destroy(tex);
    }
    for (Retired& r : retired) {
        destroy(r.texture);
    }
    for (Slot& s : slots) {
        s.vertices.reset();
        s.indices.reset();
        s.staging.reset();
        if (s.framebuffer != VK_NULL_HANDLE) {
            api.vkDestroyFramebuffer(dev, s.framebuffer, nullptr);
        }
        if (s.fence != VK_NULL_HANDLE) {
            api.vkDestroyFence(dev, s.fence, nullptr);
        }
        if (s.pool != VK_NULL_HANDLE) {
            api.vkDestroyCommandPool(dev, s.pool, nullptr);
        }
    }
    for (VkDescriptorPool p : pools) {
        api.vkDestroyDescriptorPool(dev, p, nullptr);
    }
    for (VkSampler s : samplers) {
        if (s != VK_NULL_HANDLE) {
            api.vkDestroySampler(dev, s, nullptr);
        }
    }
    if (pipeline != VK_NULL_HANDLE) {
        api.vkDestroyPipeline(dev, pipeline, nullptr);
    }
    if (pipeline_layout != VK_NULL_HANDLE) {
        api.vkDestroyPipelineLayout(dev, pipeline_layout, nullptr);
    }
    if (set_layout != VK_NULL_HANDLE) {
        api.vkDestroyDescriptorSetLayout(dev, set_layout, nullptr);
    }
    if (render_pass != VK_NULL_HANDLE) {
        api.vkDestroyRenderPass(dev, render_pass, nullptr);
    }
}

bool VulkanRenderer::Impl::build_render_pass(VkFormat format) {
    VkAttachmentDescription color{};
    color.format = format;
    color.samples = VK_SAMPLE_COUNT_1_BIT;
    color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    color.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    color.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // UNDEFINED accepts the target in whatever layout it is in and lets its old contents go, which
    // fits an attachment that is cleared on load.
    color.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    color.finalLayout = final_layout;
    const VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &ref;
    // In: the clear waits for whatever last used the image (a swapchain's acquire semaphore
    // signals at this stage). Out: the picture is written before a copy reads it.
    const bool copied = final_layout == VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    // The second dependency also covers the change to final_layout. For a copied target it makes
    // the colour writes visible to transfer reads. Otherwise it names no later access, so whoever
    // uses the image next must synchronise by other means, such as the signal semaphore.
    const VkSubpassDependency deps[2] = {
        {VK_SUBPASS_EXTERNAL, 0, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, 0},
        {0, VK_SUBPASS_EXTERNAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
         copied ? VK_PIPELINE_STAGE_TRANSFER_BIT : VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
         VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
         copied ? VkAccessFlags{VK_ACCESS_TRANSFER_READ_BIT} : VkAccessFlags{0}, 0},
    };
    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = 1;
    info.pAttachments = &color;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 2;
    info.pDependencies = deps;
    return device.check(api.vkCreateRenderPass(dev, &info, nullptr, &render_pass),
                        "vkCreateRenderPass");
}

// Makes the descriptor set layout, the pipeline layout and the pipeline, in that order because
// each needs the one before. The pipeline also needs render_pass, so build calls build_render_pass
// first. What was made before a failure stays in the members for the destructor.
bool VulkanRenderer::Impl::build_pipeline() {
    const VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                               VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo set_info{};
    set_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    set_info.bindingCount = 1;
    set_info.pBindings = &binding;
    if (!device.check(api.vkCreateDescriptorSetLayout(dev, &set_info, nullptr, &set_layout),
                      "vkCreateDescriptorSetLayout")) {
        return false;
    }
    // Two floats, 8 bytes: the target's size in points, pushed by render_frame for the vertex
    // shader.
    const VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT, 0, 2 * sizeof(float)};
    VkPipelineLayoutCreateInfo layout_info{};
    layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &set_layout;
    layout_info.pushConstantRangeCount = 1;
    layout_info.pPushConstantRanges = &push;
    if (!device.check(api.vkCreatePipelineLayout(dev, &layout_info, nullptr, &pipeline_layout),
                      "vkCreatePipelineLayout")) {
        return false;
    }

    // Starting null lets the cleanup at the end destroy just the modules that were made, whether
    // the loop or the pipeline call failed.
    VkShaderModule modules[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
    const std::pair<const std::uint32_t*, std::size_t> code[2] = {
        {VESKA_GUI_VERT_SPV, sizeof VESKA_GUI_VERT_SPV},
        {VESKA_GUI_FRAG_SPV, sizeof VESKA_GUI_FRAG_SPV}};
    bool ok = true;
    for (int i = 0; i < 2 && ok; ++i) {
        VkShaderModuleCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
        info.pCode = code[i].first;
        info.codeSize = code[i].second;
        ok = device.check(api.vkCreateShaderModule(dev, &info, nullptr, &modules[i]),
                          "vkCreateShaderModule");
    }
    if (ok) {
        VkPipelineShaderStageCreateInfo stages[2]{};
        for (int i = 0; i < 2; ++i) {
            stages[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
            stages[i].stage = i == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
            stages[i].module = modules[i];
            stages[i].pName = "main";
        }
        const VkVertexInputBindingDescription vertex_binding{0, sizeof(Vertex),
                                                             VK_VERTEX_INPUT_RATE_VERTEX};
        const VkVertexInputAttributeDescription attributes[3] = {
            {0, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(Vertex, pos)},
            {1, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(Vertex, uv)},
            {2, 0, VK_FORMAT_R8G8B8A8_UNORM, offsetof(Vertex, color)}};
        VkPipelineVertexInputStateCreateInfo vertex_input{};
        vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
        vertex_input.vertexBindingDescriptionCount = 1;
        vertex_input.pVertexBindingDescriptions = &vertex_binding;
        vertex_input.vertexAttributeDescriptionCount = 3;
        vertex_input.pVertexAttributeDescriptions = attributes;
        VkPipelineInputAssemblyStateCreateInfo assembly{};
        assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
        assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        VkPipelineViewportStateCreateInfo viewport{};
        viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
        // Only the counts are fixed; the rectangles are dynamic state, so one pipeline serves
        // targets of different sizes.
        viewport.viewportCount = 1;
        viewport.scissorCount = 1;
        VkPipelineRasterizationStateCreateInfo raster{};
        raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
        raster.polygonMode = VK_POLYGON_MODE_FILL;
        raster.cullMode = VK_CULL_MODE_NONE;
        raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
        raster.lineWidth = 1.0f;
        VkPipelineMultisampleStateCreateInfo multisample{};
        multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
        multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
        VkPipelineColorBlendAttachmentState blend{};
        blend.blendEnable = VK_TRUE;
        // Blending for premultiplied colour. A source red of 0.5 at alpha 0.5 over a red of 0.2
        // gives 0.5 + 0.2 * (1 - 0.5) = 0.6. Alpha adds up as coverage: a source of 0.5 over 0.5
        // gives 0.5 * (1 - 0.5) + 0.5 = 0.75.
        blend.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
        blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        blend.colorBlendOp = VK_BLEND_OP_ADD;
        blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
        blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        blend.alphaBlendOp = VK_BLEND_OP_ADD;
        blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                               VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
        VkPipelineColorBlendStateCreateInfo blending{};
        blending.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
        blending.attachmentCount = 1;
        blending.pAttachments = &blend;
        const VkDynamicState dynamic_states[2] = {VK_DYNAMIC_STATE_VIEWPORT,
                                                  VK_DYNAMIC_STATE_SCISSOR};
        VkPipelineDynamicStateCreateInfo dynamic{};
        dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
        dynamic.dynamicStateCount = 2;
        dynamic.pDynamicStates = dynamic_states;
        VkGraphicsPipelineCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
        info.stageCount = 2;
        info.pStages = stages;
        info.pVertexInputState = &vertex_input;
        info.pInputAssemblyState = &assembly;
        info.pViewportState = &viewport;
        info.pRasterizationState = &raster;
        info.pMultisampleState = &multisample;
        info.pColorBlendState = &blending;
        info.pDynamicState = &dynamic;
        info.layout = pipeline_layout;
        info.renderPass = render_pass;
        ok = device.check(
            api.vkCreateGraphicsPipelines(dev, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline),
            "vkCreateGraphicsPipelines");
    }
    for (VkShaderModule m : modules) {
        if (m != VK_NULL_HANDLE) {
            api.vkDestroyShaderModule(dev, m, nullptr);
        }
    }
    return ok;
}

bool VulkanRenderer::Impl::build(VkFormat format, std::uint32_t frames) {
    if (!build_render_pass(format) || !build_pipeline()) {
        return false;
    }
    // At least one slot, even for 0 frames: slots[next_slot] and the modulo in render_frame need a
    // non-empty vector.
    slots.resize(std::max<std::uint32_t>(frames, 1));
    for (Slot& s : slots) {
        VkCommandPoolCreateInfo pool_info{};
        pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        pool_info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
        pool_info.queueFamilyIndex = device.queue_family();
        if (!device.check(api.vkCreateCommandPool(dev, &pool_info, nullptr, &s.pool),
                          "vkCreateCommandPool")) {
            return false;
        }
        VkCommandBufferAllocateInfo cmd_info{};
        cmd_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        cmd_info.commandPool = s.pool;
        cmd_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        cmd_info.commandBufferCount = 1;
        if (!device.check(api.vkAllocateCommandBuffers(dev, &cmd_info, &s.cmd),
                          "vkAllocateCommandBuffers")) {
            return false;
        }
        // Created unsignalled; wait_for looks at pending first, so a slot that was never submitted
        // is not waited on.
        VkFenceCreateInfo fence_info{};
        fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        if (!device.check(api.vkCreateFence(dev, &fence_info, nullptr, &s.fence),
                          "vkCreateFence")) {
            return false;
        }
    }
    return true;
}

// Returns the cached sampler or makes it; null means failure. s is a reference into the array, so
// creating through it fills the cache, and setting it back to null after a failure lets a later
// call try again.
VkSampler VulkanRenderer::Impl::sampler(const TextureOptions& options) {
    VkSampler& s = samplers[sampler_index(options)];
    if (s != VK_NULL_HANDLE) {
        return s;
    }
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = vk_filter(options.magnification);
    info.minFilter = vk_filter(options.minification);
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = vk_wrap(options.wrap_mode);
    info.addressModeV = info.addressModeU;
    info.addressModeW = info.addressModeU;
    info.maxLod = 0.0f;
    if (!device.check(api.vkCreateSampler(dev, &info, nullptr, &s), "vkCreateSampler")) {
        s = VK_NULL_HANDLE;
    }
    return s;
}

// Gives tex a descriptor set that points at its image, so tex.image must already hold one. Pools
// are tried from the oldest on: with one full pool, attempt 0 fails, attempt 1 equals
// pools.size(), a second pool is added and the set comes from that. On false tex.set is null,
// which destroy accepts.
bool VulkanRenderer::Impl::allocate_set(Texture& tex, const TextureOptions& options) {
    const VkSampler smp = sampler(options);
    if (smp == VK_NULL_HANDLE) {
        return false;
    }
    // Freed sets go back to their pool; a new pool is added only when every pool is full.
    for (std::size_t attempt = 0; attempt <= pools.size() && tex.set == VK_NULL_HANDLE; ++attempt) {
        if (attempt == pools.size()) {
            const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                            SETS_PER_POOL};
            VkDescriptorPoolCreateInfo info{};
            info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
            // Without this flag destroy could not return single sets with vkFreeDescriptorSets.
            info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
            info.maxSets = SETS_PER_POOL;
            info.poolSizeCount = 1;
            info.pPoolSizes = &size;
            VkDescriptorPool pool = VK_NULL_HANDLE;
            if (!device.check(api.vkCreateDescriptorPool(dev, &info, nullptr, &pool),
                              "vkCreateDescriptorPool")) {
                return false;
            }
            pools.push_back(pool);
        }
        VkDescriptorSetAllocateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        info.descriptorPool = pools[attempt];
        info.descriptorSetCount = 1;
        info.pSetLayouts = &set_layout;
        // A full or fragmented pool is an expected answer here, so the result does not go straight
        // to check; the loop just moves on to the next pool. Other errors end the search.
        const VkResult r = api.vkAllocateDescriptorSets(dev, &info, &tex.set);
        if (r == VK_SUCCESS) {
            tex.pool = pools[attempt];
        } else if (r != VK_ERROR_OUT_OF_POOL_MEMORY && r != VK_ERROR_FRAGMENTED_POOL) {
            tex.set = VK_NULL_HANDLE;
            return device.check(r, "vkAllocateDescriptorSets");
        } else {
            tex.set = VK_NULL_HANDLE;
        }
    }
    if (tex.set == VK_NULL_HANDLE) {
        return false;
    }
    const VkDescriptorImageInfo image{smp, tex.image->view(),
                                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = tex.set;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &image;
    api.vkUpdateDescriptorSets(dev, 1, &write, 0, nullptr);
    return true;
}

// Only for textures that no pending frame uses. The set goes before the image whose view it refers
// to, and nulling it keeps a second call from freeing it twice.
void VulkanRenderer::Impl::destroy(Texture& tex) {
    if (tex.set != VK_NULL_HANDLE) {
        api.vkFreeDescriptorSets(dev, tex.pool, 1, &tex.set);
        tex.set = VK_NULL_HANDLE;
    }
    tex.image.reset();
}

// Returns the highest serial for which that frame and the ones before it are known to be finished.
// It starts from the last submitted serial and lowers the answer below each slot still pending:
// with next_serial 8 and frames 6 and 7 pending, done goes from 7 to 5. Fences found signalled
// also clear pending, so a later wait_for returns at once.
std::uint64_t VulkanRenderer::Impl::completed_serial() {
    std::uint64_t done = next_serial - 1;
    for (Slot& s : slots) {
        if (!s.pending) {
            continue;
        }
        const VkResult r = api.vkGetFenceStatus(dev, s.fence);
        if (r == VK_SUCCESS) {
            s.pending = false;
            continue;
        }
        // A failed query is reported, but the slot still counts as pending, so its textures are
        // kept.
        if (r != VK_NOT_READY) {
            device.check(r, "vkGetFenceStatus");
        }
        done = std::min(done, s.serial - 1);
    }
    return done;
}

// Moves the entries still needed to the front, destroys the rest and cuts them off. With done at
// 5, a texture retired at serial 5 goes and one at 6 stays. It does not block, as completed_serial
// just polls the fences.
void VulkanRenderer::Impl::release_completed() {
    if (retired.empty()) {
        return;
    }
    const std::uint64_t done = completed_serial();
    auto keep = std::stable_partition(retired.begin(), retired.end(),
                                      [done](const Retired& r) { return r.serial > done; });
    for (auto it = keep; it != retired.end(); ++it) {
        destroy(it->texture);
    }
    retired.erase(keep, retired.end());
}

void VulkanRenderer::Impl::retire(Texture&& tex) {
    // Any frame submitted so far may sample it.
    retired.push_back({next_serial - 1, std::move(tex)});
}

// Leaves a buffer of at least need bytes in place, or none on failure. Old contents are not
// carried over to a new buffer, so callers write everything they need afterwards. Call it only for
// the slot being recorded, after wait_for.
bool VulkanRenderer::Impl::ensure_buffer(std::optional<VulkanBuffer>& buffer, VkDeviceSize need,
                                         VkBufferUsageFlags usage) {
    if (buffer && buffer->size() >= need) {
        return true;
    }
    // The slot's last frame has completed, so its buffer may go at once.
    buffer.reset();
    buffer = device.make_buffer(grown_size(need), usage, true, false);
    return buffer.has_value();
}

// Copies the pixels into one staging buffer and records, for each image, a barrier, a copy and a
// barrier back. It must run before the render pass begins, as such copies are not allowed inside
// one. Images that do not pass the checks are skipped without failing the frame; false means that
// a Vulkan object could not be made or the flush failed.
bool VulkanRenderer::Impl::upload_textures(Slot& slot, const TexturesDelta& delta) {
    const std::size_t max_side = device.limits().maxImageDimension2D;
    // An upper bound, since a sub-image rejected later is counted too. Both loops apply the same
    // uploadable test, so the copies fit. Images of 10 x 10 and 4 x 4 pixels need 400 + 64 = 464
    // bytes, the second one starting at offset 400.
    VkDeviceSize bytes = 0;
    for (const auto& [id, d] : delta.set) {
        if (d.image && image_uploadable(*d.image, max_side)) {
            bytes += VkDeviceSize{d.image->pixels.size()} * 4;
        }
    }
    if (bytes == 0) {
        return true;
    }
    if (!ensure_buffer(slot.staging, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT)) {
        return false;
    }
    VkDeviceSize offset = 0;
    for (const auto& [id, d] : delta.set) {
        if (!d.image || !image_uploadable(*d.image, max_side)) {
            continue;
        }
        const ColorImage& img = *d.image;
        const auto w = static_cast<std::uint32_t>(img.width());
        const auto h = static_cast<std::uint32_t>(img.height());
        VkImageLayout old_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        VkOffset3D at{0, 0, 0};
        Texture* tex = nullptr;
        if (d.pos) {
            auto it = textures.find(id.value);
            if (it == textures.end()) {
                continue; // a sub-image of a texture we never received
            }
            if (!sub_image_fits(*d.pos, w, h, it->second.width, it->second.height)) {
                continue;
            }
            const auto [x, y] = *d.pos;
            tex = &it->second;
            at = {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 0};
        } else {
            // A whole new image, even for a known id: a frame in flight may still sample the
            // old one, so that one waits in the free list.
            Texture fresh;
            fresh.image = device.make_image(
                w, h, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
            fresh.width = w;
            fresh.height = h;
            // Entered in the map only once both the image and the set exist, so a failure here
            // leaves the old texture under this id in place.
            if (!fresh.image || !allocate_set(fresh, d.options)) {
                destroy(fresh);
                return false;
            }
            auto it = textures.find(id.value);
            if (it != textures.end()) {
                retire(std::move(it->second));
                it->second = std::move(fresh);
            } else {
                it = textures.emplace(id.value, std::move(fresh)).first;
            }
            tex = &it->second;
            // A new image has no contents to keep. A sub-image keeps SHADER_READ_ONLY_OPTIMAL as
            // its old layout, because UNDEFINED would allow the pixels around it to be lost.
            old_layout = VK_IMAGE_LAYOUT_UNDEFINED;
        }
        std::memcpy(slot.staging->mapped() + offset, img.pixels.data(), img.pixels.size() * 4);

        VkImageMemoryBarrier barrier{};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        // Waiting for reads needs no access mask; the stage order alone keeps the write behind
        // them.
        barrier.srcAccessMask = 0;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.oldLayout = old_layout;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = tex->image->image();
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        // Earlier frames' reads of the texture finish before it is written.
        api.vkCmdPipelineBarrier(slot.cmd, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                                 VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1,
                                 &barrier);
        VkBufferImageCopy copy{};
        copy.bufferOffset = offset;
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.imageOffset = at;
        copy.imageExtent = {w, h, 1};
        api.vkCmdCopyBufferToImage(slot.cmd, slot.staging->buffer(), tex->image->image(),
                                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
        // The way back: the copy's writes become visible to the fragment shader, so the draws of
        // this same frame can sample the new pixels.
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        api.vkCmdPipelineBarrier(slot.cmd, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                 VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0, nullptr,
                                 1, &barrier);
        // Copy offsets of a colour image must be multiples of the texel size: 4 here.
        offset += VkDeviceSize{img.pixels.size()} * 4;
    }
    return slot.staging->flush();
}

// Copies the whole paint list, including parts whose commands are not drawn, so that the commands'
// index offsets can be used unchanged. render_frame calls it only when there is a draw.
bool VulkanRenderer::Impl::upload_geometry(Slot& slot, const PaintList& paint) {
    const VkDeviceSize vertex_bytes = VkDeviceSize{paint.vertices.size()} * sizeof(Vertex);
    const VkDeviceSize index_bytes = VkDeviceSize{paint.indices.size()} * sizeof(std::uint32_t);
    if (!ensure_buffer(slot.vertices, vertex_bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) ||
        !ensure_buffer(slot.indices, index_bytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT)) {
        return false;
    }
    std::memcpy(slot.vertices->mapped(), paint.vertices.data(), vertex_bytes);
    std::memcpy(slot.indices->mapped(), paint.indices.data(), index_bytes);
    return slot.vertices->flush() && slot.indices->flush();
}

VulkanRenderer::VulkanRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VulkanRenderer::~VulkanRenderer() = default;

// Returns null when one of the Vulkan objects cannot be made; the half-built Impl is then
// destroyed with what it holds.
std::unique_ptr<VulkanRenderer> VulkanRenderer::create(VulkanDevice& device, VkFormat target_format,
                                                       VkImageLayout final_layout,
                                                       std::uint32_t frames_in_flight) {
    auto impl = std::make_unique<Impl>(device, final_layout);
    if (!impl->build(target_format, frames_in_flight)) {
        return nullptr;
    }
    return std::unique_ptr<VulkanRenderer>(new VulkanRenderer(std::move(impl)));
}

std::size_t VulkanRenderer::live_texture_count() const {
    return impl_->textures.size();
}

std::size_t VulkanRenderer::retired_texture_count() const {
    return impl_->retired.size();
}

// Records and submits one frame, and returns without waiting for the GPU to finish it. The order
// matters: wait for the slot, reset its objects, upload textures, pick the draws, record the pass,
// then run after_pass. On false, next_slot and next_serial are unchanged.
bool VulkanRenderer::render_frame(const TexturesDelta& textures, const PaintList& paint,
                                  const Target& target, float pixels_per_point,
                                  std::array<float, 4> clear, const AfterPass& after_pass,
                                  const FrameSync& sync, const char* label) {
    Impl& m = *impl_;
    const vk::DeviceApi& api = m.api;
    if (target.width == 0 || target.height == 0 || target.view == VK_NULL_HANDLE) {
        return false;
    }
    // Tests whether there is a value, not the index itself, so slot 0 passes.
    if (!wait_for_next_slot()) {
        return false;
    }
    Impl::Slot& slot = m.slots[m.next_slot];
    // Left over from the slot's previous frame; it could not go until that frame's fence had been
    // waited for.
    if (slot.framebuffer != VK_NULL_HANDLE) {
        api.vkDestroyFramebuffer(m.dev, slot.framebuffer, nullptr);
        slot.framebuffer = VK_NULL_HANDLE;
    }
    // vkQueueSubmit needs an unsignalled fence, and the pool may be reset only when its command
    // buffer is no longer pending, so both resets come after the wait.
    if (!m.device.check(api.vkResetFences(m.dev, 1, &slot.fence), "vkResetFences") ||
        !m.device.check(api.vkResetCommandPool(m.dev, slot.pool, 0), "vkResetCommandPool")) {
        return false;
    }
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (!m.device.check(api.vkBeginCommandBuffer(slot.cmd, &begin), "vkBeginCommandBuffer")) {
        return false;
    }
    m.device.set_name(VK_OBJECT_TYPE_COMMAND_BUFFER, reinterpret_cast<std::uint64_t>(slot.cmd),
                      label);
    m.device.begin_label(slot.cmd, label);
    // Comes before the draws are chosen, so a texture that arrives with this frame is found in the
    // map.
    if (!m.upload_textures(slot, textures)) {
        api.vkEndCommandBuffer(slot.cmd);
        return false;
    }
    // Only the commands that will be drawn; vertices and indices are uploaded when there is one.
    const float ppp = drawable_pixels_per_point(pixels_per_point);
    struct Draw {
        VkDescriptorSet set;
        PixelRect clip;
        const DrawCommand* cmd;
    };
    std::vector<Draw> draws;
    draws.reserve(paint.commands.size());
    for (const DrawCommand& cmd : paint.commands) {
        auto it = m.textures.find(cmd.texture.value);
        // A command with an unknown texture or a range outside the paint list is dropped, and the
        // rest of the frame is still drawn.
        if (it == m.textures.end() || !command_in_range(paint, cmd)) {
            continue;
        }
        if (const auto clip = clip_rect_pixels(cmd.clip_rect, ppp, target.width, target.height)) {
            draws.push_back({it->second.set, *clip, &cmd});
        }
    }
    // With no draws the geometry buffers are left alone, and the frame still clears the target and
    // runs after_pass.
    if (!draws.empty() && !m.upload_geometry(slot, paint)) {
        api.vkEndCommandBuffer(slot.cmd);
        return false;
    }

    VkFramebufferCreateInfo fb_info{};
    fb_info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fb_info.renderPass = m.render_pass;
    fb_info.attachmentCount = 1;
    // Ties the frame to target.view, which must stay alive until this frame is done.
    fb_info.pAttachments = &target.view;
    fb_info.width = target.width;
    fb_info.height = target.height;
    fb_info.layers = 1;
    if (!m.device.check(api.vkCreateFramebuffer(m.dev, &fb_info, nullptr, &slot.framebuffer),
                        "vkCreateFramebuffer")) {
        slot.framebuffer = VK_NULL_HANDLE;
        api.vkEndCommandBuffer(slot.cmd);
        return false;
    }
    VkClearValue clear_value{};
    std::copy(clear.begin(), clear.end(), clear_value.color.float32);
    VkRenderPassBeginInfo pass{};
    pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    pass.renderPass = m.render_pass;
    pass.framebuffer = slot.framebuffer;
    pass.renderArea = {{0, 0}, {target.width, target.height}};
    pass.clearValueCount = 1;
    pass.pClearValues = &clear_value;
    api.vkCmdBeginRenderPass(slot.cmd, &pass, VK_SUBPASS_CONTENTS_INLINE);
    if (!draws.empty()) {
        api.vkCmdBindPipeline(slot.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m.pipeline);
        const VkViewport viewport{
            0.0f, 0.0f, static_cast<float>(target.width), static_cast<float>(target.height),
            0.0f, 1.0f};
        api.vkCmdSetViewport(slot.cmd, 0, 1, &viewport);
        // Points rather than pixels: 800 x 600 at 2 pixels per point gives 400 x 300.
        const float screen[2] = {static_cast<float>(target.width) / ppp,
                                 static_cast<float>(target.height) / ppp};
        api.vkCmdPushConstants(slot.cmd, m.pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT, 0,
                               sizeof screen, screen);
        const VkDeviceSize zero = 0;
        const VkBuffer vertex_buffer = slot.vertices->buffer();
        api.vkCmdBindVertexBuffers(slot.cmd, 0, 1, &vertex_buffer, &zero);
        api.vkCmdBindIndexBuffer(slot.cmd, slot.indices->buffer(), 0, VK_INDEX_TYPE_UINT32);
        // Skips repeated binds: draws with textures A, A, B bind twice.
        VkDescriptorSet bound = VK_NULL_HANDLE;
        for (const Draw& d : draws) {
            // Turns corners into offset and size: x0 = 10 and x1 = 110 give offset 10 and width
            // 100.
            const VkRect2D scissor{
                {static_cast<std::int32_t>(d.clip.x0), static_cast<std::int32_t>(d.clip.y0)},
                {d.clip.x1 - d.clip.x0, d.clip.y1 - d.clip.y0}};
            api.vkCmdSetScissor(slot.cmd, 0, 1, &scissor);
            if (d.set != bound) {
                api.vkCmdBindDescriptorSets(slot.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS,
                                            m.pipeline_layout, 0, 1, &d.set, 0, nullptr);
                bound = d.set;
            }
            // index_offset counts indices, not bytes. The vertex offset is 0, so index values
            // count from the start of the whole vertex list.
            api.vkCmdDrawIndexed(slot.cmd, d.cmd->index_count, 1, d.cmd->index_offset, 0, 0);
        }
    }
    api.vkCmdEndRenderPass(slot.cmd);
    // Recorded outside the pass, with the target already in final_layout. It goes into the same
    // submit, so the frame's fence covers it too.
    if (after_pass) {
        after_pass(slot.cmd);
    }
    m.device.end_label(slot.cmd);
    if (!m.device.check(api.vkEndCommandBuffer(slot.cmd), "vkEndCommandBuffer")) {
        return false;
    }
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    // A count of 0 makes Vulkan ignore the pointers, so a frame without semaphores can still pass
    // their addresses.
    submit.waitSemaphoreCount = sync.wait != VK_NULL_HANDLE ? 1 : 0;
    submit.pWaitSemaphores = &sync.wait;
    submit.pWaitDstStageMask = &sync.wait_stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &slot.cmd;
    submit.signalSemaphoreCount = sync.signal != VK_NULL_HANDLE ? 1 : 0;
    submit.pSignalSemaphores = &sync.signal;
    if (!m.device.check(api.vkQueueSubmit(m.device.queue(), 1, &submit, slot.fence),
                        "vkQueueSubmit")) {
        return false;
    }
    // Set only after the submit succeeded; otherwise wait_for would sit out its time limit on a
    // fence that nothing signals.
    slot.pending = true;
    slot.serial = m.next_serial++;
    m.next_slot = (m.next_slot + 1) % m.slots.size();
    return true;
}

// Call it after the render_frame that got the same delta: that frame may still draw these
// textures, and retire tags them with its serial only once it has been submitted. Unknown ids are
// ignored. Textures whose frames have completed are destroyed at once; the others wait for a later
// release or the destructor.
void VulkanRenderer::free_textures(const TexturesDelta& textures) {
    for (TextureId id : textures.free) {
        auto it = impl_->textures.find(id.value);
        if (it != impl_->textures.end()) {
            impl_->retire(std::move(it->second));
            impl_->textures.erase(it);
        }
    }
    impl_->release_completed();
}

// On failure pending stays set, so the slot is not reused and a later call waits again.
bool VulkanRenderer::Impl::wait_for(Slot& slot) {
    if (slot.pending) {
        if (!device.check(api.vkWaitForFences(dev, 1, &slot.fence, VK_TRUE, FRAME_WAIT_NS),
                          "vkWaitForFences")) {
            return false;
        }
        slot.pending = false;
    }
    return true;
}

// Blocks until the next slot's frame is done and returns that slot's index. A caller may use it
// ahead of render_frame, which calls it again; the second call finds pending clear and does not
// wait.
std::optional<std::uint32_t> VulkanRenderer::wait_for_next_slot() {
    Impl& m = *impl_;
    if (!m.wait_for(m.slots[m.next_slot])) {
        return std::nullopt;
    }
    m.release_completed();
    return static_cast<std::uint32_t>(m.next_slot);
}

// Waits for the frames of all slots, going on past a failed one so that the others are still
// cleaned up. Framebuffers go too, so that they no longer refer to image views the caller may want
// to destroy. With all slots done, completed_serial equals the last submitted serial and the
// retired list empties.
bool VulkanRenderer::wait_idle() {
    Impl& m = *impl_;
    bool ok = true;
    for (Impl::Slot& s : m.slots) {
        if (!m.wait_for(s)) {
            ok = false;
        } else if (s.framebuffer != VK_NULL_HANDLE) {
            m.api.vkDestroyFramebuffer(m.dev, s.framebuffer, nullptr);
            s.framebuffer = VK_NULL_HANDLE;
        }
    }
    m.release_completed();
    return ok;
}

} // namespace veska
