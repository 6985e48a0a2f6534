// Keeps linked left/right pairs in step while an editor is open, and switches the 41 Link
// switches when the Stereo Link mode changes.
//
// Once per frame, before any control is drawn, sync_stereo_links compares every pair's values
// with what it saw on the previous frame: when one side of a linked pair moved alone (a host
// automation lane, a preset of one side, a widget without a partner), the other side is set to
// it. A mode change links every pair (Linked, copying left to right), restores the pairs that
// were linked the last time Adjustable was left with some but not all pairs linked (Adjustable),
// or unlinks every pair (Unlinked). Every change is one gesture through the EditorContext, and
// none is sent for a value that already equals its target, so a mode change that finds the
// links as they should be queues nothing.
//
// The caches start afresh with every window (the state lives in the GUI context), and again
// after a state or preset load (the state generation changed): such a frame only takes the
// values as they are, so a loaded state is never rewritten by the sync.
//
// Window thread, inside a pass.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "torvellin/enums.hpp"
#include "veska/editor_host/gui_context.hpp"
#include "veska/params/editor_context.hpp"
#include "widgets/stereo_link.hpp"

namespace torvellin {

struct StereoLinkSyncState {
    // The link ids that were linked when the Adjustable mode was last in force with some but not
    // all pairs linked.
    std::optional<std::vector<std::uint32_t>> saved_links;
    std::map<std::uint32_t, float> left_values;  // left id -> last seen normalized value
    std::map<std::uint32_t, float> right_values; // right id -> last seen normalized value
    std::map<std::uint32_t, bool> link_states;   // link id -> last seen link state
    std::optional<StereoLink> last_mode;         // none before the first frame
    // The parameter state the caches were taken from (see TorvellinEditor::state_changed).
    std::uint64_t state_generation = 0;
};

// The Stereo Link mode from its stored index: 1 (Adjustable) and 2 (Unlinked) stay, anything
// else counts as 0 (Linked).
StereoLink stereo_link_mode(double stored_index);

// One frame of the sync on an explicit state. rows is the pair table; state_generation changes
// whenever the host replaced the parameter state.
void sync_stereo_links(StereoLinkSyncState& state, std::span<const widgets::StereoLinkPair> rows,
                       StereoLink mode, const veska::EditorContext& context,
                       std::uint64_t state_generation);

// The same on the state kept in the GUI context (made on the first frame of a window).
void sync_stereo_links(std::span<const widgets::StereoLinkPair> rows, StereoLink mode,
                       veska::Ui& ui, const veska::EditorContext& context,
                       std::uint64_t state_generation);

// When some but not all rows are linked, their link ids (in table order) become the saved set;
// an empty or a full set leaves it as it was.
void save_partial_links(StereoLinkSyncState& state, std::span<const widgets::StereoLinkPair> rows,
                        const veska::EditorContext& context);

// The state kept in the GUI context, for the panels that share it; null before the first frame.
std::shared_ptr<StereoLinkSyncState> stereo_link_sync_state(veska::GuiContext& gui);

} // namespace torvellin
