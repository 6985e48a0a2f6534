// The knob: wheel steps, drag scale, double-click reset, partner gestures and what it draws.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "widget_frames.hpp"
#include "widgets/knob.hpp"

namespace widgets {
namespace {

using test::begin;
using test::end;
using test::set;
using veska::Color32;
using veska::Vec2;

constexpr std::uint32_t STEPPED = 1; // left side of the test pairs
constexpr std::uint32_t PARTNER = 2;
constexpr std::uint32_t CONTINUOUS = 11;
constexpr Vec2 CENTRE{35.0f, 33.0f}; // of a knob at the top left of the screen
constexpr float PI = std::numbers::pi_v<float>;

// The ui callback reads id and pairing anew in each pass, so a test can change them after
// construction. It captures this, so a copied fixture would still draw from the original.
struct KnobFrames : test::Frames {
    LinkPairing* pairing = nullptr;
    std::uint32_t id = CONTINUOUS;

    KnobFrames() {
        // Integer 0 to 4 has four steps of 0.25 in normalized terms. Both defaults normalize to
        // 0.25: 1 of 4 and 2.5 of 10. PARTNER has no description here.
        params->infos = {test::describe(STEPPED, veska::ParamRange::integer(0, 4), 1.0),
                         test::describe(CONTINUOUS, veska::ParamRange::linear(0, 10), 2.5)};
        ui = [this](veska::Ui& u) {
            knob(u, ctx, id, false, 0, 0.0, 0.0f, false, false, "Label", pairing);
        };
    }
    // The values sent for the knob's own id, in order.
    std::vector<double> sent() const {
        std::vector<double> out;
        for (const auto& c : rec->calls) {
            // Filtering by id leaves out what a linked partner receives.
            if (c.kind == test::EditCall::Kind::Set && c.id == id) {
                out.push_back(c.value);
            }
        }
        return out;
    }
};

TEST(Knob, OneWheelNotchIsOneStep) {
    struct Case {
        const char* name;
        std::uint32_t id;
        double start;
        float direction;
        bool shift;
        std::optional<double> sent; // none: no gesture
    };
    // A start of 0.3 lies at 1.2 steps, and one notch up has to land on step 2, which is 0.5, not
    // on 0.55. The continuous sums are written in float because the expected values must match
    // exactly, and Shift makes the notch a tenth as large.
    const Case cases[] = {
        {"stepped up", STEPPED, 0.5, 1.0f, false, 0.75},
        {"stepped down", STEPPED, 0.5, -1.0f, false, 0.25},
        {"stepped, lands on a step", STEPPED, 0.3, 1.0f, false, 0.5},
        {"stepped, at the top", STEPPED, 1.0, 1.0f, false, std::nullopt},
        {"continuous up", CONTINUOUS, 0.5, 1.0f, false, 0.5f + 0.002f},
        {"continuous down", CONTINUOUS, 0.5, -1.0f, false, 0.5f - 0.002f},
        {"continuous with Shift", CONTINUOUS, 0.5, 1.0f, true, 0.5f + 0.0002f},
        {"continuous at the bottom", CONTINUOUS, 0.0, -1.0f, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KnobFrames f;
        f.id = c.id;
        f.rec->normalized[c.id] = c.start;
        f.modifiers.shift = c.shift;
        // The pointer arrives one pass before the notch, so the knob is already hovered when the
        // wheel turns.
        f.pass({test::move(CENTRE.x, CENTRE.y)});
        f.pass({test::notch(c.direction)});
        for (int i = 0; i < 20; ++i) {
            f.pass(); // the toolkit would still be handing out the notch to scroll areas
        }
        // At the end of the range nothing at all may be recorded, not even an empty begin and end
        // pair.
        if (!c.sent) {
            EXPECT_TRUE(f.rec->calls.empty());
            continue;
        }
        // Comparing the whole list shows both the value and that the later passes added no second
        // gesture.
        const std::vector<test::EditCall> want{begin(c.id), set(c.id, *c.sent), end(c.id)};
        EXPECT_EQ(f.rec->calls, want);
    }
}

TEST(Knob, WheelOnlyWhileHovered) {
    KnobFrames f;
    f.rec->normalized[CONTINUOUS] = 0.5;
    // Well away from the knob, whose centre is at 35, 33.
    f.pass({test::move(200, 200)});
    f.pass({test::notch(1.0f)});
    EXPECT_TRUE(f.rec->calls.empty());
}

TEST(Knob, DragUpCoversTheRangeIn150PointsOr1500WithShift) {
    struct Case {
        bool shift;
        float points;
        double value;
    };
    // The drags start from 0, so 75 of 150 points give 0.5. The 300-point case goes twice as far
    // as needed and has to stop at 1.
    for (const Case c : {Case{false, 150, 1.0}, Case{false, 75, 0.5}, Case{true, 1500, 1.0},
                         Case{true, 750, 0.5}, Case{false, 300, 1.0}}) {
        SCOPED_TRACE(testing::Message() << c.points << (c.shift ? " with Shift" : ""));
        KnobFrames f;
        f.modifiers.shift = c.shift;
        // The first 10 points start the drag; they count as much as the rest.
        f.drag(CENTRE, {CENTRE - Vec2{0, 10}, CENTRE - Vec2{0, c.points}});
        // The number of values on the way is left open; the last one has to match the full
        // distance from the press.
        const std::vector<double> sent = f.sent();
        ASSERT_FALSE(sent.empty());
        EXPECT_FLOAT_EQ(static_cast<float>(sent.back()), static_cast<float>(c.value));
        ASSERT_GE(f.rec->calls.size(), 3u);
        EXPECT_EQ(f.rec->calls.front(), begin(CONTINUOUS)) << "one gesture for the whole drag";
        EXPECT_EQ(f.rec->calls.back(), end(CONTINUOUS));
        // Everything besides the sent values is one begin and one end.
        EXPECT_EQ(f.rec->calls.size(), sent.size() + 2);
    }
}

TEST(Knob, SteppedDragChangesOnlyAtStepBoundaries) {
    KnobFrames f;
    f.id = STEPPED;
    // 4 steps: a boundary every 37.5 points (half a step from the start at 0 is 18.75).
    f.drag(CENTRE, {CENTRE - Vec2{0, 10}, CENTRE - Vec2{0, 18}, CENTRE - Vec2{0, 20},
                    CENTRE - Vec2{0, 50}, CENTRE - Vec2{0, 57}, CENTRE - Vec2{0, 20}});
    // Offsets 10 and 18 stay below 18.75 and send nothing, 20 reaches step 1, 50 is still below
    // the next boundary at 56.25, and 57 reaches step 2. Going back to 20 gives step 1 again, so
    // the step follows the total distance and not the direction of travel.
    EXPECT_EQ(f.sent(), (std::vector<double>{0.25, 0.5, 0.25}));
}

TEST(Knob, DoubleClickResetsInExactlyOneGesture) {
    KnobFrames f;
    f.rec->normalized[CONTINUOUS] = 0.9;
    f.click(CENTRE);
    f.click(CENTRE);
    // One more pass, so that a gesture sent late would be caught as well.
    f.pass();
    const std::vector<test::EditCall> want{begin(CONTINUOUS), set(CONTINUOUS, 0.25f),
                                           end(CONTINUOUS)};
    EXPECT_EQ(f.rec->calls, want) << "the default 2.5 of 0 ... 10, and no drag gesture";

    // The id 77 is not among the fixture's descriptions, so a double click has nothing to reset to
    // and must not open a gesture.
    KnobFrames unknown;
    unknown.id = 77;
    unknown.click(CENTRE);
    unknown.click(CENTRE);
    EXPECT_TRUE(unknown.rec->calls.empty()) << "an undescribed id has no default";
}

TEST(Knob, LinkedPartnerCallsFollowTheirOwn) {
    test::TablePairing pairing;
    KnobFrames f;
    f.id = STEPPED;
    f.pairing = &pairing;
    f.rec->normalized[3] = 1.0; // the pair's Link switch
    // 40 of 150 points is 1.07 steps and 80 is 2.13, which round to 0.25 and 0.5.
    f.drag(CENTRE, {CENTRE - Vec2{0, 40}, CENTRE - Vec2{0, 80}});
    // During a drag both gestures stay open side by side, and each call for the knob is followed
    // at once by the same call for its partner.
    const std::vector<test::EditCall> drag{
        begin(STEPPED),    begin(PARTNER),    set(STEPPED, 0.25), set(PARTNER, 0.25),
        set(STEPPED, 0.5), set(PARTNER, 0.5), end(STEPPED),       end(PARTNER)};
    EXPECT_EQ(f.rec->calls, drag);

    // The recorder is emptied but the parameter keeps the 0.5 left by the drag, so one notch up
    // has to give 0.75.
    f.rec->calls.clear();
    f.pass({test::move(CENTRE.x, CENTRE.y), test::notch(1.0f)});
    // Unlike the drag, the wheel finishes the knob's gesture before the partner's begins.
    const std::vector<test::EditCall> wheel{begin(STEPPED), set(STEPPED, 0.75), end(STEPPED),
                                            begin(PARTNER), set(PARTNER, 0.75), end(PARTNER)};
    EXPECT_EQ(f.rec->calls, wheel) << "the partner's whole gesture right after its own";
}

TEST(Knob, DrawsTrackValueArcPointerAndTexts) {
    KnobFrames f;
    f.rec->normalized[CONTINUOUS] = 0.5;
    f.rec->texts[CONTINUOUS] = "5.00";
    f.pass();
    const auto shapes = f.shapes();
    // Arcs are told apart by the distance of their first point from the centre: 25 for the track
    // and value arc, 29 for the meter ring tested below.
    const auto arcs = test::shapes_of<veska::PathShape>(shapes, [](const veska::PathShape& p) {
        return std::fabs((p.points.front() - CENTRE).length() - 25.0f) < 0.01f;
    });
    // Ends the test on a wrong count, because the checks below index both arcs.
    ASSERT_EQ(arcs.size(), 2u) << "track and value arc";
    // A path has one point more than it has segments, so 64 segments make 65 points.
    EXPECT_EQ(arcs[0].points.size(), 65u);
    EXPECT_EQ(arcs[0].stroke, (veska::Stroke{3.0f, Color32::from_rgb(0x40, 0x40, 0x4D)}));
    EXPECT_EQ(arcs[1].points.size(), 33u) << "32 of 64 segments for half the range";
    EXPECT_EQ(arcs[1].stroke, (veska::Stroke{3.0f, Color32::from_rgb(0x4D, 0x99, 0xF2)}));
    const Vec2 top = arcs[1].points.back();
    EXPECT_NEAR(top.x, CENTRE.x, 1e-4f) << "half the range points straight up";
    EXPECT_NEAR(top.y, CENTRE.y - 25.0f, 1e-4f);

    const auto pointer =
        test::shapes_of<veska::LineSegmentShape>(shapes, [](const auto&) { return true; });
    ASSERT_EQ(pointer.size(), 1u);
    // The pointer's second end lies 15 above the centre, in line with the end of the value arc.
    EXPECT_NEAR(pointer[0].b.y, CENTRE.y - 15.0f, 1e-4f);

    const auto value = test::text_named(shapes, "5.00");
    ASSERT_TRUE(value);
    EXPECT_NEAR(value->pos.y, CENTRE.y + 29.0f, 1e-4f);
    EXPECT_EQ(value->galley.color, Color32::from_rgb(0xE6, 0xE6, 0xEB));
    const auto label = test::text_named(shapes, "Label");
    ASSERT_TRUE(label);
    EXPECT_NEAR(label->pos.y, CENTRE.y + 42.0f, 1e-4f);
    EXPECT_EQ(label->galley.color, Color32::from_rgb(0x8C, 0x8C, 0x99));
    // The text position is its left edge, so half the width is added to find its middle.
    EXPECT_NEAR(label->pos.x + label->galley.size.x / 2.0f, CENTRE.x, 1e-3f) << "centred";
}

TEST(Knob, MeterRingAndMeterTexts) {
    struct Case {
        const char* name;
        float meter;          // plain ms, on 0 ... 10
        bool position_given;  // then the ring ends at 0.8
        std::uint32_t colour; // of the ring, 0 for none
        std::uint32_t segments;
        const char* value_text;
    };
    // The ring spans from the value at 0.5 to the meter. A meter of 7.5 on 0 to 10 is 0.75, and
    // the gap of 0.25 of 64 segments gives 16. In the last case the given 0.8 replaces the meter's
    // own place: 0.3 of 64 is 19.2, floored to 19, in the colour for above although the meter
    // reads 0.
    const Case cases[] = {
        {"meter above", 7.5f, false, 0xFF5B00FF, 16, "7.5 ms"},
        {"meter below", 2.5f, false, 0x00A0FFFF, 16, "2.5 ms"},
        {"meter at the value", 5.0f, false, 0, 0, "5.0 ms"},
        {"position given", 0.0f, true, 0xFF5B00FF, 19, "0.0 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KnobFrames f;
        f.rec->normalized[CONTINUOUS] = 0.5;
        f.rec->meters[500] = c.meter;
        // The callback refers to f and c, which both outlive the single pass run in this
        // iteration.
        f.ui = [&](veska::Ui& u) {
            knob(u, f.ctx, CONTINUOUS, true, 500, 0.0, 0.8f, false, c.position_given, "", nullptr);
        };
        const veska::FullOutput out = f.pass();
        // A knob with a meter has to ask for its next pass itself, or the ring would stand still
        // without input. The delay is METER_REPAINT_S.
        EXPECT_DOUBLE_EQ(out.repaint_delay, 0.033);
        const auto shapes = f.shapes();
        const auto rings = test::shapes_of<veska::PathShape>(shapes, [](const veska::PathShape& p) {
            return std::fabs((p.points.front() - CENTRE).length() - 29.0f) < 0.01f;
        });
        // A meter exactly at the value leaves no gap to span, so no ring is expected, while its
        // texts still are.
        if (c.colour == 0) {
            EXPECT_TRUE(rings.empty());
        } else {
            ASSERT_EQ(rings.size(), 1u);
            EXPECT_EQ(rings[0].stroke,
                      (veska::Stroke{2.0f, Color32::from_hex_premultiplied(c.colour)}));
            EXPECT_EQ(rings[0].points.size(), c.segments + 1);
        }
        const auto meter_text = test::text_named(shapes, c.value_text);
        ASSERT_TRUE(meter_text) << "meter text above, value text below, both the meter in ms";
        // Both texts read the same, so finding one by name does not tell which it is. The first
        // one drawn is the upper one, and its bottom edge, position plus height, sits 34 above the
        // centre.
        EXPECT_EQ(test::texts(shapes).front().galley.text, c.value_text);
        EXPECT_NEAR(test::texts(shapes).front().pos.y + test::texts(shapes).front().galley.size.y,
                    CENTRE.y - 34.0f, 1e-3f);
    }
}

TEST(Knob, OverrideTextAndNoNegativeZero) {
    KnobFrames f;
    f.ui = [&](veska::Ui& u) {
        // The override of -0.04 rounds to zero at one decimal and has to print without its minus
        // sign.
        knob(u, f.ctx, CONTINUOUS, false, 0, -0.04, 0.0f, true, false, "", nullptr);
    };
    f.pass();
    EXPECT_TRUE(test::text_named(f.shapes(), "0.0 ms"));
}

TEST(KnobArcPoints, PointsOnTheCircleFromStartOverTheSweep) {
    // Four segments over half a turn put a point every 45 degrees. The second lies at radius 2
    // times the cosine and sine of 45 degrees, which is the square root of 2 on both axes, and y
    // grows downwards.
    const auto pts = knob_arc_points({10, 20}, 2.0f, 0.0f, PI, 4);
    ASSERT_EQ(pts.size(), 5u);
    const Vec2 want[] = {{12, 20},
                         {10 + std::sqrt(2.0f), 20 + std::sqrt(2.0f)},
                         {10, 22},
                         {10 - std::sqrt(2.0f), 20 + std::sqrt(2.0f)},
                         {8, 20}};
    for (std::size_t i = 0; i < pts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(pts[i].x, want[i].x, 1e-5f);
        EXPECT_NEAR(pts[i].y, want[i].y, 1e-5f) << "positive sweeps run clockwise on screen";
    }
    // Zero segments still give one point and no division by zero.
    EXPECT_EQ(knob_arc_points({1, 1}, 1.0f, 0.0f, PI, 0).size(), 1u);
}

} // namespace
} // namespace widgets
