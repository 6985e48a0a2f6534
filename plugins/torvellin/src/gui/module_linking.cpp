/*
 * Draws the controls that link left and right parameter pairs: three mode labels above a scrolling
 * grid with an L and an R box for each pair. A click on a mode label writes the pairs' link
 * parameters at once, and draw_module_linking then sends the master parameter if the mode differs.
 * The mode labels share StereoLinkSyncState with the frame-by-frame sync: Linked and Unlinked save
 * the partial set of links before they overwrite it, and Adjustable brings it back. Clicks in the
 * grid go through widgets::set_pair_link instead.
 */
#include "torvellin/gui/module_linking.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "torvellin/gui/gesture.hpp"
#include "torvellin/gui/stereo_link_sync.hpp"
#include "torvellin/gui/stereo_links.hpp"
#include "torvellin/gui/utilities_panel.hpp"

namespace torvellin {
namespace {

using veska::RichText;
using widgets::StereoLinkPair;

constexpr veska::Id GRID_ID = veska::Id::make("torvellin:link_grid");
constexpr veska::Id SCROLL_ID = veska::Id::make("torvellin:link_scroll");
constexpr veska::Color32 HEADING_COLOUR = veska::Color32::from_rgb(0x82, 0xB4, 0xE6);
constexpr float HEADING_TEXT_SIZE = 10.5f;
constexpr float LABEL_TEXT_SIZE = 11.0f;
constexpr float MIN_SCROLL_HEIGHT = 52.0f;
// Stereo Link's normalized value for each mode, by its index.
constexpr std::array<double, 3> MODE_VALUES{0.0, 0.5, 1.0};
static_assert(MODE_VALUES.size() == VARIANT_COUNT<StereoLink>);

float norm(const veska::EditorContext& context, std::uint32_t id) {
    return static_cast<float>(context.get_normalized(id));
}

// The state is null until the sync has run once for this GUI context, and then there is nowhere to
// save the set.
void snapshot(const std::shared_ptr<StereoLinkSyncState>& state,
              std::span<const StereoLinkPair> rows, const veska::EditorContext& context) {
    if (state) {
        save_partial_links(*state, rows, context);
    }
}

// The left side wins: a pair at 0.3 and 0.8 ends with both at 0.3.
void link_all(std::span<const StereoLinkPair> rows, const veska::EditorContext& context) {
    for (const StereoLinkPair& row : rows) {
        set_param_if_changed(context, row.link_id, 1.0);
        set_param_if_changed(context, row.right_id, norm(context, row.left_id));
    }
}

// Only the links go off; both sides keep the values they have.
void unlink_all(std::span<const StereoLinkPair> rows, const veska::EditorContext& context) {
    for (const StereoLinkPair& row : rows) {
        set_param_if_changed(context, row.link_id, 0.0);
    }
}

// The saved set's links back on and every other off; the sync's caches take the result, so that
// its next frame sees neither a newly linked pair nor a moved value.
void restore_saved(StereoLinkSyncState* state, std::span<const StereoLinkPair> rows,
                   const veska::EditorContext& context) {
    // With no saved set the links stay as they are, so a first switch to Adjustable starts from
    // the present links.
    if (state == nullptr || !state->saved_links) {
        return;
    }
    const std::vector<std::uint32_t>& saved = *state->saved_links;
    auto in_saved = [&](const StereoLinkPair& row) {
        return std::find(saved.begin(), saved.end(), row.link_id) != saved.end();
    };
    for (const StereoLinkPair& row : rows) {
        set_param_if_changed(context, row.link_id, in_saved(row) ? 1.0 : 0.0);
    }
    // Caching a restored link as already on matters: the sync copies left over right when it sees
    // a link go from off to on, which would turn a restored pair at 0.3 and 0.8 into 0.3 and 0.3.
    // last_mode is left alone, so the sync still handles the mode change itself and restores the
    // same set again.
    for (const StereoLinkPair& row : rows) {
        state->link_states[row.link_id] = in_saved(row);
        state->left_values[row.left_id] = norm(context, row.left_id);
        state->right_values[row.right_id] = norm(context, row.right_id);
    }
}

} // namespace

// Upper-cases ASCII letters only, whatever the locale, so "Gain" becomes "-- GAIN --". "Feedback
// Delay" is the one group that keeps its mixed case.
std::string link_group_heading(std::string_view group) {
    std::string name(group);
    if (group != "Feedback Delay") {
        std::transform(name.begin(), name.end(), name.begin(), [](char c) {
            return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        });
    }
    return "-- " + name + " --";
}

void draw_module_linking(veska::Ui& ui, StereoLink mode, std::span<const StereoLinkPair> rows,
                         const veska::EditorContext& context, std::uint32_t master_id) {
    ui.set_min_width(ui.available_width());
    ui.horizontal([](veska::Ui& row) { draw_section_title(row, "MODULE LINKING"); });
    ui.add_space(3.0f);
    // The selector changes this copy, and comparing it with mode tells whether a gesture is due. A
    // click on the label already selected repeats its link writes but sends no gesture.
    StereoLink local = mode;
    ui.horizontal([&](veska::Ui& row) { draw_link_mode_selector(row, local, rows, context); });
    if (local != mode) {
        send_gesture(context, master_id, MODE_VALUES[static_cast<std::size_t>(local)]);
    }
    ui.add_space(4.0f);
    ui.separator();
    ui.add_space(2.0f);
    // The list gets the height left less 8, but at least 52: 200 gives 192, while 40 would give 32
    // and is raised to 52.
    const float max_height = std::fmax(ui.available_height() - 8.0f, MIN_SCROLL_HEIGHT);
    ui.vertical_scroll_area(SCROLL_ID, max_height, [&](veska::Ui& area) {
        draw_link_grid(area, rows, context, master_id);
    });
}

void draw_link_mode_selector(veska::Ui& row, StereoLink& local,
                             std::span<const StereoLinkPair> rows,
                             const veska::EditorContext& context) {
    row.spacing_mut().item_spacing.x = 3.0f;
    const std::shared_ptr<StereoLinkSyncState> state = stereo_link_sync_state(row.ctx());
    if (row.selectable_label(local == StereoLink::Linked, "Linked").clicked()) {
        local = StereoLink::Linked;
        // The snapshot must come before link_all. Afterwards all pairs are linked, and
        // save_partial_links ignores a full set, so the user's selection would be lost.
        snapshot(state, rows, context);
        link_all(rows, context);
    }
    if (row.selectable_label(local == StereoLink::Adjustable, "Adjustable").clicked()) {
        local = StereoLink::Adjustable;
        restore_saved(state.get(), rows, context);
    }
    if (row.selectable_label(local == StereoLink::Unlinked, "Unlinked").clicked()) {
        local = StereoLink::Unlinked;
        // As for Linked, the set is saved while the links are still on; once unlink_all has run
        // there is nothing left to save.
        snapshot(state, rows, context);
        unlink_all(rows, context);
    }
}

void draw_link_grid(veska::Ui& ui, std::span<const StereoLinkPair> rows,
                    const veska::EditorContext& context, std::uint32_t master_id) {
    veska::Grid grid(GRID_ID, 2, {6.0f, 3.0f});
    grid.show(ui, [&](veska::Grid& g) {
        const StereoLinkPair* previous = nullptr;
        for (const StereoLinkPair& row : rows) {
            // A heading appears where the group differs from the row before, so rows of one group
            // must be adjacent in the table or their heading is repeated.
            if (previous == nullptr || previous->group != row.group) {
                g.cell([&](veska::Ui& cell) {
                    cell.label(RichText(link_group_heading(row.group))
                                   .with_size(HEADING_TEXT_SIZE)
                                   .with_family(veska::FontFamily::named("Roboto Bold"))
                                   .with_color(HEADING_COLOUR));
                });
                // The empty cell fills the second column, so the heading takes a whole grid row.
                g.cell([](veska::Ui& cell) { cell.label(""); });
                g.end_row();
            }
            previous = &row;
            const bool linked = pair_linked(context, row);
            g.cell([&](veska::Ui& cell) {
                cell.label(RichText(std::string(row.label)).with_size(LABEL_TEXT_SIZE));
            });
            g.cell([&](veska::Ui& cell) {
                cell.horizontal([&](veska::Ui& boxes) {
                    draw_link_row(boxes, linked, rows, master_id, context, row);
                });
            });
            g.end_row();
        }
    });
}

void draw_link_row(veska::Ui& row, bool linked, std::span<const StereoLinkPair> rows,
                   std::uint32_t master_id, const veska::EditorContext& context,
                   const StereoLinkPair& pair) {
    // Both boxes start from the one link state, and these copies are dropped after the frame. A
    // click on either box toggles the pair through !linked; the id and the last argument tell
    // set_pair_link which side was clicked.
    bool left = linked;
    bool right = linked;
    const bool left_clicked = row.checkbox(left, "L").clicked();
    row.add_space(2.0f);
    row.separator();
    row.add_space(2.0f);
    const bool right_clicked = row.checkbox(right, "R").clicked();
    if (left_clicked) {
        widgets::set_pair_link(rows, master_id, context, pair.left_id, !linked, false);
    } else if (right_clicked) {
        widgets::set_pair_link(rows, master_id, context, pair.right_id, !linked, true);
    }
}

} // namespace torvellin
