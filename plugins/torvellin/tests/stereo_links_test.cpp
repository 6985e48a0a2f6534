// The table of linked pairs against the parameter set, and the editor's LinkPairing over it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "editor_fixture.hpp"
#include "torvellin/gui/stereo_links.hpp"

namespace torvellin {
namespace {

// Searches linearly and returns a pointer into the caller's vector, so the result is valid only
// while that vector lives and keeps its elements in place. An id that is not found gives null,
// which callers must check before dereferencing.
const veska::ParamInfo* info_of_id(const std::vector<veska::ParamInfo>& infos, std::uint32_t id) {
    for (const veska::ParamInfo& i : infos) {
        if (i.id == id) {
            return &i;
        }
    }
    return nullptr;
}

TEST(StereoLinkPairs, EveryRowPairsTwinParametersWithItsLinkSwitch) {
    const auto params = TorvellinPlugin::create();
    const std::vector<veska::ParamInfo> infos = params->param_infos();
    const std::vector<std::string> groups = {"Input",  "Dynamics",       "Envelope",
                                             "Output", "Feedback Delay", "Filter Mod"};
    // The sizes add up to 7 + 9 + 6 + 9 + 8 + 2 = 41. The running index is not reset between
    // groups, so Input covers rows 0 to 6, Dynamics 7 to 15, and Filter Mod ends at row 40. Adding
    // a row to the table means changing its group's size here and the totals below.
    const std::size_t group_sizes[] = {7, 9, 6, 9, 8, 2};
    // An assertion that stops the test, because the loops below index the table up to row 40.
    ASSERT_EQ(STEREO_LINK_PAIRS.size(), 41u);
    std::set<std::uint32_t> sides;
    std::set<std::uint32_t> all;
    std::size_t at = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (std::size_t k = 0; k < group_sizes[g]; ++k, ++at) {
            const widgets::StereoLinkPair& row = STEREO_LINK_PAIRS[at];
            SCOPED_TRACE(std::string(row.label));
            EXPECT_EQ(row.group, groups[g]) << "groups in order, rows of a group together";
            const veska::ParamInfo* left = info_of_id(infos, row.left_id);
            const veska::ParamInfo* right = info_of_id(infos, row.right_id);
            const veska::ParamInfo* link = info_of_id(infos, row.link_id);
            ASSERT_TRUE(left && right && link);
            // The suffix checks must stop the test as well: they guarantee at least two
            // characters, without which size() - 2 in the comparison below would wrap around.
            ASSERT_TRUE(left->name.ends_with(" L")) << left->name;
            ASSERT_TRUE(right->name.ends_with(" R")) << right->name;
            EXPECT_EQ(left->name.substr(0, left->name.size() - 2),
                      right->name.substr(0, right->name.size() - 2));
            EXPECT_EQ(left->range.tag, right->range.tag);
            EXPECT_EQ(left->range.min, right->range.min);
            EXPECT_EQ(left->range.max, right->range.max);
            EXPECT_EQ(left->range.step_count(), right->range.step_count());
            EXPECT_EQ(left->kind, right->kind);
            EXPECT_EQ(link->kind, veska::ParamKind::Bool) << link->name;
            EXPECT_TRUE(link->name.starts_with("Link ")) << link->name;
            // insert().second is false when the id is already present. The first set takes just
            // the two sides of each row, 2 x 41 = 82 ids; the second also takes the switches, so a
            // switch shared by two rows, or one that doubles as a side, fails too.
            EXPECT_TRUE(sides.insert(row.left_id).second);
            EXPECT_TRUE(sides.insert(row.right_id).second);
            for (const std::uint32_t id : {row.left_id, row.right_id, row.link_id}) {
                EXPECT_TRUE(all.insert(id).second) << "no id in two rows: " << id;
            }
        }
    }
    EXPECT_EQ(sides.size(), 82u);
    EXPECT_EQ(at, 41u);
    // The rows the table spells out of declaration order.
    EXPECT_EQ(STEREO_LINK_PAIRS[11].left_id, param_id("Ratio Polarity L"));
    EXPECT_EQ(STEREO_LINK_PAIRS[35].link_id, param_id("Link Feedback Delay Time Div"));
    EXPECT_EQ(STEREO_LINK_PAIRS[36].left_id, param_id("Feedback Delay Pitch L"));
    EXPECT_EQ(STEREO_LINK_PAIRS[37].link_id, param_id("Link Feedback Delay Time ms"));
    EXPECT_EQ(STEREO_LINK_ID, param_id("Stereo Link"));
}

TEST(EditorLinks, PartnersOnlyWhileLinkedAndNeverForTheSwitchItself) {
    test::EditorFixture f;
    const veska::EditorContext ctx = f.context();
    test::Passes passes;
    const widgets::StereoLinkPair& ratio = STEREO_LINK_PAIRS[10];
    passes.run([&](veska::Ui& ui) {
        EditorLinks links;
        // Nothing has been set yet, so these checks rest on the ratio pair's link switch being on
        // in a new fixture.
        EXPECT_TRUE(links.is_linked(ui, ctx, ratio.left_id));
        EXPECT_EQ(links.partner(ui, ctx, ratio.left_id), ratio.right_id);
        EXPECT_EQ(links.partner(ui, ctx, ratio.right_id), ratio.left_id);
        EXPECT_EQ(links.partner(ui, ctx, ratio.link_id), std::nullopt) << "even while linked";
        EXPECT_FALSE(links.is_linked(ui, ctx, 0x123456));
        EXPECT_EQ(links.partner(ui, ctx, 0x123456), std::nullopt);

        // The switch goes off in the middle of a pass and the same EditorLinks object must answer
        // differently at once, so an answer cached from the calls above would fail here.
        f.set(ratio.link_id, 0.0);
        EXPECT_FALSE(links.is_linked(ui, ctx, ratio.right_id));
        EXPECT_EQ(links.partner(ui, ctx, ratio.left_id), std::nullopt);
    });
}

TEST(EditorLinks, AHalfWayLinkValueIsNotLinked) {
    // A switch's stored value is always 0 or 1; the rule itself takes anything above 0.5 only.
    const auto params = TorvellinPlugin::create();
    const widgets::StereoLinkPair& row = STEREO_LINK_PAIRS[0];
    for (const double v : {0.5, 0.5000001, 1.0}) {
        SCOPED_TRACE(v);
        veska::EditorContextOps o;
        o.begin_edit = [](std::uint32_t) {};
        o.set_value = [](std::uint32_t, double) {};
        o.end_edit = [](std::uint32_t) {};
        o.request_resize = [](std::uint32_t, std::uint32_t) { return false; };
        // Ids other than the row's switch read 0, so a rule that looked at one of the sides
        // instead would report the pair unlinked and fail for 0.5000001 and 1.0.
        o.get_normalized = [&](std::uint32_t id) { return id == row.link_id ? v : 0.0; };
        // This copies the closure above, which refers to v and row by reference; the operations
        // must therefore not be used after this iteration ends.
        o.get_value = o.get_normalized;
        o.format_value = [](std::uint32_t) { return std::string(); };
        o.meter = [](std::uint32_t) { return 0.0f; };
        o.custom_state = [] { return std::vector<std::uint8_t>{}; };
        o.set_custom_state = [](std::vector<std::uint8_t>) {};
        o.transport = [] { return veska::headless_transport(); };
        const veska::EditorContext ctx(std::make_shared<veska::EditorContextOps>(o), params);
        EXPECT_EQ(pair_linked(ctx, row), v > 0.5);
    }
}

} // namespace
} // namespace torvellin
