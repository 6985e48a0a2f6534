/*
 * Draws a switch with two or three positions and turns clicks and drags on it into whole parameter
 * gestures. The position is read back from the context in each pass; what the switch itself keeps
 * between passes is the travel direction of a three-position switch, in the context's temporary
 * storage under its id. A click goes through bounce inside the circle and through position_at
 * outside it, while a drag uses position_at alone. Both send through send_position, which repeats
 * the value for a linked partner. The link is read before the input is handled, and the face is
 * drawn last.
 */
#include "widgets/toggle_switch.hpp"

#include <algorithm>
#include <cmath>

#include "veska/core/numeric.hpp"
#include "widget_support.hpp"

namespace widgets {
namespace {

constexpr float CIRCLE_RADIUS = 20.0f;
constexpr float CLICK_ZONE =
    12.0f; // three positions: a click this far from the centre picks an end
constexpr float DRAG_ZONE = 14.0f;
constexpr float TEXTURE_SIZE = 49.0f;

// The position a pointer dy points below the centre selects outside the circle.
std::uint32_t position_at(float dy, std::uint32_t last, float zone) {
    // Two positions ignore the zone: the centre line divides them, and a pointer exactly on it
    // selects 1.
    if (last == 1) {
        return dy >= 0.0f ? 1 : 0;
    }
    // The zone is the dead band of the middle position. With dy = -13 a click (zone 12) selects 0,
    // while a drag (zone 14) still selects 1.
    if (dy < -zone) {
        return 0;
    }
    return dy > zone ? 2 : 1;
}

// The next position of a click in the circle. A three-position switch bounces between its ends;
// towards_zero is its stored direction (true: travelling towards 0).
std::uint32_t bounce(std::uint32_t index, std::uint32_t last, bool& towards_zero) {
    if (last == 1) {
        return index == 0 ? 1 : 0;
    }
    if (index == 0) {
        towards_zero = false;
        return 1;
    }
    // From 0 with repeated clicks the positions run 1, 2, 1, 0. The ends overwrite the stored
    // direction, so it is right again when the parameter reached an end by other means.
    if (index == 1) {
        const bool back = towards_zero;
        towards_zero = !back;
        return back ? 0 : 2;
    }
    towards_zero = true;
    return 1;
}

void send_position(const veska::EditorContext& context, std::uint32_t id,
                   std::optional<std::uint32_t> partner, std::uint32_t t, std::uint32_t last) {
    // The caller passes last as 1 or 2, so the division is defined; t = 1 of last = 2 sends 0.5.
    const double normalized = static_cast<double>(std::min(t, last)) / static_cast<double>(last);
    send_gesture(context, id, normalized);
    if (partner) {
        send_gesture(context, *partner, normalized);
    }
}

} // namespace

veska::Response toggle_switch(veska::Ui& ui, const veska::EditorContext& context,
                              const UiTextures& textures, std::uint32_t id, std::uint32_t positions,
                              float x, float y, LinkPairing* pairing) {
    const veska::Rect rect{{x - 32.0f, y - 36.0f}, {x + 32.0f, y + 36.0f}};
    veska::Response response = ui.allocate_rect(rect, veska::Sense::click_and_drag());

    const LinkState link = link_state(ui, response, context, pairing, id);
    const std::optional<std::uint32_t>& partner = link.partner;

    // Fewer than three positions make a two-position switch, and any larger count makes a
    // three-position one.
    const std::uint32_t last = positions < 3 ? 1 : 2;
    const double read = context.get_normalized(id) * static_cast<double>(last);
    const std::uint32_t index = std::min(veska::saturating_round<std::uint32_t>(read), last);
    const veska::InputState& in = ui.input();

    if (response.keyboard_clicked ||
        (response.clicked() && in.button_clicked(veska::PointerButton::Primary))) {
        if (in.interact_pos) {
            const float dx = in.interact_pos->x - x;
            const float dy = in.interact_pos->y - y;
            std::uint32_t t = 0;
            // Squared lengths spare the root; a click exactly on the rim still bounces.
            if (dx * dx + dy * dy <= CIRCLE_RADIUS * CIRCLE_RADIUS) {
                const veska::Id dir_key = ui.id().with("kestrin:toggle:dir").with(id);
                // Without a stored direction a switch found in the middle moves on to 2.
                bool towards_zero = ui.ctx().get_temp<bool>(dir_key).value_or(false);
                t = bounce(index, last, towards_zero);
                if (last == 2) {
                    ui.ctx().insert_temp<bool>(dir_key, towards_zero);
                }
            } else {
                t = position_at(dy, last, CLICK_ZONE);
            }
            send_position(context, id, partner, t, last);
            response.mark_changed();
        }
    } else if (response.dragged) {
        if (pairing != nullptr) {
            pairing->begin_drag(ui, id);
        }
        if (in.interact_pos) {
            const std::uint32_t t = position_at(in.interact_pos->y - y, last, DRAG_ZONE);
            // Compared with the position read in this pass, so a pointer resting in one zone sends
            // nothing more.
            if (t != index) {
                send_position(context, id, partner, t, last);
                response.mark_changed();
            }
        }
    }

    note_pointer(ui, response, pairing, id);
    if (pairing != nullptr) {
        // Ending comes before starting, so a pass that does both leaves the new drag standing.
        if (!in.any_down() || response.drag_stopped) {
            pairing->end_drag(ui);
        }
        if (response.drag_started) {
            pairing->begin_drag(ui, id);
        }
    }

    if (ui.is_rect_visible(rect)) {
        veska::Painter painter = ui.painter();
        // Goes before the image, because the shape reserved here for the link ring has to lie
        // beneath the face.
        register_link_anchor(ui.ctx(), painter, pairing, link, id, {x, y}, CIRCLE_RADIUS,
                             {1.5f, hex(0x8C8C8CFF)});
        const PotTextures& t = textures.pot;
        // The bottom face serves as the last position of both kinds: 1 of two and 2 of three.
        const veska::TextureHandle* face = &t.toggle_bottom;
        if (index == 0) {
            face = &t.toggle_top;
        } else if (last == 2 && index == 1) {
            face = &t.toggle_middle;
        }
        draw_rotated_image(painter, face->id(), veska::Color32::WHITE, x, y, TEXTURE_SIZE,
                           TEXTURE_SIZE, 0.0f);
    }
    return response;
}

} // namespace widgets
