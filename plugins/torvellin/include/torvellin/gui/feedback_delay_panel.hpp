// The WET FEEDBACK DELAY panel (the utilities row's second column) and the FILTER FREQ
// MODULATION panel (the lower part of the third): rows of three cells, the left module's control,
// a caption with a hover text and the right module's control, so that each stereo pair sits on
// one line. Every control offers its pair's link menu on a right click.
//
// The delay panel adds a pair of time knobs whose parameter follows each side's sync mode: Free
// edits the time in ms, Host the tempo division, Pitch the note whose period is the delay. In Host
// and Pitch the knob prints the length the division or note stands for, and its marker shows the
// effective (modulated) time the engine publishes. A Host division is measured at the tempo the
// engine uses for it, the host's transport tempo when it lies strictly between 10 and 1000 BPM
// and 120 otherwise, so the knob shows the time the audio has.
//
// Window thread, inside a pass, unless a comment says otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "torvellin/engine/level_meter.hpp"
#include "torvellin/param_decls.hpp"
#include "veska/editor_host/gui_ui.hpp"
#include "veska/params/editor_context.hpp"
#include "widgets/stereo_link.hpp"

namespace torvellin {

// One side's parameters of the feedback delay: L for module A, R for module B.
struct DelaySideIds {
    std::uint32_t mode = 0;
    std::uint32_t auto_mod = 0;
    std::uint32_t pitch_shift = 0;
    std::uint32_t sync_mode = 0;
    std::uint32_t sync = 0; // the switch the sync list keeps in step with the sync mode
    std::uint32_t time = 0;
    std::uint32_t division = 0;
    std::uint32_t pitch = 0;
    std::uint32_t meter_id = 0; // the effective delay time, ms
    std::string_view knob_label;
    std::string_view mode_combo;
    std::string_view sync_combo;
    std::string_view division_combo;
    std::string_view pitch_combo;
};

struct FilterModSideIds {
    std::uint32_t mode = 0;
    std::uint32_t amount = 0;
    std::string_view mode_combo;
};

// L, R. Constant data; any thread.
inline constexpr std::array<DelaySideIds, 2> DELAY_SIDES{{
    {param_id("Feedback Delay Mode L"), param_id("Feedback Auto Mod L"),
     param_id("Feedback Pitch Shift L"), param_id("Feedback Delay Sync Mode L"),
     param_id("Feedback Delay Sync L"), param_id("Feedback Delay Time L"),
     param_id("Feedback Division L"), param_id("Feedback Delay Pitch L"),
     meter::id(meter::FEEDBACK_DELAY_MS_L), "Time L", "fdbk_mode_l_combo", "fdbk_sync_mode_l_combo",
     "fdbk_div_l_combo", "fdbk_pitch_l_combo"},
    {param_id("Feedback Delay Mode R"), param_id("Feedback Auto Mod R"),
     param_id("Feedback Pitch Shift R"), param_id("Feedback Delay Sync Mode R"),
     param_id("Feedback Delay Sync R"), param_id("Feedback Delay Time R"),
     param_id("Feedback Division R"), param_id("Feedback Delay Pitch R"),
     meter::id(meter::FEEDBACK_DELAY_MS_L + 1), "Time R", "fdbk_mode_r_combo",
     "fdbk_sync_mode_r_combo", "fdbk_div_r_combo", "fdbk_pitch_r_combo"},
}};

inline constexpr std::array<FilterModSideIds, 2> FILTER_MOD_SIDES{{
    {param_id("Filter Freq Mod Mode L"), param_id("Filter Freq Mod L"), "flt_mod_mode_l_combo"},
    {param_id("Filter Freq Mod Mode R"), param_id("Filter Freq Mod R"), "flt_mod_mode_r_combo"},
}};

inline constexpr std::uint32_t MASTER_TUNING_ID = param_id("Master Tuning");

// A ModSource index from a normalized value: round(5 v) with v narrowed to a 32-bit float,
// negative or NaN giving 0; an index of 6 or more counts as 0 ("Off"). Any thread.
std::uint32_t mod_source_index(double normalized) noexcept;
// A DelaySyncMode index: round(2 v) the same way; 1 (Host) and 2 (Pitch) stay, else 0 (Free).
std::uint32_t delay_sync_index(double normalized) noexcept;

// The tempo a Host division is measured at: the transport's when it is finite and strictly
// between 10 and 1000 BPM, else 120 (the engine's rule). Any thread.
double delay_tempo_bpm(double transport_tempo) noexcept;

// From the width W available where the rows begin: controls min((W - 46) / 2, 62) wide, the
// caption max(W - 2 x control, 40). Any thread.
struct DelayCellWidths {
    float control = 0.0f;
    float caption = 0.0f;
};
DelayCellWidths delay_cell_widths(float available) noexcept;

// The step row (division or note combos) is drawn while either side is synced; its caption is
// "Pitch Note" when either side is in Pitch, else "Div". Any thread.
bool delay_step_row_shown(std::uint32_t sync_l, std::uint32_t sync_r) noexcept;
std::string_view delay_step_caption(std::uint32_t sync_l, std::uint32_t sync_r) noexcept;

// What a side's time knob edits and shows for its sync index: Free the time (its value text and
// marker are the effective time itself), Host the division (the value text its length at
// tempo_bpm, the marker the division nearest the effective time), Pitch the note (the value text
// its period at tuning_hz, the marker the note nearest the effective time). No marker position
// while the effective time reads 0.001 ms or less.
struct DelayKnobBinding {
    std::uint32_t id = 0;
    double value_override = 0.0;
    float meter_position = 0.0f;
    bool has_override = false;
    bool meter_position_given = false;
};
DelayKnobBinding delay_knob_binding(const DelaySideIds& side, std::uint32_t sync_index,
                                    const veska::EditorContext& context, double tuning_hz,
                                    double tempo_bpm);

// One side's time knob (70 x 86 at the cursor), greyed and inert while its mode index is 0
// ("Off").
veska::Response delay_time_knob(veska::Ui& ui, const DelaySideIds& side, std::uint32_t mode_index,
                                std::uint32_t sync_index, double tuning_hz, double tempo_bpm,
                                const veska::EditorContext& context, widgets::LinkPairing& pairing);

// Where the delay panel's combo boxes and knobs stood this frame, L first (for tests and tools).
// A step combo that is not drawn has an empty response.
struct FeedbackDelayResponses {
    std::array<veska::Response, 2> knob, source, sync, step;
};

// The panels: a title row, then the rows; each sets its width to the full width available.
FeedbackDelayResponses draw_feedback_delay_panel(veska::Ui& ui,
                                                 const veska::EditorContext& context);
void draw_filter_mod_panel(veska::Ui& ui, const veska::EditorContext& context);

} // namespace torvellin
