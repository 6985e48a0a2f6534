// The utilities row: the meters' channel labels and identifiers, which meters a mono layout
// greys, the gap rule, and where the meters, graphs and columns stand on the page at 100 %.
#include <gtest/gtest.h>

#include "editor_fixture.hpp"
#include "panel_passes.hpp"
#include "torvellin/gui/utilities_panel.hpp"

namespace torvellin {
namespace {

using Labels = std::array<std::string_view, 2>;
const Labels LR{"L", "R"};
const Labels SD{"S", "D"};

// Mono overrides the routing: meters labelled by routing show S and D just in the case of stereo
// with sum/diff on. The two fixed kinds ignore both flags, which is why their expectations are the
// same in all four cases.
TEST(UtilityMeters, ChannelLabelsByMonoAndRouting) {
    struct Case {
        bool mono, sum_diff;
        Labels modules;
    };
    for (const Case c : {Case{false, false, LR}, Case{false, true, SD}, Case{true, false, LR},
                         Case{true, true, LR}}) {
        SCOPED_TRACE(::testing::Message() << "mono " << c.mono << ", sum/diff " << c.sum_diff);
        EXPECT_EQ(meter_channel_labels(MeterChannels::ByRouting, c.mono, c.sum_diff), c.modules);
        EXPECT_EQ(meter_channel_labels(MeterChannels::LeftRight, c.mono, c.sum_diff), LR);
        EXPECT_EQ(meter_channel_labels(MeterChannels::SumDiff, c.mono, c.sum_diff), SD);
    }
}

TEST(UtilityMeters, SevenBlocksOfEightIdentifiersInTheEnginesOrder) {
    const char* titles[] = {"Input", "Sum/Diff", "Dry", "Sidechain", "Wet", "Sum/Diff", "Output"};
    for (std::size_t i = 0; i < UTILITY_METERS.size(); ++i) {
        const UtilityMeter& m = UTILITY_METERS[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(m.title, titles[i]);
        // Eight identifiers per meter put the blocks end to end. For Sidechain, i = 3, the block
        // starts 24 above the base: the left peak is at 24 and the right held RMS at 24 + 7 = 31,
        // just before Wet's block at 32.
        EXPECT_EQ(m.first_offset, 8 * i);
        // Two meters share the title "Sum/Diff", so the title cannot identify them; this flag
        // does, and the mono test below relies on it to tell which meters grey.
        EXPECT_EQ(m.sum_diff_block, i == 1 || i == 5);
        const widgets::LevelMeterIds ids = level_meter_ids(m.first_offset);
        const std::uint32_t b = veska::METER_ID_BASE + m.first_offset;
        // Peak, held peak, RMS and held RMS of the left channel are the even offsets.
        EXPECT_EQ(ids.left().peak, b);
        EXPECT_EQ(ids.left().held_peak, b + 2);
        EXPECT_EQ(ids.left().rms, b + 4);
        EXPECT_EQ(ids.left().held_rms, b + 6);
        EXPECT_EQ(ids.right().peak, b + 1);
        EXPECT_EQ(ids.right().held_rms, b + 7);
    }
}

// The three columns need 3 x 190 + 2 x 4 = 578, and the gap is the rest: 587.5 - 578 = 9.5. It
// never falls below 2, even when the columns do not fit, and it is rounded to the nearest 1/32: a
// rest of 3.01 gives 3, a rest of 3.02 gives 3.03125.
TEST(UtilitiesRow, TheGapTakesWhatTheColumnsLeave) {
    struct Case {
        float available, gap;
    };
    // The row is 1505 wide and 917.5 of it lies before the gap.
    for (const Case c : {Case{1505.0f - 917.5f, 9.5f}, Case{578.0f, 2.0f}, Case{100.0f, 2.0f},
                         Case{581.01f, 3.0f}, Case{581.02f, 3.03125f}}) {
        EXPECT_FLOAT_EQ(utilities_gap(c.available), c.gap) << c.available;
    }
}

// The page of an opened editor at 100 % zoom; the row as draw_utilities_panel placed it.
struct Page {
    // The fixture is declared first because the editor is opened on it; members are destroyed in
    // reverse order, so the fixture outlives both the editor and the passes that draw its page.
    test::EditorFixture f;
    std::unique_ptr<test::OpenedEditor> editor;
    test::PanelPasses pp;

    explicit Page(bool mono = false, bool sum_diff = false) {
        // Both settings are stored before the editor opens, so the page is drawn with them from
        // its first pass.
        f.params->mono_layout.store(mono);
        f.params->stereo_routing.set_index(sum_diff ? 1 : 0);
        editor = std::make_unique<test::OpenedEditor>(f);
        pp.ui = editor->page();
        for (int i = 0; i < 4; ++i) {
            pp.run();
        }
    }
};

TEST(UtilitiesRow, AtOneHundredPercentEveryPartStandsWhereTheRowPutsIt) {
    Page page;
    const float left = 8.0f + 2.0f; // the frame's margin, then the row's first space
    // From 682.5 to 966.5 the row is 284 high, the same height that the meters report in the mono
    // test below.
    const float top = 674.5f + 8.0f;
    const float bottom = 974.5f - 8.0f;
    // A meter's title is centred 36 into its 56.5.
    const auto inputs = page.pp.texts("Input");
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_NEAR(inputs[0].pos.x + inputs[0].galley.size.x / 2.0f, left + 36.0f, 0.01f);
    const auto outputs = page.pp.texts("Output");
    ASSERT_EQ(outputs.size(), 1u);
    // Output is the seventh meter, so six widths lie before it: 10 + 6 x 56.5 + 36 = 385.
    EXPECT_NEAR(outputs[0].pos.x + outputs[0].galley.size.x / 2.0f, left + 6 * 56.5f + 36.0f,
                0.01f);
    EXPECT_EQ(page.pp.texts("Sum/Diff").size(), 3u) << "two meters and the routing choice";

    // The plots: 220 x 220, 23 into each graph, 7 + 18 below the row's top.
    std::vector<veska::Rect> plots;
    std::vector<veska::Rect> frames;
    const veska::Visuals v = veska::editor_widget_visuals();
    for (const veska::PaintedShape& s : page.pp.shapes()) {
        const auto* r = std::get_if<veska::RectShape>(&s.shape);
        // The page also paints the panels above this row, so rectangles that start higher than the
        // row are skipped, with 0.01 to spare for float error.
        if (r == nullptr || r->rect.min.y < top - 0.01f) {
            continue;
        }
        // Plots and group frames can be told apart here only by their paint: a plot by its fill
        // and exact width, a frame by the noninteractive outline around a fully transparent fill.
        // Restyling either one in the panel empties its list and stops the test at the size checks
        // below.
        if (r->fill == veska::Color32::from_rgb(0x1A, 0x1A, 0x1A) && r->rect.width() == 220.0f) {
            plots.push_back(r->rect);
        }
        if (r->stroke == v.widgets.noninteractive.bg_stroke && r->fill.a == 0) {
            frames.push_back(r->rect);
        }
    }
    // Seven meters put the first graph at 10 + 395.5 = 405.5, and its width of 259 plus a space of
    // 2 puts the second at 666.5.
    const float graph_a = left + 7 * 56.5f;
    const float graph_b = graph_a + 259.0f + 2.0f;
    ASSERT_EQ(plots.size(), 2u);
    EXPECT_EQ(plots[0], veska::Rect::from_min_size({graph_a + 23.0f, top + 25.0f}, {220, 220}));
    EXPECT_EQ(plots[1], veska::Rect::from_min_size({graph_b + 23.0f, top + 25.0f}, {220, 220}));

    // Four group frames in three columns of 190, after the gap of 9.5.
    const float column1 = graph_b + 259.0f + 9.5f;
    ASSERT_EQ(frames.size(), 4u);
    // With the first column at 666.5 + 259 + 9.5 = 935, a step of 190 + 4 gives 1129 and 1323. The
    // last position appears twice because the third column stacks two groups. The frames are
    // matched in painting order, so drawing the groups in another order fails here.
    const float expected_x[] = {column1, column1 + 194.0f, column1 + 388.0f, column1 + 388.0f};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(frames[i].min.x, expected_x[i]);
        EXPECT_FLOAT_EQ(frames[i].width(), 190.0f);
        EXPECT_GE(frames[i].min.y, top);
        EXPECT_LE(frames[i].max.y, bottom) << "inside the row's 284";
    }
    EXPECT_FLOAT_EQ(frames[2].min.y, top);
    EXPECT_FLOAT_EQ(frames[3].min.y, frames[2].max.y + 4.0f) << "routing above filter modulation";
    // The sums close: 1323 + 190 = 1513 = 1521 - 8.
    EXPECT_FLOAT_EQ(frames[3].max.x, 1521.0f - 8.0f) << "the last column ends at the margin";
}

TEST(UtilitiesRow, OnlyTheSumDiffMetersGreyInAMonoLayout) {
    for (const bool mono : {false, true}) {
        SCOPED_TRACE(mono);
        test::EditorFixture f;
        f.params->mono_layout.store(mono);
        test::PanelPasses pp;
        const veska::EditorContext ctx = f.context();
        UtilitiesRowResponses row;
        // The row is drawn directly, not through the editor's page, because the test needs the
        // responses that draw_utilities_panel returns.
        pp.ui = [&](veska::Ui& ui) {
            ui.horizontal_top([&](veska::Ui& r) { row = draw_utilities_panel(r, ctx, *f.params); });
        };
        pp.run();
        for (std::size_t i = 0; i < row.meters.size(); ++i) {
            EXPECT_EQ(row.meters[i].enabled, !(mono && UTILITY_METERS[i].sum_diff_block)) << i;
            EXPECT_FLOAT_EQ(row.meters[i].rect.width(), 56.5f);
            EXPECT_FLOAT_EQ(row.meters[i].rect.height(), 284.0f);
        }
    }
}

TEST(UtilitiesRow, TheModulesMetersAndGraphsFollowTheRouting) {
    struct Case {
        bool mono, sum_diff;
        // Two meters are S/D whatever the routing, hence 2 as the lowest count. Sum/diff routing
        // relabels three more, giving 5, and mono takes those three back to L and R although the
        // routing is still set.
        std::size_t s_labels; // "S" under the bars
        const char* graph_a;
    };
    for (const Case c :
         {Case{false, false, 2, "Module A (Left)"}, Case{false, true, 5, "Module A (Sum)"},
          Case{true, true, 2, "Module A (Left)"}}) {
        SCOPED_TRACE(::testing::Message() << "mono " << c.mono << ", sum/diff " << c.sum_diff);
        Page page(c.mono, c.sum_diff);
        EXPECT_EQ(page.pp.texts("S").size(), c.s_labels);
        EXPECT_EQ(page.pp.texts("D").size(), c.s_labels);
        EXPECT_EQ(page.pp.texts(c.graph_a).size(), 1u);
    }
}

} // namespace
} // namespace torvellin
