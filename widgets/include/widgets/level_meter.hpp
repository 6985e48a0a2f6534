// The kit's stereo level meter: a dB scale from -60 to 0 with two bars (peak, RMS and their held
// values, in three colour zones split at -12 and -6 dB) and the held values as numbers. It reads
// its meters through the EditorContext every pass and asks for a pass every 33 ms. Window thread,
// inside a pass.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "veska/editor_host/gui_ui.hpp"
#include "veska/params/editor_context.hpp"

namespace widgets {

// The four meters of one channel.
struct ChannelMeterIds {
    std::uint32_t peak = 0;
    std::uint32_t held_peak = 0;
    std::uint32_t rms = 0;
    std::uint32_t held_rms = 0;
};

// The eight meters of one stereo level meter, in left/right pairs; the editor fills it with eight
// consecutive identifiers of a pair of level meters (base + 0 ... base + 7).
struct LevelMeterIds {
    std::uint32_t peak_l = 0;
    std::uint32_t peak_r = 0;
    std::uint32_t held_peak_l = 0;
    std::uint32_t held_peak_r = 0;
    std::uint32_t rms_l = 0;
    std::uint32_t rms_r = 0;
    std::uint32_t held_rms_l = 0;
    std::uint32_t held_rms_r = 0;

    ChannelMeterIds left() const { return {peak_l, held_peak_l, rms_l, held_rms_l}; }
    ChannelMeterIds right() const { return {peak_r, held_peak_r, rms_r, held_rms_r}; }
};

// Allocates exactly 56.5 x (h + 50) in ui's layout, without interaction, and draws the meter: the
// title above, the scale of height h from 26 below the area's top, the two bars, the channel
// labels (left, right) below. A meter value at or below 0.0001 (NaN too) reads -60 dB. Returns the
// area's response.
veska::Response level_meter(veska::Ui& ui, const veska::EditorContext& context,
                            const LevelMeterIds& ids, std::string_view title, float h,
                            const std::array<std::string_view, 2>& labels);

// One channel's bar, 12 wide from x, on the scale from yt (0 dB) to yb (-60 dB) of height h, with
// its zone lines y12 (-12 dB) and y6 (-6 dB): the trough, the RMS bar, the peak lines, the held
// markers, the held-peak number above (top at yt - 14) and the held-RMS number below (top at
// yb + 2). Numbers at -60 dB, and all of them when enabled is false, are in text_colour.
void draw_meter_bars(veska::Painter& painter, const veska::EditorContext& context,
                     const ChannelMeterIds& ids, float x, float yt, float yb, float h, float y12,
                     float y6, veska::Color32 text_colour, bool enabled);

// A meter value in dB as the meter shows it: -60 at or below 0.0001 (and for NaN), else
// 20 log10(value) clamped to -60 ... 0. Any thread.
float meter_db(float value);

} // namespace widgets
