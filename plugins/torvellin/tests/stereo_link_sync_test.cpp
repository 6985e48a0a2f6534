// The link sync with a recording editor context: what each frame sends, mode by mode, and that a
// state load while the editor is open is left as loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "editor_fixture.hpp"
#include "torvellin/gui/editor.hpp"
#include "torvellin/gui/stereo_link_sync.hpp"
#include "torvellin/gui/stereo_links.hpp"
#include "veska/editor_host/gui_editor.hpp"

namespace torvellin {
namespace {

using test::Edit;

constexpr std::size_t N = STEREO_LINK_PAIR_COUNT;
const widgets::StereoLinkPair& row(std::size_t i) {
    return STEREO_LINK_PAIRS[i];
}

struct Sync {
    test::EditorFixture f;
    veska::EditorContext ctx = f.context();
    StereoLinkSyncState state;
    std::uint64_t generation = 0;

    void mode(std::uint8_t m) { f.set(STEREO_LINK_ID, m / 2.0); }
    // One frame; answers what it sent.
    std::vector<Edit> frame() {
        f.edits.clear();
        const auto m = stereo_link_mode(f.params->stereo_link.plain_value());
        sync_stereo_links(state, STEREO_LINK_PAIRS, m, ctx, generation);
        return f.edits;
    }
    std::set<std::size_t> linked_rows() const {
        std::set<std::size_t> out;
        for (std::size_t i = 0; i < N; ++i) {
            if (f.normalized(row(i).link_id) > 0.5) {
                out.insert(i);
            }
        }
        return out;
    }
    void link_only(const std::set<std::size_t>& rows) {
        for (std::size_t i = 0; i < N; ++i) {
            f.set(row(i).link_id, rows.count(i) != 0 ? 1.0 : 0.0);
        }
    }
};

std::set<std::size_t> all_rows() {
    std::set<std::size_t> out;
    for (std::size_t i = 0; i < N; ++i) {
        out.insert(i);
    }
    return out;
}

TEST(StereoLinkMode, OnlyAdjustableAndUnlinkedAreTheirOwn) {
    EXPECT_EQ(stereo_link_mode(0.0), StereoLink::Linked);
    EXPECT_EQ(stereo_link_mode(1.0), StereoLink::Adjustable);
    EXPECT_EQ(stereo_link_mode(2.0), StereoLink::Unlinked);
    EXPECT_EQ(stereo_link_mode(3.0), StereoLink::Linked);
    EXPECT_EQ(stereo_link_mode(std::nan("")), StereoLink::Linked);
}

TEST(StereoLinkSync, TheFirstFrameSendsNothingWhateverItFinds) {
    Sync s;
    s.f.set(row(0).left_id, 0.9); // a linked pair whose sides differ
    s.f.set(row(3).right_id, 0.1);
    EXPECT_TRUE(s.frame().empty());
    ASSERT_TRUE(s.state.last_mode);
    EXPECT_EQ(s.state.last_mode, StereoLink::Linked);
    EXPECT_FALSE(s.state.saved_links) << "all pairs linked: nothing to save";
    EXPECT_TRUE(s.frame().empty()) << "nothing moved since";
}

TEST(StereoLinkSync, LeavingAndReturningToAdjustableRestoresExactlyTheSavedPairs) {
    Sync s;
    s.mode(1);
    s.link_only({1, 3});
    s.frame();
    ASSERT_TRUE(s.state.saved_links);

    for (const std::uint8_t away : {2, 0}) {
        SCOPED_TRACE(int{away});
        s.mode(away);
        s.frame();
        EXPECT_EQ(s.linked_rows(), away == 2 ? std::set<std::size_t>{} : all_rows());
        s.mode(1);
        s.frame();
        EXPECT_EQ(s.linked_rows(), (std::set<std::size_t>{1, 3}));
    }

    // All 41 linked while Adjustable: leaving keeps the earlier set.
    s.link_only(all_rows());
    s.frame();
    s.mode(2);
    s.frame();
    s.mode(1);
    s.frame();
    EXPECT_EQ(s.linked_rows(), (std::set<std::size_t>{1, 3}));
}

TEST(StereoLinkSync, AdjustableWithoutASavedSetChangesNoLink) {
    Sync s; // a newly opened editor, every pair linked (the default)
    s.frame();
    s.mode(1);
    EXPECT_TRUE(s.frame().empty());
    EXPECT_EQ(s.linked_rows(), all_rows());
}

TEST(StereoLinkSync, LinkedLinksEveryPairAndCopiesOnlyTheValuesThatDiffer) {
    Sync s;
    s.mode(2);
    s.link_only({});
    s.frame();
    s.f.set(row(0).left_id, 0.25);
    s.f.set(row(10).right_id, 0.9);
    s.mode(0);
    const std::vector<Edit> sent = s.frame();
    EXPECT_EQ(s.linked_rows(), all_rows());
    for (std::size_t i = 0; i < N; ++i) {
        EXPECT_EQ(static_cast<float>(s.f.normalized(row(i).right_id)),
                  static_cast<float>(s.f.normalized(row(i).left_id)))
            << row(i).label;
    }
    // One gesture per Link switch and one for each of the two pairs whose sides differed.
    EXPECT_EQ(sent.size(), 3 * (N + 2));
    for (std::size_t i = 0; i + 2 < sent.size(); i += 3) {
        EXPECT_EQ(sent[i].kind, Edit::Kind::Begin);
        EXPECT_EQ(sent[i + 2].kind, Edit::Kind::End);
        EXPECT_EQ(sent[i].id, sent[i + 1].id);
    }
    EXPECT_TRUE(s.frame().empty()) << "the next frame repeats nothing";
}

TEST(StereoLinkSync, AModeChangeThatFindsEverythingInPlaceSendsNothing) {
    Sync s;
    s.frame();
    s.mode(2);
    EXPECT_EQ(s.frame().size(), 3 * N) << "every link switched off, one gesture each";
    // A panel switches every link back on and copies the values itself, then the mode.
    s.link_only(all_rows());
    s.mode(0);
    EXPECT_TRUE(s.frame().empty());
    s.mode(2);
    s.link_only({});
    EXPECT_TRUE(s.frame().empty());
}

TEST(StereoLinkSync, ALinkedSideMovedAloneTakesThePartnerAlong) {
    struct Case {
        const char* name;
        double left, right; // new values, NaN: unchanged
        double want_left, want_right;
        std::size_t gestures;
    };
    const double keep = std::nan("");
    const double l0 = 0.5; // Threshold's default (-30 dB of -60 ... 0), normalized
    const Case cases[] = {
        {"left moved", 0.8, keep, 0.8, 0.8, 1},
        {"right moved", keep, 0.2, 0.2, 0.2, 1},
        {"both moved", 0.8, 0.3, 0.8, 0.3, 0},
        {"below 1e-6", l0 + 5e-7, keep, l0 + 5e-7, l0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sync s;
        s.frame();
        ASSERT_EQ(s.f.normalized(row(7).left_id), l0);
        if (!std::isnan(c.left)) {
            s.f.set(row(7).left_id, c.left);
        }
        if (!std::isnan(c.right)) {
            s.f.set(row(7).right_id, c.right);
        }
        const std::vector<Edit> sent = s.frame();
        EXPECT_EQ(sent.size(), 3 * c.gestures);
        EXPECT_FLOAT_EQ(static_cast<float>(s.f.normalized(row(7).left_id)), c.want_left);
        EXPECT_FLOAT_EQ(static_cast<float>(s.f.normalized(row(7).right_id)), c.want_right);
        EXPECT_TRUE(s.frame().empty());
    }
}

TEST(StereoLinkSync, AnUnlinkedPairFollowsNothingAndANewlyLinkedOneTakesTheLeft) {
    Sync s;
    s.mode(1);
    s.link_only({0, 1});
    s.frame();
    s.f.set(row(5).left_id, 0.7);
    EXPECT_TRUE(s.frame().empty()) << "row 5 is not linked";
    s.f.set(row(5).link_id, 1.0); // linked from the menu or by automation
    EXPECT_EQ(s.frame(), test::gesture(row(5).right_id, static_cast<float>(0.7)));
}

// Loaded values that a sync against the old caches would rewrite: in linked pairs, left and
// right moved apart, some only on one side.
void load_a_state(test::EditorFixture& f) {
    f.set(row(0).left_id, 0.2); // one side only
    f.set(row(7).left_id, 0.9); // both sides, to different values
    f.set(row(7).right_id, 0.1);
    f.set(row(12).right_id, 0.0); // the other side only
    f.set(STEREO_LINK_ID, 1.0);   // and another mode
}

TEST(StereoLinkSync, AStateLoadWhileOpenIsLeftAsLoaded) {
    Sync s;
    s.frame();
    load_a_state(s.f);
    const double loaded_left0 = s.f.normalized(row(0).left_id);
    const double loaded_right0 = s.f.normalized(row(0).right_id);
    ++s.generation; // the editor heard of the load
    EXPECT_TRUE(s.frame().empty());
    EXPECT_TRUE(s.frame().empty());
    EXPECT_EQ(s.f.normalized(row(0).left_id), loaded_left0);
    EXPECT_EQ(s.f.normalized(row(0).right_id), loaded_right0);
    EXPECT_EQ(s.f.normalized(row(7).right_id), 0.1);
    EXPECT_EQ(s.state.last_mode, StereoLink::Unlinked) << "the loaded mode is taken as it is";

    Sync unheard; // the same load unheard of: the sync acts on the loaded values
    unheard.frame();
    load_a_state(unheard.f);
    EXPECT_FALSE(unheard.frame().empty());
}

TEST(StereoLinkSync, TheEditorHearsOfAStateLoadThroughTheWrapper) {
    test::EditorFixture f;
    test::OpenedEditor opened(f);
    test::Passes passes;
    passes.run(opened.page());
    passes.run(opened.page());
    f.edits.clear();
    load_a_state(f);
    opened.editor->state_changed();
    passes.run(opened.page());
    passes.run(opened.page());
    EXPECT_TRUE(f.edits.empty());
    EXPECT_EQ(f.normalized(row(7).right_id), 0.1);
}

} // namespace
} // namespace torvellin
