/*
 * Renders a pot's accent ring in software and keeps the uploaded result per parameter. A request
 * first looks in the GUI context's temporary storage; if the angle has moved too far or nothing is
 * stored, the rotating mask is resampled at the new angle, its coverage scales the colour mask's
 * pixels, and the image becomes a texture. The cache entry owns the texture handle, while callers
 * get just its id.
 */
#include <cmath>
#include <string>

#include "veska/core/numeric.hpp"
#include "widgets/layered_pot.hpp"

namespace widgets {
namespace {

// The ring image a pot's accent layer shows, and the angle it was rendered for.
struct AccentRingCache {
    veska::TextureHandle texture;
    float angle = 0.0f;
};

constexpr float MAX_ANGLE_LAG = 0.005f;

// One pixel below 250 makes the whole mask count as alpha-shaped; a mask at alpha 252 throughout
// is still read by its colours.
bool coverage_from_alpha(const ColorImage& mask) {
    for (const Color32& p : mask.pixels) {
        if (p.a < 250) {
            return true;
        }
    }
    return false;
}

} // namespace

ColorImage render_accent_ring(const ColorImage& colour_mask, const ColorImage& rotating_mask,
                              float angle) {
    const std::size_t w = colour_mask.width();
    const std::size_t h = colour_mask.height();
    ColorImage out(w, h);
    const float cx = (static_cast<float>(w) - 1.0f) / 2.0f;
    const float cy = (static_cast<float>(h) - 1.0f) / 2.0f;
    const float last_x = static_cast<float>(rotating_mask.width()) - 1.0f;
    const float last_y = static_cast<float>(rotating_mask.height()) - 1.0f;
    const float sin_a = std::sin(angle);
    const float cos_a = std::cos(angle);
    const bool from_alpha = coverage_from_alpha(rotating_mask);
    auto coverage = [&](std::size_t x, std::size_t y) {
        const Color32 p = rotating_mask.at(x, y);
        if (from_alpha) {
            return static_cast<float>(p.a);
        }
        return (static_cast<float>(p.r) + static_cast<float>(p.g) + static_cast<float>(p.b)) / 3.0f;
    };
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            const Color32 a = colour_mask.at(x, y);
            // Besides saving work, this keeps the division by a.a below from dividing by zero.
            if (a.a == 0) {
                continue;
            }
            const float dx = static_cast<float>(x) - cx;
            const float dy = static_cast<float>(y) - cy;
            // Maps the output pixel back into the unturned mask. At a quarter turn, the pixel 10
            // below the centre (dx 0, dy 10) samples 10 to the right of it, so the ring appears
            // turned clockwise.
            const float sx = cx + dx * cos_a + dy * sin_a;
            const float sy = cy - dx * sin_a + dy * cos_a;
            // Written so that NaN samples count as outside.
            if (!(sx >= 0.0f && sy >= 0.0f && sx < last_x && sy < last_y)) {
                continue;
            }
            // The strict upper bounds above guarantee that x0 + 1 and y0 + 1 still lie inside the
            // rotating mask.
            const auto x0 = static_cast<std::size_t>(std::floor(sx));
            const auto y0 = static_cast<std::size_t>(std::floor(sy));
            const float fx = sx - static_cast<float>(x0);
            const float fy = sy - static_cast<float>(y0);
            const float c =
                (1.0f - fy) * ((1.0f - fx) * coverage(x0, y0) + fx * coverage(x0 + 1, y0)) +
                fy * ((1.0f - fx) * coverage(x0, y0 + 1) + fx * coverage(x0 + 1, y0 + 1));
            const float k = c / 255.0f;
            if (k <= 0.001f) {
                continue;
            }
            // With k 0.5 and a mask alpha of 200, alpha is 100 and the factor 0.5, so a red of 80
            // becomes 40. The clamp precedes the narrowing cast.
            const auto alpha = static_cast<std::uint8_t>(std::fmin(
                std::fmax(veska::round_half_away(k * static_cast<float>(a.a)), 0.0), 255.0));
            if (alpha == 0) {
                continue;
            }
            if (alpha == 255) {
                out.at(x, y) = {a.r, a.g, a.b, 255};
                continue;
            }
            // The colour mask's channels are premultiplied by its own alpha already: scale them
            // by the same factor as the alpha, so the ring keeps the mask's colour.
            const float factor = static_cast<float>(alpha) / static_cast<float>(a.a);
            auto channel = [factor](std::uint8_t v) {
                return static_cast<std::uint8_t>(std::floor(static_cast<float>(v) * factor + 0.5f));
            };
            out.at(x, y) = {channel(a.r), channel(a.g), channel(a.b), alpha};
        }
    }
    return out;
}

veska::TextureId accent_ring_texture(veska::GuiContext& gui, std::uint32_t id,
                                     const ColorImage& colour_mask, const ColorImage& rotating_mask,
                                     float angle) {
    // The masks are not part of the key, so different masks at a nearby angle still get the stored
    // ring.
    const veska::Id key = veska::Id::make("kestrin:accent_ring").with(id);
    auto entry = gui.get_temp<AccentRingCache>(key);
    // Compares with the rendered angle, not the last requested one, so slow movement adds up:
    // after a render at 1.000, 1.003 reuses it and 1.006 renders again.
    if (entry && !(std::fabs(entry->angle - angle) > MAX_ANGLE_LAG)) {
        return entry->texture.id();
    }
    veska::TextureHandle texture =
        gui.load_texture("kestrin:pot_dyn_l6_" + std::to_string(id),
                         render_accent_ring(colour_mask, rotating_mask, angle), TEXTURE_OPTIONS);
    // Taken before the handle is moved into the cache.
    const veska::TextureId texture_id = texture.id();
    entry.reset(); // the stored entry is the last holder of the old texture once replaced
    gui.insert_temp<AccentRingCache>(key, {std::move(texture), angle});
    return texture_id;
}

} // namespace widgets
