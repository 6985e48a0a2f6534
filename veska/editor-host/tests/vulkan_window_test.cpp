// The Vulkan window renderer on a window of our own under a private Xvfb, through either kind of
// X11 surface: the window shows what the off-screen render draws from the same output, a resize
// gives the swapchain the new size, and a window resized behind the renderer's back (an out-of-date
// or suboptimal swapchain) is painted at its new size all the same. Everything runs under
// validation.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "gpu_driver_lsan.hpp"
#include "offscreen_backends.hpp"
#include "vulkan_validation.hpp"
#include "vulkan_window_renderer.hpp"
#include "window_test_card.hpp"
#include "x11_test_client.hpp"
#include "xvfb_display.hpp"

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>

namespace veska {
namespace {

using test::wait_until;

constexpr std::array<float, 4> BLACK{0.0f, 0.0f, 0.0f, 1.0f};

enum class SurfaceKind { Xcb, Xlib };

class VulkanWindow : public ::testing::TestWithParam<SurfaceKind> {
protected:
    static void SetUpTestSuite() { xvfb_ = new test::XvfbDisplay(); }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(xvfb_->ok()) << xvfb_->error();
        if (!offscreen_backend_available(GpuBackend::Vulkan)) {
            GTEST_SKIP() << "no Vulkan device on this machine";
        }
        client_ = std::make_unique<test::X11TestClient>();
        ASSERT_TRUE(client_->ok());
        window_ = client_->create_parent(300, 200);
        native_.window = window_;
        if (GetParam() == SurfaceKind::Xcb) {
            native_.xcb_connection = client_->connection();
        } else {
            // Only the Xlib display: the renderer must take the Xlib kind of surface.
            display_ = XOpenDisplay(nullptr);
            ASSERT_NE(display_, nullptr);
            native_.xlib_display = display_;
        }
    }
    void TearDown() override {
        renderer_.reset();
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }

    // The toolkit's output for the card over width x height points at scale 1.
    static OffscreenPasses passes(std::uint32_t width, std::uint32_t height) {
        std::optional<OffscreenPasses> out =
            run_offscreen_passes(width, height, std::nullopt, std::nullopt, 1.0f, test::test_card);
        EXPECT_TRUE(out.has_value());
        return std::move(*out);
    }
    // Paints output (its textures once) until the window shows the off-screen render of it at
    // the window's size, cleared to black like the window.
    void expect_shown(const OffscreenPasses& p, std::uint32_t width, std::uint32_t height) {
        const OffscreenAttempt reference =
            render_offscreen_vulkan(p.output, width, height, p.pixels_per_point, BLACK, true);
        ASSERT_TRUE(reference.image.has_value());
        renderer_->paint(p.output.textures_delta, p.output.paint, p.pixels_per_point);
        test::PixelDifference last;
        const bool shown = wait_until([&] {
            const std::optional<test::WindowPixels> px = client_->pixels(window_);
            last = px ? test::difference(*px, width, height, reference.image->pixels)
                      : test::PixelDifference{255, SIZE_MAX};
            if (last.max <= 2) {
                return true;
            }
            renderer_->paint({}, p.output.paint, p.pixels_per_point);
            return false;
        });
        EXPECT_TRUE(shown) << "largest difference " << last.max << " in " << last.pixels
                           << " pixels";
    }

    static test::XvfbDisplay* xvfb_;
    test::ValidationCapture validation_;
    std::unique_ptr<test::X11TestClient> client_;
    xcb_window_t window_ = 0;
    Display* display_ = nullptr;
    NativeWindow native_;
    DeviceLostFlag lost_ = make_device_lost_flag();
    std::unique_ptr<GpuRenderer> renderer_;
};

test::XvfbDisplay* VulkanWindow::xvfb_ = nullptr;

INSTANTIATE_TEST_SUITE_P(EachSurface, VulkanWindow,
                         ::testing::Values(SurfaceKind::Xcb, SurfaceKind::Xlib),
                         [](const auto& info) {
                             return info.param == SurfaceKind::Xcb ? "Xcb" : "Xlib";
                         });

TEST_P(VulkanWindow, ShowsTheOffscreenPictureAndFollowsResizes) {
    renderer_ = create_vulkan_window_renderer(native_, lost_, true);
    ASSERT_NE(renderer_, nullptr);
    renderer_->resize({300, 200});
    EXPECT_EQ(renderer_->size(), (EditorSize{300, 200}));
    EXPECT_GE(renderer_->max_side(), 4096u);
    EXPECT_EQ(renderer_->last_acquire().count(), 0) << "nothing painted yet";
    expect_shown(passes(300, 200), 300, 200);
    EXPECT_GT(renderer_->last_acquire().count(), 0) << "the wait for the image is measured";

    // The host's way: the window and the renderer are resized together.
    client_->resize(window_, 420, 260);
    renderer_->resize({420, 260});
    const OffscreenPasses larger = passes(420, 260);
    expect_shown(larger, 420, 260);

    // Behind the renderer's back: its swapchain no longer fits the window. The window is
    // painted at its new size all the same (the page as laid out, black beyond it).
    client_->resize(window_, 500, 300);
    expect_shown(larger, 500, 300);
    client_->resize(window_, 250, 150);
    expect_shown(larger, 250, 150);
    EXPECT_EQ(renderer_->size(), (EditorSize{420, 260})) << "the configured size stays";
    EXPECT_FALSE(lost_->load());
}

TEST(VulkanWindowRefusal, NoRendererWithoutAWindowOrAConnection) {
    NativeWindow none;
    EXPECT_EQ(create_vulkan_window_renderer(none, make_device_lost_flag(), true), nullptr);
    none.window = 0x1234; // an id, but neither kind of connection
    EXPECT_EQ(create_vulkan_window_renderer(none, make_device_lost_flag(), true), nullptr);
}

} // namespace
} // namespace veska
