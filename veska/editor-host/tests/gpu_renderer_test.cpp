// The GPU layer's window half without a window: the surface size a renderer takes, the surface
// format choice, and the sizes create_renderer refuses before it touches the GPU.
#include <gtest/gtest.h>

#include <vector>

#include "veska/editor_host/gpu_renderer.hpp"

namespace veska {
namespace {

class SizeOnlyRenderer final : public GpuRenderer {
public:
    explicit SizeOnlyRenderer(std::uint32_t max_side) : max_side_(max_side) {}
    void paint(const TexturesDelta&, const PaintList&, float) override {}
    std::chrono::nanoseconds last_acquire() const override { return {}; }
    std::uint32_t max_side() const override { return max_side_; }
    std::vector<EditorSize> configured;

protected:
    void configure(EditorSize size) override { configured.push_back(size); }

private:
    std::uint32_t max_side_;
};

TEST(GpuRenderer, ResizeLimitsEachSideToTheLargestTexture) {
    struct Case {
        EditorSize asked;
        EditorSize configured; // {0, 0}: nothing configured
    } cases[] = {
        {{20000, 100}, {16384, 100}},
        {{100, 20000}, {100, 16384}},
        {{16384, 16384}, {16384, 16384}},
        {{0, 500}, {0, 0}},
        {{500, 0}, {0, 0}},
        {{1521, 975}, {1521, 975}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked.width);
        SizeOnlyRenderer r(16384);
        r.resize({640, 480});
        r.resize(c.asked);
        const bool changed = c.configured != EditorSize{0, 0};
        EXPECT_EQ(r.configured.size(), changed ? 2u : 1u);
        EXPECT_EQ(r.size(), changed ? c.configured : (EditorSize{640, 480}));
    }
}

TEST(GpuRenderer, TheFirstFormatThatIsNotSrgbEncoded) {
    using F = SurfaceFormatInfo;
    struct Case {
        std::vector<F> formats;
        std::optional<std::size_t> chosen;
    } cases[] = {
        {{F{true}, F{false}}, 1}, // BGRA8 sRGB, then BGRA8: the latter
        {{F{false}, F{true}, F{false}}, 0},
        {{F{true}, F{true}}, 0}, // only sRGB: the first
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose_surface_format(c.formats), c.chosen);
    }
}

TEST(GpuRenderer, NoRendererForAZeroSize) {
    // The handles are not looked at: a zero side is refused first.
    NativeWindow bogus;
    bogus.window = 0xDEAD;
    EXPECT_EQ(create_renderer(bogus, {0, 100}, make_device_lost_flag()), nullptr);
    EXPECT_EQ(create_renderer(bogus, {100, 0}, make_device_lost_flag()), nullptr);
}

} // namespace
} // namespace veska
