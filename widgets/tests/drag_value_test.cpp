// The parameter drag field: a gesture per change, its range and text, typing, the link menu.
#include <gtest/gtest.h>

#include "widget_frames.hpp"
#include "widgets/drag_value.hpp"

namespace widgets {
namespace {

using test::begin;
using test::end;
using test::set;
using veska::Vec2;

constexpr std::uint32_t ID = 1;
constexpr Vec2 INSIDE{30.0f, 9.0f}; // of the 60 x 18 field at the top left

struct FieldFrames : test::Frames {
    test::TablePairing pairing;

    FieldFrames() {
        rec->normalized[ID] = 0.5; // 0 on -100 ... 100
        ui = [this](veska::Ui& u) {
            param_drag_value(u, ctx, pairing, ID, -100.0f, 100.0f, 60.0f, 11.0f);
        };
    }
};

TEST(ParamDragValue, EveryStepOfADragIsOneGesture) {
    FieldFrames f;
    // Half a unit per point; the first 10 points start the drag and count.
    f.drag(INSIDE, {INSIDE + Vec2{10, 0}, INSIDE + Vec2{14, 0}, INSIDE + Vec2{14, -6}});
    // 5, 7 and, dragged up, 10 (the field reads its value back through the normalized one).
    const double want[] = {0.525, 0.535, 0.55};
    ASSERT_EQ(f.rec->calls.size(), 9u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(f.rec->calls[3 * i], begin(ID));
        EXPECT_EQ(f.rec->calls[3 * i + 1].kind, test::EditCall::Kind::Set);
        EXPECT_NEAR(f.rec->calls[3 * i + 1].value, want[i], 1e-6);
        EXPECT_EQ(f.rec->calls[3 * i + 2], end(ID));
    }
}

TEST(ParamDragValue, StaysInsideItsRange) {
    FieldFrames f;
    f.rec->normalized[ID] = 1.0;
    f.drag(INSIDE, {INSIDE + Vec2{40, 0}});
    EXPECT_TRUE(f.rec->calls.empty()) << "already at 100";
    f.drag(INSIDE, {INSIDE - Vec2{20, 0}, INSIDE - Vec2{500, 0}});
    ASSERT_FALSE(f.rec->calls.empty());
    EXPECT_EQ(f.rec->calls[f.rec->calls.size() - 2], set(ID, 0.0));
}

TEST(ParamDragValue, ShowsThePlainValueWithItsSuffixAtTheTextSize) {
    FieldFrames f;
    f.rec->normalized[ID] = 0.625;
    f.pass();
    const auto text = test::text_named(f.shapes(), "25.0%");
    ASSERT_TRUE(text);
    EXPECT_FLOAT_EQ(text->galley.font.size, 11.0f);
    const auto frame =
        test::shapes_of<veska::RectShape>(f.shapes(), [](const auto&) { return true; });
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(frame[0].rect, (veska::Rect{{0, 0}, {60, 18}}));
}

TEST(ParamDragValue, TypedNumbersAreOneGesture) {
    FieldFrames f;
    f.click(INSIDE);
    for (int i = 0; i < 5 && f.gui.has_requested_repaint(); ++i) {
        f.pass(); // as the window does while the context asks for passes
    }
    f.pass({veska::TextEvent{"-42.5"}});
    f.pass({veska::KeyEvent{veska::Key::Enter, true, false, {}}});
    f.pass({veska::KeyEvent{veska::Key::Enter, false, false, {}}});
    const std::vector<test::EditCall> want{begin(ID), set(ID, 0.2875f), end(ID)};
    EXPECT_EQ(f.rec->calls, want);
}

TEST(ParamDragValue, ARightClickOpensTheLinkMenu) {
    FieldFrames f;
    f.click(INSIDE, veska::PointerButton::Secondary);
    f.pass();
    EXPECT_GT(f.pairing.menus_shown, 0);
    EXPECT_TRUE(test::text_named(f.shapes(), "Gain"));
}

} // namespace
} // namespace widgets
