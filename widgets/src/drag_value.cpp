/*
 * Shows a normalized parameter as an editable percentage between min and max. The value is scaled
 * into that range and clamped for the field, and a changed field is mapped back to 0..1 before it
 * is sent. The link menu is attached to the field's response on each pass, whether or not it was
 * edited.
 */
#include "widgets/drag_value.hpp"

#include <cmath>

#include "widget_support.hpp"

namespace widgets {

void param_drag_value(veska::Ui& ui, const veska::EditorContext& context, LinkPairing& pairing,
                      std::uint32_t id, float min, float max, float width, float text_size) {
    const float span = max - min;
    const auto shown = static_cast<float>(min + span * context.get_normalized(id));
    float value = std::fmin(std::fmax(shown, min), max);
    veska::Response field;
    ui.scope([&](veska::Ui& inner) {
        inner.set_text_size(text_size);
        veska::DragValueOptions options;
        options.min = min;
        options.max = max;
        options.speed = 0.5;
        options.suffix = "%";
        options.text_size = text_size;
        options.size = veska::Vec2{width, 18.0f};
        double edited = value;
        field = inner.drag_value(edited, options);
        value = static_cast<float>(edited);
    });
    if (field.changed) {
        // From 0 to 200, an entry of 50 is sent as 0.25. An empty or reversed range sends 0
        // instead of dividing by its span.
        const float normalized = span > 0.0f ? (value - min) / span : 0.0f;
        send_gesture(context, id, std::fmin(std::fmax(normalized, 0.0f), 1.0f));
    }
    link_context_menu(ui, field, context, pairing, id);
}

} // namespace widgets
