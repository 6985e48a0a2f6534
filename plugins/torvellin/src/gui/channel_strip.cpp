/*
 * Places and draws one side's channel strip: clip lights, a gain LED meter, pots and switches.
 * Parameter names are resolved to per-side identifier tables at compile time, so drawing a frame
 * does no search by name. The placement functions combine those tables with the layout
 * descriptions and the strip's origin x, y, and draw_channel_strip hands the results to the
 * painter and the widgets. Nothing is kept here between frames: the pitch tracking switch and the
 * ring modes are read from the parameters on each call.
 */
#include "torvellin/gui/channel_strip.hpp"

#include "torvellin/engine/level_meter.hpp"
#include "torvellin/enums.hpp"
#include "torvellin/gui/stereo_links.hpp"
#include "widgets/layered_pot.hpp"
#include "widgets/toggle_switch.hpp"

namespace torvellin {
namespace {

// The identifier of "<base> L" or "<base> R"; for constant initialisers (an unknown name does not
// build).
constexpr std::uint32_t sided_id(std::string_view base, StripSide side) {
    // Both suffixes are two characters long, which the size test below counts on. That test comes
    // first, so substr is not asked to start beyond the end of a shorter name.
    const std::string_view suffix = side == StripSide::Left ? " L" : " R";
    for (const ParamDecl& d : PARAM_DECLS) {
        if (d.name.size() == base.size() + 2 && d.name.substr(0, base.size()) == base &&
            d.name.substr(base.size()) == suffix) {
            return d.id;
        }
    }
    throw std::logic_error("no such sided parameter");
}

constexpr std::size_t side_index(StripSide side) {
    return side == StripSide::Left ? 0 : 1;
}

// One pot's identifiers, each array indexed by side_index. Zero marks an absent parameter, so the
// tests against 0 below hold as long as no real pitch or mode parameter has the identifier 0.
struct PotIds {
    std::array<std::uint32_t, 2> param{};
    std::array<std::uint32_t, 2> pitch_param{}; // 0: none
    std::array<std::uint32_t, 2> ring_mode{};   // 0: never
};

// Runs parallel to STRIP_POTS: entry i must belong to pot i, since strip_pots reads both with the
// same index.
constexpr std::array<PotIds, STRIP_POTS.size()> POT_IDS = [] {
    std::array<PotIds, STRIP_POTS.size()> out{};
    for (std::size_t i = 0; i < STRIP_POTS.size(); ++i) {
        const StripPot& p = STRIP_POTS[i];
        for (const StripSide side : {StripSide::Left, StripSide::Right}) {
            const std::size_t s = side_index(side);
            out[i].param[s] = sided_id(p.param, side);
            out[i].pitch_param[s] = p.pitch_param.empty() ? 0 : sided_id(p.pitch_param, side);
            out[i].ring_mode[s] = p.ring_mode_param.empty() ? 0 : sided_id(p.ring_mode_param, side);
        }
    }
    return out;
}();

constexpr std::array<std::array<std::uint32_t, 2>, STRIP_SWITCHES.size()> SWITCH_IDS = [] {
    std::array<std::array<std::uint32_t, 2>, STRIP_SWITCHES.size()> out{};
    for (std::size_t i = 0; i < STRIP_SWITCHES.size(); ++i) {
        // Left before right, the order side_index gives.
        out[i] = {sided_id(STRIP_SWITCHES[i].param, StripSide::Left),
                  sided_id(STRIP_SWITCHES[i].param, StripSide::Right)};
    }
    return out;
}();

constexpr std::uint32_t PITCH_TRACK_ID = param_id("Filter Pitch Track");
constexpr double BYPASS_INDEX = static_cast<double>(EnvelopeTimeMode::Bypass);

// A mode that cannot be read counts as Bypass, so the ring stays hidden rather than appearing for
// an unknown mode.
bool ring_shown(const TorvellinParams& params, std::uint32_t mode_id) {
    return mode_id != 0 && params.get_plain(mode_id).value_or(BYPASS_INDEX) != BYPASS_INDEX;
}

} // namespace

// The two sides' meters are neighbours: an offset of 6 means 6 for the left side and 7 for the
// right.
std::uint32_t side_meter_id(std::uint32_t a_offset, StripSide side) noexcept {
    return meter::id(a_offset + (side == StripSide::Left ? 0U : 1U));
}

std::array<PotPlacement, 16> strip_pots(const TorvellinParams& params, StripSide side, float x,
                                        float y) {
    const std::size_t s = side_index(side);
    const bool pitch_track = params.get_plain(PITCH_TRACK_ID).value_or(0.0) > 0.5;
    std::array<PotPlacement, 16> out{};
    for (std::size_t i = 0; i < STRIP_POTS.size(); ++i) {
        const StripPot& p = STRIP_POTS[i];
        const PotIds& ids = POT_IDS[i];
        PotPlacement& o = out[i];
        o.centre = {x + p.x, y + p.y};
        // With pitch tracking on, a pot that has a pitch parameter edits that one instead; the
        // others keep their usual parameter.
        o.id = pitch_track && ids.pitch_param[s] != 0 ? ids.pitch_param[s] : ids.param[s];
        o.show_meter = p.meter_offset != NO_METER;
        o.meter_id = o.show_meter ? side_meter_id(p.meter_offset, side) : 0;
        // The ring depends on the meter as well, so a pot without a meter shows no ring whatever
        // its mode.
        o.show_ring = o.show_meter && ring_shown(params, ids.ring_mode[s]);
    }
    return out;
}

std::array<SwitchPlacement, 14> strip_switches(StripSide side, float x, float y) {
    std::array<SwitchPlacement, 14> out{};
    for (std::size_t i = 0; i < STRIP_SWITCHES.size(); ++i) {
        const StripSwitch& w = STRIP_SWITCHES[i];
        out[i] = {{x + w.x, y + w.y}, SWITCH_IDS[i][side_index(side)], w.positions};
    }
    return out;
}

// Two lights for each pair, positive before negative, with n running on across the pairs; the four
// places are enough for two pairs.
std::array<ClipLightPlacement, 4> strip_clip_lights(StripSide side, float x, float y) {
    std::array<ClipLightPlacement, 4> out{};
    std::size_t n = 0;
    for (const ClipLightPair& pair : CLIP_LIGHTS) {
        for (const ClipLight& l : {pair.positive, pair.negative}) {
            out[n++] = {{x + CLIP_LIGHT_X, y + l.base_y},
                        {x + CLIP_LIGHT_X, y + l.apex_y},
                        l.points_down,
                        side_meter_id(l.meter_offset, side)};
        }
    }
    return out;
}

std::uint32_t strip_gain_meter_id(StripSide side) noexcept {
    return side_meter_id(LED_ROW.meter_offset, side);
}

StripResponses draw_channel_strip(veska::Ui& ui, const veska::EditorContext& context,
                                  const TorvellinParams& params,
                                  const std::shared_ptr<const widgets::UiTextures>& textures,
                                  StripSide side, float x, float y) {
    StripResponses out;
    {
        veska::Painter painter = ui.painter();
        for (const ClipLightPlacement& l : strip_clip_lights(side, x, y)) {
            draw_glow_indicator(painter, l.points_down, l.base.x, l.base.y, l.apex.x, l.apex.y,
                                context.meter(l.meter_id));
        }
        draw_led_meter(painter, x, y, context.meter(strip_gain_meter_id(side)));
    }
    EditorLinks links;
    const std::array<PotPlacement, 16> pots = strip_pots(params, side, x, y);
    for (std::size_t i = 0; i < pots.size(); ++i) {
        const PotPlacement& p = pots[i];
        // The response goes to the same index as the pot's entry in STRIP_POTS, so a caller can
        // match the two by position.
        out.pots[i] = widgets::layered_pot(ui, context, *textures, p.id, p.show_meter, p.centre.x,
                                           p.centre.y, p.meter_id, p.show_ring, &links);
    }
    const std::array<SwitchPlacement, 14> switches = strip_switches(side, x, y);
    for (std::size_t i = 0; i < switches.size(); ++i) {
        const SwitchPlacement& s = switches[i];
        out.switches[i] = widgets::toggle_switch(ui, context, *textures, s.id, s.positions,
                                                 s.centre.x, s.centre.y, &links);
    }
    return out;
}

} // namespace torvellin
