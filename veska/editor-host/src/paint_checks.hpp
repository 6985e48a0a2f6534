// Checks that both of our renderers make on the toolkit's output before it reaches the GPU: a
// bad index or an image that does not match its size must never become a GPU read out of range.
// Any thread; pure functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "veska/editor_host/gui_context.hpp"

namespace veska {

// A clip rectangle in target pixels, rows counted from the top; x0 < x1 and y0 < y1.
struct PixelRect {
    std::uint32_t x0 = 0;
    std::uint32_t y0 = 0;
    std::uint32_t x1 = 0;
    std::uint32_t y1 = 0;
};

// The pixels per point to draw with: the given value when finite and above 0, otherwise 1.
float drawable_pixels_per_point(float pixels_per_point);

// The clip rectangle (points) in pixels of a width x height target: each edge times
// pixels_per_point, rounded half away from zero and clamped to the target. None when empty.
std::optional<PixelRect> clip_rect_pixels(const Rect& clip, float pixels_per_point,
                                          std::uint32_t width, std::uint32_t height);

// True when the command's index range lies in the paint list and each of its indices addresses
// one of its vertices.
bool command_in_range(const PaintList& paint, const DrawCommand& command);

// True when a sub-image of w x h pixels at (x, y) lies inside a texture of width x height.
bool sub_image_fits(std::array<std::size_t, 2> pos, std::size_t w, std::size_t h, std::size_t width,
                    std::size_t height);

// True when the image may be uploaded: both sides above 0 and at most max_side, and as many
// pixels as its size says.
bool image_uploadable(const ColorImage& image, std::size_t max_side);

} // namespace veska
