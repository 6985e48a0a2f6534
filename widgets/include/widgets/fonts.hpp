// The widget kit's typefaces: five embedded Roboto faces (Apache-2.0, from Debian's
// fonts-roboto-unhinted; licence text below) and the families the editor names them by.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "veska/editor_host/gui_context.hpp"

namespace widgets {

struct EmbeddedFont {
    std::string_view name; // "Roboto Light", "Roboto Regular", "Roboto Bold",
                           // "Roboto Condensed Regular", "Roboto Condensed Medium"
    std::span<const std::uint8_t> bytes;
};

// The five faces, in that order. Static data; any thread.
std::span<const EmbeddedFont> embedded_fonts();
// The bytes of one face by name; empty when unknown. Any thread.
std::span<const std::uint8_t> embedded_font(std::string_view name);
// The faces' copyright and licence text as shipped with them. Any thread.
std::string_view roboto_licence_text();

// The toolkit's defaults plus the five faces, "Roboto Condensed Regular" first in the
// proportional and monospace families, and the thirteen named families. Any thread.
veska::FontDefinitions build_font_definitions();

// Sets the context's fonts to build_font_definitions once per context (a marker in its storage),
// asking for a repaint; they take effect from the next pass. Window thread, inside a pass.
void install_fonts(veska::GuiContext& gui);

} // namespace widgets
