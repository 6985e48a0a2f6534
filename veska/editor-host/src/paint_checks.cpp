/*
 * Turns toolkit values into ones a renderer can use, and rejects draw commands and images whose
 * numbers do not agree with their data.
 */
#include "paint_checks.hpp"

#include <algorithm>
#include <cmath>

#include "veska/core/numeric.hpp"

namespace veska {

float drawable_pixels_per_point(float pixels_per_point) {
    return std::isfinite(pixels_per_point) && pixels_per_point > 0.0f ? pixels_per_point : 1.0f;
}

std::optional<PixelRect> clip_rect_pixels(const Rect& clip, float pixels_per_point,
                                          std::uint32_t width, std::uint32_t height) {
    const auto to_px = [pixels_per_point](float points, std::uint32_t limit) {
        // At 1.5 pixels per point an edge at 10.5 gives 15.75 and rounds to 16. A NaN edge becomes
        // 0, since fmax returns its other argument.
        const double px = round_half_away(static_cast<double>(points) * pixels_per_point);
        return saturating_cast<std::uint32_t>(std::fmin(std::fmax(px, 0.0), limit));
    };
    const PixelRect r{to_px(clip.min.x, width), to_px(clip.min.y, height), to_px(clip.max.x, width),
                      to_px(clip.max.y, height)};
    // A clip wholly outside the target ends here: on a width of 800, edges at 900 and 1000 both
    // clamp to 800.
    if (r.x1 <= r.x0 || r.y1 <= r.y0) {
        return std::nullopt;
    }
    return r;
}

bool command_in_range(const PaintList& paint, const DrawCommand& command) {
    // The sum is taken in std::size_t so that it does not wrap at 32 bits; it must pass before the
    // pointer below is formed.
    if (command.index_count == 0 ||
        std::size_t{command.index_offset} + command.index_count > paint.indices.size()) {
        return false;
    }
    const std::uint32_t* first = paint.indices.data() + command.index_offset;
    const std::size_t vertices = paint.vertices.size();
    return std::all_of(first, first + command.index_count,
                       [vertices](std::uint32_t i) { return i < vertices; });
}

bool sub_image_fits(std::array<std::size_t, 2> pos, std::size_t w, std::size_t h, std::size_t width,
                    std::size_t height) {
    const auto [x, y] = pos;
    // Position is tested first so that the subtractions cannot wrap below 0. With width 256 and x
    // 250, w may be at most 6.
    return x <= width && y <= height && w <= width - x && h <= height - y;
}

bool image_uploadable(const ColorImage& image, std::size_t max_side) {
    const std::size_t w = image.width();
    const std::size_t h = image.height();
    return w != 0 && h != 0 && w <= max_side && h <= max_side && image.pixels.size() == w * h;
}

} // namespace veska
