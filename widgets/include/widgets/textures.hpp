// The widget kit's textures: PNG decoding into the toolkit's premultiplied images, the shared
// texture sets the widgets receive, and the textured-quad primitive. Window thread, inside a GUI
// pass (decode_png and the pixel conversions: any thread).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "veska/editor_host/gui_context.hpp"
#include "veska/editor_host/gui_ui.hpp"

namespace widgets {

using veska::Color32;
using veska::ColorImage;

inline constexpr std::size_t PNG_MEMORY_LIMIT = 64U * 1024U * 1024U;

// Texture options of every texture of the kit: linear filtering, clamped edges, no mipmaps.
inline constexpr veska::TextureOptions TEXTURE_OPTIONS = veska::TextureOptions::LINEAR;

// Decodes a PNG into premultiplied RGBA (palette to RGB, grey below 8 bits to 8, transparency to
// alpha, 16 bits to 8), with a 64 MiB limit on the decoded size. Throws std::runtime_error with
// "Failed to read embedded PNG header", "PNG buffer size overflow", "Failed to decode embedded
// PNG" or "Unsupported decoded PNG color type: {}".
ColorImage decode_png(std::span<const std::uint8_t> bytes);

// (g, g, g, 255).
Color32 gray_to_rgba(std::uint8_t gray);
// (g, g, g, a) premultiplied.
Color32 gray_alpha_to_rgba(std::uint8_t gray, std::uint8_t alpha);
// The toolkit's premultiplication: a = 0 gives transparent, 255 keeps the pixel, otherwise each
// channel c becomes floor(c x (a / 255) + 0.5) in 32-bit floats.
Color32 premultiply(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

// The pot and switch textures of one GUI context, and the two accent masks as pixels.
struct PotTextures {
    veska::TextureHandle pot_l1;
    veska::TextureHandle pot_l2;
    veska::TextureHandle pot_l3;
    veska::TextureHandle pot_l4;
    veska::TextureHandle pot_l5;
    veska::TextureHandle pot_l8;
    veska::TextureHandle toggle_top;
    veska::TextureHandle toggle_middle;
    veska::TextureHandle toggle_bottom;
    std::shared_ptr<const ColorImage> colour_mask;
    std::shared_ptr<const ColorImage> rotating_mask;

    // The texture of a key ("kestrin:pot_l1" ... "kestrin:toggle_bottom"); 0 when unknown.
    veska::TextureId texture(std::string_view key) const;
};

// A named image's texture followed by the pot set (copies share the same textures and pixels).
struct UiTextures {
    veska::TextureHandle named;
    PotTextures pot;

    veska::TextureId texture(std::string_view key) const { return pot.texture(key); }
};

// The context's pot set, decoded and uploaded on first use.
std::shared_ptr<const PotTextures> load_pot_textures(veska::GuiContext& gui);

// The set for name, made on first use from png (later calls with the same name return the cached
// set without looking at png). Stored under "kestrin:ui_textures:{name}".
std::shared_ptr<const UiTextures> load_named_texture(veska::GuiContext& gui, std::string_view name,
                                                     std::span<const std::uint8_t> png);

// One textured quad of width x height centred at (x, y), turned clockwise on screen by angle
// radians, the full texture with tint as vertex colour.
void draw_rotated_image(veska::Painter& painter, veska::TextureId texture, Color32 tint, float x,
                        float y, float width, float height, float angle);

} // namespace widgets
