/*
 * Ties each picture's key to its pixel size and embedded PNG bytes, and finds the bytes by key.
 * Both functions read one function-local static table, built on the first call and kept for the
 * rest of the program, so the returned span of rows stays valid.
 */
#include "widgets/pictures.hpp"

#include <array>

#include "embedded.hpp"

namespace widgets {

std::span<const EmbeddedPicture> embedded_pictures() {
    namespace e = embedded;
    // The count must follow the rows: a larger one would leave blank entries at the end, a smaller
    // one does not compile.
    static const std::array<EmbeddedPicture, 11> pictures{{
        {COLOUR_MASK_KEY, 209, 209, true, e::colour_mask_png()},
        {ROTATING_MASK_KEY, 209, 209, true, e::rotating_mask_png()},
        {"kestrin:pot_l1", 209, 209, true, e::pot_l1_png()},
        {"kestrin:pot_l2", 209, 209, true, e::pot_l2_png()},
        {"kestrin:pot_l3", 148, 148, true, e::pot_l3_png()},
        {"kestrin:pot_l4", 136, 137, true, e::pot_l4_png()},
        {"kestrin:pot_l5", 107, 107, true, e::pot_l5_png()},
        {"kestrin:pot_l8", 209, 209, true, e::pot_l8_png()},
        {"kestrin:toggle_top", 98, 98, true, e::toggle_top_png()},
        {"kestrin:toggle_middle", 98, 98, true, e::toggle_middle_png()},
        {"kestrin:toggle_bottom", 98, 98, true, e::toggle_bottom_png()},
    }};
    return pictures;
}

// Compares keys exactly, row by row. An unknown key gives an empty span, so callers need to check
// for that.
std::span<const std::uint8_t> embedded_picture(std::string_view key) {
    for (const auto& p : embedded_pictures()) {
        if (p.key == key) {
            return p.png;
        }
    }
    return {};
}

} // namespace widgets
