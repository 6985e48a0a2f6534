// The picture the window tests paint: fills over the whole page, rounded and translucent shapes,
// anti-aliased edges and text from the font atlas, laid out for a 300 x 200 page.
#pragma once

#include "veska/editor_host/gui_ui.hpp"

namespace veska::test {

inline void test_card(Ui& ui) {
    Painter p = ui.painter();
    p.rect_filled(ui.max_rect(), 0.0f, Color32::from_rgb(30, 60, 90));
    p.rect_filled(Rect{{10, 10}, {110, 60}}, 6.0f, Color32::from_rgb(220, 40, 40));
    p.rect_filled(Rect{{60, 30}, {160, 90}}, 4.0f,
                  Color32::from_rgba_premultiplied(20, 60, 110, 128));
    p.circle_filled({200, 80}, 40.0f, Color32::from_rgb(40, 200, 90));
    p.line_segment({10, 150}, {290, 190}, Stroke{2.0f, Color32::WHITE});
    p.text({20, 100}, Align2{Align::Min, Align::Min}, "Torvellin 0.25 dB",
           FontId::proportional(18.0f), Color32::WHITE);
}

} // namespace veska::test
