/*
 * Keeps both sides of each linked pair equal and the links in step with the chosen mode. The
 * overload that takes a Ui finds or creates the state in the GUI's temporary storage and passes it
 * to the other overload, which does the work in a fixed order: adopt a fresh state, apply a mode
 * change, handle newly linked pairs, then mirror single moves. The caches hold the values each
 * call ended with, so a difference on the next call tells which side has moved. The linking panel
 * reaches the same state through stereo_link_sync_state and updates those caches when it restores
 * links.
 */
#include "torvellin/gui/stereo_link_sync.hpp"

#include <algorithm>
#include <cmath>

#include "torvellin/gui/gesture.hpp"
#include "torvellin/gui/stereo_links.hpp"
#include "veska/editor_host/gui_ui.hpp"

namespace torvellin {
namespace {

using widgets::StereoLinkPair;

constexpr veska::Id SYNC_STATE_KEY = veska::Id::make("torvellin:stereo_link_sync");
using SharedSyncState = std::shared_ptr<StereoLinkSyncState>;

// Values closer than this count as unmoved.
constexpr float MOVE_TOLERANCE = 1e-6f;

float norm(const veska::EditorContext& context, std::uint32_t id) {
    return static_cast<float>(context.get_normalized(id));
}

// Takes everything as found and writes no parameter, so a linked pair whose sides differ keeps
// that difference until one side moves.
void take_values(StereoLinkSyncState& state, std::span<const StereoLinkPair> rows, StereoLink mode,
                 const veska::EditorContext& context, std::uint64_t state_generation) {
    for (const StereoLinkPair& row : rows) {
        state.left_values[row.left_id] = norm(context, row.left_id);
        state.right_values[row.right_id] = norm(context, row.right_id);
        state.link_states[row.link_id] = pair_linked(context, row);
    }
    save_partial_links(state, rows, context);
    state.last_mode = mode;
    state.state_generation = state_generation;
}

// Sets the right side to the left side's value and caches both.
void copy_left_to_right(StereoLinkSyncState& state, const StereoLinkPair& row,
                        const veska::EditorContext& context) {
    const float v = norm(context, row.left_id);
    set_param_if_changed(context, row.right_id, v);
    // Caching v for both sides keeps the mirroring step from taking this copy for a move of the
    // right side.
    state.left_values[row.left_id] = v;
    state.right_values[row.right_id] = v;
}

void change_mode(StereoLinkSyncState& state, std::span<const StereoLinkPair> rows, StereoLink mode,
                 const veska::EditorContext& context) {
    // This is the last chance to keep the user's selection, since the switch below may overwrite
    // the links. If the linking panel has already set or cleared them all, the save leaves the
    // earlier set untouched.
    if (state.last_mode == StereoLink::Adjustable) {
        save_partial_links(state, rows, context);
    }
    switch (mode) {
    case StereoLink::Linked:
        for (const StereoLinkPair& row : rows) {
            set_param_if_changed(context, row.link_id, 1.0);
            copy_left_to_right(state, row, context);
            state.link_states[row.link_id] = true;
        }
        break;
    case StereoLink::Adjustable:
        // Without a saved set the links stay as they are and only last_mode changes.
        if (state.saved_links) {
            const std::vector<std::uint32_t>& saved = *state.saved_links;
            for (const StereoLinkPair& row : rows) {
                const bool on = std::find(saved.begin(), saved.end(), row.link_id) != saved.end();
                set_param_if_changed(context, row.link_id, on ? 1.0 : 0.0);
                // Marking the pair as seen on stops the newly linked check later in the same call
                // from copying left over right, so restored pairs keep their own values.
                state.link_states[row.link_id] = on;
                state.left_values[row.left_id] = norm(context, row.left_id);
                state.right_values[row.right_id] = norm(context, row.right_id);
            }
        }
        break;
    case StereoLink::Unlinked:
        for (const StereoLinkPair& row : rows) {
            set_param_if_changed(context, row.link_id, 0.0);
            state.link_states[row.link_id] = false;
        }
        break;
    }
    state.last_mode = mode;
}

// An id not yet cached falls back to its present value, so it counts as unmoved.
float cached_or(const std::map<std::uint32_t, float>& cache, std::uint32_t id, float fallback) {
    const auto it = cache.find(id);
    return it == cache.end() ? fallback : it->second;
}

} // namespace

// Runs every frame in Adjustable mode, so it reuses the set's storage.
void save_partial_links(StereoLinkSyncState& state, std::span<const StereoLinkPair> rows,
                        const veska::EditorContext& context) {
    std::size_t linked = 0;
    for (const StereoLinkPair& row : rows) {
        linked += pair_linked(context, row) ? 1 : 0;
    }
    // Only a partial set is worth restoring. If 3 of 5 pairs were linked and then all 5 or none
    // are, the saved 3 remain for the next return to Adjustable. An empty table stops here too.
    if (linked == 0 || linked == rows.size()) {
        return;
    }
    std::vector<std::uint32_t>& saved =
        state.saved_links ? *state.saved_links : state.saved_links.emplace();
    saved.clear();
    for (const StereoLinkPair& row : rows) {
        if (pair_linked(context, row)) {
            saved.push_back(row.link_id);
        }
    }
}

// Any value other than exactly 1 or 2 gives Linked, NaN included.
StereoLink stereo_link_mode(double stored_index) {
    if (stored_index == 1.0) {
        return StereoLink::Adjustable;
    }
    if (stored_index == 2.0) {
        return StereoLink::Unlinked;
    }
    return StereoLink::Linked;
}

void sync_stereo_links(StereoLinkSyncState& state, std::span<const StereoLinkPair> rows,
                       StereoLink mode, const veska::EditorContext& context,
                       std::uint64_t state_generation) {
    // An empty last_mode means the first run, and a new generation means the state was replaced as
    // a whole. Returning here keeps the new mode from being handled as a user's change, which
    // would rewrite the links and values just taken.
    if (!state.last_mode || state.state_generation != state_generation) {
        take_values(state, rows, mode, context, state_generation);
        return;
    }
    if (state.last_mode != mode) {
        change_mode(state, rows, mode, context);
    }
    if (mode == StereoLink::Adjustable) {
        save_partial_links(state, rows, context);
    }
    // A pair linked from elsewhere (the link menu, the linking panel, automation) takes the left
    // value on the first frame that sees it linked.
    for (const StereoLinkPair& row : rows) {
        // Only a pair cached as off and now on gets the copy; one with no cache entry is just
        // recorded.
        const bool linked = pair_linked(context, row);
        const auto seen = state.link_states.find(row.link_id);
        if (seen != state.link_states.end() && !seen->second && linked) {
            copy_left_to_right(state, row, context);
        }
        state.link_states[row.link_id] = linked;
    }
    for (const StereoLinkPair& row : rows) {
        float l = norm(context, row.left_id);
        float r = norm(context, row.right_id);
        const float lc = cached_or(state.left_values, row.left_id, l);
        const float rc = cached_or(state.right_values, row.right_id, r);
        if (pair_linked(context, row)) {
            // With both sides cached at 0.3, a left side now at 0.5 sets the right to 0.5. If both
            // moved in the same frame, neither is written and the difference stays.
            const bool left_moved = std::fabs(l - lc) > MOVE_TOLERANCE;
            const bool right_moved = std::fabs(r - rc) > MOVE_TOLERANCE;
            if (left_moved && !right_moved) {
                set_param_if_changed(context, row.right_id, l);
                // The local copy takes the new value because it is what gets cached below; keeping
                // the old one would make this write look like a move of the right side next time.
                r = l;
            } else if (right_moved && !left_moved) {
                set_param_if_changed(context, row.left_id, r);
                l = r;
            }
        }
        // Unlinked pairs are cached as well, so linking one later does not turn its earlier
        // changes into a move.
        state.left_values[row.left_id] = l;
        state.right_values[row.right_id] = r;
    }
}

void sync_stereo_links(std::span<const StereoLinkPair> rows, StereoLink mode, veska::Ui& ui,
                       const veska::EditorContext& context, std::uint64_t state_generation) {
    veska::GuiContext& gui = ui.ctx();
    SharedSyncState state = gui.get_temp<SharedSyncState>(SYNC_STATE_KEY).value_or(nullptr);
    if (!state) {
        state = std::make_shared<StereoLinkSyncState>();
        gui.insert_temp<SharedSyncState>(SYNC_STATE_KEY, state);
    }
    sync_stereo_links(*state, rows, mode, context, state_generation);
}

// Gives null until the sync has run for this context, so callers must check. The returned pointer
// shares the state, and changes made through it are seen by the sync.
std::shared_ptr<StereoLinkSyncState> stereo_link_sync_state(veska::GuiContext& gui) {
    return gui.get_temp<SharedSyncState>(SYNC_STATE_KEY).value_or(nullptr);
}

} // namespace torvellin
