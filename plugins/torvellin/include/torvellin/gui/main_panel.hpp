// The main panel: the background picture under both channel strips, the strips, and the ring
// overlay of the stereo-linked controls. Window thread, inside a pass.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "torvellin/torvellin_params.hpp"
#include "veska/editor_host/gui_ui.hpp"
#include "veska/params/editor_context.hpp"
#include "widgets/textures.hpp"

namespace torvellin {

inline constexpr std::string_view BACKGROUND_TEXTURE_NAME = "torvellin:bg";
inline constexpr std::uint32_t BACKGROUND_WIDTH = 1521;
inline constexpr std::uint32_t BACKGROUND_HEIGHT = 1285;
inline constexpr float MAIN_PANEL_HEIGHT = 642.5f;

// The background picture: PNG, RGB, BACKGROUND_WIDTH x BACKGROUND_HEIGHT, one strip at twice its
// logical size. Drawn at build time from the strip tables. Static data; any thread.
std::span<const std::uint8_t> background_png();

// Allocates 1521 x 642.5 at the cursor and draws the panel there; nothing when it is not visible.
// textures is the set of load_named_texture for BACKGROUND_TEXTURE_NAME.
veska::Response draw_main_panel(veska::Ui& ui, const veska::EditorContext& context,
                                const TorvellinParams& params,
                                const std::shared_ptr<const widgets::UiTextures>& textures);

} // namespace torvellin
