// The layered pot: its value text, the accent ring image and its cache, gestures and drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "widget_frames.hpp"
#include "widgets/layered_pot.hpp"

namespace widgets {
namespace {

using test::begin;
using test::end;
using test::set;
using veska::Color32;
using veska::Vec2;

// Checks the pot at two levels: the value formatter and the ring renderer are called directly with
// hand-made input, and the whole widget runs in simulated frames. For the widget tests, a fixture
// draws one pot per pass; a test sets the recorder's maps or the fixture's fields, runs a pass or
// a gesture, then reads the painted shapes, texture changes or recorded edit calls. Shapes belong
// to the last pass, so the order of passes and reads matters. Edits write back into the same
// recorder, so a later gesture starts from the value an earlier one left.
constexpr float PI = std::numbers::pi_v<float>;
constexpr Vec2 CENTRE{100.0f, 100.0f};
constexpr std::uint32_t LEFT = 11;  // a linkable pair of the test table
constexpr std::uint32_t RIGHT = 12; // (linked by 13)
constexpr std::uint32_t PERCENT = 20;

// The cases pin three significant digits with trailing zeros dropped: two decimals below 10, one
// below 100, none above. Rounding may carry into the next size, as 9.996 gives 10.00 and so "10",
// and 99.96 gives "100". A negative value that rounds to zero loses its sign (-0.004 reads "0"),
// and NaN and both infinities read "---".
TEST(FormatPotValue, Texts) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, const char*> cases[] = {
        {3.14159, "3.14"}, {2.5, "2.5"},          {2.00005, "2"},  {12.345, "12.3"}, {99.96, "100"},
        {-0.5, "-0.5"},    {0.0000005, "0"},      {-0.00005, "0"}, {-0.004, "0"},    {0.05, "0.05"},
        {1.999, "2"},      {9.996, "10"},         {-12.0, "-12"},  {-99.95, "-100"}, {12.96, "13"},
        {150.4, "150"},    {std::nan(""), "---"}, {inf, "---"},    {-inf, "---"},    {1.25, "1.25"},
    };
    for (const auto& [x, text] : cases) {
        SCOPED_TRACE(x);
        EXPECT_EQ(format_pot_value(x), text);
    }
}

// Pixels are listed row by row. The list replaces the whole buffer, so it must hold exactly w * h
// entries for the size and the data to agree.
ColorImage image(std::size_t w, std::size_t h, std::initializer_list<Color32> pixels) {
    ColorImage img(w, h);
    img.pixels.assign(pixels);
    return img;
}

const Color32 G = Color32::from_rgb(200, 100, 50);
// Premultiplied, so the channels already carry the alpha: about half of G at alpha 128.
const Color32 HALF = Color32::from_rgba_premultiplied(100, 50, 24, 128);
const Color32 NONE = Color32::TRANSPARENT;
const Color32 FIFTH{40, 20, 10, 51}; // G at a coverage of 51 / 255

TEST(RenderAccentRing, ExactAtZeroAndAQuarterTurn) {
    // A 5 x 5 colour mask, opaque inside a transparent border, with one half-transparent pixel
    // at (3, 2). The rotating mask has transparent pixels, so its alpha is the coverage: 255 in
    // columns 0 and 1, 51 in column 2, none in columns 3 and 4.
    ColorImage colour(5, 5);
    for (std::size_t y = 1; y < 4; ++y) {
        for (std::size_t x = 1; x < 4; ++x) {
            colour.at(x, y) = G;
        }
    }
    // Breaks the symmetry of the colour mask. Unturned, this pixel lies under the mask's empty
    // column 3 and vanishes; after the quarter turn it lies in the row with coverage 51 and shows
    // up as half_fifth.
    colour.at(3, 2) = HALF;
    ColorImage mask(5, 5);
    for (std::size_t y = 0; y < 5; ++y) {
        mask.at(0, y) = mask.at(1, y) = Color32{10, 10, 10, 255};
        mask.at(2, y) = Color32{2, 2, 2, 51};
    }
    // Collects the middle 3 x 3 pixels row by row, so each group of three in the expected lists is
    // one output row.
    auto inner = [](const ColorImage& img) {
        std::vector<Color32> rows;
        for (std::size_t y = 1; y < 4; ++y) {
            for (std::size_t x = 1; x < 4; ++x) {
                rows.push_back(img.at(x, y));
            }
        }
        return rows;
    };
    // A coverage of 51 / 255 = 0.2 scales all four channels alike: 100, 50, 24, 128 become 20, 10,
    // 4.8 and 25.6, rounded to 20, 10, 5 and 26.
    const Color32 half_fifth{20, 10, 5, 26}; // HALF at the same coverage, its colour kept

    const ColorImage at0 = render_accent_ring(colour, mask, 0.0f);
    EXPECT_EQ(inner(at0), (std::vector<Color32>{G, FIFTH, NONE, G, FIFTH, NONE, G, FIFTH, NONE}))
        << "unturned, the mask's columns cover the colour mask's columns";
    // A quarter turn clockwise: output (x, y) samples the mask at (y, 4 - x), so the mask's
    // columns now cover rows.
    const ColorImage at90 = render_accent_ring(colour, mask, PI / 2.0f);
    // Row 1 samples mask column 1 (255) and keeps G, row 2 samples column 2 (51) and gives a
    // fifth, row 3 samples the empty column 3. A turn the other way would put the full row at the
    // bottom.
    EXPECT_EQ(inner(at90),
              (std::vector<Color32>{G, G, G, FIFTH, FIFTH, half_fifth, NONE, NONE, NONE}));
    // The mask is fully covering along the left column at 0 and along the top row at a quarter
    // turn, so these pixels show that coverage alone can't paint where the colour mask is empty.
    for (const ColorImage* img : {&at0, &at90}) {
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(img->at(i, 0), NONE);
            EXPECT_EQ(img->at(0, i), NONE) << "transparent in the colour mask stays transparent";
        }
    }
}

TEST(RenderAccentRing, KeepsTheColourOfAPartlyTransparentMaskPixel) {
    // The colour mask is premultiplied: its half-transparent pixel scaled by a coverage of 0.2
    // keeps its colour (100, 50, 24 at 128 becomes 20, 10, 5 at 26), not a darker one.
    const ColorImage colour = image(2, 2, {HALF, HALF, HALF, HALF});
    // The colour channels are 0 and the alpha is well below 250, so only a coverage taken from the
    // alpha can give a visible result.
    const Color32 c{0, 0, 0, 51};
    const ColorImage mask = image(2, 2, {c, c, c, c});
    const ColorImage out = render_accent_ring(colour, mask, 0.0f);
    EXPECT_EQ(out.pixels[0], (Color32{20, 10, 5, 26}));
}

TEST(RenderAccentRing, AnOpaqueMaskCoversByItsColourChannels) {
    // Every pixel at alpha >= 250: coverage is the mean of the colour channels.
    const ColorImage colour = image(2, 2, {G, G, G, G});
    // Alpha 250 is the lowest that still counts as opaque. The mean is (102 + 51 + 0) / 3 = 51, so
    // the coverage is 0.2 and G becomes 40, 20, 10 at alpha 51.
    const Color32 grey{102, 51, 0, 250}; // mean 51: a fifth
    const ColorImage mask = image(2, 2, {grey, grey, grey, grey});
    EXPECT_EQ(render_accent_ring(colour, mask, 0.0f).pixels[0], FIFTH);
    // Coverage is (1 / 3) / 255, which leaves an alpha of 0.33. The result must be fully
    // transparent, with no colour left over at alpha 0.
    const Color32 dim{1, 0, 0, 255}; // mean 1/3: the alpha rounds to 0
    EXPECT_EQ(render_accent_ring(colour, image(2, 2, {dim, dim, dim, dim}), 0.0f).pixels[0], NONE);
    EXPECT_EQ(render_accent_ring(colour, ColorImage(), 0.0f).pixels[0], NONE)
        << "an empty mask covers nothing";
    EXPECT_EQ(
        render_accent_ring(colour, image(2, 2, {grey, grey, grey, grey}), std::nanf("")).pixels[0],
        NONE)
        << "a NaN angle samples nothing";
}

// Draws a single pot at CENTRE, with 500 as its meter id. The frame function captures this object
// and reads the fields anew on each pass, so a test may change them after construction, but the
// object must stay where it was built.
struct PotFrames : test::Frames {
    UiTextures textures;
    std::uint32_t id = LEFT;
    bool show_meter = false;
    bool show_ring = false;
    // Null draws an unlinked pot; a test that wants linked edits points this at a pairing that
    // outlives the passes.
    LinkPairing* pairing = nullptr;

    PotFrames() {
        textures.pot = *load_pot_textures(gui);
        // The defaults are plain values on 0 ... 10, so 2.5 and 7.5 are 0.25 and 0.75 normalized.
        // They differ on purpose for the reset test, and PERCENT is the one id with a percent
        // unit.
        params->infos = {test::describe(LEFT, veska::ParamRange::linear(0, 10), 2.5),
                         test::describe(RIGHT, veska::ParamRange::linear(0, 10), 7.5),
                         test::describe(PERCENT, veska::ParamRange::linear(0, 1), 0.5,
                                        veska::ParamUnit::Percent)};
        ui = [this](veska::Ui& u) {
            reset_link_frame(u);
            layered_pot(u, ctx, textures, id, show_meter, CENTRE.x, CENTRE.y, 500, show_ring,
                        pairing);
            draw_link_overlay(u);
        };
    }
};

// The ring image is kept while the pot's angle stays within 0.005 rad of the angle it was rendered
// for. The range spans 300 degrees, or 5 pi / 3 rad, so 0.004 rad is about 0.00076 of the
// normalized range.
TEST(LayeredPot, AccentRingIsReuploadedOnlyPastFiveMilliradians) {
    PotFrames f;
    f.rec->normalized[LEFT] = 0.5;
    veska::FullOutput out = f.pass();
    // Recognises ring uploads by their width of 209 pixels, since the texture ids aren't known
    // beforehand.
    const auto named = [](const veska::FullOutput& o) {
        int n = 0;
        for (const auto& [tid, delta] : o.textures_delta.set) {
            n += delta.image->width() == 209 ? 1 : 0;
        }
        return n;
    };
    // The ring is the sixth mesh painted. This reads the last pass, so it must be called after the
    // pass in question.
    auto accent = [&] {
        const auto meshes =
            test::shapes_of<veska::Mesh>(f.shapes(), [](const auto&) { return true; });
        return meshes.at(5).texture;
    };
    const veska::TextureId first = accent();
    // 0.004 rad of pot angle is 0.004 / (5 pi / 3) of the range.
    const double per_radian = 3.0 / (5.0 * std::numbers::pi);
    f.rec->normalized[LEFT] = 0.5 + 0.004 * per_radian;
    out = f.pass();
    EXPECT_EQ(accent(), first);
    EXPECT_TRUE(out.textures_delta.free.empty());
    // Only 0.002 rad from the previous pass but 0.006 from the uploaded ring. The new image shows
    // that the distance is taken from the cached angle; measured pass to pass, a slow turn would
    // never refresh the ring.
    f.rec->normalized[LEFT] = 0.5 + 0.006 * per_radian;
    out = f.pass();
    EXPECT_NE(accent(), first);
    EXPECT_EQ(named(out), 1) << "one new ring image";
    ASSERT_EQ(out.textures_delta.free.size(), 1u) << "the old ring is freed after this pass";
    EXPECT_EQ(out.textures_delta.free[0], first);
    // The value hasn't moved since the upload, so the new ring is reused.
    out = f.pass();
    EXPECT_EQ(named(out), 0);
}

TEST(LayeredPot, DrawsItsLayersInOrderWithTheTopOneTurned) {
    PotFrames f;
    f.rec->normalized[LEFT] = 1.0;
    f.pass();
    const auto meshes = test::shapes_of<veska::Mesh>(f.shapes(), [](const auto&) { return true; });
    ASSERT_EQ(meshes.size(), 7u);
    const PotTextures& t = f.textures.pot;
    // Bottom to top. The ring's entry takes its texture from the mesh itself, so at index 5 only
    // the size is tested.
    const std::pair<veska::TextureId, float> want[] = {
        {t.pot_l1.id(), 88.2f}, {t.pot_l2.id(), 88.2f}, {t.pot_l3.id(), 62.5f},
        {t.pot_l4.id(), 57.5f}, {t.pot_l5.id(), 45.2f}, {meshes[5].texture, 88.2f},
        {t.pot_l8.id(), 88.2f},
    };
    for (std::size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(meshes[i].texture, want[i].first);
        // Vertices 0 and 1 span the quad's top edge. Its length doesn't change with rotation, so
        // one check fits turned and unturned layers.
        const Vec2 d = meshes[i].vertices[1].pos - meshes[i].vertices[0].pos;
        EXPECT_NEAR(d.length(), want[i].second, 1e-3f);
    }
    // At the top of the range the top layer is turned 150 degrees clockwise.
    const Vec2 top = meshes[6].vertices[1].pos - meshes[6].vertices[0].pos;
    // Half of the 300 degree sweep is 150 degrees, or 5 pi / 6. With y pointing down, a positive
    // angle is clockwise.
    EXPECT_NEAR(std::atan2(top.y, top.x), 5.0f * PI / 6.0f, 1e-4f);
}

// The box shows the plain value, or the meter's when show_meter is set (1.5 rather than 3.0).
// Percent parameters are scaled by 100, so 0.125 reads "12.5"; id 99 has no description and stays
// unscaled.
TEST(LayeredPot, ValueBoxTexts) {
    struct Case {
        const char* name;
        std::uint32_t id;
        double plain;
        bool show_meter;
        float meter;
        const char* text;
    };
    const Case cases[] = {
        {"plain value", LEFT, 3.14159, false, 0.0f, "3.14"},
        {"percent", PERCENT, 0.25, false, 0.0f, "25"},
        {"meter", LEFT, 3.0, true, 1.5f, "1.5"},
        {"meter in percent", PERCENT, 0.0, true, 0.125f, "12.5"},
        {"undescribed: plain without percent", 99, 0.25, false, 0.0f, "0.25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PotFrames f;
        f.id = c.id;
        f.show_meter = c.show_meter;
        f.rec->plain[c.id] = c.plain;
        f.rec->meters[500] = c.meter;
        f.pass();
        const auto text = test::text_named(f.shapes(), c.text);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->galley.color, Color32::from_rgb(0xFF, 0xDD, 0x99));
        // The text is centred on y = 59.5, whatever its height.
        EXPECT_NEAR(text->pos.y + text->galley.size.y / 2.0f, CENTRE.y - 40.5f, 1e-3f);
        const auto box = test::shapes_of<veska::RectShape>(f.shapes(), [](const auto& r) {
            return r.fill == Color32::from_rgb(0x2B, 0x2C, 0x2B);
        });
        ASSERT_EQ(box.size(), 1u);
        EXPECT_NEAR(box[0].rect.min.x, text->pos.x - 2.0f, 1e-3f);
        EXPECT_NEAR(box[0].rect.min.y, text->pos.y - 1.0f, 1e-3f);
        EXPECT_LE(box[0].rect.max.y, CENTRE.y - 31.25f);
    }
}

// The ring runs from the pot's value to the meter's. With the pot at 0.5, a meter of 7.5 spans
// 0.25 of 300 degrees = 75 degrees in 13 points, and 0 spans 150 degrees in 25. Equal values still
// give 3 points, so the ring doesn't vanish. It is orange when the meter is above the pot, blue
// when equal or below.
TEST(LayeredPot, MeterRingEvenAtZeroLength) {
    struct Case {
        float meter; // plain, on 0 ... 10 with the pot at 5
        Color32 colour;
        std::size_t points;
    };
    for (const Case c : {Case{5.0f, Color32::from_rgb(0x00, 0xA0, 0xFF), 3},
                         Case{7.5f, Color32::from_rgb(0xFF, 0x5B, 0x00), 13},
                         Case{0.0f, Color32::from_rgb(0x00, 0xA0, 0xFF), 25}}) {
        SCOPED_TRACE(c.meter);
        PotFrames f;
        f.show_meter = true;
        f.show_ring = true;
        f.rec->normalized[LEFT] = 0.5;
        f.rec->meters[500] = c.meter;
        f.pass();
        const auto rings =
            test::shapes_of<veska::PathShape>(f.shapes(), [](const auto&) { return true; });
        ASSERT_EQ(rings.size(), 1u);
        EXPECT_EQ(rings[0].stroke, (veska::Stroke{2.5f, c.colour}));
        EXPECT_EQ(rings[0].points.size(), c.points);
        EXPECT_NEAR((rings[0].points[0] - CENTRE).length(), 33.75f, 1e-3f);
    }
    // With show_ring off, the meter changes only the value text and no path is painted.
    PotFrames no_ring;
    no_ring.show_meter = true;
    no_ring.pass();
    EXPECT_TRUE(test::shapes_of<veska::PathShape>(no_ring.shapes(), [](const auto&) {
                    return true;
                }).empty());
}

// The recorder has no value for the pot, so each drag starts at 0, and dragging up raises it. A
// full range takes 200 points, or ten times that with shift, so 1000 points with shift give 0.5.
TEST(LayeredPot, ShiftDragOf2000PointsCoversTheRange) {
    struct Case {
        bool shift;
        float points;
        double value;
    };
    for (const Case c : {Case{false, 200, 1.0}, Case{false, 100, 0.5}, Case{true, 2000, 1.0},
                         Case{true, 1000, 0.5}}) {
        SCOPED_TRACE(c.points);
        PotFrames f;
        f.modifiers.shift = c.shift;
        // Two moves, the second far outside the pot in the long cases, so the drag must go on once
        // the pointer has left.
        f.drag(CENTRE, {CENTRE - Vec2{0, 10}, CENTRE - Vec2{0, c.points}});
        ASSERT_GE(f.rec->calls.size(), 3u);
        EXPECT_FLOAT_EQ(static_cast<float>(f.rec->normalized[LEFT]), static_cast<float>(c.value));
        EXPECT_EQ(f.rec->calls.front(), begin(LEFT));
        EXPECT_EQ(f.rec->calls.back(), end(LEFT));
    }
}

TEST(LayeredPot, LinkedGesturesAndEachSidesOwnDefault) {
    test::TablePairing pairing;
    PotFrames f;
    f.pairing = &pairing;
    // Id 13 at 1.0 links the pair. Both sides start at 0.9, away from either default, so the reset
    // has something to change.
    f.rec->normalized = {{13, 1.0}, {LEFT, 0.9}, {RIGHT, 0.9}};
    // Two clicks make the double click that resets. Each side goes to its own default in a
    // complete gesture, left before right.
    f.click(CENTRE);
    f.click(CENTRE);
    const std::vector<test::EditCall> reset{begin(LEFT),  set(LEFT, 0.25f),  end(LEFT),
                                            begin(RIGHT), set(RIGHT, 0.75f), end(RIGHT)};
    EXPECT_EQ(f.rec->calls, reset) << "2.5 and 7.5 of 0 ... 10";

    f.rec->calls.clear();
    // 20 points up is 20 / 200 = 0.1, added to the left side's 0.25. The right side takes the same
    // 0.35 rather than moving 0.1 from its 0.75. Both gestures open before the first value and
    // close after the last.
    f.drag(CENTRE, {CENTRE - Vec2{0, 20}});
    const std::vector<test::EditCall> drag{begin(LEFT),       begin(RIGHT), set(LEFT, 0.35f),
                                           set(RIGHT, 0.35f), end(LEFT),    end(RIGHT)};
    EXPECT_EQ(f.rec->calls, drag);

    f.rec->calls.clear();
    // One notch down lowers the value by 0.002. The pointer is moved back first, as the drag left
    // it 20 points above the centre. The expected value is computed in float because the recorded
    // calls are compared exactly.
    f.pass({test::move(CENTRE.x, CENTRE.y), test::notch(-1.0f)});
    const std::vector<test::EditCall> wheel{begin(LEFT),  set(LEFT, 0.35f - 0.002f),  end(LEFT),
                                            begin(RIGHT), set(RIGHT, 0.35f - 0.002f), end(RIGHT)};
    EXPECT_EQ(f.rec->calls, wheel);
}

} // namespace
} // namespace widgets
