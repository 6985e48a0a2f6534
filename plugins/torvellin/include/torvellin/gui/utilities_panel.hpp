// The utilities row below the channel strips (full layout only): seven stereo level meters, the
// gain graphs of modules A and B, and three columns of 190 x 284 holding the module linking
// panel, the wet feedback delay panel, and the routing panel above the filter frequency
// modulation panel, each panel in an outlined group frame. The row's content is 1505 x 284.
//
// Window thread, inside a pass, unless a comment says otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "torvellin/gui/feedback_delay_panel.hpp"
#include "torvellin/torvellin_params.hpp"
#include "veska/editor_host/gui_ui.hpp"
#include "veska/params/editor_context.hpp"
#include "widgets/level_meter.hpp"

namespace torvellin {

inline constexpr float UTILITY_METER_HEIGHT = 234.0f; // the bar scale; the meter is 56.5 x 284
inline constexpr float UTILITY_COLUMN_WIDTH = 190.0f;
inline constexpr float UTILITY_COLUMN_HEIGHT = 284.0f;
inline constexpr float UTILITY_COLUMN_SPACE = 4.0f;

// Which channel labels a meter carries.
enum class MeterChannels : std::uint8_t {
    LeftRight, // "L", "R"
    SumDiff,   // "S", "D"
    ByRouting, // the modules' channels: "S", "D" under the sum/difference routing, else "L", "R"
};

struct UtilityMeter {
    std::string_view title;
    std::uint32_t first_offset; // the eight identifiers METER_ID_BASE + first ... + first + 7
    MeterChannels channels;
    bool sum_diff_block; // drawn disabled in a mono layout
};

// In drawing order, left to right. Constant data; any thread.
inline constexpr std::array<UtilityMeter, 7> UTILITY_METERS{{
    {"Input", 0x00, MeterChannels::LeftRight, false},
    {"Sum/Diff", 0x08, MeterChannels::SumDiff, true},
    {"Dry", 0x10, MeterChannels::ByRouting, false},
    {"Sidechain", 0x18, MeterChannels::ByRouting, false},
    {"Wet", 0x20, MeterChannels::ByRouting, false},
    {"Sum/Diff", 0x28, MeterChannels::SumDiff, true},
    {"Output", 0x30, MeterChannels::LeftRight, false},
}};

// The labels under a meter's two bars. The modules' meters follow the routing, except in a mono
// layout, where no sum and difference are formed. Any thread.
std::array<std::string_view, 2> meter_channel_labels(MeterChannels channels, bool mono,
                                                     bool sum_diff) noexcept;

// The eight consecutive identifiers from METER_ID_BASE + first_offset. Any thread.
widgets::LevelMeterIds level_meter_ids(std::uint32_t first_offset) noexcept;

// The space between the second graph and the columns for the width still available:
// max(W - 578, 2), rounded half away from zero to a multiple of 1/32. Any thread.
float utilities_gap(float available_width) noexcept;

// The title of every panel of the row: size 11 in "Roboto Bold" (the proportional family when
// the context has no such family), in the default text colour, not clickable.
veska::Response draw_section_title(veska::Ui& ui, std::string_view text);

// The outlined group frame around one panel: margin 6, the non-interactive outline, no fill.
veska::Response draw_group_frame(veska::Ui& ui, const std::function<void(veska::Ui&)>& content);

// What the row placed, left to right (for tests and tools): a meter's response is disabled while
// it is drawn disabled.
struct UtilitiesRowResponses {
    std::array<veska::Response, 7> meters;
    std::array<veska::Response, 2> graphs;
    std::array<veska::Response, 3> columns;
    FeedbackDelayResponses delay;
};

// The row, left to right, in the left-to-right region ui (item spacing set to 0 in it).
UtilitiesRowResponses draw_utilities_panel(veska::Ui& ui, const veska::EditorContext& context,
                                           const TorvellinParams& params);

} // namespace torvellin
