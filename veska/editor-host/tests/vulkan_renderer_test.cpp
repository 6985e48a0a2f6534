// The Vulkan layer below the off-screen render, frame by frame: a renderer with two frames in
// flight drawing into a small target of our own, read back after each frame. Sub-image uploads,
// textures freed or replaced while frames may be in flight, commands that must be skipped, the
// failure reports, and the validation capture itself. Everything runs under validation.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "log_sink.hpp"
#include "vulkan_device.hpp"
#include "vulkan_renderer.hpp"
#include "vulkan_validation.hpp"

namespace veska {
namespace {

using Rgba = std::array<int, 4>;

constexpr std::uint32_t W = 8;
constexpr std::uint32_t H = 2;
constexpr std::array<float, 4> BLACK{0.0f, 0.0f, 0.0f, 1.0f};

ImageDelta whole(std::vector<Color32> pixels, std::size_t w, std::size_t h) {
    auto img = std::make_shared<ColorImage>(w, h);
    img->pixels = std::move(pixels);
    return {img, TextureOptions{TextureFilter::Nearest, TextureFilter::Nearest}, std::nullopt};
}

ImageDelta part(std::vector<Color32> pixels, std::size_t w, std::size_t x, std::size_t y) {
    ImageDelta d = whole(std::move(pixels), w, 1);
    d.pos = {x, y};
    return d;
}

// A quad over the whole W x H target (1 point per pixel) showing the whole texture.
PaintList quad(TextureId texture) {
    PaintList p;
    p.vertices = {{{0, 0}, {0, 0}, Color32::WHITE},
                  {{W, 0}, {1, 0}, Color32::WHITE},
                  {{W, H}, {1, 1}, Color32::WHITE},
                  {{0, H}, {0, 1}, Color32::WHITE}};
    p.indices = {0, 1, 2, 0, 2, 3};
    p.commands.push_back({Rect{{0, 0}, {W, H}}, texture, 0, 6});
    return p;
}

class VulkanFrames : public ::testing::Test {
protected:
    void SetUp() override {
        VulkanDevice::Request request;
        request.label = "vulkan renderer test";
        request.lost = lost_;
        device_ = VulkanDevice::create(request);
        if (!device_) {
            GTEST_SKIP() << "no Vulkan device on this machine";
        }
        target_ = device_->make_image(
            W, H, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
        readback_ = device_->make_buffer(W * H * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true, true);
        renderer_ = VulkanRenderer::create(*device_, VK_FORMAT_R8G8B8A8_UNORM,
                                           VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, 2);
        ASSERT_TRUE(target_ && readback_ && renderer_);
    }
    void TearDown() override {
        renderer_.reset();
        readback_.reset();
        target_.reset();
        device_.reset();
    }

    // One frame, its picture copied into the read-back buffer.
    bool frame(const TexturesDelta& textures, const PaintList& paint,
               std::array<float, 4> clear = BLACK, float ppp = 1.0f) {
        const auto copy = [this](VkCommandBuffer cmd) {
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageExtent = {W, H, 1};
            device_->api().vkCmdCopyImageToBuffer(cmd, target_->image(),
                                                  VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                                  readback_->buffer(), 1, &region);
        };
        const bool ok =
            renderer_->render_frame(textures, paint, {target_->image(), target_->view(), W, H}, ppp,
                                    clear, copy, {}, "test-frame");
        renderer_->free_textures(textures);
        return ok;
    }
    std::vector<Rgba> row(std::uint32_t y) {
        EXPECT_TRUE(renderer_->wait_idle());
        EXPECT_TRUE(readback_->invalidate());
        std::vector<Rgba> out;
        for (std::uint32_t x = 0; x < W; ++x) {
            const std::uint8_t* p = readback_->mapped() + (y * W + x) * 4;
            out.push_back({p[0], p[1], p[2], p[3]});
        }
        return out;
    }

    test::ValidationCapture validation_;
    DeviceLostFlag lost_ = make_device_lost_flag();
    std::unique_ptr<VulkanDevice> device_;
    std::optional<VulkanImage> target_;
    std::optional<VulkanBuffer> readback_;
    std::unique_ptr<VulkanRenderer> renderer_;
};

constexpr Color32 RED{255, 0, 0, 255};
constexpr Color32 GREEN{0, 255, 0, 255};
constexpr Color32 BLUE{0, 0, 255, 255};
constexpr Color32 OPAQUE_BLACK{0, 0, 0, 255};
constexpr Rgba R{255, 0, 0, 255};
constexpr Rgba G{0, 255, 0, 255};
constexpr Rgba B{0, 0, 255, 255};
constexpr Rgba K{0, 0, 0, 255};
constexpr Rgba Wh{255, 255, 255, 255};

TEST_F(VulkanFrames, SubImagesLandInPlaceAndBadUploadsAreSkipped) {
    // Frame 1: a 4 x 1 texture, each texel two pixels wide on the target.
    TexturesDelta first;
    first.set.push_back({TextureId{1}, whole({RED, GREEN, BLUE, Color32::WHITE}, 4, 1)});
    ASSERT_TRUE(frame(first, quad(TextureId{1})));
    EXPECT_EQ(row(0), (std::vector<Rgba>{R, R, G, G, B, B, Wh, Wh}));

    // Frame 2: texels 1 and 2 become black; uploads that do not fit are skipped whole.
    TexturesDelta second;
    second.set.push_back({TextureId{1}, part({OPAQUE_BLACK, OPAQUE_BLACK}, 2, 1, 0)});
    second.set.push_back({TextureId{1}, part({GREEN, GREEN}, 2, 3, 0)}); // past the right edge
    second.set.push_back({TextureId{1}, part({GREEN}, 1, 0, 1)});        // below the last row
    second.set.push_back({TextureId{9}, part({GREEN}, 1, 0, 0)});        // a texture never made
    auto short_image = std::make_shared<ColorImage>(2, 2);
    short_image->pixels.resize(3); // fewer pixels than its size says
    second.set.push_back(
        {TextureId{1},
         {short_image, TextureOptions{TextureFilter::Nearest, TextureFilter::Nearest}, {{0, 0}}}});
    ASSERT_TRUE(frame(second, quad(TextureId{1})));
    EXPECT_EQ(row(1), (std::vector<Rgba>{R, R, K, K, K, K, Wh, Wh}));
    EXPECT_EQ(renderer_->live_texture_count(), 1u);
}

TEST_F(VulkanFrames, FreedAndReplacedTexturesWaitForTheirFrames) {
    TexturesDelta make;
    make.set.push_back({TextureId{1}, whole({RED}, 1, 1)});
    make.set.push_back({TextureId{2}, whole({GREEN}, 1, 1)});
    ASSERT_TRUE(frame(make, quad(TextureId{1})));
    // The next frames start before the first is known to be done: with two frames in flight the
    // replaced and the freed images may still be sampled, so they wait in the free list.
    TexturesDelta replace;
    replace.set.push_back({TextureId{1}, whole({BLUE, BLUE}, 2, 1)});
    ASSERT_TRUE(frame(replace, quad(TextureId{1})));
    EXPECT_EQ(row(0), (std::vector<Rgba>(W, B))) << "the replacement, not the first image";
    // A texture is freed after the frame that draws with it.
    TexturesDelta drop;
    drop.free.push_back(TextureId{2});
    ASSERT_TRUE(frame(drop, quad(TextureId{2})));
    EXPECT_EQ(row(0), (std::vector<Rgba>(W, G)));
    EXPECT_EQ(renderer_->live_texture_count(), 1u);
    EXPECT_EQ(renderer_->retired_texture_count(), 0u) << "released once every frame is done";

    // A freed texture is no longer drawn: its command is skipped and the clear colour stays.
    ASSERT_TRUE(frame({}, quad(TextureId{2}), {1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(row(0), (std::vector<Rgba>(W, R)));
}

TEST_F(VulkanFrames, CommandsThatCannotBeDrawnAreSkipped) {
    TexturesDelta make;
    make.set.push_back({TextureId{1}, whole({RED}, 1, 1)});
    PaintList paint = quad(TextureId{1});
    const DrawCommand good = paint.commands[0];
    paint.commands.clear();
    paint.indices.push_back(4); // one index past the last vertex
    auto cmd = [&](Rect clip, TextureId t, std::uint32_t offset, std::uint32_t count) {
        paint.commands.push_back({clip, t, offset, count});
    };
    cmd(good.clip_rect, TextureId{1}, 4, 3);           // reads the index past the vertices
    cmd(good.clip_rect, TextureId{1}, 6, 6);           // indices past the end of the list
    cmd(good.clip_rect, TextureId{7}, 0, 6);           // a texture never uploaded
    cmd(Rect{{3, 0}, {3, 2}}, TextureId{1}, 0, 6);     // an empty clip rectangle
    cmd(Rect{{-50, -50}, {2, 9}}, TextureId{1}, 0, 6); // clipped to the target's left quarter
    ASSERT_TRUE(frame(make, paint, BLACK, std::nanf("")));
    EXPECT_EQ(row(0), (std::vector<Rgba>{R, R, K, K, K, K, K, K}));
}

TEST_F(VulkanFrames, ManyFramesThroughTwoSlots) {
    // Each frame reuses a slot whose previous frame must have completed first.
    TexturesDelta make;
    make.set.push_back({TextureId{1}, whole({Color32::WHITE}, 1, 1)});
    ASSERT_TRUE(frame(make, quad(TextureId{1})));
    for (int i = 0; i < 7; ++i) {
        PaintList paint = quad(TextureId{1});
        const auto shade = static_cast<std::uint8_t>(30 * i);
        for (Vertex& v : paint.vertices) {
            v.color = Color32::from_gray(shade);
        }
        ASSERT_TRUE(frame({}, paint));
        EXPECT_EQ(row(1)[3], (Rgba{shade, shade, shade, 255})) << "frame " << i;
    }
}

TEST_F(VulkanFrames, FailuresAreReportedOnceAndByName) {
    test::SinkScope log(LogLevel::Warn);
    EXPECT_FALSE(device_->check(VK_ERROR_OUT_OF_DEVICE_MEMORY, "vkAllocateMemory"));
    EXPECT_FALSE(lost_->load()) << "only a lost device sets the flag";
    EXPECT_FALSE(device_->check(VK_ERROR_DEVICE_LOST, "vkQueueSubmit"));
    EXPECT_FALSE(device_->check(VK_ERROR_DEVICE_LOST, "vkWaitForFences"));
    EXPECT_TRUE(lost_->load());
    EXPECT_TRUE(device_->is_lost());
    const std::vector<test::LogLine> lines = log.sink.lines();
    ASSERT_EQ(lines.size(), 2u) << "one error, and one warning for the lost device";
    EXPECT_EQ(lines[0].level, LogLevel::Error);
    EXPECT_EQ(lines[0].target, RENDERER_LOG_TARGET);
    EXPECT_EQ(lines[0].message, "vkAllocateMemory failed: VK_ERROR_OUT_OF_DEVICE_MEMORY");
    EXPECT_EQ(lines[1].level, LogLevel::Warn);
    EXPECT_EQ(lines[1].message,
              "GPU device lost (unknown): vkQueueSubmit returned VK_ERROR_DEVICE_LOST");
}

TEST_F(VulkanFrames, ValidationMessagesReachTheCapture) {
    if (!vulkan_validation_layer_installed()) {
        GTEST_SKIP() << "the Khronos validation layer is not installed";
    }
    // A sampler whose largest level of detail lies below its smallest: invalid, and harmless.
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.minLod = 1.0f;
    info.maxLod = 0.0f;
    VkSampler sampler = VK_NULL_HANDLE;
    device_->api().vkCreateSampler(device_->device(), &info, nullptr, &sampler);
    if (sampler != VK_NULL_HANDLE) {
        device_->api().vkDestroySampler(device_->device(), sampler, nullptr);
    }
    EXPECT_FALSE(validation_.messages().empty());
    validation_.clear();
}

TEST(VulkanAdapter, HardwareOnlyRequestsNeverGetASoftwareAdapter) {
    test::ValidationCapture validation;
    VulkanDevice::Request request;
    request.software_accepted = false;
    if (auto device = VulkanDevice::create(request)) {
        EXPECT_NE(device->adapter_type(), VK_PHYSICAL_DEVICE_TYPE_CPU) << device->adapter_name();
    }
    request.software_accepted = true;
    if (auto device = VulkanDevice::create(request)) {
        EXPECT_GT(device->max_target_side(), 0u);
    }
}

TEST(VulkanLoader, AMissingLibraryGivesNoEntryPoints) {
    vk::GlobalApi api;
    EXPECT_FALSE(vk::load_vulkan_library("libvulkan-that-is-not-there.so.1", api));
}

} // namespace
} // namespace veska
