// Frame-level widget tests: a headless GUI context in the editor theme that records what the
// painters were given, scripted input (one pass per call, 1/60 s apart), a recording
// EditorContext over a parameter set with a few descriptions, and a small link table with a
// LinkPairing over the kit's own link frame state.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recording_context.hpp"
#include "veska/editor_host/gui_ui.hpp"
#include "veska/editor_host/theme.hpp"
#include "widgets/stereo_link.hpp"

namespace widgets::test {

using veska::Color32;
using veska::Vec2;

// A parameter set that only describes parameters (values live in the recording context).
class DescribedParams : public veska::test::StubParams {
public:
    std::vector<veska::ParamInfo> infos;
    std::vector<veska::ParamInfo> param_infos() const override { return infos; }
};

inline veska::ParamInfo describe(std::uint32_t id, veska::ParamRange range, double default_plain,
                                 veska::ParamUnit unit = veska::ParamUnit::None) {
    veska::ParamInfo info;
    info.id = id;
    info.range = range;
    info.default_value = default_plain;
    info.unit = unit;
    return info;
}

inline veska::InputEvent move(float x, float y) {
    return veska::PointerMovedEvent{{x, y}};
}
inline veska::InputEvent press(float x, float y,
                               veska::PointerButton b = veska::PointerButton::Primary) {
    return veska::PointerButtonEvent{{x, y}, b, true, {}};
}
inline veska::InputEvent release(float x, float y,
                                 veska::PointerButton b = veska::PointerButton::Primary) {
    return veska::PointerButtonEvent{{x, y}, b, false, {}};
}
// One wheel notch as the window delivers it: positive turns the wheel up.
inline veska::InputEvent notch(float direction) {
    return veska::MouseWheelEvent{{0.0f, 20.0f * direction}, {}};
}

struct Frames {
    veska::GuiContext gui;
    std::shared_ptr<RecordedEdits> rec = std::make_shared<RecordedEdits>();
    std::shared_ptr<DescribedParams> params = std::make_shared<DescribedParams>();
    veska::EditorContext ctx = recording_context(rec, params);
    std::function<void(veska::Ui&)> ui;
    veska::Modifiers modifiers;
    double time = 0.0;

    Frames() {
        gui.set_visuals(veska::editor_widget_visuals());
        veska::record_painted_shapes(gui, true);
    }

    veska::FullOutput pass(std::vector<veska::InputEvent> events = {}) {
        veska::RawInput in;
        in.screen_rect = veska::Rect{{0, 0}, {400, 300}};
        in.time = time;
        time += 1.0 / 60.0;
        in.modifiers = modifiers;
        in.events = std::move(events);
        return gui.run(in, [this](veska::Ui& u) {
            if (ui) {
                ui(u);
            }
        });
    }
    void click(Vec2 p, veska::PointerButton b = veska::PointerButton::Primary) {
        pass({move(p.x, p.y), press(p.x, p.y, b)});
        pass({release(p.x, p.y, b)});
    }
    // Press at from, then one pass per further point, then release at the last one.
    void drag(Vec2 from, const std::vector<Vec2>& through) {
        pass({move(from.x, from.y), press(from.x, from.y)});
        for (Vec2 p : through) {
            pass({move(p.x, p.y)});
        }
        const Vec2 end = through.empty() ? from : through.back();
        pass({release(end.x, end.y)});
    }
    std::vector<veska::PaintedShape> shapes() const { return veska::painted_shapes(gui); }
};

// Every painted shape of type T for which keep(shape) holds.
template <typename T, typename Keep>
std::vector<T> shapes_of(const std::vector<veska::PaintedShape>& shapes, Keep&& keep) {
    std::vector<T> out;
    for (const auto& s : shapes) {
        if (const T* t = std::get_if<T>(&s.shape); t != nullptr && keep(*t)) {
            out.push_back(*t);
        }
    }
    return out;
}

// The painted texts, in paint order.
inline std::vector<veska::TextShape> texts(const std::vector<veska::PaintedShape>& shapes) {
    return shapes_of<veska::TextShape>(shapes, [](const veska::TextShape&) { return true; });
}

inline std::optional<veska::TextShape> text_named(const std::vector<veska::PaintedShape>& shapes,
                                                  const std::string& text) {
    for (const auto& t : texts(shapes)) {
        if (t.galley.text == text) {
            return t;
        }
    }
    return std::nullopt;
}

// Two linkable pairs and their master; ids 1/2 link 3, ids 11/12 link 13.
inline constexpr std::uint32_t MASTER = 100;
inline constexpr std::array<StereoLinkPair, 2> PAIRS{{
    {"Gain", "Input", 1, 2, 3},
    {"Ratio", "Dynamics", 11, 12, 13},
}};

// The editor's link pairing in miniature: linked while the row's switch is above 0.5, the menu
// is link_menu_contents over PAIRS, and hover, press and drag go to the kit's link frame state.
class TablePairing : public LinkPairing {
public:
    int menus_shown = 0;

    bool is_linked(veska::Ui&, const veska::EditorContext& context, std::uint32_t id) override {
        const StereoLinkPair* row = find_link_pair(PAIRS, id);
        return row != nullptr && static_cast<float>(context.get_normalized(row->link_id)) > 0.5f;
    }
    std::optional<std::uint32_t> partner(veska::Ui& ui, const veska::EditorContext& context,
                                         std::uint32_t id) override {
        const StereoLinkPair* row = find_link_pair(PAIRS, id);
        if (row == nullptr || !is_linked(ui, context, id)) {
            return std::nullopt;
        }
        return other_side(*row, id);
    }
    void show_menu(veska::Ui& menu, const veska::EditorContext& context,
                   std::uint32_t id) override {
        ++menus_shown;
        link_menu_contents(PAIRS, MASTER, menu, context, id);
    }
    void register_anchor(veska::GuiContext& gui, const LinkAnchor& anchor) override {
        push_link_anchor(gui, anchor);
    }
    void note_hovered(veska::Ui& ui, std::uint32_t id) override { note_link_hovered(ui.ctx(), id); }
    void note_pressed(veska::Ui& ui, std::uint32_t id) override { note_link_pressed(ui.ctx(), id); }
    void begin_drag(veska::Ui& ui, std::uint32_t id) override { note_link_dragged(ui.ctx(), id); }
    void end_drag(veska::Ui& ui) override { clear_link_dragged(ui.ctx()); }
};

} // namespace widgets::test
