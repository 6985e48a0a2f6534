/*
 * Answers link queries from the host's link parameters and forwards menu, anchor and pointer
 * events to the widgets helpers. Because each query reads the parameter again, a link changed
 * elsewhere takes effect without any notice being sent here.
 */
#include "torvellin/gui/stereo_links.hpp"

namespace torvellin {

// The threshold is strict, so exactly 0.5 counts as unlinked. The sync and the linking grid use
// this same test, which keeps them agreed on values in between.
bool pair_linked(const veska::EditorContext& context, const widgets::StereoLinkPair& row) {
    return static_cast<float>(context.get_normalized(row.link_id)) > 0.5f;
}

bool EditorLinks::is_linked(veska::Ui&, const veska::EditorContext& context, std::uint32_t id) {
    const widgets::StereoLinkPair* row = widgets::find_link_pair(STEREO_LINK_PAIRS, id);
    // An id that belongs to no pair counts as not linked.
    return row != nullptr && pair_linked(context, *row);
}

std::optional<std::uint32_t> EditorLinks::partner(veska::Ui&, const veska::EditorContext& context,
                                                  std::uint32_t id) {
    const widgets::StereoLinkPair* row = widgets::find_link_pair(STEREO_LINK_PAIRS, id);
    // A result means there is a partner to move along; an unpaired id and a pair with its link off
    // both give none.
    if (row == nullptr || !pair_linked(context, *row)) {
        return std::nullopt;
    }
    return widgets::other_side(*row, id);
}

void EditorLinks::show_menu(veska::Ui& menu, const veska::EditorContext& context,
                            std::uint32_t id) {
    widgets::link_menu_contents(STEREO_LINK_PAIRS, STEREO_LINK_ID, menu, context, id);
}

void EditorLinks::register_anchor(veska::GuiContext& gui, const widgets::LinkAnchor& anchor) {
    widgets::push_link_anchor(gui, anchor);
}

void EditorLinks::note_hovered(veska::Ui& ui, std::uint32_t id) {
    widgets::note_link_hovered(ui.ctx(), id);
}

void EditorLinks::note_pressed(veska::Ui& ui, std::uint32_t id) {
    widgets::note_link_pressed(ui.ctx(), id);
}

void EditorLinks::begin_drag(veska::Ui& ui, std::uint32_t id) {
    widgets::note_link_dragged(ui.ctx(), id);
}

void EditorLinks::end_drag(veska::Ui& ui) {
    widgets::clear_link_dragged(ui.ctx());
}

} // namespace torvellin
