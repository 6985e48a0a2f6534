/*
 * Links left and right parameters in pairs and highlights the two sides of a pair on screen. The
 * table functions find a pair's row, switch its link and derive the master setting from all rows.
 * The rest pass anchors and pointer ids through the Gui context's temporary storage: widgets add
 * them during a pass and draw_link_overlay uses them afterwards. reset_link_frame therefore
 * belongs before the widgets and the overlay after them.
 */
#include "widgets/stereo_link.hpp"

#include <memory>
#include <vector>

#include "widget_support.hpp"

namespace widgets {
namespace {

using veska::Id;

// The anchor list is held through a pointer so that registering one anchor does not copy the
// list (the toolkit's storage hands values out by copy).
using AnchorList = std::shared_ptr<std::vector<LinkAnchor>>;

constexpr Id ANCHORS_KEY = Id::make("kestrin:link:anchors");
constexpr Id HOVERED_KEY = Id::make("kestrin:link:hovered");
constexpr Id PRESSED_KEY = Id::make("kestrin:link:pressed");
constexpr Id DRAGGED_KEY = Id::make("kestrin:link:dragged");

bool link_on(const veska::EditorContext& context, std::uint32_t link_id) {
    return context.get_normalized(link_id) > 0.5;
}

} // namespace

// Matches the left, right or link id, so a link parameter finds its own row too. The first match
// wins, and the pointer refers into the caller's table, so it is valid only as long as that table.
const StereoLinkPair* find_link_pair(std::span<const StereoLinkPair> table, std::uint32_t id) {
    for (const StereoLinkPair& row : table) {
        if (row.left_id == id || row.right_id == id || row.link_id == id) {
            return &row;
        }
    }
    return nullptr;
}

// A link id is on neither side, so it gives no partner even though find_link_pair accepts it.
std::optional<std::uint32_t> other_side(const StereoLinkPair& row, std::uint32_t id) {
    if (id == row.left_id) {
        return row.right_id;
    }
    if (id == row.right_id) {
        return row.left_id;
    }
    return std::nullopt;
}

void link_context_menu(veska::Ui& ui, const veska::Response& response,
                       const veska::EditorContext& context, LinkPairing& pairing,
                       std::uint32_t id) {
    const Id menu_id = response.id.with("link_context_menu");
    const bool open = ui.ctx().is_popup_open(menu_id);
    veska::PopupRequest request = veska::PopupRequest::None;
    if (response.secondary_clicked()) {
        // A secondary click toggles the menu: it closes one that is already open. On passes
        // without a click the request stays None, and context_popup is still called.
        request = open ? veska::PopupRequest::Close : veska::PopupRequest::Open;
    }
    ui.context_popup(menu_id, request, 0.0f,
                     [&](veska::Ui& menu) { pairing.show_menu(menu, context, id); });
}

void link_menu_contents(std::span<const StereoLinkPair> table, std::uint32_t master_id,
                        veska::Ui& menu, const veska::EditorContext& context, std::uint32_t id) {
    const StereoLinkPair* row = find_link_pair(table, id);
    if (row == nullptr) {
        return;
    }
    bool linked = link_on(context, row->link_id);
    menu.set_min_width(150.0f);
    menu.label(veska::RichText(std::string(row->label)).make_strong());
    menu.label(
        veska::RichText("Group: " + std::string(row->group)).make_italics().with_size(10.0f));
    menu.separator();
    // The checkbox writes to linked, so the earlier state is kept to send the change only on the
    // pass where it flips.
    const bool was = linked;
    menu.checkbox(linked, linked ? "Linked (L <-> R)" : "Unlinked");
    if (linked != was) {
        // The side whose menu was used becomes the source: linking from the right parameter copies
        // its value to the left one. Any other id of the row copies from the left.
        set_pair_link(table, master_id, context, id, linked, id == row->right_id);
    }
}

void set_pair_link(std::span<const StereoLinkPair> table, std::uint32_t master_id,
                   const veska::EditorContext& context, std::uint32_t id, bool link,
                   bool from_right) {
    const StereoLinkPair* row = find_link_pair(table, id);
    if (row == nullptr) {
        return;
    }
    send_gesture(context, row->link_id, link ? 1.0 : 0.0);
    // Linking brings the target to the source's value at once. Unlinking leaves both values where
    // they are.
    if (link) {
        const std::uint32_t source = from_right ? row->right_id : row->left_id;
        const std::uint32_t target = from_right ? row->left_id : row->right_id;
        const auto v = static_cast<float>(context.get_normalized(source));
        send_gesture(context, target, v);
    }
    // Counts the linked rows to place the master: all of them give 0.0, none gives 1.0 and a
    // mixture, such as 3 of 4, gives 0.5. Rows with the link id just sent are counted by the
    // requested state, so the result does not depend on the context already reporting that edit.
    std::size_t on = 0;
    for (const StereoLinkPair& r : table) {
        if (r.link_id == row->link_id ? link : link_on(context, r.link_id)) {
            ++on;
        }
    }
    // The Stereo Link parameter's Linked, Adjustable and Unlinked positions.
    const double master = on == table.size() ? 0.0 : on == 0 ? 1.0 : 0.5;
    send_gesture(context, master_id, master);
}

void push_link_anchor(veska::GuiContext& gui, const LinkAnchor& anchor) {
    AnchorList list = gui.get_temp<AnchorList>(ANCHORS_KEY).value_or(nullptr);
    if (!list) {
        list = std::make_shared<std::vector<LinkAnchor>>();
        gui.insert_temp<AnchorList>(ANCHORS_KEY, list);
    }
    // list shares its vector with the stored pointer, so the new anchor is in the storage without
    // another insert.
    list->push_back(anchor);
}

void note_link_hovered(veska::GuiContext& gui, std::uint32_t id) {
    gui.insert_temp<std::uint32_t>(HOVERED_KEY, id);
}

void note_link_pressed(veska::GuiContext& gui, std::uint32_t id) {
    gui.insert_temp<std::uint32_t>(PRESSED_KEY, id);
}

void note_link_dragged(veska::GuiContext& gui, std::uint32_t id) {
    gui.insert_temp<std::uint32_t>(DRAGGED_KEY, id);
}

void clear_link_dragged(veska::GuiContext& gui) {
    gui.remove_temp<std::uint32_t>(DRAGGED_KEY);
}

// Drops the anchors and the hovered and pressed ids of the previous pass. DRAGGED_KEY is left
// alone, since a drag lasts over many passes; clear_link_dragged removes it.
void reset_link_frame(veska::Ui& ui) {
    veska::GuiContext& gui = ui.ctx();
    gui.remove_temp<AnchorList>(ANCHORS_KEY);
    gui.remove_temp<std::uint32_t>(HOVERED_KEY);
    gui.remove_temp<std::uint32_t>(PRESSED_KEY);
}

void draw_link_overlay(veska::Ui& ui) {
    veska::GuiContext& gui = ui.ctx();
    const AnchorList list = gui.get_temp<AnchorList>(ANCHORS_KEY).value_or(nullptr);
    // The anchors are used for one drawing only. The local pointer keeps the vector alive after
    // its key is removed.
    gui.remove_temp<AnchorList>(ANCHORS_KEY);
    std::optional<std::uint32_t> highlight;
    // While a button is down the dragged id comes first, then the pressed one, so passing over
    // another control during a drag does not move the highlight. Hover counts only with no button
    // down.
    if (ui.input().any_down()) {
        highlight = gui.get_temp<std::uint32_t>(DRAGGED_KEY);
        if (!highlight) {
            highlight = gui.get_temp<std::uint32_t>(PRESSED_KEY);
        }
    } else {
        highlight = gui.get_temp<std::uint32_t>(HOVERED_KEY);
    }
    if (!list || !highlight) {
        return;
    }
    veska::Painter painter = ui.painter();
    for (const LinkAnchor& a : *list) {
        // Marks the highlighted control itself, and its partner only when linked: with 10 and 11
        // as a linked pair, hovering over 10 marks both; unlinked, it marks 10 alone.
        if (a.id == *highlight || (a.linked && a.partner == highlight)) {
            gui.request_repaint_after(METER_REPAINT_S); // the highlight follows the partner
            painter.set(a.slot, veska::CircleShape{a.centre, a.radius, veska::Color32{}, a.stroke});
        }
    }
}

} // namespace widgets
