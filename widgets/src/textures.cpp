/*
 * Uploads the embedded pictures as textures, shares them per GUI context and draws them as rotated
 * quads. A named set is built on top of the pot set, so asking for any named image also loads the
 * pot set if it is not there yet. Both sets are kept in the context's temporary storage as shared
 * pointers to const, and a set is stored only once it is complete.
 */
#include <cmath>
#include <string>

#include "widgets/pictures.hpp"
#include "widgets/textures.hpp"

namespace widgets {
namespace {

// A key missing from the picture table gives empty bytes, which decode_png rejects with an
// exception.
veska::TextureHandle upload(veska::GuiContext& gui, std::string_view key) {
    return gui.load_texture(std::string(key), decode_png(embedded_picture(key)), TEXTURE_OPTIONS);
}

} // namespace

veska::TextureId PotTextures::texture(std::string_view key) const {
    // Holds pointers to the members, so no texture handle is copied for a lookup.
    const std::pair<std::string_view, const veska::TextureHandle*> keys[] = {
        {"kestrin:pot_l1", &pot_l1},
        {"kestrin:pot_l2", &pot_l2},
        {"kestrin:pot_l3", &pot_l3},
        {"kestrin:pot_l4", &pot_l4},
        {"kestrin:pot_l5", &pot_l5},
        {"kestrin:pot_l8", &pot_l8},
        {"kestrin:toggle_top", &toggle_top},
        {"kestrin:toggle_middle", &toggle_middle},
        {"kestrin:toggle_bottom", &toggle_bottom},
    };
    for (const auto& [k, h] : keys) {
        if (k == key) {
            return h->id();
        }
    }
    return {};
}

std::shared_ptr<const PotTextures> load_pot_textures(veska::GuiContext& gui) {
    const veska::Id key = veska::Id::make("kestrin:pot_textures");
    if (auto stored = gui.get_temp<std::shared_ptr<const PotTextures>>(key)) {
        return *stored;
    }
    // If a decode below throws, nothing has been stored, and the next call starts again from the
    // beginning.
    auto set = std::make_shared<PotTextures>();
    // The masks stay as pixels in memory and are not uploaded.
    set->colour_mask =
        std::make_shared<const ColorImage>(decode_png(embedded_picture(COLOUR_MASK_KEY)));
    set->rotating_mask =
        std::make_shared<const ColorImage>(decode_png(embedded_picture(ROTATING_MASK_KEY)));
    set->pot_l1 = upload(gui, "kestrin:pot_l1");
    set->pot_l2 = upload(gui, "kestrin:pot_l2");
    set->pot_l3 = upload(gui, "kestrin:pot_l3");
    set->pot_l4 = upload(gui, "kestrin:pot_l4");
    set->pot_l5 = upload(gui, "kestrin:pot_l5");
    set->pot_l8 = upload(gui, "kestrin:pot_l8");
    set->toggle_top = upload(gui, "kestrin:toggle_top");
    set->toggle_middle = upload(gui, "kestrin:toggle_middle");
    set->toggle_bottom = upload(gui, "kestrin:toggle_bottom");
    // The stored type must be the pointer to const that get_temp asks for above, so the conversion
    // comes before the insert.
    std::shared_ptr<const PotTextures> shared = std::move(set);
    gui.insert_temp(key, shared);
    return shared;
}

std::shared_ptr<const UiTextures> load_named_texture(veska::GuiContext& gui, std::string_view name,
                                                     std::span<const std::uint8_t> png) {
    // The prefix keeps caller-chosen names apart from the kit's other storage keys.
    const veska::Id key = veska::Id::make("kestrin:ui_textures:" + std::string(name));
    if (auto stored = gui.get_temp<std::shared_ptr<const UiTextures>>(key)) {
        return *stored;
    }
    const auto pot = load_pot_textures(gui);
    auto set = std::make_shared<UiTextures>();
    set->named = gui.load_texture(std::string(name), decode_png(png), TEXTURE_OPTIONS);
    // Copies the handles and the mask pointers, not the mask pixels.
    set->pot = *pot;
    std::shared_ptr<const UiTextures> shared = std::move(set);
    gui.insert_temp(key, shared);
    return shared;
}

void draw_rotated_image(veska::Painter& painter, veska::TextureId texture, Color32 tint, float x,
                        float y, float width, float height, float angle) {
    const float hw = width / 2.0f;
    const float hh = height / 2.0f;
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    veska::Mesh mesh;
    mesh.texture = texture;
    // Each corner offset (dx, dy) becomes (dx c - dy s, dx s + dy c), which turns clockwise
    // because y grows downwards. With a 4 x 2 quad at (10, 10) and a quarter turn, s = 1 and c =
    // 0, so the top left corner (-2, -1) lands at (11, 8), the upper right.
    mesh.vertices = {
        {{x - hw * c + hh * s, y - hw * s - hh * c}, {0.0f, 0.0f}, tint},
        {{x + hw * c + hh * s, y + hw * s - hh * c}, {1.0f, 0.0f}, tint},
        {{x + hw * c - hh * s, y + hw * s + hh * c}, {1.0f, 1.0f}, tint},
        {{x - hw * c - hh * s, y - hw * s + hh * c}, {0.0f, 1.0f}, tint},
    };
    // Two triangles that share the diagonal from the first corner to the third.
    mesh.indices = {0, 1, 2, 0, 2, 3};
    painter.mesh(mesh);
}

} // namespace widgets
