/*
 * Turns one pass of pointer input into parameter edits for a dial and returns the value its caller
 * draws. Wheel, double-click and drag are handled in that order on one running value v, so a later
 * step compares against what an earlier one sent. Wheel and reset go through send_gesture, while a
 * drag calls begin_edit at its start, set_value as it moves and end_edit when it stops.
 */
#include "dial.hpp"

#include <cmath>

#include "widget_support.hpp"

namespace widgets {
namespace {

// std::fmax returns the other operand when one is NaN, so a NaN input comes out as 0.
float clamp01(float x) {
    return std::fmin(std::fmax(x, 0.0f), 1.0f);
}

// Snaps to the nearest multiple of 1/steps: 0.4 with 4 steps gives round(1.6) / 4 = 0.5. Zero
// steps means a continuous range and must return before the division.
float quantize(float x, std::uint32_t steps) {
    if (steps == 0) {
        return x;
    }
    const auto s = static_cast<float>(steps);
    return std::round(x * s) / s;
}

float normalized_default(const veska::ParamInfo& info) {
    return static_cast<float>(info.range.normalize(info.default_value));
}

} // namespace

float run_dial_gestures(veska::Ui& ui, veska::Response& response,
                        const veska::EditorContext& context, const DialTarget& target, float v,
                        const DialRules& rules, LinkPairing* pairing) {
    const std::uint32_t id = target.id;
    const std::optional<std::uint32_t>& partner = target.partner;
    const std::uint32_t steps = target.info ? target.info->range.step_count() : 0;
    const veska::InputState& in = ui.input();
    const bool fine = in.modifiers.shift;

    if (response.hovered) {
        if (const int dir = wheel_direction(in); dir != 0) {
            float next = 0.0f;
            if (steps > 0) {
                // One notch is one step: with 4 steps, 0.5 goes to 0.75. At 1.0 a further notch up
                // is clamped back to 1.0, so the change is zero and nothing is sent.
                next = quantize(clamp01(v + static_cast<float>(dir) / static_cast<float>(steps)),
                                steps);
            } else {
                next = clamp01(v + static_cast<float>(dir) * (fine ? 0.0002f : 0.002f));
            }
            if (std::fabs(next - v) > rules.wheel_min_change) {
                send_gesture(context, id, next);
                if (partner) {
                    send_gesture(context, *partner, next);
                }
                v = next;
                response.mark_changed();
            }
        }
    }

    if (response.clicked() && in.button_double_clicked(veska::PointerButton::Primary) &&
        target.info) {
        const float reset = normalized_default(*target.info);
        send_gesture(context, id, reset);
        if (partner) {
            if (!rules.partner_own_default) {
                send_gesture(context, *partner, reset);
            } else if (auto info = find_param_info(ui.ctx(), context, *partner)) {
                send_gesture(context, *partner, normalized_default(*info));
            }
        }
        v = reset;
        response.mark_changed();
    }

    const veska::Id acc_key = ui.id().with(rules.accumulator_key).with(id);
    if (response.drag_started) {
        context.begin_edit(id);
        if (partner) {
            context.begin_edit(*partner);
        }
        ui.ctx().insert_temp<float>(acc_key, v);
    }
    if (response.dragged) {
        const float points = fine ? rules.drag_points * 10.0f : rules.drag_points;
        float acc = ui.ctx().get_temp<float>(acc_key).value_or(v);
        // The accumulator keeps the position before quantizing, so small moves add up on a stepped
        // range. With 4 steps and 150 points, a 3-point move adds 0.02, which would be rounded
        // away each pass if it started from v. Screen y grows downward, so the minus makes an
        // upward drag raise the value.
        acc = clamp01(acc - response.drag_delta.y / points);
        ui.ctx().insert_temp<float>(acc_key, acc);
        const float q = quantize(acc, steps);
        if (std::fabs(q - v) > 0.00001f) {
            context.set_value(id, q);
            if (partner) {
                context.set_value(*partner, q);
            }
            v = q;
            response.mark_changed();
        }
    }
    if (response.drag_stopped) {
        context.end_edit(id);
        if (partner) {
            context.end_edit(*partner);
        }
        ui.ctx().remove_temp<float>(acc_key);
        if (pairing != nullptr) {
            pairing->end_drag(ui);
        }
    }
    return v;
}

} // namespace widgets
