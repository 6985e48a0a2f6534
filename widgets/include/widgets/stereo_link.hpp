// Stereo-link support of the widget kit: the interface through which a linkable widget (knob,
// layered pot, toggle switch) asks whether its parameter is linked and reports hover, press and
// drag; the per-frame anchors from which the overlay rings the control under the pointer and its
// linked partner; the right-click link menu; and the pair switching that keeps the global
// Stereo Link parameter consistent.
//
// The plug-in editor implements LinkPairing over its own table of pairs. Everything here runs on
// the editor's window thread inside a GUI pass; the frame state lives in the GUI context's
// temporary storage, so a newly opened window starts afresh.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "veska/editor_host/gui_context.hpp"
#include "veska/editor_host/gui_ui.hpp"
#include "veska/params/editor_context.hpp"

namespace widgets {

// One linkable left/right pair: its caption, its group caption, the two sides and the Link switch.
struct StereoLinkPair {
    std::string_view label;
    std::string_view group;
    std::uint32_t left_id = 0;
    std::uint32_t right_id = 0;
    std::uint32_t link_id = 0;
};

// One linkable control drawn this frame. The widget reserved `slot` in its painter before drawing
// itself; the overlay fills it, so the ring lies beneath the control.
struct LinkAnchor {
    std::optional<std::uint32_t> partner; // present only while linked
    veska::ShapeIdx slot;
    veska::Vec2 centre;
    veska::Stroke stroke;
    std::uint32_t id = 0;
    float radius = 0.0f;
    bool linked = false;
};

// What a linkable widget asks of the editor. Window thread, inside a pass.
class LinkPairing {
public:
    virtual ~LinkPairing() = default;
    // Whether the pair holding id has its Link switch on (false for an id in no pair).
    virtual bool is_linked(veska::Ui& ui, const veska::EditorContext& context,
                           std::uint32_t id) = 0;
    // The other side of a linked pair; none for the Link switch itself or an unlinked pair.
    virtual std::optional<std::uint32_t> partner(veska::Ui& ui, const veska::EditorContext& context,
                                                 std::uint32_t id) = 0;
    // Fills the open link menu of id's control.
    virtual void show_menu(veska::Ui& menu, const veska::EditorContext& context,
                           std::uint32_t id) = 0;
    virtual void register_anchor(veska::GuiContext& gui, const LinkAnchor& anchor) = 0;
    virtual void note_hovered(veska::Ui& ui, std::uint32_t id) = 0;
    virtual void note_pressed(veska::Ui& ui, std::uint32_t id) = 0;
    virtual void begin_drag(veska::Ui& ui, std::uint32_t id) = 0;
    virtual void end_drag(veska::Ui& ui) = 0;
};

// The first row whose left, right or link id equals id; null when none.
const StereoLinkPair* find_link_pair(std::span<const StereoLinkPair> table, std::uint32_t id);

// The other side of the row for one of its sides; none for its Link switch or another id.
std::optional<std::uint32_t> other_side(const StereoLinkPair& row, std::uint32_t id);

// The control's right-click menu: a secondary click toggles it open (the editor sees no touch
// input, so there is no long touch); while open its body is pairing.show_menu.
void link_context_menu(veska::Ui& ui, const veska::Response& response,
                       const veska::EditorContext& context, LinkPairing& pairing, std::uint32_t id);

// The menu body for id's pair: caption, group, and a checkbox that links or unlinks the pair
// (through set_pair_link). Shows nothing for an id in no row.
void link_menu_contents(std::span<const StereoLinkPair> table, std::uint32_t master_id,
                        veska::Ui& menu, const veska::EditorContext& context, std::uint32_t id);

// Links (copying the right side to the left when from_right, else left to right) or unlinks
// id's pair, then sets the master to 0.0 (all rows linked), 1.0 (none) or 0.5 (some), each
// change one gesture. Nothing for an id in no row.
void set_pair_link(std::span<const StereoLinkPair> table, std::uint32_t master_id,
                   const veska::EditorContext& context, std::uint32_t id, bool link,
                   bool from_right);

// ---- Link frame state (the editor's LinkPairing stores through these) ----
void push_link_anchor(veska::GuiContext& gui, const LinkAnchor& anchor);
void note_link_hovered(veska::GuiContext& gui, std::uint32_t id);
void note_link_pressed(veska::GuiContext& gui, std::uint32_t id);
// The dragged id is kept across frames until clear_link_dragged.
void note_link_dragged(veska::GuiContext& gui, std::uint32_t id);
void clear_link_dragged(veska::GuiContext& gui);

// Before the linkable controls of a frame: forgets the anchors and the hovered and pressed ids
// (not the dragged id).
void reset_link_frame(veska::Ui& ui);
// After them: rings the highlighted control (the dragged, else pressed id while a button is down;
// the hovered id otherwise) and every linked control whose partner it is; empties the anchors.
void draw_link_overlay(veska::Ui& ui);

} // namespace widgets
