// Pair switching and the master Stereo Link value.
#include <gtest/gtest.h>

#include <array>

#include "recording_context.hpp"
#include "widget_frames.hpp"
#include "widgets/knob.hpp"
#include "widgets/layered_pot.hpp"
#include "widgets/stereo_link.hpp"
#include "widgets/textures.hpp"

namespace widgets {
namespace {

using test::begin;
using test::end;
using test::set;

// Checks how linking a pair of parameters changes the link switch, the partner's value and a
// master value, and how the controls show and offer that link. The table functions are called
// directly on a three-row table, with the recorder's call list as the result. The menu and ring
// tests run whole frames, in which the link state is reset first, the controls are drawn next and
// the overlay is painted last. Recorded edits change the values that later passes read, so a link
// made through the menu shows up when it is opened again.
constexpr std::uint32_t MASTER = 100;
// Each row ends in its left, right and link switch id. The ids are unique across the table, so any
// one of them identifies its row.
constexpr std::array<StereoLinkPair, 3> TABLE{{
    {"Gain", "Input", 1, 2, 3},
    {"Ratio", "Dynamics", 11, 12, 13},
    {"Mix", "Output", 21, 22, 23},
}};

// The context is built from rec, and members are initialised in declaration order, so rec has to
// come first.
struct Fixture {
    std::shared_ptr<test::RecordedEdits> rec = std::make_shared<test::RecordedEdits>();
    veska::EditorContext ctx = test::recording_context(rec);
};

// Exactly three complete gestures are expected, in order: the link switch, the copy, the master.
// From the left, id 1's 0.25 goes to id 2; from the right, id 2's 0.75 goes to id 1. The master
// becomes 0.5 because one of three rows is linked.
TEST(SetPairLink, LinkingCopiesTheSideItCameFromAndThenSetsTheMaster) {
    struct Case {
        std::uint32_t id;
        bool from_right;
        std::uint32_t target;
        double copied;
    };
    for (const Case c : {Case{1, false, 2, 0.25}, Case{2, true, 1, 0.75}}) {
        SCOPED_TRACE(c.id);
        Fixture f;
        f.rec->normalized = {{1, 0.25}, {2, 0.75}};
        set_pair_link(TABLE, MASTER, f.ctx, c.id, true, c.from_right);
        const std::vector<test::EditCall> want{begin(3),
                                               set(3, 1.0),
                                               end(3),
                                               begin(c.target),
                                               set(c.target, static_cast<float>(c.copied)),
                                               end(c.target),
                                               begin(MASTER),
                                               set(MASTER, 0.5),
                                               end(MASTER)};
        EXPECT_EQ(f.rec->calls, want);
    }
}

// The master is 1 with no row linked, 0 with all linked and 0.5 for anything between. It counts
// the first row in its new state: with the others linked, linking it gives 0, not 0.5.
TEST(SetPairLink, MasterFollowsHowManyRowsEndUpLinked) {
    struct Case {
        const char* name;
        double others; // link value of the rows other than the first
        bool link;     // the first row's new state
        double master;
    };
    for (const Case c :
         {Case{"last unlinked", 0.0, false, 1.0}, Case{"one of three", 0.0, true, 0.5},
          Case{"last linked", 1.0, true, 0.0}, Case{"some left", 1.0, false, 0.5}}) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // The first row starts in the opposite state, so each case is a real switch.
        f.rec->normalized = {{13, c.others}, {23, c.others}, {3, c.link ? 0.0 : 1.0}};
        set_pair_link(TABLE, MASTER, f.ctx, 3, c.link, false);
        // Keeps the index below from wrapping round when fewer calls were recorded.
        ASSERT_GE(f.rec->calls.size(), 3u);
        // The master's begin, set and end come last, so its value is the second call from the end.
        EXPECT_EQ(f.rec->calls[f.rec->calls.size() - 2], set(MASTER, c.master));
        EXPECT_EQ(f.rec->normalized[3], c.link ? 1.0 : 0.0);
    }
}

TEST(SetPairLink, UnlinkingCopiesNothingAndAnUnknownIdDoesNothing) {
    Fixture f;
    f.rec->normalized = {{1, 0.25}, {2, 0.75}, {3, 1.0}};
    // The right side's id finds the row, and the first edit goes to its link switch, id 3. Both
    // sides keep their own values.
    set_pair_link(TABLE, MASTER, f.ctx, 2, false, true);
    EXPECT_EQ(f.rec->normalized[1], 0.25);
    EXPECT_EQ(f.rec->calls.front(), begin(3));
    f.rec->calls.clear();
    // No row holds 999, so not even the master is written.
    set_pair_link(TABLE, MASTER, f.ctx, 999, true, false);
    EXPECT_TRUE(f.rec->calls.empty());
}

// Two knobs of one pair, stacked at the top left, between the frame's reset and overlay.
struct LinkFrames : test::Frames {
    test::TablePairing pairing;
    static constexpr veska::Vec2 LEFT{35.0f, 33.0f};
    // The second knob's centre is 89 points below the first, the height one knob takes in the
    // column plus the gap.
    static constexpr veska::Vec2 RIGHT{35.0f, 33.0f + 89.0f};

    LinkFrames() {
        ui = [this](veska::Ui& u) {
            reset_link_frame(u);
            knob(u, ctx, 1, false, 0, 0.0, 0.0f, false, false, "L", &pairing);
            knob(u, ctx, 2, false, 0, 0.0, 0.0f, false, false, "R", &pairing);
            draw_link_overlay(u);
        };
    }
    // The centres of the link rings painted in the last pass.
    std::vector<veska::Vec2> rings() const {
        // A transparent fill marks an outline; filled circles are left out. The order is the order
        // of painting, which the hover test relies on.
        std::vector<veska::Vec2> out;
        for (const auto& c : test::shapes_of<veska::CircleShape>(
                 shapes(), [](const veska::CircleShape& c) { return c.fill.a == 0; })) {
            out.push_back(c.center);
        }
        return out;
    }
    // Runs a pass and reports whether the menu was shown in it. Each call therefore advances the
    // frame, and calling it twice also tests that the menu stays open.
    bool menu_open() {
        const int before = pairing.menus_shown;
        pass();
        return pairing.menus_shown > before;
    }
};

TEST(LinkContextMenu, ARightClickOpensItAndASecondClosesIt) {
    LinkFrames f;
    f.click(LinkFrames::LEFT, veska::PointerButton::Secondary);
    EXPECT_TRUE(f.menu_open());
    EXPECT_TRUE(f.menu_open()) << "it stays open";
    f.click(LinkFrames::LEFT, veska::PointerButton::Secondary);
    EXPECT_FALSE(f.menu_open());
    // Opened and closed at two different points of the same knob, so the toggle depends on the
    // control and not on the exact position.
    f.click(LinkFrames::LEFT + veska::Vec2{10, 5}, veska::PointerButton::Secondary);
    EXPECT_TRUE(f.menu_open());
    f.click(LinkFrames::LEFT - veska::Vec2{10, 5}, veska::PointerButton::Secondary);
    EXPECT_FALSE(f.menu_open()) << "anywhere on the control";
    f.click(LinkFrames::LEFT, veska::PointerButton::Primary);
    EXPECT_FALSE(f.menu_open()) << "a primary click opens nothing";
}

TEST(LinkContextMenu, TheMenuLinksThePairFromTheSideItWasOpenedOn) {
    LinkFrames f;
    f.rec->normalized = {{1, 0.25}, {2, 0.75}};
    f.click(LinkFrames::RIGHT, veska::PointerButton::Secondary);
    // The menu's shapes are read from a pass of their own after the click that opened it.
    f.pass();
    const auto shapes = f.shapes();
    const auto caption = test::text_named(shapes, "Gain");
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->galley.color, veska::Color32::WHITE) << "strong text";
    const auto group = test::text_named(shapes, "Group: Input");
    ASSERT_TRUE(group);
    EXPECT_FLOAT_EQ(group->galley.font.size, 10.0f);
    const auto box = test::text_named(shapes, "Unlinked");
    ASSERT_TRUE(box);
    // Leaves only the edits made by the checkbox in the list.
    f.rec->calls.clear();
    // Clicks the middle of the label, which belongs to the checkbox and switches it.
    f.click(box->pos + box->galley.size * 0.5f);
    const std::vector<test::EditCall> want{begin(3),      set(3, 1.0),      end(3),
                                           begin(1),      set(1, 0.75f),    end(1),
                                           begin(MASTER), set(MASTER, 0.5), end(MASTER)};
    EXPECT_EQ(f.rec->calls, want) << "linked from the right: the right value goes left";
    // Opened from the other side, the menu shows the same link, as the recorder now holds 1.0 for
    // id 3.
    f.click(LinkFrames::LEFT, veska::PointerButton::Secondary);
    f.pass();
    EXPECT_TRUE(test::text_named(f.shapes(), "Linked (L <-> R)"));
}

// A linked pair gets two rings, the hovered control's first and then its partner's. An unlinked
// control gets its own only.
TEST(LinkOverlay, HoverRingsTheControlAndItsLinkedPartner) {
    struct Case {
        const char* name;
        double link;
        std::vector<veska::Vec2> rings;
    };
    const Case cases[] = {
        {"linked", 1.0, {LinkFrames::LEFT, LinkFrames::RIGHT}},
        {"unlinked", 0.0, {LinkFrames::LEFT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkFrames f;
        f.rec->normalized[3] = c.link;
        f.pass({test::move(LinkFrames::LEFT.x, LinkFrames::LEFT.y)});
        f.pass();
        EXPECT_EQ(f.rings(), c.rings);
        const auto ring =
            test::shapes_of<veska::CircleShape>(f.shapes(), [](const auto&) { return true; });
        ASSERT_FALSE(ring.empty());
        EXPECT_FLOAT_EQ(ring[0].radius, 31.0f);
        EXPECT_EQ(ring[0].stroke, (veska::Stroke{1.5f, veska::Color32::from_rgb(0, 0xDC, 0xFF)}));
        f.pass({test::move(300, 250)});
        EXPECT_TRUE(f.rings().empty()) << "nothing hovered, nothing ringed";
    }
}

// While the button is held, the rings follow the dragged pot and not the pointer, which moves far
// from both pots. They go after the release, as nothing is hovered there.
TEST(LinkOverlay, ADraggedPotKeepsBothRingsWhileThePointerLeaves) {
    test::Frames f;
    test::TablePairing pairing;
    const veska::Vec2 left{60, 60};
    const veska::Vec2 right{160, 60};
    f.rec->normalized[13] = 1.0;
    // Left without loaded pictures; the rings don't depend on them.
    auto textures = std::make_shared<UiTextures>();
    f.ui = [&](veska::Ui& u) {
        reset_link_frame(u);
        layered_pot(u, f.ctx, *textures, 11, false, left.x, left.y, 0, false, &pairing);
        layered_pot(u, f.ctx, *textures, 12, false, right.x, right.y, 0, false, &pairing);
        draw_link_overlay(u);
    };
    // Counts circles of any kind. The final count of 0 shows that the pots paint none of their
    // own.
    auto ring_count = [&] {
        return test::shapes_of<veska::CircleShape>(f.shapes(), [](const auto&) { return true; })
            .size();
    };
    f.pass({test::move(left.x, left.y), test::press(left.x, left.y)});
    EXPECT_EQ(ring_count(), 2u);
    for (const veska::Vec2 p : {veska::Vec2{60, 40}, veska::Vec2{300, 280}, veska::Vec2{390, 5}}) {
        f.pass({test::move(p.x, p.y)});
        EXPECT_EQ(ring_count(), 2u) << "away from the pot at " << p.x << ", " << p.y;
    }
    f.pass({test::release(390, 5)});
    f.pass();
    EXPECT_EQ(ring_count(), 0u);
}

TEST(SetPairLink, AnEmptyTableDoesNothing) {
    Fixture f;
    // Id 1 would be found in TABLE. Without rows, the master isn't written either, although no row
    // is linked.
    set_pair_link({}, MASTER, f.ctx, 1, true, false);
    EXPECT_TRUE(f.rec->calls.empty());
}

TEST(FindLinkPair, FindsARowByAnyOfItsIds) {
    // Compares addresses: the result points into the caller's table, not to a copy, so it is valid
    // only as long as that table.
    EXPECT_EQ(find_link_pair(TABLE, 12), &TABLE[1]);
    EXPECT_EQ(find_link_pair(TABLE, 23), &TABLE[2]);
    EXPECT_EQ(find_link_pair(TABLE, 4), nullptr);
    EXPECT_EQ(find_link_pair({}, 1), nullptr);
}

TEST(OtherSide, IsThePartnerOfEitherSideAndNoneForTheLinkSwitch) {
    EXPECT_EQ(other_side(TABLE[1], 11), 12u);
    EXPECT_EQ(other_side(TABLE[1], 12), 11u);
    // 13 is in the row but is its link switch, and 1 belongs to another row; neither has a partner
    // here.
    EXPECT_EQ(other_side(TABLE[1], 13), std::nullopt);
    EXPECT_EQ(other_side(TABLE[1], 1), std::nullopt);
}

} // namespace
} // namespace widgets
