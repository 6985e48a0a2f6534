// Passes of a GUI context in the editor's theme and fonts that keep what the painters were given,
// for the utilities row's tests: find a text where it was drawn, click it as a user would.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editor_fixture.hpp"
#include "veska/editor_host/theme.hpp"
#include "widgets/fonts.hpp"

namespace torvellin::test {

struct PanelPasses {
    Passes passes;
    std::function<void(veska::Ui&)> ui;

    explicit PanelPasses(veska::Vec2 screen = {1521.0f, 975.0f}) {
        passes.screen = screen;
        passes.gui.set_visuals(veska::editor_widget_visuals());
        widgets::install_fonts(passes.gui);
        veska::record_painted_shapes(passes.gui, true);
    }

    veska::FullOutput run(std::vector<veska::InputEvent> events = {}) {
        return passes.run(ui, std::move(events));
    }
    std::vector<veska::PaintedShape> shapes() const { return veska::painted_shapes(passes.gui); }

    // The painted texts equal to text, in paint order.
    std::vector<veska::TextShape> texts(const std::string& text) const {
        std::vector<veska::TextShape> out;
        for (const veska::PaintedShape& s : shapes()) {
            if (const auto* t = std::get_if<veska::TextShape>(&s.shape);
                t != nullptr && t->galley.text == text) {
                out.push_back(*t);
            }
        }
        return out;
    }
    // Where the nth text equal to text was drawn in the last pass.
    std::optional<veska::Rect> text_rect(const std::string& text, std::size_t nth = 0) const {
        const std::vector<veska::TextShape> found = texts(text);
        if (nth >= found.size()) {
            return std::nullopt;
        }
        return veska::Rect::from_min_size(found[nth].pos, found[nth].galley.size);
    }
    // A click on the nth text equal to text, then one quiet pass; false when it is not drawn.
    bool click_text(const std::string& text, std::size_t nth = 0) {
        const std::optional<veska::Rect> r = text_rect(text, nth);
        if (!r) {
            ADD_FAILURE() << "no text \"" << text << "\" (#" << nth << ") was drawn";
            return false;
        }
        passes.click(ui, r->center());
        return true;
    }
};

} // namespace torvellin::test
