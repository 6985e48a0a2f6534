// The framework's editor look: the theme and the editor font. Any thread (values only), except
// install_editor_font, which uses its GUI context (window thread or its creator).
#pragma once

#include <cstdint>
#include <span>

#include "veska/editor_host/gui_context.hpp"
#include "veska/editor_host/gui_visuals.hpp"

namespace veska {

inline constexpr const char* EDITOR_FONT_NAME = "veska_default";

// The toolkit's dark visuals with the framework's colours.
Visuals editor_widget_visuals();

// The toolkit's default fonts with bytes added as "veska_default" (face 0, natural size), first
// in the proportional and the monospace family; applied from the context's next pass. The bytes
// must live as long as the context (the editor's font is static data).
void install_editor_font(GuiContext& gui, std::span<const std::uint8_t> bytes);

} // namespace veska
