// Input feeding: events into the pass's input state and into the toolkit, clicks, drags, wheel.
#include "gui_context_impl.hpp"

#include <algorithm>
#include <cmath>

namespace veska {
bool InputState::any_down() const {
    return std::any_of(std::begin(down), std::end(down), [](bool b) { return b; });
}

// Looks at this pass's events, not at held state: a key repeat counts as pressed, while a key held
// without a new event does not.
bool InputState::key_pressed(Key k) const {
    return std::any_of(key_events.begin(), key_events.end(),
                       [k](const KeyEvent& e) { return e.key == k && e.pressed; });
}

// Called once per pass, after the pass time is set, with the ImGui context current. One pass
// carries at most one change per button and per key, and the pointer does not move after a button
// change, because widgets see a single position and one set of flags. A press and release arriving
// together are therefore spread over two passes; unread events wait in pending_events.
void GuiContext::Impl::feed_input(const RawInput& raw) {
    InputState& in = input;
    for (int b = 0; b < POINTER_BUTTON_COUNT; ++b) {
        in.pressed[b] = in.released[b] = in.clicked[b] = in.double_clicked[b] = false;
    }
    in.pointer_delta = {};
    in.raw_scroll_delta = {};
    in.key_events.clear();
    in.text.clear();
    in.modifiers = raw.modifiers;

    for (const auto& ev : raw.events) {
        pending_events.push_back(ev);
    }
    const std::optional<Vec2> pointer_at_start = pointer;
    bool button_changed[POINTER_BUTTON_COUNT] = {};
    bool any_button_changed = false;
    bool key_changed[static_cast<int>(Key::Count)] = {};
    std::size_t consumed = 0;
    auto move_pointer = [&](Vec2 pos) {
        pointer = pos;
        last_pointer = pos;
        for (int b = 0; b < POINTER_BUTTON_COUNT; ++b) {
            if (button_down[b]) {
                // Keeps the greatest distance, not the last one: moving 10 points away and back
                // still counts as 10 and rules out a click.
                press_travel[b] = std::fmax(press_travel[b], (pos - press_pos[b]).length());
            }
        }
    };
    // In this loop, continue drops the current event, while break leaves it and everything behind
    // it queued for the next pass.
    for (; consumed < pending_events.size(); ++consumed) {
        const InputEvent& ev = pending_events[consumed];
        if (const auto* m = std::get_if<PointerMovedEvent>(&ev)) {
            if (!std::isfinite(m->pos.x) || !std::isfinite(m->pos.y)) {
                continue;
            }
            if (any_button_changed) {
                break; // the press or release happened where the pointer was before this move
            }
            move_pointer(m->pos);
        } else if (const auto* pb = std::get_if<PointerButtonEvent>(&ev)) {
            const int b = static_cast<int>(pb->button);
            if (b < 0 || b >= POINTER_BUTTON_COUNT || !std::isfinite(pb->pos.x) ||
                !std::isfinite(pb->pos.y)) {
                continue;
            }
            if (button_changed[b]) {
                break; // a second change of this button: the next pass takes it
            }
            // A button event at a new position doubles as a move. If another button has already
            // changed in this pass, it waits, so that earlier change keeps its position.
            if (!pointer || !(*pointer == pb->pos)) {
                if (any_button_changed) {
                    break;
                }
                move_pointer(pb->pos);
            }
            // A repeated press or release changes nothing, so the start time and travel of the
            // original press survive.
            if (button_down[b] == pb->pressed) {
                continue;
            }
            button_down[b] = pb->pressed;
            button_changed[b] = true;
            any_button_changed = true;
            if (pb->pressed) {
                in.pressed[b] = true;
                press_time[b] = time;
                press_pos[b] = pb->pos;
                press_travel[b] = 0.0f;
            } else {
                in.released[b] = true;
                // A press at 1.0 s released at 1.5 s after 4 points of travel is a click; released
                // at 1.9 s it is not, as 0.9 exceeds 0.8. Times are those of the passes, not of
                // the events.
                const bool click = press_travel[b] <= MAX_CLICK_DISTANCE &&
                                   time - press_time[b] <= MAX_CLICK_DURATION;
                if (click) {
                    in.clicked[b] = true;
                    // Clicks at 1.0 s and 1.2 s make a double click. At 1.0 s and 1.4 s, the
                    // second becomes the first of a possible new pair.
                    if (time - last_click_time[b] < MAX_DOUBLE_CLICK_DELAY) {
                        in.double_clicked[b] = true;
                        last_click_time[b] = -1e9; // a third click starts a new pair
                    } else {
                        last_click_time[b] = time;
                    }
                }
            }
        } else if (std::holds_alternative<PointerGoneEvent>(ev)) {
            if (any_button_changed) {
                break;
            }
            pointer.reset();
        } else if (const auto* w = std::get_if<MouseWheelEvent>(&ev)) {
            if (std::isfinite(w->delta.x) && std::isfinite(w->delta.y)) {
                in.raw_scroll_delta += w->delta;
            }
        } else if (const auto* t = std::get_if<TextEvent>(&ev)) {
            in.text += t->text;
        } else if (const auto* k = std::get_if<KeyEvent>(&ev)) {
            const int ki = key_index(k->key);
            if (ki < 0 || ki >= key_index(Key::Count)) {
                continue;
            }
            // The toolkit gets only one up or down state per pass, so a tap needs two passes for
            // its press to be seen. Repeats of a held key do not set the flag and may share a
            // pass.
            if (key_changed[ki]) {
                break;
            }
            if (keys_down[ki] != k->pressed) {
                key_changed[ki] = true;
            }
            keys_down[ki] = k->pressed;
            in.key_events.push_back(*k);
        }
    }
    pending_events.erase(pending_events.begin(),
                         pending_events.begin() + static_cast<std::ptrdiff_t>(consumed));
    // Asks for another pass at once, so leftover events do not wait for new host input.
    if (!pending_events.empty()) {
        request_repaint_after(0.0);
    }

    // Uses the last known position, so a release can still be placed after the pointer has gone.
    in.interact_pos = last_pointer;
    if (pointer && pointer_at_start) {
        in.pointer_delta = *pointer - *pointer_at_start;
    }
    for (int b = 0; b < POINTER_BUTTON_COUNT; ++b) {
        in.down[b] = button_down[b];
    }

    ImGuiIO& io = ImGui::GetIO();
    // ImGui reads -FLT_MAX coordinates as having no mouse.
    io.MousePos = pointer ? to_im(*pointer) : ImVec2(-FLT_MAX, -FLT_MAX);
    for (int b = 0; b < POINTER_BUTTON_COUNT; ++b) {
        io.MouseDown[b] = button_down[b];
    }
    // Whole notches, in the pass they arrive: the toolkit puts a scroll position on whole points
    // in every pass, so a notch handed out in fractions over several passes lost part of its
    // travel.
    io.MouseWheel = in.raw_scroll_delta.y / WHEEL_POINTS_PER_LINE;
    // ImGui scrolls left on a positive horizontal wheel, hence the sign change: 20 points become
    // -1.
    io.MouseWheelH = -in.raw_scroll_delta.x / WHEEL_POINTS_PER_LINE;
    io.KeyCtrl = raw.modifiers.ctrl;
    io.KeyShift = raw.modifiers.shift;
    io.KeyAlt = raw.modifiers.alt;
    io.KeySuper = raw.modifiers.mac_cmd;
    for (int k = 0; k < key_index(Key::Count); ++k) {
        // The index is Key's own numbering, so the toolkit's key map has to use the same one.
        io.KeysDown[k] = keys_down[k];
    }
    if (!in.text.empty()) {
        io.AddInputCharactersUTF8(in.text.c_str());
    }
}

} // namespace veska
