// The title bar: the product title, the zoom field and, right-aligned, the header controls for
// the global parameters (coupling, lookahead, filter pitch tracking with the master tuning,
// oversampling rate and quality) and the switch between the full and the compact window.
//
// Every parameter change is one gesture through the EditorContext. The zoom field and the compact
// switch ask the host for the new window size first: only when the host agrees do they change
// the zoom or the layout (and hold the width tracking for ZOOM_HOLD_FRAMES frames); a refused
// request leaves the editor as it was, so it never draws for a size its window does not have.
//
// Window thread, inside a pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "torvellin/torvellin_params.hpp"
#include "veska/editor_host/gui_ui.hpp"
#include "veska/params/editor_context.hpp"

namespace torvellin {

inline constexpr veska::Color32 HEADER_TEXT_COLOUR = veska::Color32::from_rgb(0xBF, 0xBF, 0xC8);
inline constexpr float HEADER_TEXT_SIZE = 11.0f;
inline constexpr float TITLE_TEXT_SIZE = 14.0f;
// Between the header row's end and the bar's right edge.
inline constexpr float HEADER_RIGHT_MARGIN = 10.0f;
// The master tuning field's range, the parameter's (Hz).
inline constexpr double MIN_TUNING_HZ = 400.0;
inline constexpr double MAX_TUNING_HZ = 480.0;

inline constexpr std::string_view TITLE_TEXT = "KESTRIN  /  TORVELLIN";
inline constexpr std::string_view EXPANDED_SWITCH_TEXT = "v METERS & UTILITIES";
inline constexpr std::string_view COMPACT_SWITCH_TEXT = "^ METERS & UTILITIES";

// The hover texts of the bar, by the widget they belong to.
namespace hover_text {
inline constexpr std::string_view ZOOM = "Drag or click to type UI zoom size (50% to 200%)";
inline constexpr std::string_view COUPLING_LABEL =
    "AC/DC coupling switch: toggle 1.6 Hz DC blocking filters";
inline constexpr std::string_view COUPLING =
    "DC Coupling: AC engages 1.6 Hz DC blocking filters; DC allows direct DC pass-through";
inline constexpr std::string_view LOOKAHEAD_LABEL =
    "Discrete transient-catch lookahead with host delay compensation (PDC)";
inline constexpr std::string_view LOOKAHEAD =
    "Main audio lookahead: delays VCA & dry path to catch fast peaks early (PDC enabled)";
inline constexpr std::string_view PITCH_TRACK_LABEL =
    "Enable discrete half-note note stepping on the filter knob and keyboard MIDI tracking";
inline constexpr std::string_view PITCH_TRACK =
    "Filter pitch tracking: Off (continuous Hz) / On (discrete half-note steps & MIDI tracking)";
inline constexpr std::string_view TUNING = "Master reference tuning (default A=440 Hz)";
inline constexpr std::string_view OVERSAMPLING_LABEL =
    "Latency-free polyphase IIR oversampling (0 samples latency)";
inline constexpr std::string_view OVERSAMPLING = "Internal oversampling processing rate";
inline constexpr std::string_view QUALITY = "Oversampling filter poles: Economy (6-pole, low CPU), "
                                            "Standard (8-pole), Ultra (10-pole >125dB)";
} // namespace hover_text

// The frame's cells the bar may change; later steps of the frame see the new values.
struct TitleBarCells {
    std::uint32_t percent = 100; // 50 ... 200
    float zoom = 1.0f;
    bool expanded = true; // the full layout
    veska::Id zoom_hold_key;
};

// What the header row placed, for callers that need to know where (tests, the link overlay).
struct HeaderResponses {
    veska::Response coupling_label, coupling;
    veska::Response lookahead_label, lookahead;
    veska::Response pitch_track_label, pitch_track, tuning;
    veska::Response oversampling_label, oversampling, quality;
    veska::Response compact_switch;
};

struct TitleBarResponses {
    veska::Response size_label;
    veska::Response zoom_field;
    veska::Response header_row;
    HeaderResponses header;
};

// The top panel's content: one row, 32 high.
TitleBarResponses draw_title_bar(veska::Ui& ui, const veska::EditorContext& context,
                                 TorvellinParams& params, TitleBarCells& cells);

// The header row (inside the bar's right-aligned row).
HeaderResponses draw_header_controls(veska::Ui& ui, const veska::EditorContext& context,
                                     TorvellinParams& params, TitleBarCells& cells);

// A text of the bar: HEADER_TEXT_SIZE in HEADER_TEXT_COLOUR. Any thread.
veska::RichText header_text(std::string_view text);

// The width draw_header_controls takes in ui for the layout (expanded: the full one), from the
// widths of its texts and its fixed parts: what the row measures once drawn.
float header_controls_width(const veska::Ui& ui, bool expanded);

// The master tuning field over value (Hz), and its width: what "A=488.88Hz" needs at size 11.
veska::Response tuning_drag_value(veska::Ui& ui, double& value);
float tuning_field_width(const veska::Ui& ui);

// "{}%" of value rounded half away from zero (NaN: "0%"). Any thread.
std::string format_zoom_percent(double value);
// "A={:.2}Hz". Any thread.
std::string format_tuning(double value);
// The drag fields' parser: the first number in the text, signs skipped (dsp::parse_number); none
// keeps the field's value. Any thread.
std::optional<double> parse_drag_text(std::string_view text);

// Whether a popup entry writing entry_value shows as selected for the normalized value v: within
// 0.0001. Counted popups (oversampling, lookahead) have entry i write i / 6. Any thread.
bool entry_selected(double v, double entry_value);
bool counted_entry_selected(double v, int i);

} // namespace torvellin
