// The level meter: its allocation, scale, bars, markers and readouts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "widget_frames.hpp"
#include "widgets/level_meter.hpp"

namespace widgets {
namespace {

using veska::Color32;
using veska::Vec2;

// Draws a stereo meter at the top left of a simulated frame and checks the painted shapes against
// a scale worked out here by hand. Levels go into the recorder as linear amplitudes; the meter
// turns them into decibels, heights and zone colours, and the tests pick shapes out of the last
// pass by exact colour or position. A meter id that a test leaves unset answers 0, which is
// silence. The conversion to decibels is also tested on its own.
constexpr float H = 234.0f;
// The scale of a meter at the top left: 0 dB at 26, -60 dB at 260, -12 and -6 dB lines.
constexpr float YT = 26.0f;
constexpr float YB = 260.0f;
// The scale is linear in decibels: -12 dB lies (60 - 12) / 60 = 0.8 of the way up, at y = 260 -
// 187.2 = 72.8. In the same way -6 dB lies at 49.4, and one decibel is 3.9 points.
constexpr float Y12 = YB - 0.8f * H;
constexpr float Y6 = YB - 0.9f * H;
constexpr Color32 TEXT = Color32::from_rgb(0xE6, 0xE6, 0xEB);
constexpr Color32 WEAK = Color32::from_rgb(0x8C, 0x8C, 0x99);
constexpr Color32 RMS_BLUE = Color32::from_rgb(0x00, 0xA0, 0xFF);
constexpr Color32 PEAK_BLUE = Color32::from_rgb(0x80, 0xD0, 0xFF);
constexpr Color32 AMBER = Color32::from_rgb(0xFF, 0xAD, 0x00);
constexpr Color32 RED = Color32::from_rgb(0xFF, 0x5B, 0x00);

constexpr LevelMeterIds IDS{1, 2, 3, 4, 5, 6, 7, 8};

// Runs the meter on each pass and keeps the area it took. The frame function captures this object,
// so enabled can be changed between passes but the object mustn't be copied or moved.
struct MeterFrames : test::Frames {
    veska::Rect area;
    bool enabled = true;

    MeterFrames() {
        ui = [this](veska::Ui& u) {
            u.add_enabled_ui(enabled, [&](veska::Ui& inner) {
                area = level_meter(inner, ctx, IDS, "In", H, {"L", "R"}).rect;
            });
        };
    }
    // Covers ids 1 to 8, which must match IDS.
    void all_meters(float v) {
        for (std::uint32_t id = 1; id <= 8; ++id) {
            rec->meters[id] = v;
        }
    }
    // Matches the exact fill in the last pass, so the zones are told apart by colour alone.
    std::vector<veska::RectShape> filled(Color32 c) const {
        return test::shapes_of<veska::RectShape>(shapes(),
                                                 [c](const auto& r) { return r.fill == c; });
    }
    std::vector<veska::LineSegmentShape> lines(Color32 c) const {
        return test::shapes_of<veska::LineSegmentShape>(
            shapes(), [c](const auto& l) { return l.stroke.color == c; });
    }
};

// The inverse of the meter's conversion, so cases can be written in decibels: -20 dB is an
// amplitude of 0.1.
float amplitude(float db) {
    return std::pow(10.0f, db / 20.0f);
}

TEST(LevelMeter, TakesExactly56AndAHalfByHPlus50) {
    MeterFrames f;
    const veska::FullOutput out = f.pass();
    EXPECT_FLOAT_EQ(f.area.width(), 56.5f);
    // H plus 50 points for the texts above and below: 234 + 50.
    EXPECT_FLOAT_EQ(f.area.height(), 284.0f);
    // The meter asks for the next frame itself, about 30 times a second, as levels change without
    // any input event.
    EXPECT_DOUBLE_EQ(out.repaint_delay, 0.033);
}

TEST(LevelMeter, SilenceDrawsNoBarAndReadsMinus60InTheTextColour) {
    MeterFrames f;
    f.pass();
    for (Color32 c : {RMS_BLUE, PEAK_BLUE, AMBER, RED}) {
        EXPECT_TRUE(f.filled(c).empty());
        EXPECT_TRUE(f.lines(c).empty());
    }
    int readouts = 0;
    for (const auto& t : test::texts(f.shapes())) {
        // Readouts end in a space and scale labels don't, so the label "-60" isn't counted.
        if (t.galley.text == "-60 ") {
            ++readouts;
            EXPECT_EQ(t.galley.color, TEXT);
        }
    }
    EXPECT_EQ(readouts, 4) << "held peak and held RMS of both channels";
}

// An amplitude of 1 is 0 dB, the top of the scale. The bar is split at -12 and -6 dB, and each
// part keeps its own colour instead of the whole bar taking the colour of its level.
TEST(LevelMeter, FullScaleFillsAllThreeZones) {
    MeterFrames f;
    f.all_meters(1.0f);
    f.pass();
    // The left RMS bar (x 21.5: between 24.5 and 30.5), bottom zone to top zone.
    struct Zone {
        Color32 colour;
        // Top and bottom edge; y grows downwards, so from is the louder end.
        float from, to;
    };
    for (const Zone z : {Zone{RMS_BLUE, Y12, YB}, Zone{AMBER, Y6, Y12}, Zone{RED, YT, Y6}}) {
        // The left channel's bar comes first among the rectangles of each zone colour.
        const auto rects = f.filled(z.colour);
        ASSERT_FALSE(rects.empty());
        const veska::Rect r = rects[0].rect;
        EXPECT_FLOAT_EQ(r.min.x, 24.5f);
        EXPECT_FLOAT_EQ(r.max.x, 30.5f);
        EXPECT_FLOAT_EQ(r.min.y, z.from);
        EXPECT_FLOAT_EQ(r.max.y, z.to);
    }
    // Peaks: two lines per zone and channel; the top zone ends at 0 dB.
    EXPECT_EQ(f.lines(PEAK_BLUE).size(), 4u);
    // Each channel's peak is a pair of vertical lines on either side of the RMS bar, here 2.25
    // points outside its edges at 24.5 and 30.5.
    const auto red_peaks = f.lines(RED);
    ASSERT_EQ(red_peaks.size(), 4u);
    EXPECT_FLOAT_EQ(red_peaks[0].a.x, 22.25f);
    EXPECT_FLOAT_EQ(red_peaks[1].a.x, 32.75f);
    EXPECT_FLOAT_EQ(red_peaks[0].b.y, YT);
    const auto zero = test::text_named(f.shapes(), "0 ");
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->galley.color, RED);
}

TEST(LevelMeter, SixtyOneTicksWithLabelsEverySixDecibels) {
    MeterFrames f;
    f.pass();
    // Ticks are picked out by geometry: horizontal lines ending at x = 20. One per decibel from
    // -60 to 0, both ends included, makes 61.
    const auto ticks = test::shapes_of<veska::LineSegmentShape>(
        f.shapes(), [](const auto& l) { return l.b.x == 20.0f && l.a.y == l.b.y; });
    ASSERT_EQ(ticks.size(), 61u);
    int major = 0;
    for (const auto& t : ticks) {
        // Major ticks start further left, at 16. Every sixth decibel gives 60 / 6 + 1 = 11 of
        // them.
        major += t.a.x == 16.0f ? 1 : 0;
    }
    EXPECT_EQ(major, 11);
    // Index 1 is next to an end of the scale, and both ends are multiples of six, so this is a
    // minor tick.
    EXPECT_EQ(ticks[1].stroke, (veska::Stroke{0.5f, Color32::from_hex_premultiplied(0x38383D66)}));
    for (int db = -60; db <= 0; db += 6) {
        SCOPED_TRACE(db);
        const auto label = test::text_named(f.shapes(), std::to_string(db));
        ASSERT_TRUE(label);
        const float y = YB - (static_cast<float>(db) + 60.0f) / 60.0f * H;
        EXPECT_NEAR(label->pos.x + label->galley.size.x, 15.0f, 1e-3f) << "right-aligned";
        EXPECT_NEAR(label->pos.y + label->galley.size.y / 2.0f, y, 1e-3f);
        EXPECT_EQ(label->galley.color, WEAK);
    }
}

// The text is rounded but the zone is taken from the exact level: -5.9 dB reads "-6 " and is still
// red. Below -12 dB the peak and the RMS have different blues. At -59.6 dB the text rounds to the
// floor, the marker goes and both texts fall back to the plain colour.
TEST(LevelMeter, HeldValuesByZone) {
    struct Case {
        float db;
        const char* text;
        std::optional<Color32> peak_marker; // none: no marker
        Color32 peak_text, rms_text;
    };
    const Case cases[] = {
        {-3.0f, "-3 ", RED, RED, RED},
        {-5.9f, "-6 ", RED, RED, RED},
        {-9.4f, "-9 ", AMBER, AMBER, AMBER},
        {-20.4f, "-20 ", PEAK_BLUE, PEAK_BLUE, RMS_BLUE},
        {-59.4f, "-59 ", PEAK_BLUE, PEAK_BLUE, RMS_BLUE},
        {-59.6f, "-60 ", std::nullopt, TEXT, TEXT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.db);
        MeterFrames f;
        // Only the left channel's held values are set. The live levels stay silent, so no bar or
        // peak line adds to the zone colours.
        f.rec->meters[IDS.held_peak_l] = amplitude(c.db);
        f.rec->meters[IDS.held_rms_l] = amplitude(c.db);
        f.pass();
        const auto readouts = test::texts(f.shapes());
        const auto peak = test::text_named(f.shapes(), c.text);
        ASSERT_TRUE(peak);
        EXPECT_EQ(peak->galley.color, c.peak_text);
        EXPECT_NEAR(peak->pos.y, YT - 14.0f, 1e-3f) << "the held peak reads above the bar";
        std::optional<veska::TextShape> rms;
        // Peak and RMS hold the same level and read the same text, so the RMS readout is told
        // apart by its height, 2 points below the scale.
        for (const auto& t : readouts) {
            if (t.galley.text == c.text && std::fabs(t.pos.y - (YB + 2.0f)) < 1e-3f) {
                rms = t;
            }
        }
        ASSERT_TRUE(rms) << "the held RMS reads below";
        EXPECT_EQ(rms->galley.color, c.rms_text);
        // The marker spans the channel's full width of 12 points. The silent case shows that no
        // other rectangle has exactly these edges.
        const auto markers = test::shapes_of<veska::RectShape>(f.shapes(), [](const auto& r) {
            return r.rect.min.x == 21.5f && r.rect.max.x == 33.5f;
        });
        if (!c.peak_marker) {
            EXPECT_TRUE(markers.empty());
            // There is no marker to measure, and peak_marker holds no colour to read.
            continue;
        }
        ASSERT_EQ(markers.size(), 1u);
        EXPECT_EQ(markers[0].fill, *c.peak_marker);
        const float y = YB - (c.db + 60.0f) / 60.0f * H;
        // The marker's lower edge sits on the level: -3 dB gives 260 - 0.95 * 234 = 37.7.
        EXPECT_NEAR(markers[0].rect.max.y, y, 1e-3f);
    }
}

TEST(LevelMeter, ADisabledMeterWritesInTheWeakColour) {
    MeterFrames f;
    f.enabled = false;
    // 0.5 is -6.02 dB, which reads "-6 ". An enabled meter would give that readout a zone colour.
    f.all_meters(0.5f);
    f.pass();
    for (const char* text : {"In", "L", "R", "-6 "}) {
        SCOPED_TRACE(text);
        const auto t = test::text_named(f.shapes(), text);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->galley.color, WEAK);
    }
}

// The result is clamped to -60 ... 0: 0.0001 is -80 dB and gives -60, and 4 is about +12 dB and
// gives 0. Zero, negative and NaN levels, which have no usable logarithm, give the floor too.
TEST(MeterDb, LevelsToTheScale) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<float, float> cases[] = {
        {0.0f, -60.0f},   {0.0001f, -60.0f}, {-1.0f, -60.0f}, {nan, -60.0f},
        {0.001f, -60.0f}, {0.5f, -6.0206f},  {1.0f, 0.0f},    {4.0f, 0.0f},
    };
    for (const auto& [v, db] : cases) {
        SCOPED_TRACE(v);
        EXPECT_NEAR(meter_db(v), db, 1e-4f);
    }
}

} // namespace
} // namespace widgets
