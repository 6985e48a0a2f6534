// Our renderer for the toolkit's output on OpenGL ES 3: premultiplied colours blended with
// (1, 1 - source alpha), textures uploaded from the texture changes, one indexed draw per
// command, clipped by scissor. Used by the window and by the off-screen render.
//
// Thread and context: every call needs the same OpenGL ES 3 context current on the calling
// thread (the window thread, or the caller of an off-screen render).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "veska/editor_host/gui_context.hpp"

namespace veska {

// Tightly packed 8-bit RGBA pixels, top row first.
struct RgbaImage {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class GlesRenderer {
public:
    // None when OpenGL ES 3 is not available or the shaders do not build.
    static std::unique_ptr<GlesRenderer> create();
    ~GlesRenderer();
    GlesRenderer(const GlesRenderer&) = delete;
    GlesRenderer& operator=(const GlesRenderer&) = delete;

    // Uploads every texture set of the delta (before painting). Images larger than the device's
    // largest texture side, or with a size that does not match their pixels, are skipped.
    void set_textures(const TexturesDelta& delta);
    // Releases every texture the delta lists for freeing (after painting).
    void free_textures(const TexturesDelta& delta);
    // Where the picture's top row goes in the framebuffer: to its last row, as a window shows
    // it, or to its first, as an off-screen target is read back (and as Vulkan stores every
    // picture, so that both back ends break ties between rows on a shape's edge alike).
    enum class RowOrder : std::uint8_t { TopRowLast, TopRowFirst };
    // Clears the bound framebuffer (width x height pixels) to clear (RGBA, 0 ... 1) and draws
    // the paint list, points times pixels_per_point. A zero size draws nothing.
    void paint(const PaintList& paint, std::uint32_t width, std::uint32_t height,
               float pixels_per_point, std::array<float, 4> clear,
               RowOrder rows = RowOrder::TopRowLast);
    // The device's largest two-dimensional texture side.
    std::uint32_t max_texture_side() const;

    struct Impl;

private:
    explicit GlesRenderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace veska
