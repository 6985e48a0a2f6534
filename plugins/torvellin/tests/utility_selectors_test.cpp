// The utilities row's lists: which entry shows as selected, what a click sends, and what each list
// holds; and the sidechain feed selector.
#include <gtest/gtest.h>

#include "dsp/division.hpp"
#include "dsp/pitch_note.hpp"
#include "editor_fixture.hpp"
#include "panel_passes.hpp"
#include "torvellin/enums.hpp"
#include "torvellin/gui/utility_selectors.hpp"

namespace torvellin {
namespace {

using test::gesture;

TEST(SelectorTolerance, EachListMarksTheEntriesWithinItsTolerance) {
    struct Case {
        const char* name;
        float v;
        std::vector<std::uint32_t> marked;
    };
    // Six modes lie a fifth apart, so Peak, index 3, is at 0.6. A value 0.07 away still marks it,
    // while 0.7, halfway to the next entry, marks none.
    const Case modes[] = {
        {"Peak as stored", 0.6f, {3}},
        {"near Peak", 0.67f, {3}},
        {"between Peak and RMS", 0.7f, {}},
        {"Off", 0.0f, {0}},
        {"Envelope", 1.0f, {5}},
    };
    for (const Case& c : modes) {
        SCOPED_TRACE(c.name);
        // Collects each index that matches instead of stopping at the first, so a tolerance wide
        // enough to mark two neighbours would fail.
        std::vector<std::uint32_t> marked;
        for (std::uint32_t i = 0; i < 6; ++i) {
            if (mode_entry_selected(c.v, i)) {
                marked.push_back(i);
            }
        }
        EXPECT_EQ(marked, c.marked);
    }
    // These entries are 0.5 apart and allow more: 0.14 away is still marked and 0.16 is not. Such
    // windows cannot overlap, so one value marks at most one entry.
    const float sync_values[] = {0.0f, 0.5f, 1.0f};
    const Case syncs[] = {
        {"Host, 0.1 off", 0.6f, {1}}, {"between Host and Pitch", 0.7f, {}},
        {"Free", 0.14f, {0}},         {"nothing", 0.16f, {}},
        {"Pitch", 0.86f, {2}},
    };
    for (const Case& c : syncs) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> marked;
        for (std::uint32_t i = 0; i < 3; ++i) {
            if (sync_entry_selected(c.v, sync_values[i])) {
                marked.push_back(i);
            }
        }
        EXPECT_EQ(marked, c.marked);
    }
    // The last argument is the number of entries, not of steps: 145 entries span 0 to 1 in 144
    // steps, so index 39 is at 39 / 144. A step is about 0.0069, and an offset of 0.0002 is
    // already too much.
    EXPECT_TRUE(step_entry_selected(39.0f / 144.0f, 39, 145));
    EXPECT_FALSE(step_entry_selected(39.0f / 144.0f + 0.0002f, 39, 145));
    EXPECT_FALSE(step_entry_selected(39.0f / 144.0f, 40, 145));
}

// A combo box in a window of its own whose popup is one of the lists; v is read when it draws.
struct Combo {
    test::EditorFixture f;
    veska::EditorContext ctx = f.context();
    test::PanelPasses pp{{300.0f, 400.0f}};

    // The closure takes over the popup function but captures this for the context, so a Combo has
    // to stay at its address for as long as its passes run.
    explicit Combo(std::function<void(veska::Ui&, float, const veska::EditorContext&)> popup,
                   std::uint32_t id) {
        pp.ui = [this, popup = std::move(popup), id](veska::Ui& ui) {
            const auto v = static_cast<float>(ctx.get_normalized(id));
            ui.combo_box(veska::Id::make("test_combo"), "face", 120.0f,
                         [&](veska::Ui& list) { popup(list, v, ctx); });
        };
        // One pass has to run first, because choose() finds the combo by its painted text.
        pp.run();
    }
    // Opens the list and clicks the entry labelled entry.
    void choose(const std::string& entry) {
        // The order matters: an entry's text is not painted until the first click has opened the
        // list.
        pp.click_text("face");
        pp.click_text(entry);
    }
};

TEST(SelectorClicks, ModeEntriesSendTheirValueAsOneGesture) {
    const std::uint32_t id = param_id("Feedback Delay Mode L");
    Combo c([id](veska::Ui& list, float v,
                 const veska::EditorContext& ctx) { draw_mode_options(list, v, ctx, id); },
            id);
    c.choose("Envelope");
    EXPECT_EQ(c.f.edits, gesture(id, 1.0));
    c.f.edits.clear();
    c.choose("Peak");
    // The entry's value is computed in float, and 0.6f widened to double is about 0.60000002, not
    // 0.6. The edits are compared exactly, so the expectation has to take the same route.
    EXPECT_EQ(c.f.edits, gesture(id, static_cast<double>(0.6f)));
    c.f.edits.clear();
    c.choose("Peak");
    EXPECT_EQ(c.f.edits, gesture(id, static_cast<double>(0.6f))) << "again: a full gesture";
}

TEST(SelectorClicks, SyncEntriesSetTheModeThenTheSwitch) {
    const std::uint32_t mode = param_id("Feedback Delay Sync Mode R");
    const std::uint32_t sync = param_id("Feedback Delay Sync R");
    struct Case {
        const char* entry;
        double mode_value, sync_value;
    };
    // Host alone turns the switch on; Pitch and Free turn it off and differ just in the mode
    // value. The expected edits are two full gestures in a fixed order, the mode before the
    // switch.
    for (const Case k : {Case{"Host", 0.5, 1.0}, Case{"Pitch", 1.0, 0.0}, Case{"Free", 0.0, 0.0}}) {
        SCOPED_TRACE(k.entry);
        Combo c(
            [&](veska::Ui& list, float v, const veska::EditorContext& ctx) {
                draw_sync_options(list, v, ctx, mode, sync);
            },
            mode);
        // The switch starts at the opposite of what the entry should leave, so the choice has to
        // change it. This goes through f.set, which must not show up among the recorded edits.
        c.f.set(sync, 1.0 - k.sync_value);
        c.choose(k.entry);
        EXPECT_EQ(c.f.edits, test::gestures({{mode, k.mode_value}, {sync, k.sync_value}}));
    }
}

TEST(SelectorClicks, ChoosingANoteOrADivisionSendsItsIndexOverTheLast) {
    const std::uint32_t note = param_id("Feedback Delay Pitch L");
    Combo n([note](veska::Ui& list, float v,
                   const veska::EditorContext& ctx) { draw_note_options(list, v, ctx, note); },
            note);
    n.choose("C8"); // the list's first entry, on screen without scrolling
    EXPECT_EQ(n.f.edits, gesture(note, 0.0));
    const std::uint32_t div = param_id("Feedback Division R");
    Combo d([div](veska::Ui& list, float v,
                  const veska::EditorContext& ctx) { draw_division_options(list, v, ctx, div); },
            div);
    d.choose("1/64");
    // There are 149 divisions, so the divisor is 148, and "1/64" is at index 5. The division is
    // done in float and then widened, as for the modes above.
    EXPECT_EQ(d.f.edits, gesture(div, static_cast<double>(5.0f / 148.0f)));
}

// A list drawn straight into a tall window, so that every entry is on screen.
std::vector<veska::TextShape>
list_texts(const std::function<void(veska::Ui&, const veska::EditorContext&)>& list) {
    test::EditorFixture f;
    const veska::EditorContext ctx = f.context();
    // At the 21 points per entry that the title bar's popup test uses, 149 divisions need 3129,
    // which fits into 3300. A shorter window could leave later entries unpainted and the counts
    // below too low.
    test::PanelPasses pp({200.0f, 3300.0f});
    pp.ui = [&](veska::Ui& ui) { list(ui, ctx); };
    pp.run();
    pp.run();
    std::vector<veska::TextShape> out;
    for (const veska::PaintedShape& s : pp.shapes()) {
        if (const auto* t = std::get_if<veska::TextShape>(&s.shape)) {
            out.push_back(*t);
        }
    }
    return out;
}

TEST(SelectorLists, AllNotesAndDivisionsTheUncommonOnesNotStrong) {
    const std::uint32_t note = param_id("Feedback Delay Pitch L");
    const auto notes = list_texts([note](veska::Ui& ui, const veska::EditorContext& ctx) {
        // Index 48 is selected here, but just the texts are checked. They run downwards in
        // semitones from C8, so A4 is 39 steps in and C-4 is last, at 144.
        draw_note_options(ui, 48.0f / 144.0f, ctx, note);
    });
    ASSERT_EQ(notes.size(), 145u);
    EXPECT_EQ(notes.front().galley.text, "C8");
    EXPECT_EQ(notes[39].galley.text, "A4");
    EXPECT_EQ(notes.back().galley.text, "C-4");

    const std::uint32_t div = param_id("Feedback Division L");
    const auto divisions = list_texts([div](veska::Ui& ui, const veska::EditorContext& ctx) {
        draw_division_options(ui, -1.0f, ctx, div); // nothing selected: plain colours only
    });
    ASSERT_EQ(divisions.size(), 149u);
    const veska::Color32 strong = veska::editor_widget_visuals().strong_text_color();
    std::size_t plain = 0;
    for (std::size_t i = 0; i < divisions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(divisions[i].galley.text, dsp::Division::labels()[i]);
        const bool is_strong = divisions[i].galley.color == strong;
        // The colour is compared with the division's own classification, entry by entry, so the
        // painted order has to match the division indices.
        EXPECT_EQ(is_strong, dsp::Division::from_index(i).is_common());
        plain += is_strong ? 0 : 1;
    }
    // The loop would also pass if is_common() gave one answer throughout; the count rules that out
    // by pinning 64 plain entries, which leaves 85 strong.
    EXPECT_EQ(plain, 64u);
}

TEST(SidechainFeedSelector, HighlightsOneAndSendsItsValueOnEveryClick) {
    const std::uint32_t id = param_id("Sidechain Feed");
    test::EditorFixture f;
    const veska::EditorContext ctx = f.context();
    test::PanelPasses pp({300.0f, 100.0f});
    pp.ui = [&](veska::Ui& ui) {
        ui.horizontal([&](veska::Ui& row) {
            // The stored choice is read again on each pass, so the highlight follows a click
            // without the test touching it.
            draw_sidechain_feed_selector(row, f.params->sidechain_feed.index() == 1, ctx);
        });
    };
    const veska::Color32 selected = veska::editor_widget_visuals().selection.bg_fill;
    // Finds the highlight by its fill and returns the horizontal centre of each match. The size
    // checks that use it therefore catch both a missing highlight and a second one.
    auto highlighted = [&] {
        std::vector<float> xs;
        for (const veska::PaintedShape& s : pp.shapes()) {
            if (const auto* r = std::get_if<veska::RectShape>(&s.shape);
                r != nullptr && r->fill == selected) {
                xs.push_back(r->rect.center().x);
            }
        }
        return xs;
    };
    pp.run();
    // Both texts must have been painted by the pass above, since the optionals are dereferenced
    // unchecked. The rectangles are kept for the checks after the click as well, so the choices
    // must not move when the selection changes.
    const veska::Rect wet = *pp.text_rect("Wet/FeedB");
    const veska::Rect ext = *pp.text_rect("Ext/SideCh");
    ASSERT_EQ(highlighted().size(), 1u);
    // The vertical coordinate is borrowed from the text itself, so this tests just the horizontal
    // position, with 5 of slack on either side.
    EXPECT_TRUE(wet.expand(5.0f).contains({highlighted()[0], wet.center().y}));

    pp.click_text("Ext/SideCh");
    EXPECT_EQ(f.edits, gesture(id, 1.0));
    EXPECT_EQ(f.params->sidechain_feed.get(), SidechainFeed::ExtIn34);
    // The click leaves the pointer on the choice, where hovering may change its fill, and the
    // search looks for the plain selection colour. Moving away first makes the next check depend
    // on the selection alone.
    pp.passes.run(pp.ui, {test::move_to({1.0f, 99.0f})}); // not hovering any choice
    ASSERT_EQ(highlighted().size(), 1u);
    EXPECT_TRUE(ext.expand(5.0f).contains({highlighted()[0], ext.center().y}));
    f.edits.clear();
    pp.click_text("Ext/SideCh");
    EXPECT_EQ(f.edits, gesture(id, 1.0)) << "the highlighted one sends its value again";
}

} // namespace
} // namespace torvellin
