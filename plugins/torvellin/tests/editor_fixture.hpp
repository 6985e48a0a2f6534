// An EditorContext over a real parameter set for the editor's tests: set_value stores into the
// parameters as the CLAP context does (so a later read sees the edit), every gesture call and
// resize request is recorded, meters answer from a map, and the host's answer to a resize can
// be chosen. Also a GUI context that runs passes without a GPU.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "torvellin/gui/editor.hpp"
#include "torvellin/torvellin_params.hpp"
#include "torvellin/torvellin_plugin.hpp"
#include "veska/core/editor.hpp"
#include "veska/editor_host/gui_context.hpp"
#include "veska/editor_host/gui_editor.hpp"
#include "veska/editor_host/gui_ui.hpp"
#include "veska/params/editor_context.hpp"

namespace torvellin::test {

struct Edit {
    enum class Kind { Begin, Set, End };
    Kind kind;
    std::uint32_t id;
    double value = 0.0; // Set only

    bool operator==(const Edit&) const = default;
};

// The three calls of one gesture.
inline std::vector<Edit> gesture(std::uint32_t id, double value) {
    return {{Edit::Kind::Begin, id}, {Edit::Kind::Set, id, value}, {Edit::Kind::End, id}};
}

// Whole gestures one after the other, each (id, value).
inline std::vector<Edit> gestures(std::initializer_list<std::pair<std::uint32_t, double>> list) {
    std::vector<Edit> out;
    for (const auto& [id, v] : list) {
        const std::vector<Edit> g = gesture(id, v);
        out.insert(out.end(), g.begin(), g.end());
    }
    return out;
}

struct EditorFixture {
    std::shared_ptr<TorvellinParams> params = TorvellinPlugin::create();
    std::vector<Edit> edits;
    std::vector<veska::EditorSize> resize_requests;
    bool host_accepts_resize = true;
    std::map<std::uint32_t, float> meters;

    double normalized(std::uint32_t id) const { return params->get_normalized(id).value_or(0.0); }
    void set(std::uint32_t id, double normalized) { params->set_normalized(id, normalized); }
    // The Set calls only, in order.
    std::vector<Edit> values_set() const {
        std::vector<Edit> out;
        for (const Edit& e : edits) {
            if (e.kind == Edit::Kind::Set) {
                out.push_back(e);
            }
        }
        return out;
    }

    veska::EditorContext context() {
        auto ops = std::make_shared<veska::EditorContextOps>();
        ops->begin_edit = [this](std::uint32_t id) { edits.push_back({Edit::Kind::Begin, id}); };
        ops->set_value = [this](std::uint32_t id, double v) {
            edits.push_back({Edit::Kind::Set, id, v});
            params->set_normalized(id, v);
        };
        ops->end_edit = [this](std::uint32_t id) { edits.push_back({Edit::Kind::End, id}); };
        ops->request_resize = [this](std::uint32_t w, std::uint32_t h) {
            resize_requests.push_back({w, h});
            return host_accepts_resize;
        };
        ops->get_normalized = [this](std::uint32_t id) { return normalized(id); };
        ops->get_value = [this](std::uint32_t id) { return params->get_plain(id).value_or(0.0); };
        ops->format_value = [this](std::uint32_t id) {
            return veska::format_current_value(*params, id, 1);
        };
        ops->meter = [this](std::uint32_t id) {
            const auto it = meters.find(id);
            return it == meters.end() ? 0.0f : it->second;
        };
        ops->custom_state = [] { return std::vector<std::uint8_t>{}; };
        ops->set_custom_state = [](std::vector<std::uint8_t>) {};
        ops->transport = [] { return veska::headless_transport(); };
        return veska::EditorContext(std::move(ops), params);
    }
};

// The GuiEditor inside an editor the factory built.
inline veska::GuiEditor& inner_gui_editor(veska::Editor& editor) {
    return dynamic_cast<veska::GuiEditor&>(dynamic_cast<TorvellinEditor&>(editor).inner());
}

// An editor from the factory over the fixture's parameters, opened (there is no window) with the
// fixture's context, and its page as a pass's UI.
struct OpenedEditor {
    explicit OpenedEditor(EditorFixture& f)
        : editor(build_editor(f.params)), gui(inner_gui_editor(*editor)), context(f.context()) {
        editor->open(veska::ParentWindowKind::X11, 1, context);
    }
    std::function<void(veska::Ui&)> page() {
        return [this](veska::Ui& ui) { gui.app()->ui(ui, context); };
    }

    std::unique_ptr<veska::Editor> editor;
    veska::GuiEditor& gui;
    veska::EditorContext context;
};

inline veska::InputEvent move_to(veska::Vec2 p) {
    return veska::PointerMovedEvent{p};
}
inline veska::InputEvent press_at(veska::Vec2 p) {
    return veska::PointerButtonEvent{p, veska::PointerButton::Primary, true, {}};
}
inline veska::InputEvent release_at(veska::Vec2 p) {
    return veska::PointerButtonEvent{p, veska::PointerButton::Primary, false, {}};
}
inline veska::InputEvent key(veska::Key k, bool pressed) {
    return veska::KeyEvent{k, pressed, false, {}};
}

// Passes of one GUI context over a screen of the given size (points), time advancing by 1/60 s.
struct Passes {
    veska::GuiContext gui;
    veska::Vec2 screen{1521.0f, 975.0f};
    double time = 0.0;

    veska::FullOutput run(const std::function<void(veska::Ui&)>& ui,
                          std::vector<veska::InputEvent> events = {}) {
        veska::RawInput in;
        in.screen_rect = veska::Rect::from_min_size({0.0f, 0.0f}, screen);
        in.time = time;
        time += 1.0 / 60.0;
        in.events = std::move(events);
        return gui.run(in, ui);
    }
    // A press and a release at p, then one quiet pass.
    void click(const std::function<void(veska::Ui&)>& ui, veska::Vec2 p) {
        run(ui, {move_to(p), press_at(p)});
        run(ui, {release_at(p)});
        run(ui);
    }
};

} // namespace torvellin::test
