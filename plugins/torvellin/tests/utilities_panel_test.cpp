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
        EXPECT_EQ(m.first_offset, 8 * i);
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
    test::EditorFixture f;
    std::unique_ptr<test::OpenedEditor> editor;
    test::PanelPasses pp;

    explicit Page(bool mono = false, bool sum_diff = false) {
        f.params->mono_layout.store(mono);
        f.params->stereo_routing.set_index(sum_diff ? 1 : 0);
        editor = std::make_unique<test::OpenedEditor>(f);
        pp.ui = editor->page();
        for (int i = 0; i < 4; ++i) {
            pp.run();
        }
    }
};

TEST(UtilitiesRow, OnlyTheSumDiffMetersGreyInAMonoLayout) {
    for (const bool mono : {false, true}) {
        SCOPED_TRACE(mono);
        test::EditorFixture f;
        f.params->mono_layout.store(mono);
        test::PanelPasses pp;
        const veska::EditorContext ctx = f.context();
        UtilitiesRowResponses row;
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
