// The toggle switch: clicks in and around its circle, the three-position bounce, drags and the
// texture of the position.
#include <gtest/gtest.h>

#include "widget_frames.hpp"
#include "widgets/toggle_switch.hpp"

namespace widgets {
namespace {

using test::begin;
using test::end;
using test::set;
using veska::Vec2;

// Id 1 is the left-hand entry of the first row in PAIRS, so its partner is 2 and its link switch
// is 3.
constexpr std::uint32_t ID = 1;
constexpr Vec2 CENTRE{100.0f, 100.0f};

// Draws one toggle per pass. The ui function reads positions and pairing anew each time, so a test
// may change them after construction, but it captures this, so the object must not be copied or
// moved.
struct ToggleFrames : test::Frames {
    UiTextures textures;
    std::uint32_t positions = 2;
    LinkPairing* pairing = nullptr;

    ToggleFrames() {
        textures.pot = *load_pot_textures(gui);
        ui = [this](veska::Ui& u) {
            toggle_switch(u, ctx, textures, ID, positions, CENTRE.x, CENTRE.y, pairing);
        };
    }
    // The value of the last gesture, after checking that the calls are whole gestures of ID.
    std::vector<double> gestures() const {
        // Each begin, set, end triple adds the value of its middle call, so the result lists the
        // gestures in order. The loop bound skips an incomplete triple at the end, which the size
        // check has already reported.
        std::vector<double> out;
        const auto& c = rec->calls;
        EXPECT_EQ(c.size() % 3, 0u);
        for (std::size_t i = 0; i + 2 < c.size(); i += 3) {
            EXPECT_EQ(c[i], begin(ID));
            EXPECT_EQ(c[i + 2], end(ID));
            out.push_back(c[i + 1].value);
        }
        return out;
    }
    veska::TextureId drawn() const {
        const auto meshes =
            test::shapes_of<veska::Mesh>(shapes(), [](const auto&) { return true; });
        // The last mesh painted is the one on top; a pass without meshes gives a default id.
        return meshes.empty() ? veska::TextureId{} : meshes.back().texture;
    }
};

TEST(ToggleSwitch, ACentreClickFlipsTwoPositions) {
    ToggleFrames f;
    f.click(CENTRE);
    // Starts from the 1.0 that the first click sent, so the flip depends on the recording context
    // returning sent values to later reads.
    f.click(CENTRE + Vec2{5, -5});
    EXPECT_EQ(f.gestures(), (std::vector<double>{1.0, 0.0}));
}

TEST(ToggleSwitch, AClickOutsideTheCirclePicksByWhereItLands) {
    struct Case {
        const char* name;
        std::uint32_t positions;
        double start;
        Vec2 at; // from the centre
        double sent;
    };
    // Each point lies more than 20 from the centre: (16, -13) is 20.6 away. With three positions
    // the middle band includes 12 above, while 13 above picks the top and 13 below the bottom.
    const Case cases[] = {
        {"two, upper half, already there", 2, 0.0, {0, -25}, 0.0},
        {"two, lower half", 2, 0.0, {0, 25}, 1.0},
        {"two, level with the centre counts as lower", 2, 1.0, {25, 0}, 1.0},
        {"three, well above", 3, 1.0, {16, -13}, 0.0},
        {"three, 12 above is the middle", 3, 0.0, {20, -12}, 0.5},
        {"three, well below", 3, 0.5, {16, 13}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToggleFrames f;
        f.positions = c.positions;
        f.rec->normalized[ID] = c.start;
        f.click(CENTRE + c.at);
        // Where start and sent are equal the full begin, set, end is still expected, unlike in a
        // drag, which sends only changes.
        EXPECT_EQ(f.gestures(), (std::vector<double>{c.sent})) << "a gesture even unchanged";
    }
}

TEST(ToggleSwitch, ThreePositionsBounceFromEndToEnd) {
    ToggleFrames f;
    f.positions = 3;
    for (int i = 0; i < 6; ++i) {
        f.click(CENTRE);
    }
    // The value alone can't decide the next step: 0.5 leads to 1.0 after 0.0, but to 0.0 after
    // 1.0. The direction therefore has to survive from one click to the next.
    EXPECT_EQ(f.gestures(), (std::vector<double>{0.5, 1.0, 0.5, 0.0, 0.5, 1.0}));
}

TEST(ToggleSwitch, DragsSwitchPast14PointsAndSendOnlyChanges) {
    ToggleFrames f;
    f.positions = 3;
    f.rec->normalized[ID] = 0.5;
    // From 0.5, the moves to -10 and -14 send nothing, -15 sends 0.0 and -40 repeats it silently.
    // Coming back to +14 sends 0.5, +30 sends 1.0 and +60 adds nothing, nor does the release.
    f.drag(CENTRE, {CENTRE + Vec2{0, -10}, CENTRE + Vec2{0, -14}, CENTRE + Vec2{0, -15},
                    CENTRE + Vec2{0, -40}, CENTRE + Vec2{0, 14}, CENTRE + Vec2{0, 30},
                    CENTRE + Vec2{0, 60}});
    EXPECT_EQ(f.gestures(), (std::vector<double>{0.0, 0.5, 1.0}));

    ToggleFrames two;
    // Two positions have no middle band: 8 below the centre already gives 1.0 and 8 above gives
    // 0.0.
    two.drag(CENTRE, {CENTRE + Vec2{0, 8}, CENTRE + Vec2{0, -8}, CENTRE + Vec2{0, -30}});
    EXPECT_EQ(two.gestures(), (std::vector<double>{1.0, 0.0}));
}

TEST(ToggleSwitch, TheTextureShowsThePositionRead) {
    struct Case {
        std::uint32_t positions;
        double normalized;
        const char* texture;
    };
    // The uneven values follow the nearest step: 0.4 of one step rounds to 0, and 0.76 of two
    // steps is 1.52, which rounds to 2.
    const Case cases[] = {
        {2, 0.0, "kestrin:toggle_top"},     {2, 1.0, "kestrin:toggle_bottom"},
        {2, 0.4, "kestrin:toggle_top"},     {3, 0.0, "kestrin:toggle_top"},
        {3, 0.5, "kestrin:toggle_middle"},  {3, 1.0, "kestrin:toggle_bottom"},
        {3, 0.76, "kestrin:toggle_bottom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.positions << " at " << c.normalized);
        ToggleFrames f;
        f.positions = c.positions;
        f.rec->normalized[ID] = c.normalized;
        f.pass();
        EXPECT_EQ(f.drawn(), f.textures.texture(c.texture));
        const auto mesh =
            test::shapes_of<veska::Mesh>(f.shapes(), [](const auto&) { return true; });
        ASSERT_EQ(mesh.size(), 1u);
        // Vertices 0 and 2 are opposite corners, so these two checks fix a 49-point square around
        // the centre.
        EXPECT_EQ(mesh[0].vertices[0].pos, (CENTRE - Vec2{24.5f, 24.5f}));
        EXPECT_EQ(mesh[0].vertices[2].pos, (CENTRE + Vec2{24.5f, 24.5f}));
    }
    ToggleFrames f;
    f.pass({test::move(CENTRE.x, CENTRE.y), test::press(CENTRE.x, CENTRE.y)});
    f.pass({test::release(CENTRE.x, CENTRE.y)});
    EXPECT_EQ(f.drawn(), f.textures.texture("kestrin:toggle_top")) << "this pass's change...";
    f.pass();
    EXPECT_EQ(f.drawn(), f.textures.texture("kestrin:toggle_bottom")) << "...shows next pass";
}

TEST(ToggleSwitch, LinkedPartnerFollowsAndTheAnchorIsRegistered) {
    test::TablePairing pairing;
    ToggleFrames f;
    f.pairing = &pairing;
    // Anything above 0.5 on the link switch counts as linked.
    f.rec->normalized[3] = 1.0;
    f.ui = [&](veska::Ui& u) {
        // The order matters: the reset starts an empty frame, the toggle registers its anchor, and
        // the overlay then draws from what was registered.
        reset_link_frame(u);
        toggle_switch(u, f.ctx, f.textures, ID, 2, CENTRE.x, CENTRE.y, &pairing);
        draw_link_overlay(u);
    };
    f.click(CENTRE);
    // The toggle's own gesture must be complete before the partner's begins, so the two never
    // nest.
    const std::vector<test::EditCall> want{begin(1), set(1, 1.0), end(1),
                                           begin(2), set(2, 1.0), end(2)};
    EXPECT_EQ(f.rec->calls, want);
    const auto ring =
        test::shapes_of<veska::CircleShape>(f.shapes(), [](const auto&) { return true; });
    // One ring even though the pair is linked, because no widget for id 2 is drawn here to
    // register an anchor.
    ASSERT_EQ(ring.size(), 1u) << "hovered: its own ring";
    EXPECT_EQ(ring[0].center, CENTRE);
    EXPECT_FLOAT_EQ(ring[0].radius, 20.0f);
    EXPECT_EQ(ring[0].stroke, (veska::Stroke{1.5f, veska::Color32::from_gray(0x8C)}));
}

} // namespace
} // namespace widgets
