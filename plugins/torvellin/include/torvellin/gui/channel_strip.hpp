// The two channel strips: each edits one side's parameters (left: the L parameters and module
// A's meters; right: R and module B) with sixteen pots and fourteen switches placed by the
// tables of strip_layout.hpp, and shows the module's total gain on an LED row and its soft
// clipping on four triangular lights. Captions, scales and frames are in the background picture.
//
// The placement functions say which parameter, meter and flags each control takes this frame;
// draw_channel_strip draws from them. Window thread, inside a pass, unless a comment says
// otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "torvellin/gui/strip_layout.hpp"
#include "torvellin/torvellin_params.hpp"
#include "veska/editor_host/gui_ui.hpp"
#include "veska/params/editor_context.hpp"
#include "widgets/textures.hpp"

namespace torvellin {

enum class StripSide : std::uint8_t { Left, Right };

// The left strip's corner is the main panel's; the right one stands this far to its right.
inline constexpr float RIGHT_STRIP_OFFSET = STRIP_WIDTH;

inline constexpr veska::Color32 LED_BLUE = veska::Color32::from_rgb(0x00, 0xA0, 0xFF);
inline constexpr veska::Color32 LED_ORANGE = veska::Color32::from_rgb(0xFF, 0x5B, 0x00);

struct PotPlacement {
    veska::Vec2 centre;
    std::uint32_t id = 0;
    bool show_meter = false;
    std::uint32_t meter_id = 0; // valid with show_meter
    bool show_ring = false;
};

struct SwitchPlacement {
    veska::Vec2 centre;
    std::uint32_t id = 0;
    std::uint32_t positions = 2;
};

struct ClipLightPlacement {
    veska::Vec2 base;
    veska::Vec2 apex;
    bool points_down = false;
    std::uint32_t meter_id = 0;
};

// The meter identifier of an A offset on a side (the B meter is offset + 1). Any thread.
std::uint32_t side_meter_id(std::uint32_t a_offset, StripSide side) noexcept;

// The sixteen pots of the strip whose corner is (x, y), in drawing order. Filter Pitch Track
// (global) and the side's Attack and Release Mode are read from params as they stand. Any thread.
std::array<PotPlacement, 16> strip_pots(const TorvellinParams& params, StripSide side, float x,
                                        float y);
// The fourteen switches, in drawing order. Any thread.
std::array<SwitchPlacement, 14> strip_switches(StripSide side, float x, float y);
// The four lights (input positive, input negative, output positive, output negative). Any thread.
std::array<ClipLightPlacement, 4> strip_clip_lights(StripSide side, float x, float y);
// The LED row's meter (total gain after stereo mixing, dB). Any thread.
std::uint32_t strip_gain_meter_id(StripSide side) noexcept;

// What a strip drew this pass, in the order of strip_pots and strip_switches.
struct StripResponses {
    std::array<veska::Response, 16> pots;
    std::array<veska::Response, 14> switches;
};

// Draws one strip with its corner at (x, y): the four lights, the LED meter, then the pots and
// the switches, each linked to its partner in the other strip through EditorLinks. textures is
// the set of load_named_texture (background, pots, switches).
StripResponses draw_channel_strip(veska::Ui& ui, const veska::EditorContext& context,
                                  const TorvellinParams& params,
                                  const std::shared_ptr<const widgets::UiTextures>& textures,
                                  StripSide side, float x, float y);

// ---- LED meter and lights -------------------------------------------------------------------

// Whether segment i (0 next to the centre) of the blue row (gain below 0 dB) or of the orange row
// lights for a total gain of value dB: -2 (i + 1) dB or less, +2 (k + 1) dB or more. NaN lights
// nothing. Any thread.
bool led_segment_lit(float value_db, bool negative_row, std::uint32_t index) noexcept;

// The LED row of the strip at (x, y) for value_db: each lit segment a faint glow 1.8 larger on
// every side, then the opaque square; unlit segments are not drawn.
void draw_led_meter(veska::Painter& painter, float x, float y, float value_db);

// How a light shows a linear clip excess v: the solid triangle's and the glow triangle's alphas
// and how far the glow grows. drawn is false for an excess of 0.02 or less (and NaN).
struct ClipLightLook {
    bool drawn = false;
    std::uint8_t solid_alpha = 0;
    std::uint8_t glow_alpha = 0;
    float grow = 0.0f;
};
ClipLightLook clip_light_look(float excess) noexcept; // any thread

void draw_glow_indicator(veska::Painter& painter, bool points_down, float base_x, float base_y,
                         float apex_x, float apex_y, float excess);

} // namespace torvellin
