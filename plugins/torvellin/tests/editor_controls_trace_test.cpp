// Every one of the 132 parameters can be seen and edited from the editor: a trace of the
// parameters the drawn controls read or write through the EditorContext, region by region (title
// bar, both strips, utilities row; the link sync, which reads every pair, does not run), over the
// modes that change which controls are drawn. The modes are reached through the controls
// themselves, as a user would: the delay's sync lists and the header's pitch-track label.
//
// The strips' pots and switches are placed from the strip tables; the trace adds what those
// tables bind, for both pitch-track states, to what the drawn strips read.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "editor_fixture.hpp"
#include "panel_passes.hpp"
#include "torvellin/gui/channel_strip.hpp"
#include "torvellin/gui/main_panel.hpp"
#include "torvellin/gui/title_bar.hpp"
#include "torvellin/gui/utilities_panel.hpp"
#include "widgets/textures.hpp"

namespace torvellin {
namespace {

using IdSet = std::set<std::uint32_t>;

// The fixture's context, with every parameter id that an operation names added to a set.
veska::EditorContext tracing(test::EditorFixture& f, IdSet& ids) {
    const veska::EditorContext inner = f.context();
    auto ops = std::make_shared<veska::EditorContextOps>();
    auto note = [&ids](std::uint32_t id) { ids.insert(id); };
    ops->begin_edit = [inner, note](std::uint32_t id) { note(id), inner.begin_edit(id); };
    ops->set_value = [inner, note](std::uint32_t id, double v) {
        note(id), inner.set_value(id, v);
    };
    ops->end_edit = [inner, note](std::uint32_t id) { note(id), inner.end_edit(id); };
    ops->request_resize = [inner](std::uint32_t w, std::uint32_t h) {
        return inner.request_resize(w, h);
    };
    ops->get_normalized = [inner, note](std::uint32_t id) {
        note(id);
        return inner.get_normalized(id);
    };
    ops->get_value = [inner, note](std::uint32_t id) {
        note(id);
        return inner.get_value(id);
    };
    ops->format_value = [inner, note](std::uint32_t id) {
        note(id);
        return inner.format_value(id);
    };
    ops->meter = [inner](std::uint32_t id) { return inner.meter(id); };
    ops->custom_state = [] { return std::vector<std::uint8_t>{}; };
    ops->set_custom_state = [](std::vector<std::uint8_t>) {};
    ops->transport = [] { return veska::headless_transport(); };
    return veska::EditorContext(std::move(ops), f.params);
}

struct Trace {
    test::EditorFixture f;
    IdSet header, strips, strip_tables, row_ids;
    IdSet* into = nullptr;
    IdSet sink;
    veska::EditorContext ctx = tracing(f, sink);
    test::PanelPasses pp;
    TitleBarCells cells;
    UtilitiesRowResponses row;

    Trace() { cells.zoom_hold_key = veska::Id::make("test:hold"); }

    // One region in a pass of its own, placed where the page places it.
    void region(IdSet& ids, const std::function<void(veska::Ui&)>& draw, int passes = 2) {
        pp.ui = draw;
        for (int i = 0; i < passes; ++i) {
            sink.clear();
            pp.run();
            ids.insert(sink.begin(), sink.end());
        }
    }
    void title_bar() {
        region(header, [this](veska::Ui& root) {
            root.horizontal([this](veska::Ui& r) { draw_title_bar(r, ctx, *f.params, cells); });
        });
    }
    void main_panel() {
        region(strips, [this](veska::Ui& root) {
            const auto textures =
                widgets::load_named_texture(root.ctx(), BACKGROUND_TEXTURE_NAME, background_png());
            root.child_at_rect(
                veska::Rect::from_min_max({0, 32}, {1521, 674.5f}), veska::Layout::top_down(),
                [&](veska::Ui& child) { draw_main_panel(child, ctx, *f.params, textures); });
        });
        for (const bool pitch_track : {false, true}) {
            f.params->filter_pitch_track.set(pitch_track);
            for (const StripSide side : {StripSide::Left, StripSide::Right}) {
                for (const PotPlacement& p : strip_pots(*f.params, side, 0, 0)) {
                    strip_tables.insert(p.id);
                }
                for (const SwitchPlacement& s : strip_switches(side, 0, 0)) {
                    strip_tables.insert(s.id);
                }
            }
        }
        f.params->filter_pitch_track.set(false);
    }
    std::function<void(veska::Ui&)> utilities_ui() {
        return [this](veska::Ui& root) {
            root.child_at_rect(veska::Rect::from_min_max({8, 682.5f}, {1513, 966.5f}),
                               veska::Layout::top_down(), [this](veska::Ui& child) {
                                   child.horizontal_top([this](veska::Ui& r) {
                                       row = draw_utilities_panel(r, ctx, *f.params);
                                   });
                               });
        };
    }
    void utilities() { region(row_ids, utilities_ui()); }
    // Opens side s's sync list and chooses entry, as a click on the list's entry below the combo.
    void choose_sync(std::size_t s, const std::string& entry) {
        pp.ui = utilities_ui();
        pp.run();
        const veska::Rect combo = row.delay.sync[s].rect;
        sink.clear();
        pp.passes.click(pp.ui, combo.center());
        for (const veska::TextShape& t : pp.texts(entry)) {
            const veska::Rect r = veska::Rect::from_min_size(t.pos, t.galley.size);
            if (r.min.y > combo.max.y && r.min.x >= combo.min.x && r.min.x < combo.max.x) {
                pp.passes.click(pp.ui, r.center());
                row_ids.insert(sink.begin(), sink.end());
                return;
            }
        }
        ADD_FAILURE() << "no entry " << entry << " under sync combo " << s;
    }
};

TEST(EditorControlsTrace, EveryParameterIsBoundToADrawnControl) {
    Trace t;
    t.title_bar();
    t.main_panel();
    for (const char* l : {"Free", "Host", "Pitch"}) {
        for (const char* r : {"Free", "Host", "Pitch"}) {
            t.choose_sync(0, l);
            t.choose_sync(1, r);
            t.utilities();
        }
    }
    // The header's pitch-track label switches the strips' filter pot to the note.
    t.pp.ui = [&t](veska::Ui& root) {
        root.horizontal([&t](veska::Ui& r) { draw_title_bar(r, t.ctx, *t.f.params, t.cells); });
    };
    t.pp.run();
    t.pp.click_text("FILTER PITCH TRACK");
    ASSERT_TRUE(t.f.params->filter_pitch_track.get());
    t.main_panel();
    t.f.params->mono_layout.store(true);
    t.utilities();

    IdSet all;
    for (const veska::ParamInfo& info : t.f.params->param_infos()) {
        all.insert(info.id);
    }
    ASSERT_EQ(all.size(), 132u);
    IdSet bound = t.header;
    bound.insert(t.strips.begin(), t.strips.end());
    bound.insert(t.strip_tables.begin(), t.strip_tables.end());
    bound.insert(t.row_ids.begin(), t.row_ids.end());
    std::vector<std::string> missing;
    for (const veska::ParamInfo& info : t.f.params->param_infos()) {
        if (bound.count(info.id) == 0) {
            missing.emplace_back(info.name);
        }
    }
    EXPECT_TRUE(missing.empty()) << "no control for " << ::testing::PrintToString(missing);
    EXPECT_TRUE(std::includes(all.begin(), all.end(), bound.begin(), bound.end()))
        << "only parameters";
    EXPECT_EQ(t.header.size(), 6u) << "coupling, lookahead, pitch track, tuning, oversampling "
                                      "rate and quality";
    EXPECT_EQ(t.strip_tables.size(), 62u) << "31 controls a side, Filter Note included";
    // The row binds the panels' parameters: none of the strips', and of the header's only the
    // tuning, which sets the period of a Pitch delay.
    for (const std::uint32_t id : t.row_ids) {
        EXPECT_EQ(t.strip_tables.count(id), 0u) << id;
        EXPECT_EQ(t.header.count(id) != 0, id == MASTER_TUNING_ID) << id;
    }
    EXPECT_EQ(t.row_ids.size(), 132u - 62u - 6u + 1u);
}

} // namespace
} // namespace torvellin
