// The lists of the utilities row's combo boxes (modulation source, delay sync mode, delay pitch
// note, delay tempo division) and the sidechain feed selector of the routing panel.
//
// Each entry is the toolkit's selectable label, shown as selected when the parameter's value (the
// normalized value the panel read when it drew the combo, as a 32-bit float) matches the entry
// within the list's tolerance. A click, or the keyboard activation of a focused entry, writes the
// entry's value as one whole gesture; clicking the entry already selected sends it again.
// Entry values and comparisons are computed in 32-bit floats; the value sent is that float.
//
// Window thread, inside a pass (the popups run inside the combo that opened them).
#pragma once

#include <cstdint>

#include "veska/editor_host/gui_ui.hpp"
#include "veska/params/editor_context.hpp"

namespace torvellin {

// Within 0.08 of i / 5: the six ModSource entries, "Off" to "Envelope".
inline constexpr float MODE_TOLERANCE = 0.08f;
// Within 0.15 of 0.0, 0.5 or 1.0: "Free", "Host", "Pitch".
inline constexpr float SYNC_TOLERANCE = 0.15f;
// Within 0.0001 of i / 144 or i / 148: the note and division lists.
inline constexpr float STEP_TOLERANCE = 0.0001f;

// The normalized value entry i of a list of count entries writes: i / (count - 1). Any thread.
float list_entry_value(std::uint32_t i, std::uint32_t count) noexcept;
// Whether entry i shows as selected for v. Any thread.
bool mode_entry_selected(float v, std::uint32_t i) noexcept;
bool sync_entry_selected(float v, float entry_value) noexcept;
bool step_entry_selected(float v, std::uint32_t i, std::uint32_t count) noexcept;

// Feedback Delay Mode or Filter Freq Mod Mode (id): "Off" ... "Envelope", entry i writing i / 5.
void draw_mode_options(veska::Ui& popup, float v, const veska::EditorContext& context,
                       std::uint32_t id);

// Feedback Delay Sync Mode (sync_mode_id) of one side: "Free", "Host", "Pitch". An entry writes
// the sync mode (0.0, 0.5, 1.0) and then the side's Feedback Delay Sync switch (sync_id: on for
// "Host" only), two gestures in that order.
void draw_sync_options(veska::Ui& popup, float v, const veska::EditorContext& context,
                       std::uint32_t sync_mode_id, std::uint32_t sync_id);

// Feedback Delay Pitch (id): the 145 notes "C8" ... "C-4", entry i writing i / 144.
void draw_note_options(veska::Ui& popup, float v, const veska::EditorContext& context,
                       std::uint32_t id);

// Feedback Division (id): the 149 divisions "1/256" ... "4/1", entry i writing i / 148; the
// common divisions in strong text.
void draw_division_options(veska::Ui& popup, float v, const veska::EditorContext& context,
                           std::uint32_t id);

// The sidechain row inside the row the routing panel opens: "Flt in:", then "Wet/FeedB"
// (Sidechain Feed 0.0, selected while external is false) and "Ext/SideCh" (1.0, selected while
// external is true).
void draw_sidechain_feed_selector(veska::Ui& row, bool external,
                                  const veska::EditorContext& context);

} // namespace torvellin
