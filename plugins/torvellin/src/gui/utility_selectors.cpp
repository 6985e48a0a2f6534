/*
 * Draws lists of selectable labels into a popup or row and turns a click into a parameter gesture
 * on the editor context. The mode, note and division lists run through counted_options, which
 * spaces its entries evenly from 0 to 1 with list_entry_value; the sync list walks a fixed table
 * instead, because one click there writes two parameters. No selection is stored between calls:
 * the caller passes the current value each time, and the popup lists find the selected entry by
 * its distance from that value.
 */
#include "torvellin/gui/utility_selectors.hpp"

#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "torvellin/enums.hpp"
#include "torvellin/gui/gesture.hpp"
#include "torvellin/param_decls.hpp"

namespace torvellin {
namespace {

constexpr std::uint32_t SIDECHAIN_FEED_ID = param_id("Sidechain Feed");

struct SyncEntry {
    DelaySyncMode mode;
    float sync_mode_value;
    float sync_value; // the side's Feedback Delay Sync switch
};

// Free and Pitch share the switch value 0, so the switch alone cannot tell the three apart;
// sync_mode_value can, and the selection test uses that one.
constexpr std::array<SyncEntry, 3> SYNC_ENTRIES{{
    {DelaySyncMode::Free, 0.0f, 0.0f},
    {DelaySyncMode::Host, 0.5f, 1.0f},
    {DelaySyncMode::Pitch, 1.0f, 0.0f},
}};

veska::RichText entry_text(std::string_view label) {
    return veska::RichText(std::string(label));
}

// One entry per label, entry i writing i / (count - 1); selected(i) says whether it shows as
// selected, strong(i) whether its label is drawn in strong text.
template <typename Labels, typename Selected, typename Strong>
void counted_options(veska::Ui& popup, const Labels& labels, const veska::EditorContext& context,
                     std::uint32_t id, Selected&& selected, Strong&& strong) {
    const auto count = static_cast<std::uint32_t>(labels.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        veska::RichText text = entry_text(labels[i]);
        // In the colour itself: a selectable label draws strong text like any other.
        if (strong(i)) {
            text.with_color(popup.visuals().strong_text_color());
        }
        // One call both draws the entry and reports the click, so the gesture is sent while the
        // popup is being drawn.
        if (popup.selectable_label(selected(i), text).clicked()) {
            send_gesture(context, id, list_entry_value(i, count));
        }
    }
}

// The note and division lists: entries selected within STEP_TOLERANCE.
template <typename Labels, typename Strong>
void stepped_options(veska::Ui& popup, const Labels& labels, float v,
                     const veska::EditorContext& context, std::uint32_t id, Strong&& strong) {
    const auto count = static_cast<std::uint32_t>(labels.size());
    counted_options(
        popup, labels, context, id,
        [v, count](std::uint32_t i) { return step_entry_selected(v, i, count); }, strong);
}

constexpr bool never_strong(std::uint32_t) {
    return false;
}

} // namespace

// With five entries, index 2 gives 2 / 4 = 0.5. A list of one or none gives 0, which avoids a
// division by zero and, at count 0, the wrap of the unsigned count - 1.
float list_entry_value(std::uint32_t i, std::uint32_t count) noexcept {
    return count > 1 ? static_cast<float>(i) / static_cast<float>(count - 1) : 0.0f;
}

// Compared by distance because fractions such as 1 / 3 have no exact float. A NaN value selects
// nothing, since the comparison is then false.
bool mode_entry_selected(float v, std::uint32_t i) noexcept {
    return std::fabs(v - list_entry_value(i, ENUM_LABELS<ModSource>.size())) < MODE_TOLERANCE;
}

bool sync_entry_selected(float v, float entry_value) noexcept {
    return std::fabs(v - entry_value) < SYNC_TOLERANCE;
}

bool step_entry_selected(float v, std::uint32_t i, std::uint32_t count) noexcept {
    return std::fabs(v - list_entry_value(i, count)) < STEP_TOLERANCE;
}

void draw_mode_options(veska::Ui& popup, float v, const veska::EditorContext& context,
                       std::uint32_t id) {
    counted_options(
        popup, ENUM_LABELS<ModSource>, context, id,
        [v](std::uint32_t i) { return mode_entry_selected(v, i); }, never_strong);
}

void draw_sync_options(veska::Ui& popup, float v, const veska::EditorContext& context,
                       std::uint32_t sync_mode_id, std::uint32_t sync_id) {
    for (const SyncEntry& e : SYNC_ENTRIES) {
        const std::string_view label = ENUM_LABELS<DelaySyncMode>[static_cast<std::size_t>(e.mode)];
        if (popup.selectable_label(sync_entry_selected(v, e.sync_mode_value), entry_text(label))
                .clicked()) {
            // Two separate gestures, mode first and switch second: Host sends 0.5 and then 1.0,
            // Pitch sends 1.0 and then 0.0.
            send_gesture(context, sync_mode_id, e.sync_mode_value);
            send_gesture(context, sync_id, e.sync_value);
        }
    }
}

void draw_note_options(veska::Ui& popup, float v, const veska::EditorContext& context,
                       std::uint32_t id) {
    stepped_options(popup, ENUM_LABELS<dsp::PitchNote>, v, context, id, never_strong);
}

// The list index is also passed to Division::from_index, so the labels must stand in the same
// order as the divisions it returns.
void draw_division_options(veska::Ui& popup, float v, const veska::EditorContext& context,
                           std::uint32_t id) {
    stepped_options(popup, ENUM_LABELS<dsp::Division>, v, context, id,
                    [](std::uint32_t i) { return dsp::Division::from_index(i).is_common(); });
}

void draw_sidechain_feed_selector(veska::Ui& row, bool external,
                                  const veska::EditorContext& context) {
    row.spacing_mut().item_spacing.x = 3.0f;
    row.label("Flt in:");
    if (row.selectable_label(!external, "Wet/FeedB").clicked()) {
        send_gesture(context, SIDECHAIN_FEED_ID, 0.0);
    }
    if (row.selectable_label(external, "Ext/SideCh").clicked()) {
        send_gesture(context, SIDECHAIN_FEED_ID, 1.0);
    }
}

} // namespace torvellin
