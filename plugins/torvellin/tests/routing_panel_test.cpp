// The routing panel: its choices' highlights and gestures, and a mono main bus, which leaves the
// routing inert while the sidechain feed stays usable.
#include <gtest/gtest.h>

#include "editor_fixture.hpp"
#include "panel_passes.hpp"
#include "torvellin/gui/routing_panel.hpp"

namespace torvellin {
namespace {

using test::gesture;

const std::uint32_t ROUTING = param_id("Stereo Routing");
const std::uint32_t FEED = param_id("Sidechain Feed");

// The drawing callback captures this object's address, so a Routing has to stay where it was built
// and must not be copied or moved.
struct Routing {
    test::EditorFixture f;
    // This is built from f, which therefore has to be declared before it.
    veska::EditorContext ctx = f.context();
    test::PanelPasses pp{{178.0f, 100.0f}};

    Routing(bool mono, bool sum_diff) {
        f.params->mono_layout.store(mono);
        f.params->stereo_routing.set_index(sum_diff ? 1 : 0);
        pp.ui = [this](veska::Ui& ui) { draw_routing_panel(ui, ctx, *f.params); };
        // Clicks look up a text where the last pass drew it, so the panel has to be drawn before
        // the first one.
        pp.run();
        pp.run();
    }
    // The choices drawn highlighted, by their texts (the pointer rests outside the panel).
    std::vector<std::string> highlighted() {
        // A click leaves the pointer on the choice, where hovering could change its fill. Moving
        // it to the corner also draws a new pass, so the highlights show the values after the last
        // edit.
        pp.passes.run(pp.ui, {test::move_to({177.0f, 99.0f})});
        const veska::Color32 fill = veska::editor_widget_visuals().selection.bg_fill;
        std::vector<std::string> out;
        for (const veska::PaintedShape& s : pp.shapes()) {
            const auto* r = std::get_if<veska::RectShape>(&s.shape);
            if (r == nullptr || r->fill != fill) {
                continue;
            }
            for (const char* name : {"Stereo", "Sum/Diff", "Wet/FeedB", "Ext/SideCh"}) {
                // A choice counts as highlighted when a rectangle in the selection colour contains
                // its text's centre.
                if (const auto t = pp.text_rect(name); t && r->rect.contains(t->center())) {
                    out.emplace_back(name);
                }
            }
        }
        return out;
    }
};

TEST(RoutingPanel, OutsideMonoTheStoredRoutingIsHighlightedAndEveryClickSends) {
    Routing sd(false, true);
    EXPECT_TRUE(sd.pp.texts("(Mono)").empty());
    EXPECT_EQ(sd.highlighted(), (std::vector<std::string>{"Sum/Diff", "Wet/FeedB"}));
    sd.pp.click_text("Sum/Diff");
    EXPECT_EQ(sd.f.edits, gesture(ROUTING, 1.0)) << "the selected choice sends its value again";
    sd.f.edits.clear();
    sd.pp.click_text("Stereo");
    EXPECT_EQ(sd.f.edits, gesture(ROUTING, 0.0));
    // The edit has reached the parameter, so the highlight moves with it.
    EXPECT_EQ(sd.highlighted(), (std::vector<std::string>{"Stereo", "Wet/FeedB"}));
}

TEST(RoutingPanel, AMonoBusGreysTheRoutingButNotTheSidechainFeed) {
    Routing mono(true, true);
    ASSERT_EQ(mono.pp.texts("(Mono)").size(), 1u);
    EXPECT_GT(mono.pp.text_rect("(Mono)")->min.x, mono.pp.text_rect("Sum/Diff")->max.x);
    // The stored routing is Sum/Diff, yet in mono neither routing choice is highlighted.
    EXPECT_EQ(mono.highlighted(), (std::vector<std::string>{"Wet/FeedB"}));
    mono.pp.click_text("Stereo");
    mono.pp.click_text("Sum/Diff");
    // One check covers both clicks, the stored choice and the other one.
    EXPECT_TRUE(mono.f.edits.empty()) << "inert";
    mono.pp.click_text("Ext/SideCh");
    EXPECT_EQ(mono.f.edits, gesture(FEED, 1.0));
    EXPECT_EQ(mono.highlighted(), (std::vector<std::string>{"Ext/SideCh"}));
    mono.f.edits.clear();
    mono.pp.click_text("Wet/FeedB");
    EXPECT_EQ(mono.f.edits, gesture(FEED, 0.0));
}

} // namespace
} // namespace torvellin
