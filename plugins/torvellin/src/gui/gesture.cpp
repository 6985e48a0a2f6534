/*
 * Sends a normalized parameter value as one complete edit gesture, optionally only when it differs
 * from the current value.
 */
#include "torvellin/gui/gesture.hpp"

namespace torvellin {

void send_gesture(const veska::EditorContext& context, std::uint32_t id, double normalized) {
    context.begin_edit(id);
    context.set_value(id, normalized);
    context.end_edit(id);
}

bool set_param_if_changed(const veska::EditorContext& context, std::uint32_t id,
                          double normalized) {
    // Compared as float, so a difference lost in that rounding sends nothing.
    if (static_cast<float>(context.get_normalized(id)) == static_cast<float>(normalized)) {
        return false;
    }
    send_gesture(context, id, normalized);
    return true;
}

} // namespace torvellin
