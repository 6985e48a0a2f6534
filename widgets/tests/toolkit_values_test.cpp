// The toolkit values the kit rests on, checked in passes as the widgets meet them.
#include <gtest/gtest.h>

#include "widget_frames.hpp"
#include "widgets/knob.hpp"
#include "widgets/toolkit_values.hpp"

namespace widgets {
namespace {

using veska::Vec2;

// Lays out real widgets in one pass and measures the gaps between their rectangles, so a constant
// that drifts from the toolkit's own style fails here.
TEST(ToolkitValues, SpacingHeightsPaddingTextAndColoursOfAPass) {
    test::Frames f;
    veska::Rect first, beside, below, in_row, button;
    float row_top = 0.0f;
    Vec2 button_text;
    float body = 0.0f;
    veska::Color32 strong, weak;
    f.ui = [&](veska::Ui& u) {
        u.horizontal([&](veska::Ui& r) {
            first = knob(r, f.ctx, 1, false, 0, 0.0, 0.0f, false, false, "", nullptr).rect;
            beside = knob(r, f.ctx, 2, false, 0, 0.0, 0.0f, false, false, "", nullptr).rect;
        });
        below = knob(u, f.ctx, 3, false, 0, 0.0, 0.0f, false, false, "", nullptr).rect;
        // Read before the row is laid out, while the cursor still marks its top edge.
        row_top = u.cursor().y;
        // Text of size 8 is lower than the row, so its centre shows the alignment.
        u.horizontal(
            [&](veska::Ui& r) { in_row = r.label(veska::RichText("x").with_size(8)).rect; });
        button = u.button("OK").rect;
        // The bare text size is measured separately so that what remains of the button's width is
        // padding.
        button_text = u.layout_text("OK", {}).size;
        body = u.text_font().size;
        strong = u.visuals().strong_text_color();
        weak = u.visuals().weak_text_color();
    };
    f.pass();
    EXPECT_FLOAT_EQ(beside.min.x - first.max.x, ITEM_SPACING.x);
    EXPECT_FLOAT_EQ(below.min.y - first.max.y, ITEM_SPACING.y);
    EXPECT_FLOAT_EQ(in_row.center().y - row_top, INTERACT_HEIGHT / 2.0f) << "centred on the row";
    EXPECT_FLOAT_EQ(button.width(), button_text.x + 2.0f * BUTTON_PADDING.x);
    EXPECT_FLOAT_EQ(button.height(),
                    std::fmax(button_text.y + 2.0f * BUTTON_PADDING.y, INTERACT_HEIGHT));
    EXPECT_FLOAT_EQ(body, BODY_TEXT_SIZE);
    EXPECT_EQ(strong, STRONG_TEXT_COLOUR);
    EXPECT_EQ(weak, WEAK_TEXT_COLOUR);
}

TEST(ToolkitValues, APressBecomesADragPastTheThreshold) {
    test::Frames f;
    f.ui = [&](veska::Ui& u) { knob(u, f.ctx, 1, false, 0, 0.0, 0.0f, false, false, "", nullptr); };
    const Vec2 c{35, 33};
    f.pass({test::move(c.x, c.y), test::press(c.x, c.y)});
    // Exactly the threshold is not yet a drag; it has to be exceeded.
    f.pass({test::move(c.x, c.y - DRAG_THRESHOLD)});
    EXPECT_TRUE(f.rec->calls.empty()) << "still a possible click";
    f.pass({test::move(c.x, c.y - DRAG_THRESHOLD - 1.0f)});
    // The first set covers the travel since the press, 7 / 150 = 0.047, not just the last point.
    // There is no end call because the button is still down.
    const std::vector<test::EditCall> want{test::begin(1), test::set(1, 7.0f / 150.0f)};
    EXPECT_EQ(f.rec->calls, want) << "the drag starts with all 7 points of its travel";
}

TEST(ToolkitValues, ANotchReachesTheControlsInOnePass) {
    test::Frames f;
    std::vector<float> control;
    // Adds one entry per pass, so the index in control is the pass number.
    f.ui = [&](veska::Ui& u) { control.push_back(control_wheel_delta(u.input()).y); };
    f.pass({test::notch(1.0f)});
    for (int i = 0; i < 10; ++i) {
        f.pass();
    }
    // The whole 20 points arrive in the pass of the notch; the ten passes after it must read 0, so
    // nothing is spread out by smoothing.
    EXPECT_FLOAT_EQ(control[0], 20.0f);
    for (std::size_t i = 1; i < control.size(); ++i) {
        EXPECT_EQ(control[i], 0.0f) << "pass " << i;
    }
}

} // namespace
} // namespace widgets
