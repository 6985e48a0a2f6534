// The module linking panel on the editor's page, with the link sync running before it each
// frame: the mode buttons save and restore partial link sets, send nothing for what already holds
// its target, and the grid's boxes link and unlink single pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "editor_fixture.hpp"
#include "panel_passes.hpp"
#include "torvellin/gui/module_linking.hpp"
#include "torvellin/gui/stereo_link_sync.hpp"
#include "torvellin/gui/stereo_links.hpp"

namespace torvellin {
namespace {

using test::Edit;
using test::gesture;
using test::gestures;
using widgets::StereoLinkPair;

// An opened editor's page whose links stand as `linked` says (rows by index) and whose Stereo
// Link is mode (0 Linked, 1 Adjustable, 2 Unlinked). The first frames set nothing.
struct LinkPage {
    // Members are destroyed in reverse order: the passes, which hold the editor's page, go first,
    // then the editor, then the fixture it was opened on.
    test::EditorFixture f;
    std::unique_ptr<test::OpenedEditor> editor;
    test::PanelPasses pp;

    LinkPage(std::uint32_t mode, const std::vector<std::size_t>& linked) {
        for (std::size_t i = 0; i < STEREO_LINK_PAIRS.size(); ++i) {
            // Every row is written, on or off, so the result does not depend on the defaults.
            const bool on = std::find(linked.begin(), linked.end(), i) != linked.end();
            f.set(STEREO_LINK_PAIRS[i].link_id, on ? 1.0 : 0.0);
        }
        f.params->stereo_link.set_index(mode);
        // The editor is opened only after links and mode are in place, because the sync takes its
        // first frame as the starting point and sends nothing for it. In Adjustable with a partial
        // set, that set is also saved by then.
        editor = std::make_unique<test::OpenedEditor>(f);
        pp.ui = editor->page();
        frames(3);
        EXPECT_TRUE(f.edits.empty()) << "opening the editor edits nothing";
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            pp.run();
        }
    }
    // Clicks a mode button; the edits of that frame and the sync's next frame.
    std::vector<Edit> click_mode(const std::string& label) {
        f.edits.clear();
        pp.click_text(label);
        // The button's own edits come in the click's frame. The sync sees the new mode afterwards,
        // so these frames bring out anything it would add.
        frames(2);
        return f.edits;
    }
    std::vector<std::uint32_t> linked() const {
        std::vector<std::uint32_t> out;
        // The ids come out in table order, which lets the tests compare them with plain lists.
        for (const StereoLinkPair& row : STEREO_LINK_PAIRS) {
            if (f.normalized(row.link_id) > 0.5) {
                out.push_back(row.link_id);
            }
        }
        return out;
    }
    std::optional<std::vector<std::uint32_t>> saved() {
        return stereo_link_sync_state(pp.passes.gui)->saved_links;
    }
    // Clicks the "L" or "R" box in the grid row labelled label.
    void click_box(const std::string& label, const char* side) {
        // A failed assertion leaves only this helper; the calling test goes on with the edits it
        // had before.
        const std::optional<veska::Rect> row = pp.text_rect(label);
        ASSERT_TRUE(row) << label;
        for (const veska::TextShape& t : pp.texts(side)) {
            const veska::Rect r = veska::Rect::from_min_size(t.pos, t.galley.size);
            // Every row draws the same letters, so the box is found by height: its centre has to
            // lie within 3 points of the label's centre.
            if (std::fabs(r.center().y - row->center().y) < 3.0f) {
                f.edits.clear();
                pp.passes.click(pp.ui, r.center());
                frames(1);
                return;
            }
        }
        ADD_FAILURE() << "no box " << side << " beside " << label;
    }
};

// These two links are rows 0 and 3 of the table, the {0, 3} the tests below open their pages with.
const std::uint32_t LINK_INPUT_GAIN = param_id("Link Input Gain");
const std::uint32_t LINK_FILTER_FREQ = param_id("Link Filter Freq");

TEST(ModuleLinking, UnlinkedSavesAPartialSetAndAdjustableBringsItBack) {
    LinkPage page(1, {0, 3});
    // The mode is sent as its index over two: Linked 0.0, Adjustable 0.5, Unlinked 1.0. It comes
    // after the links, so when the sync notices the new mode the links already hold what that mode
    // asks for and it has nothing to send.
    EXPECT_EQ(page.click_mode("Unlinked"),
              gestures({{LINK_INPUT_GAIN, 0.0}, {LINK_FILTER_FREQ, 0.0}, {STEREO_LINK_ID, 1.0}}))
        << "only the two links that were on change";
    EXPECT_TRUE(page.linked().empty());
    // The set has to be taken before the links are switched off, or there would be nothing left to
    // restore.
    EXPECT_EQ(page.saved(), (std::vector<std::uint32_t>{LINK_INPUT_GAIN, LINK_FILTER_FREQ}));

    EXPECT_EQ(page.click_mode("Adjustable"),
              gestures({{LINK_INPUT_GAIN, 1.0}, {LINK_FILTER_FREQ, 1.0}, {STEREO_LINK_ID, 0.5}}));
    EXPECT_EQ(page.linked(), (std::vector<std::uint32_t>{LINK_INPUT_GAIN, LINK_FILTER_FREQ}));
}

// A full set is what Linked gives and an empty one what Unlinked gives; storing either would
// overwrite the partial set the user expects back from Adjustable.
TEST(ModuleLinking, AFullOrAnEmptySetIsNeverSaved) {
    // Saved {0, 3}; then every pair linked by hand: leaving for Unlinked keeps {0, 3}.
    LinkPage full(1, {0, 3});
    for (const StereoLinkPair& row : STEREO_LINK_PAIRS) {
        full.f.set(row.link_id, 1.0);
    }
    // The sync gets to see the full set while the mode is still Adjustable, and it must not save
    // it then either.
    full.frames(2);
    full.click_mode("Unlinked");
    EXPECT_EQ(full.saved(), (std::vector<std::uint32_t>{LINK_INPUT_GAIN, LINK_FILTER_FREQ}));
    full.click_mode("Adjustable");
    EXPECT_EQ(full.linked(), (std::vector<std::uint32_t>{LINK_INPUT_GAIN, LINK_FILTER_FREQ}));

    // Saved {0, 3}; then every pair unlinked by hand: leaving for Linked keeps {0, 3}.
    LinkPage empty(1, {0, 3});
    for (const StereoLinkPair& row : STEREO_LINK_PAIRS) {
        empty.f.set(row.link_id, 0.0);
    }
    empty.frames(2);
    empty.click_mode("Linked");
    // The button switched every link on, while the saved set stays as it was for the next return
    // to Adjustable.
    EXPECT_EQ(empty.linked().size(), STEREO_LINK_PAIRS.size());
    EXPECT_EQ(empty.saved(), (std::vector<std::uint32_t>{LINK_INPUT_GAIN, LINK_FILTER_FREQ}));

    // Nothing saved yet: Adjustable changes no link, it only sets the mode.
    LinkPage fresh(0, {});
    for (std::size_t i = 0; i < STEREO_LINK_PAIRS.size(); ++i) {
        fresh.f.set(STEREO_LINK_PAIRS[i].link_id, 1.0);
    }
    fresh.frames(2);
    fresh.f.edits.clear();
    EXPECT_EQ(fresh.click_mode("Adjustable"), gesture(STEREO_LINK_ID, 0.5));
}

TEST(ModuleLinking, LinkedCopiesEachLeftValueThatDiffersAndNothingElse) {
    LinkPage page(2, {});
    const std::uint32_t gain_r = param_id("Input Gain R");
    const std::uint32_t ratio_l = param_id("Ratio L");
    const std::uint32_t ratio_r = param_id("Ratio R");
    // Only the right side moves here. The left keeps its default of 0.5, so that is the value the
    // copy has to bring over.
    page.f.set(gain_r, 0.3);
    // This value has no exact float, which makes the rounding in the expected copy visible.
    page.f.set(ratio_l, 0.123456789);
    page.frames(1);
    const std::vector<Edit> edits = page.click_mode("Linked");
    std::vector<Edit> expected;
    // The expected order is row by row, each link switch followed directly by its copy if the
    // sides differ, with the mode once at the very end.
    for (const StereoLinkPair& row : STEREO_LINK_PAIRS) {
        const std::vector<Edit> link = gesture(row.link_id, 1.0);
        expected.insert(expected.end(), link.begin(), link.end());
        if (row.right_id == gain_r) {
            const std::vector<Edit> copy = gesture(gain_r, 0.5);
            expected.insert(expected.end(), copy.begin(), copy.end());
        }
        if (row.right_id == ratio_r) {
            const std::vector<Edit> copy =
                gesture(ratio_r, static_cast<double>(static_cast<float>(0.123456789)));
            expected.insert(expected.end(), copy.begin(), copy.end());
        }
    }
    const std::vector<Edit> master = gesture(STEREO_LINK_ID, 0.0);
    expected.insert(expected.end(), master.begin(), master.end());
    EXPECT_EQ(edits, expected) << "the sync's own mode change on the next frame adds nothing";
}

TEST(ModuleLinking, TheCurrentModesButtonSendsNothingWhenAllHoldsAlready) {
    for (const auto& [mode, label] : {std::pair<std::uint32_t, const char*>{0, "Linked"},
                                      std::pair<std::uint32_t, const char*>{2, "Unlinked"}}) {
        SCOPED_TRACE(label);
        std::vector<std::size_t> all;
        // The mode test in the loop condition leaves the list empty for Unlinked, so both pages
        // open with their links already at the button's target.
        for (std::size_t i = 0; mode == 0 && i < STEREO_LINK_PAIRS.size(); ++i) {
            all.push_back(i);
        }
        LinkPage page(mode, all);
        EXPECT_TRUE(page.click_mode(label).empty());
    }
}

TEST(ModuleLinking, TheGridsBoxesLinkFromTheirSideAndUnlinkWithoutCopying) {
    const std::uint32_t freq_l = param_id("Filter Freq L");
    const std::uint32_t freq_r = param_id("Filter Freq R");
    // Both values are exact in float and double, so the edits can be compared without a tolerance.
    const float l = 0.25f;
    const float r = 0.75f;
    struct Case {
        const char* box;
        std::uint32_t from, to;
        float value;
    };
    for (const Case c : {Case{"R", freq_r, freq_l, r}, Case{"L", freq_l, freq_r, l}}) {
        SCOPED_TRACE(c.box);
        // Row 0 stays linked so that the page starts from a partial set, while the Filter Freq
        // pair starts unlinked and its two sides can be set apart without one following the other.
        LinkPage page(1, {0});
        page.f.set(freq_l, l);
        page.f.set(freq_r, r);
        page.frames(1);
        page.click_box("Filter Freq", c.box);
        // The clicked side is the source: R writes 0.75 to the left, L writes 0.25 to the right.
        // The mode is sent as Adjustable even though it already is.
        EXPECT_EQ(page.f.edits, gestures({{LINK_FILTER_FREQ, 1.0},
                                          {c.to, static_cast<double>(c.value)},
                                          {STEREO_LINK_ID, 0.5}}));
        EXPECT_FLOAT_EQ(static_cast<float>(page.f.normalized(freq_l)), c.value);
        EXPECT_FLOAT_EQ(static_cast<float>(page.f.normalized(freq_r)), c.value);
    }
    LinkPage linked(1, {0, 3});
    linked.click_box("Filter Freq", "R");
    // No value is copied on unlinking, whichever box is clicked, and row 0 is still linked, so the
    // mode stays Adjustable.
    EXPECT_EQ(linked.f.edits, gestures({{LINK_FILTER_FREQ, 0.0}, {STEREO_LINK_ID, 0.5}}));
    // The last linked pair unlinked from the grid moves Stereo Link to Unlinked.
    linked.click_box("Input Gain", "L");
    EXPECT_EQ(linked.f.edits, gestures({{LINK_INPUT_GAIN, 0.0}, {STEREO_LINK_ID, 1.0}}));
}

TEST(ModuleLinkingGrid, SixHeadingsAndFortyOneRows) {
    EXPECT_EQ(link_group_heading("Input"), "-- INPUT --");
    EXPECT_EQ(link_group_heading("Filter Mod"), "-- FILTER MOD --");
    // This heading keeps its own case, where the others are put in capitals.
    EXPECT_EQ(link_group_heading("Feedback Delay"), "-- Feedback Delay --");

    test::EditorFixture f;
    const veska::EditorContext ctx = f.context();
    // The screen is tall enough for 47 lines, 41 rows and 6 headings, at about 25 points each.
    test::PanelPasses pp({400.0f, 1200.0f});
    pp.ui = [&](veska::Ui& ui) { draw_link_grid(ui, STEREO_LINK_PAIRS, ctx, STEREO_LINK_ID); };
    pp.run();
    pp.run();
    const char* headings[] = {"-- INPUT --",  "-- DYNAMICS --",       "-- ENVELOPE --",
                              "-- OUTPUT --", "-- Feedback Delay --", "-- FILTER MOD --"};
    // A start above the screen lets the first heading pass the same comparison as the rest.
    float last_y = -1.0f;
    for (const char* h : headings) {
        SCOPED_TRACE(h);
        const auto r = pp.text_rect(h);
        ASSERT_TRUE(r);
        EXPECT_GT(r->min.y, last_y) << "in table order";
        last_y = r->min.y;
    }
    for (const StereoLinkPair& row : STEREO_LINK_PAIRS) {
        // Texts are matched whole, so a count of one also means that no two rows share a label.
        EXPECT_EQ(pp.texts(std::string(row.label)).size(), 1u) << row.label;
    }
    EXPECT_EQ(pp.texts("L").size(), STEREO_LINK_PAIRS.size());
    EXPECT_EQ(pp.texts("R").size(), STEREO_LINK_PAIRS.size());
}

} // namespace
} // namespace torvellin
