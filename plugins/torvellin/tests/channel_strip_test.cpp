// The channel strips: which parameter, meter and flags each control takes, where it stands, and
// how the LED row and the clip lights show their meters.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "editor_fixture.hpp"
#include "torvellin/engine/level_meter.hpp"
#include "torvellin/gui/channel_strip.hpp"
#include "torvellin/gui/main_panel.hpp"
#include "torvellin/gui/stereo_links.hpp"
#include "torvellin/torvellin_plugin.hpp"
#include "widgets/layered_pot.hpp"
#include "widgets/stereo_link.hpp"

namespace torvellin {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// The name of parameter id, "?" for an id that names none.
std::string name_of(const veska::Params& params, std::uint32_t id) {
    for (const veska::ParamInfo& i : params.param_infos()) {
        if (i.id == id) {
            return std::string(i.name);
        }
    }
    return "?";
}

// Counts the lit segments on one half of the LED row and checks that they leave no gap: a segment
// may be lit only if those before it were, so count must still equal i. With segments 0 and 2 lit,
// i = 2 would meet count = 1 and fail.
std::uint32_t lit(float db, bool negative) {
    const std::uint32_t n = negative ? LED_ROW.negative_count : LED_ROW.positive_count;
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const bool on = led_segment_lit(db, negative, i);
        EXPECT_TRUE(!on || count == i) << "segments light from the centre outwards";
        count += on ? 1 : 0;
    }
    return count;
}

TEST(LedMeter, SegmentsLightEveryTwoDecibelsFromTheCentre) {
    struct Case {
        float db;
        std::uint32_t blue, orange;
    };
    // A segment needs two more decibels than the one before it, and its threshold counts as
    // reached: -13 lights six blue ones, as 12 is passed and 14 is not. At -40 and at 20 a half is
    // full, so larger levels, infinity included, add nothing. NaN lights neither half.
    const Case cases[] = {
        {0.0f, 0, 0},
        {-1.9f, 0, 0},
        {-2.0f, 1, 0},
        {-13.0f, 6, 0},
        {-39.9f, 19, 0},
        {-40.0f, 20, 0},
        {-200.0f, 20, 0},
        {1.99f, 0, 0},
        {2.0f, 0, 1},
        {7.0f, 0, 3},
        {20.0f, 0, 10},
        {60.0f, 0, 10},
        {NaN, 0, 0},
        {std::numeric_limits<float>::infinity(), 0, 10},
        {-std::numeric_limits<float>::infinity(), 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.db);
        EXPECT_EQ(lit(c.db, true), c.blue);
        EXPECT_EQ(lit(c.db, false), c.orange);
    }
}

TEST(ClipLights, TheExcessSetsBothTrianglesAlphas) {
    struct Case {
        float excess;
        bool drawn;
        int solid, glow;
        float grow;
    };
    // Nothing is drawn up to and including 0.02. Above that the values grow in proportion until
    // 0.4, where they stay at 255, 70 and 2.5. An excess of 0.021 is 0.0525 of the full 0.4,
    // giving 13.39 and 3.68, cut to 13 and 3, and a growth of 0.13125.
    const Case cases[] = {
        {0.0f, false, 0, 0, 0.0f},   {0.02f, false, 0, 0, 0.0f},      {-1.0f, false, 0, 0, 0.0f},
        {NaN, false, 0, 0, 0.0f},    {0.021f, true, 13, 3, 0.13125f}, {0.2f, true, 127, 35, 1.25f},
        {0.4f, true, 255, 70, 2.5f}, {3.0f, true, 255, 70, 2.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.excess);
        const ClipLightLook look = clip_light_look(c.excess);
        EXPECT_EQ(look.drawn, c.drawn);
        EXPECT_EQ(look.solid_alpha, c.solid);
        EXPECT_EQ(look.glow_alpha, c.glow);
        EXPECT_NEAR(look.grow, c.grow, 1e-5f);
    }
}

veska::Rect pot_area(const PotPlacement& p) {
    return veska::Rect::from_center_size(p.centre, veska::Vec2::splat(POT_SIZE));
}
veska::Rect switch_area(const SwitchPlacement& s) {
    return veska::Rect::from_center_size(s.centre, {SWITCH_AREA_WIDTH, SWITCH_AREA_HEIGHT});
}

// The comparisons are strict, so rectangles that merely share an edge do not overlap: one ending
// at x = 10 and one starting there are accepted.
bool overlap(veska::Rect a, veska::Rect b) {
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

// Works on the placement functions alone, without drawing. It gathers a named rectangle for each
// control and light of the left strip, then checks that each lies in the strip and compares each
// pair once. The right strip is covered by the next test, which ties it to the left one by a
// shift.
TEST(StripGeometry, EveryControlInsideItsStripAndNoneOverlapping) {
    const auto params = TorvellinPlugin::create();
    const veska::Rect strip = veska::Rect::from_min_size({0.0f, 0.0f}, {STRIP_WIDTH, STRIP_HEIGHT});
    std::vector<std::pair<std::string, veska::Rect>> areas;
    for (const PotPlacement& p : strip_pots(*params, StripSide::Left, 0.0f, 0.0f)) {
        areas.emplace_back("pot " + std::to_string(p.id), pot_area(p));
    }
    for (const SwitchPlacement& s : strip_switches(StripSide::Left, 0.0f, 0.0f)) {
        areas.emplace_back("switch " + std::to_string(s.id), switch_area(s));
    }
    // Segments are numbered from the centre outwards, so the last negative one is the leftmost and
    // the last positive one the rightmost. Both calls give left edges, hence the added segment
    // size at the right end.
    const float led_left = LED_ROW.negative_segment_left(LED_ROW.negative_count - 1);
    const float led_right =
        LED_ROW.positive_segment_left(LED_ROW.positive_count - 1) + LED_ROW.segment_size;
    areas.emplace_back("LED row",
                       veska::Rect::from_min_max({led_left, LED_ROW.top},
                                                 {led_right, LED_ROW.top + LED_ROW.segment_size}));
    // The apex may lie above or below the base, so the two heights are ordered first; otherwise
    // min could end up below max.
    for (const ClipLightPlacement& l : strip_clip_lights(StripSide::Left, 0.0f, 0.0f)) {
        areas.emplace_back("light",
                           veska::Rect::from_min_max(
                               {l.base.x - CLIP_LIGHT_HALF_BASE, std::fmin(l.base.y, l.apex.y)},
                               {l.base.x + CLIP_LIGHT_HALF_BASE, std::fmax(l.base.y, l.apex.y)}));
    }
    // Pots, switches, the LED row and the clip lights, in that order. The count is asserted
    // because a control absent from the list could not fail the checks below.
    ASSERT_EQ(areas.size(), 16u + 14u + 1u + 4u);
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const veska::Rect a = areas[i].second;
        EXPECT_TRUE(strip.contains(a.min) && strip.contains(a.max)) << areas[i].first;
        for (std::size_t j = i + 1; j < areas.size(); ++j) {
            EXPECT_FALSE(overlap(a, areas[j].second)) << areas[i].first << " / " << areas[j].first;
        }
    }
}

// Pairs the two strips by index, so both lists must hold the same control at the same position. A
// right control's expected name is the left one's with its last two characters replaced, which
// turns " L" into " R".
TEST(StripGeometry, TheRightStripIsTheLeftOneShiftedWithRightIdsAndModuleBMeters) {
    const auto params = TorvellinPlugin::create();
    // Inside the lambda the qualified call is needed to reach the free function, whose name the
    // lambda hides here.
    auto name_of = [&](std::uint32_t id) { return torvellin::name_of(*params, id); };
    const auto left = strip_pots(*params, StripSide::Left, 0.0f, 32.0f);
    const auto right = strip_pots(*params, StripSide::Right, RIGHT_STRIP_OFFSET, 32.0f);
    for (std::size_t i = 0; i < left.size(); ++i) {
        const std::string l = name_of(left[i].id);
        SCOPED_TRACE(l);
        // The shift is written as a number instead of RIGHT_STRIP_OFFSET, so that a change to the
        // constant makes this test fail.
        EXPECT_FLOAT_EQ(right[i].centre.x, left[i].centre.x + 760.5f);
        EXPECT_EQ(right[i].centre.y, left[i].centre.y);
        // Asserted, because the substr below relies on a name of at least two characters that ends
        // in the side.
        ASSERT_TRUE(l.ends_with(" L"));
        EXPECT_EQ(name_of(right[i].id), l.substr(0, l.size() - 2) + " R");
        EXPECT_EQ(right[i].show_meter, left[i].show_meter);
        if (left[i].show_meter) {
            // Meter ids come in pairs: module A at an even distance from METER_ID_BASE, module B
            // directly after it. Distances 4 and 5 would form one pair, 5 and 6 would not.
            EXPECT_EQ((left[i].meter_id - veska::METER_ID_BASE) % 2, 0u) << "module A: even";
            EXPECT_EQ(right[i].meter_id, left[i].meter_id + 1);
        }
    }
    const auto ls = strip_switches(StripSide::Left, 0.0f, 32.0f);
    const auto rs = strip_switches(StripSide::Right, RIGHT_STRIP_OFFSET, 32.0f);
    for (std::size_t i = 0; i < ls.size(); ++i) {
        const std::string l = name_of(ls[i].id);
        SCOPED_TRACE(l);
        EXPECT_FLOAT_EQ(rs[i].centre.x, ls[i].centre.x + 760.5f);
        EXPECT_EQ(name_of(rs[i].id), l.substr(0, l.size() - 2) + " R");
        EXPECT_EQ(rs[i].positions, ls[i].positions);
    }
    const auto ll = strip_clip_lights(StripSide::Left, 0.0f, 0.0f);
    const auto rl = strip_clip_lights(StripSide::Right, RIGHT_STRIP_OFFSET, 0.0f);
    // In the order in which strip_clip_lights returns its lights. These are module A's offsets;
    // module B's are one higher.
    const std::uint32_t offsets[] = {meter::CLIP_POSITIVE_A, meter::CLIP_NEGATIVE_A,
                                     meter::SATURATION_POSITIVE_A, meter::SATURATION_NEGATIVE_A};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ll[i].meter_id, meter::id(offsets[i]));
        EXPECT_EQ(rl[i].meter_id, meter::id(offsets[i] + 1));
        EXPECT_FLOAT_EQ(rl[i].base.x, ll[i].base.x + 760.5f);
    }
    EXPECT_EQ(strip_gain_meter_id(StripSide::Left), meter::id(meter::TOTAL_GAIN_A));
    EXPECT_EQ(strip_gain_meter_id(StripSide::Right), meter::id(meter::TOTAL_GAIN_A + 1));
}

// The pot numbers are positions in the list from strip_pots, so adding or reordering pots there
// shifts the numbers expected here.
TEST(StripControls, MetersAndRingsAsTheTableGivesThem) {
    const auto params = TorvellinPlugin::create();
    const auto pots = strip_pots(*params, StripSide::Left, 0.0f, 0.0f);
    struct Meter {
        std::size_t pot;
        std::uint32_t offset;
        bool ring;
    };
    const Meter metered[] = {{5, meter::SLOPE_A, false},
                             {8, meter::ATTACK_MS_A, true},
                             {9, meter::RELEASE_MS_A, true},
                             {10, meter::AUTO_ATTACK_CURVE_A, false},
                             {11, meter::AUTO_RELEASE_CURVE_A, false},
                             {12, meter::MAKEUP_A, false},
                             {15, meter::WET_GAIN_A, false}};
    // The table below is checked only for the pots it names. The count catches an extra meter on
    // some other pot.
    std::size_t with_meter = 0;
    for (const PotPlacement& p : pots) {
        with_meter += p.show_meter ? 1 : 0;
        // A ring is allowed only on a pot that also has a meter.
        EXPECT_TRUE(p.show_meter || !p.show_ring);
    }
    EXPECT_EQ(with_meter, std::size(metered));
    for (const Meter& m : metered) {
        SCOPED_TRACE(m.pot);
        EXPECT_TRUE(pots[m.pot].show_meter);
        EXPECT_EQ(pots[m.pot].meter_id, meter::id(m.offset));
        EXPECT_EQ(pots[m.pot].show_ring, m.ring);
    }
}

// strip_pots reads the parameters when it is called, so each change of a switch or mode is
// followed by a new call; a list fetched earlier would still describe the old state.
TEST(StripControls, PitchTrackBindsFilterNoteAndBypassHidesTheRing) {
    const auto params = TorvellinPlugin::create();
    for (const StripSide side : {StripSide::Left, StripSide::Right}) {
        const bool left = side == StripSide::Left;
        SCOPED_TRACE(left ? "left" : "right");
        EXPECT_EQ(strip_pots(*params, side, 0, 0)[1].id,
                  param_id(left ? "Filter Freq L" : "Filter Freq R"));
        params->filter_pitch_track.store_normalized(1.0);
        const auto on = strip_pots(*params, side, 0, 0);
        EXPECT_EQ(on[1].id, param_id(left ? "Filter Note L" : "Filter Note R"));
        EXPECT_EQ(on[1].centre, (veska::Vec2{238.25f, 95.0f})) << "same place";
        // Switched off again, because the first check of the next side expects Filter Freq.
        params->filter_pitch_track.store_normalized(0.0);

        veska::EnumParam& attack =
            left ? static_cast<veska::EnumParam&>(params->attack_mode_l) : params->attack_mode_r;
        veska::EnumParam& release =
            left ? static_cast<veska::EnumParam&>(params->release_mode_l) : params->release_mode_r;
        struct Case {
            double mode; // normalized: x10, Active, Bypass
            bool ring;
        };
        // Attack is changed first and alone, so the check on pot 9 shows that release does not
        // follow it. Then release gets the same mode and must show the same result.
        for (const Case c : {Case{0.0, true}, Case{0.5, true}, Case{1.0, false}}) {
            SCOPED_TRACE(c.mode);
            attack.store_normalized(c.mode);
            const auto pots = strip_pots(*params, side, 0, 0);
            EXPECT_EQ(pots[8].show_ring, c.ring);
            EXPECT_TRUE(pots[8].show_meter) << "the effective time is still shown";
            EXPECT_TRUE(pots[9].show_ring) << "release keeps its own mode";
            release.store_normalized(c.mode);
            EXPECT_EQ(strip_pots(*params, side, 0, 0)[9].show_ring, c.ring);
            // Back to Active, so that the next turn again starts with release's ring shown while
            // only attack changes.
            release.store_normalized(0.5);
        }
        attack.store_normalized(0.5);
    }
}

TEST(StripControls, ScaleLegendsMatchTheParameterRanges) {
    // The background prints each pot's range ends; they must follow the parameters.
    auto value_of = [](std::string_view legend) {
        // Turns a printed legend into a number: a trailing "k" is removed and counts as a
        // thousand, so "2.5k" becomes 2500. A legend that does not start with a number makes stod
        // throw, which fails the test.
        double scale = 1.0;
        std::string s(legend);
        if (s.ends_with("k")) {
            scale = 1000.0;
            s.pop_back();
        }
        return std::stod(s) * scale;
    };
    for (const StripPot& p : STRIP_POTS) {
        SCOPED_TRACE(std::string(p.param));
        const ParamDecl* decl = nullptr;
        for (const ParamDecl& d : PARAM_DECLS) {
            // STRIP_POTS names its parameters without a side, so the suffix is added here; the
            // left declaration is the one compared.
            if (d.id == param_id(std::string(p.param) + " L")) {
                decl = &d;
            }
        }
        // Ends the test when no declaration matches, since decl is dereferenced next.
        ASSERT_NE(decl, nullptr);
        // A percent parameter may hold a fraction while its legend is printed in percent: a range
        // end of 1 is then compared as 100. One that already holds percent is compared unscaled.
        const double percent =
            decl->unit == veska::ParamUnit::Percent && !decl->value_in_percent ? 100.0 : 1.0;
        EXPECT_DOUBLE_EQ(value_of(p.min_legend), decl->range.min * percent);
        EXPECT_DOUBLE_EQ(value_of(p.max_legend), decl->range.max * percent);
    }
}

// ---- The strips as drawn: the widgets they place, driven with input ------------------------

constexpr float STRIP_TOP = 32.0f; // under the title bar, as in the editor

// Both strips as the main panel draws them, in passes over the fixture's recording context, with
// every painted shape kept.
struct Strips {
    test::EditorFixture f;
    // Initialized from f, which must therefore stay declared above it: members are built in order
    // of declaration.
    veska::EditorContext ctx = f.context();
    test::Passes passes;
    std::array<StripResponses, 2> last; // left, right

    // Recording is switched on before the first frame so that its shapes are kept as well. That
    // frame also fills last, so a test can use the controls' rectangles at once.
    Strips() {
        veska::record_painted_shapes(passes.gui, true);
        frame();
    }
    // The closure captures this and writes last, so each pass replaces the responses that tests
    // read. It must not outlive the object. Both strips are drawn between the link reset and the
    // link overlay.
    std::function<void(veska::Ui&)> ui() {
        return [this](veska::Ui& ui) {
            const auto textures =
                widgets::load_named_texture(ui.ctx(), BACKGROUND_TEXTURE_NAME, background_png());
            widgets::reset_link_frame(ui);
            last[0] =
                draw_channel_strip(ui, ctx, *f.params, textures, StripSide::Left, 0.0f, STRIP_TOP);
            last[1] = draw_channel_strip(ui, ctx, *f.params, textures, StripSide::Right,
                                         RIGHT_STRIP_OFFSET, STRIP_TOP);
            widgets::draw_link_overlay(ui);
        };
    }
    // Without events it only redraws, which is how a test brings a changed parameter or meter into
    // last and the recorded shapes.
    void frame(std::vector<veska::InputEvent> events = {}) { passes.run(ui(), std::move(events)); }

    // Every Link switch off and Stereo Link at Unlinked: a control edits only its own parameter.
    void unlink() {
        f.set(STEREO_LINK_ID, 1.0);
        for (const widgets::StereoLinkPair& row : STEREO_LINK_PAIRS) {
            f.set(row.link_id, 0.0);
        }
    }
    // A drag of 40 points upwards on a pot (its gesture begins and ends even at the top of the
    // range), a click on a switch's centre; the ids that were edited, in order of first edit.
    std::vector<std::uint32_t> touch(const veska::Response& control, bool pot) {
        // Emptied first, so that the result covers this one touch.
        f.edits.clear();
        // Copied before a frame runs: control may refer to an element of last, which each frame
        // overwrites.
        const veska::Vec2 c = control.rect.center();
        const veska::Vec2 end = pot ? c + veska::Vec2{0.0f, -40.0f} : c;
        frame({test::move_to(c), test::press_at(c)});
        if (pot) {
            frame({test::move_to(c + veska::Vec2{0.0f, -20.0f})});
            frame({test::move_to(end)});
        }
        frame({test::release_at(end)});
        // Moves the pointer to a place outside both strips, so that it does not rest on this
        // control when the next touch begins.
        frame({test::move_to({-10.0f, -10.0f})});
        std::vector<std::uint32_t> ids;
        for (const test::Edit& e : f.edits) {
            // A drag can edit the same parameter several times, but its id is listed once. The
            // search keeps the order of first edit, which a set would lose and the linked test
            // compares.
            if (std::find(ids.begin(), ids.end(), e.id) == ids.end()) {
                ids.push_back(e.id);
            }
        }
        return ids;
    }
    // The same for control i of a strip: its pots first, then its switches.
    static constexpr std::size_t CONTROLS = 16 + 14;
    std::vector<std::uint32_t> touch_control(std::size_t side, std::size_t i) {
        const StripResponses& r = last[side];
        // Pots come first: with 16 of them, i = 15 is the last pot and i = 16 becomes switch 0.
        return i < r.pots.size() ? touch(r.pots[i], true)
                                 : touch(r.switches[i - r.pots.size()], false);
    }
    std::string name_of(std::uint32_t id) const { return torvellin::name_of(*f.params, id); }
    // The centres of the pots whose meter ring the last pass drew: the open paths 2.5 wide that
    // start at the ring's radius from a pot's centre.
    std::vector<veska::Vec2> ring_centres() const {
        std::vector<veska::Vec2> out;
        for (const veska::PaintedShape& s : veska::painted_shapes(passes.gui)) {
            const auto* path = std::get_if<veska::PathShape>(&s.shape);
            // The width can be compared for equality because 2.5 is exact in binary. The check for
            // empty points also protects the front() call below.
            if (path == nullptr || path->closed || path->stroke.width != 2.5f ||
                path->points.empty()) {
                continue;
            }
            for (const StripSide side : {StripSide::Left, StripSide::Right}) {
                const float x = side == StripSide::Left ? 0.0f : RIGHT_STRIP_OFFSET;
                // Uses the same offsets as ui(); with others the distances below would be measured
                // from the wrong centres.
                for (const PotPlacement& p : strip_pots(*f.params, side, x, STRIP_TOP)) {
                    const veska::Vec2 d = path->points.front() - p.centre;
                    // Only the path's first point is tested, as it lies on the ring wherever the
                    // arc ends. A point 20.25 across and 27 up from the centre is exactly 33.75
                    // away; half a point of deviation is accepted.
                    if (std::fabs(std::sqrt(d.x * d.x + d.y * d.y) - 33.75f) < 0.5f) {
                        out.push_back(p.centre);
                    }
                }
            }
        }
        return out;
    }
};

// Applies the placement rules to the rectangles the widgets reported in the constructor's frame.
// Each side's list holds pots and then switches, so one index means the same control on both
// sides.
TEST(StripsAsDrawn, EveryControlInsideItsStripNoneOverlappingTheRightOneShifted) {
    Strips s;
    std::array<std::vector<veska::Rect>, 2> areas;
    for (std::size_t side = 0; side < 2; ++side) {
        for (const veska::Response& r : s.last[side].pots) {
            areas[side].push_back(r.rect);
        }
        for (const veska::Response& r : s.last[side].switches) {
            areas[side].push_back(r.rect);
        }
    }
    for (std::size_t side = 0; side < 2; ++side) {
        SCOPED_TRACE(side == 0 ? "left" : "right");
        // Starts at STRIP_TOP because the responses are in the coordinates of the whole drawing,
        // not of the strip.
        const veska::Rect strip = veska::Rect::from_min_size(
            {side == 0 ? 0.0f : RIGHT_STRIP_OFFSET, STRIP_TOP}, {STRIP_WIDTH, STRIP_HEIGHT});
        for (std::size_t i = 0; i < areas[side].size(); ++i) {
            SCOPED_TRACE(i);
            const veska::Rect a = areas[side][i];
            // A control without area could lie inside the strip and still be impossible to hit, so
            // it is ruled out separately.
            EXPECT_GT(a.width() * a.height(), 0.0f);
            EXPECT_TRUE(strip.contains(a.min) && strip.contains(a.max));
            for (std::size_t j = i + 1; j < areas[side].size(); ++j) {
                EXPECT_FALSE(overlap(a, areas[side][j])) << "control " << j;
            }
        }
    }
    for (std::size_t i = 0; i < areas[0].size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(areas[1][i].min.x, areas[0][i].min.x + 760.5f);
        EXPECT_FLOAT_EQ(areas[1][i].max.x, areas[0][i].max.x + 760.5f);
        EXPECT_EQ(areas[1][i].min.y, areas[0][i].min.y);
        EXPECT_EQ(areas[1][i].max.y, areas[0][i].max.y);
    }
}

TEST(StripsAsDrawn, EachControlEditsItsOwnSideAndALinkedOneMovesItsPartner) {
    // Unlinked: each of the thirty controls of a strip edits one parameter of its own side, the
    // right strip the R twin of what the left one edits.
    Strips s;
    s.unlink();
    std::array<std::vector<std::uint32_t>, 2> edited;
    for (std::size_t side = 0; side < 2; ++side) {
        for (std::size_t i = 0; i < Strips::CONTROLS; ++i) {
            SCOPED_TRACE((side == 0 ? "left " : "right ") + std::to_string(i));
            const std::vector<std::uint32_t> ids = s.touch_control(side, i);
            // A second id would mean that a link is still active; an empty list would make ids[0]
            // invalid.
            ASSERT_EQ(ids.size(), 1u);
            EXPECT_TRUE(s.name_of(ids[0]).ends_with(side == 0 ? " L" : " R")) << s.name_of(ids[0]);
            edited[side].push_back(ids[0]);
        }
    }
    // Thirty distinct ids show that no two controls of the left strip edit the same parameter. The
    // loop below then pairs each with its right twin by name.
    EXPECT_EQ(std::set<std::uint32_t>(edited[0].begin(), edited[0].end()).size(), 30u);
    for (std::size_t i = 0; i < edited[0].size(); ++i) {
        const std::string l = s.name_of(edited[0][i]);
        EXPECT_EQ(s.name_of(edited[1][i]), l.substr(0, l.size() - 2) + " R");
    }

    // Linked (the defaults): the same control also moves the other strip's twin.
    Strips linked;
    for (std::size_t side = 0; side < 2; ++side) {
        for (std::size_t i = 0; i < Strips::CONTROLS; ++i) {
            SCOPED_TRACE((side == 0 ? "linked left " : "linked right ") + std::to_string(i));
            // The order counts: the touched control's id comes first, its partner's second. With
            // side = 1 the partner comes from edited[0], so this part depends on the lists
            // gathered above.
            EXPECT_EQ(linked.touch_control(side, i),
                      (std::vector<std::uint32_t>{edited[side][i], edited[1 - side][i]}));
        }
    }
}

TEST(StripsAsDrawn, PitchTrackBindsFilterNoteAndBypassHidesTheRing) {
    Strips s;
    s.unlink();
    s.f.set(param_id("Filter Pitch Track"), 1.0);
    // A setting reaches last and the recorded shapes only through a pass, so one runs before they
    // are read.
    s.frame();
    for (std::size_t side = 0; side < 2; ++side) {
        const std::vector<std::uint32_t> ids = s.touch(s.last[side].pots[1], true);
        ASSERT_EQ(ids.size(), 1u);
        EXPECT_EQ(s.name_of(ids[0]), side == 0 ? "Filter Note L" : "Filter Note R");
    }
    s.f.set(param_id("Filter Pitch Track"), 0.0);
    s.frame();
    // Here at(0) throws on an empty list, which fails the test instead of reading past the end.
    EXPECT_EQ(s.name_of(s.touch(s.last[0].pots[1], true).at(0)), "Filter Freq L");

    // Kept as values, since later frames replace last. The pots stay in place, so these centres
    // can be compared with those found in each case below.
    const veska::Vec2 attack_l = s.last[0].pots[8].rect.center();
    const veska::Vec2 release_r = s.last[1].pots[9].rect.center();
    EXPECT_EQ(s.ring_centres().size(), 4u) << "Attack and Release of both strips";
    struct Case {
        const char* mode;
        double normalized;
        bool ring;
    };
    // Each case changes one pot per side, Attack on the left and Release on the right. Bypass
    // therefore leaves two of the four rings, Release L and Attack R. The last case returns to a
    // mode with a ring, which shows that the rings come back.
    for (const Case c :
         {Case{"x10", 0.0, true}, Case{"Bypass", 1.0, false}, Case{"Active", 0.5, true}}) {
        SCOPED_TRACE(c.mode);
        s.f.set(param_id("Attack Mode L"), c.normalized);
        s.f.set(param_id("Release Mode R"), c.normalized);
        s.frame();
        const std::vector<veska::Vec2> rings = s.ring_centres();
        EXPECT_EQ(rings.size(), c.ring ? 4u : 2u);
        EXPECT_EQ(std::count(rings.begin(), rings.end(), attack_l), c.ring ? 1 : 0);
        EXPECT_EQ(std::count(rings.begin(), rings.end(), release_r), c.ring ? 1 : 0);
    }
}

// Gives the two modules different values, so a pot that reads the other module's meter shows the
// wrong text.
TEST(StripsAsDrawn, MeteredPotsShowTheirOwnModulesMeter) {
    Strips s;
    // The left strip's list is enough to set both modules, as module B's meter id is one above
    // module A's.
    for (const PotPlacement& p : strip_pots(*s.f.params, StripSide::Left, 0.0f, 0.0f)) {
        if (p.show_meter) {
            s.f.meters[p.meter_id] = 1.25f;    // module A
            s.f.meters[p.meter_id + 1] = 7.5f; // module B
        }
    }
    // The constructor's frame ran before the meters were set, so another pass is needed to show
    // them.
    s.frame();
    std::vector<std::pair<veska::Vec2, std::string>> texts;
    for (const veska::PaintedShape& shape : veska::painted_shapes(s.passes.gui)) {
        if (const auto* t = std::get_if<veska::TextShape>(&shape.shape)) {
            // Half the text's size added to its position gives its centre, which is what the
            // search below compares.
            texts.emplace_back(t->pos + t->galley.size * 0.5f, t->galley.text);
        }
    }
    const auto infos = s.f.params->param_infos();
    for (const StripSide side : {StripSide::Left, StripSide::Right}) {
        const bool left = side == StripSide::Left;
        for (const PotPlacement& p :
             strip_pots(*s.f.params, side, left ? 0.0f : RIGHT_STRIP_OFFSET, STRIP_TOP)) {
            if (!p.show_meter) {
                continue;
            }
            SCOPED_TRACE(s.name_of(p.id));
            const auto info = std::find_if(infos.begin(), infos.end(),
                                           [&](const veska::ParamInfo& i) { return i.id == p.id; });
            ASSERT_NE(info, infos.end());
            // Percent parameters show their meter times 100, so 1.25 is expected as the text for
            // 125 and 7.5 as the text for 750.
            const double factor = info->unit == veska::ParamUnit::Percent ? 100.0 : 1.0;
            // The value box is centred 40.5 above the pot's centre.
            const auto shown = std::find_if(texts.begin(), texts.end(), [&](const auto& t) {
                // Found by place, not by text, because the metered pots of one side share a value
                // and several boxes may read the same.
                return std::fabs(t.first.x - p.centre.x) < 1.0f &&
                       std::fabs(t.first.y - (p.centre.y - 40.5f)) < 1.0f;
            });
            ASSERT_NE(shown, texts.end());
            EXPECT_EQ(shown->second, widgets::format_pot_value((left ? 1.25 : 7.5) * factor));
        }
    }
}

} // namespace
} // namespace torvellin
