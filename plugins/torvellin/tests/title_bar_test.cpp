// The title bar: the zoom field's texts and what typing into it asks of the host, the compact
// switch both ways, what happens when the host refuses, the popups' selection, the clickable
// pitch-track label, and the hover texts.
#include <gtest/gtest.h>

#include "editor_fixture.hpp"
#include "torvellin/gui/editor.hpp"
#include "torvellin/gui/title_bar.hpp"

namespace torvellin {
namespace {

using veska::EditorSize;

TEST(TitleBarTexts, ZoomAndTuningFormatsAndTheParser) {
    struct Zoom {
        double value;
        const char* text;
    };
    // The cases pin rounding to the nearest whole percent (100.4 goes down, 99.5 goes up), no
    // minus sign on a value that rounds to zero, 0 for not-a-number, and a stop at 2147483647, the
    // largest signed 32-bit integer, for a value far too large to convert.
    for (const Zoom z :
         {Zoom{100.4, "100%"}, Zoom{99.5, "100%"}, Zoom{-0.4, "0%"}, Zoom{150.0, "150%"},
          Zoom{std::nan(""), "0%"}, Zoom{1e300, "2147483647%"}}) {
        EXPECT_EQ(format_zoom_percent(z.value), z.text) << z.value;
    }
    EXPECT_EQ(format_tuning(440.0), "A=440.00Hz");
    EXPECT_EQ(format_tuning(432.126), "A=432.13Hz");
    struct Parse {
        const char* text;
        std::optional<double> value;
    };
    // The parser is lenient: surrounding letters, signs and blanks are dropped, so " -75 " reads
    // as plus 75, and "1.5.2" is read up to its second point. Text without a digit gives no value,
    // not zero, which lets the caller tell "nothing typed" from 0.
    for (const Parse p :
         {Parse{"150%", 150.0}, Parse{" -75 ", 75.0}, Parse{"A=432Hz", 432.0},
          Parse{"abc", std::nullopt}, Parse{"", std::nullopt}, Parse{"1.5.2", 1.5}}) {
        EXPECT_EQ(parse_drag_text(p.text), p.value) << p.text;
    }
}

TEST(TitleBarTexts, PopupEntriesAreSelectedWithinOneTenThousandth) {
    // Entry i stands for i / 6, so index 2 matches 2 / 6 and its neighbours lie a sixth away, far
    // outside the tolerance.
    EXPECT_TRUE(counted_entry_selected(2.0 / 6.0, 2));
    for (int i : {0, 1, 3, 4, 5, 6}) {
        EXPECT_FALSE(counted_entry_selected(2.0 / 6.0, i)) << i;
    }
    // 0.50005 is 0.00005 from its entry and matches. 0.5002 is 0.0002 away and matches none of the
    // three entries, so a list may show no selection at all.
    EXPECT_TRUE(entry_selected(0.50005, 0.5)) << "Standard";
    EXPECT_FALSE(entry_selected(0.5002, 0.5));
    EXPECT_FALSE(entry_selected(0.5002, 0.0));
    EXPECT_FALSE(entry_selected(0.5002, 1.0));
}

TEST(TitleBarTexts, EveryHoverTextAsTheUserReadsIt) {
    EXPECT_EQ(hover_text::ZOOM, "Drag or click to type UI zoom size (50% to 200%)");
    EXPECT_EQ(hover_text::COUPLING_LABEL,
              "AC/DC coupling switch: toggle 1.6 Hz DC blocking filters");
    EXPECT_EQ(hover_text::COUPLING,
              "DC Coupling: AC engages 1.6 Hz DC blocking filters; DC allows direct DC "
              "pass-through");
    EXPECT_EQ(hover_text::LOOKAHEAD_LABEL,
              "Discrete transient-catch lookahead with host delay compensation (PDC)");
    EXPECT_EQ(hover_text::LOOKAHEAD, "Main audio lookahead: delays VCA & dry path to catch fast "
                                     "peaks early (PDC enabled)");
    EXPECT_EQ(hover_text::PITCH_TRACK_LABEL, "Enable discrete half-note note stepping on the "
                                             "filter knob and keyboard MIDI tracking");
    EXPECT_EQ(hover_text::PITCH_TRACK, "Filter pitch tracking: Off (continuous Hz) / On "
                                       "(discrete half-note steps & MIDI tracking)");
    EXPECT_EQ(hover_text::TUNING, "Master reference tuning (default A=440 Hz)");
    EXPECT_EQ(hover_text::OVERSAMPLING_LABEL,
              "Latency-free polyphase IIR oversampling (0 samples latency)");
    EXPECT_EQ(hover_text::OVERSAMPLING, "Internal oversampling processing rate");
    EXPECT_EQ(hover_text::QUALITY, "Oversampling filter poles: Economy (6-pole, low CPU), "
                                   "Standard (8-pole), Ultra (10-pole >125dB)");
    EXPECT_EQ(TITLE_TEXT, "KESTRIN  /  TORVELLIN");
    EXPECT_EQ(EXPANDED_SWITCH_TEXT.size(), 20u);
    EXPECT_EQ(COMPACT_SWITCH_TEXT, "^ METERS & UTILITIES");
}

// The bar alone in a window of 1521 points, as the top panel runs it.
struct Bar {
    test::EditorFixture f;
    // Built from f, so f has to stay declared above it: members are initialised in declaration
    // order.
    veska::EditorContext ctx = f.context();
    test::Passes passes;
    TitleBarCells cells;
    TitleBarResponses last;
    const veska::Id hold_key = veska::Id::make("test:hold");

    // Drawing fills last, whose rectangles the tests click on, so at least one frame must run
    // before a click. A count of 0 leaves the first frame to the test, which can then change the
    // cells before anything is drawn.
    explicit Bar(int frames = 2) {
        cells.zoom_hold_key = hold_key;
        for (int i = 0; i < frames; ++i) {
            frame();
        }
    }
    // The returned closure captures this and overwrites last on each draw. It reads cells afresh
    // each time, so a change to them shows from the next frame.
    std::function<void(veska::Ui&)> ui() {
        return [this](veska::Ui& root) {
            root.horizontal(
                [this](veska::Ui& row) { last = draw_title_bar(row, ctx, *f.params, cells); });
        };
    }
    void frame(std::vector<veska::InputEvent> events = {}) { passes.run(ui(), std::move(events)); }
    void click(veska::Rect r) { passes.click(ui(), r.center()); }
    // The rectangle is taken by value because callers pass one out of last, which the frames run
    // here overwrite. With the old text selected, the typed text replaces it instead of being
    // appended, and Enter then commits it.
    void type_into(veska::Rect field, const std::string& text) {
        click(field); // starts editing, every character selected
        frame();
        frame({veska::TextEvent{text}});
        frame({test::key(veska::Key::Enter, true)});
        frame({test::key(veska::Key::Enter, false)});
    }
    // Reads the temporary value under the key that the constructor gave to the cells; empty when
    // no accepted resize has stored one.
    std::optional<std::uint8_t> hold() { return passes.gui.get_temp<std::uint8_t>(hold_key); }
};

TEST(TitleBar, TypingAZoomAsksForItsSizeAndTakesItWhenTheHostAgrees) {
    struct Case {
        const char* typed;
        bool compact;
        std::uint32_t percent;
        EditorSize asked;
    };
    // The size asked for is the layout's size at 100 % (1521 x 975 full, 1521 x 675 compact) times
    // the zoom, with halves rounded up: 1521 x 1.5 = 2281.5 becomes 2282, and 675 x 1.5 = 1012.5
    // becomes 1013. Typed values are limited to 50 to 200 before that, so 20 asks for 50 % and 250
    // for 200 %.
    const Case cases[] = {
        {"150", false, 150, {2282, 1463}}, {"150%", true, 150, {2282, 1013}},
        {"-75", false, 75, {1141, 731}},   {"20", true, 50, {761, 338}},
        {"250", false, 200, {3042, 1950}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Bar bar;
        bar.cells.expanded = !c.compact;
        // Redraws after the layout flag changes, so that the field's rectangle used next belongs
        // to the layout under test.
        bar.frame();
        bar.type_into(bar.last.zoom_field.rect, c.typed);
        ASSERT_EQ(bar.f.resize_requests.size(), 1u);
        EXPECT_EQ(bar.f.resize_requests[0], c.asked);
        // An accepted zoom lives in three places, the stored parameter, the bar's cells and the
        // GUI's own zoom factor, and they have to agree.
        EXPECT_EQ(bar.f.params->gui_scale_percent.load(), c.percent);
        EXPECT_EQ(bar.cells.percent, c.percent);
        EXPECT_FLOAT_EQ(bar.cells.zoom, static_cast<float>(c.percent) / 100.0f);
        EXPECT_FLOAT_EQ(bar.passes.gui.zoom_factor(), static_cast<float>(c.percent) / 100.0f);
        EXPECT_EQ(bar.hold(), ZOOM_HOLD_FRAMES);
    }
}

TEST(TitleBar, LettersLeaveTheZoomAndARefusedResizeChangesNothing) {
    Bar letters;
    letters.type_into(letters.last.zoom_field.rect, "big");
    EXPECT_TRUE(letters.f.resize_requests.empty());
    EXPECT_EQ(letters.cells.percent, 100u);

    Bar refused;
    refused.f.host_accepts_resize = false;
    refused.type_into(refused.last.zoom_field.rect, "150");
    ASSERT_EQ(refused.f.resize_requests.size(), 1u);
    // The stored percent still reads 0 here while the cells read 100, so a refusal must not even
    // write the current zoom back into the parameters.
    EXPECT_EQ(refused.f.params->gui_scale_percent.load(), 0u);
    EXPECT_EQ(refused.cells.percent, 100u);
    EXPECT_FLOAT_EQ(refused.cells.zoom, 1.0f);
    EXPECT_FLOAT_EQ(refused.passes.gui.zoom_factor(), 1.0f);
    EXPECT_FALSE(refused.hold()) << "tracking is not held for a size that never comes";
}

TEST(TitleBar, TheCompactSwitchResizesBothWaysAndAsksFirst) {
    Bar bar;
    bar.click(bar.last.header.compact_switch.rect);
    ASSERT_EQ(bar.f.resize_requests.size(), 1u);
    EXPECT_EQ(bar.f.resize_requests[0], (EditorSize{1521, 675}));
    EXPECT_TRUE(bar.f.params->compact_window.load());
    EXPECT_FALSE(bar.cells.expanded);
    EXPECT_EQ(bar.hold(), ZOOM_HOLD_FRAMES);
    EXPECT_FLOAT_EQ(bar.passes.gui.zoom_factor(), 1.0f) << "the zoom is not touched";

    // The switch's rectangle is read again from the latest frame, since the first click changed
    // the layout and the switch's text.
    bar.click(bar.last.header.compact_switch.rect);
    ASSERT_EQ(bar.f.resize_requests.size(), 2u);
    EXPECT_EQ(bar.f.resize_requests[1], (EditorSize{1521, 975}));
    EXPECT_FALSE(bar.f.params->compact_window.load());
    EXPECT_TRUE(bar.cells.expanded);

    bar.f.host_accepts_resize = false;
    bar.click(bar.last.header.compact_switch.rect);
    // The third request proves that the host was asked; the flag and the cell below prove that
    // nothing was switched ahead of its answer.
    EXPECT_EQ(bar.f.resize_requests.size(), 3u);
    EXPECT_FALSE(bar.f.params->compact_window.load()) << "refused: the full layout stays";
    EXPECT_TRUE(bar.cells.expanded);
}

TEST(TitleBar, ThePitchTrackLabelSendsWhatItsComboSends) {
    const std::uint32_t id = param_id("Filter Pitch Track");
    for (const bool was_on : {false, true}) {
        SCOPED_TRACE(was_on);
        // Two separate bars, so that each has its own record of edits and starts from the same
        // stored value. The records are compared whole, which relies on f.set leaving no entry in
        // them.
        Bar by_label;
        by_label.f.set(id, was_on ? 1.0 : 0.0);
        by_label.frame();
        by_label.click(by_label.last.header.pitch_track_label.rect);

        Bar by_combo;
        by_combo.f.set(id, was_on ? 1.0 : 0.0);
        by_combo.frame();
        const veska::Rect combo = by_combo.last.header.pitch_track.rect;
        by_combo.click(combo);
        // The popup lists "Off" then "On" under the combo, one entry per interact height.
        const float entry = was_on ? 0.5f : 1.5f;
        // An entry takes 18 plus 3 of spacing, 21 in all, and the list starts 6 below the combo.
        // "Off" is therefore clicked at 6 + 0.5 x 21 = 16.5 below the combo and "On" at 6 + 1.5 x
        // 21 = 37.5. The entry chosen is the one not currently set.
        const veska::Vec2 at{combo.min.x + 12.0f, combo.max.y + 6.0f + entry * (18.0f + 3.0f)};
        by_combo.passes.click(by_combo.ui(), at);

        EXPECT_EQ(by_label.f.edits, test::gesture(id, was_on ? 0.0 : 1.0));
        EXPECT_EQ(by_combo.f.edits, by_label.f.edits);
    }
}

TEST(TitleBar, TheHeaderEndsTenBeforeTheRightEdgeFromTheFirstFrameOn) {
    for (const bool expanded : {true, false}) {
        SCOPED_TRACE(expanded ? "full layout" : "compact layout");
        // No frame is drawn by the constructor, so the loop's first pass really is the bar's
        // first. A right-aligned row that needed one frame to learn its own width would fail
        // there.
        Bar bar(0);
        bar.cells.expanded = expanded;
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(frame);
            bar.frame();
            const veska::Rect row = bar.last.header_row.rect;
            // The right edge is expected at 1521 - 10 = 1511, within one thirty-second of a point
            // plus 0.01 for float error.
            EXPECT_NEAR(row.max.x, 1521.0f - 10.0f, 1.0f / 32.0f + 0.01f);
            EXPECT_GT(row.min.x, bar.last.zoom_field.rect.max.x);
            EXPECT_NEAR(bar.last.zoom_field.rect.width(), 46.0f, 0.01f);
        }
    }
}

TEST(TitleBar, TheHeaderStaysInPlaceWhileItsTextsChange) {
    // Other combo texts and the other switch text: the row still ends where it should.
    Bar bar;
    bar.f.set(param_id("DC Coupling"), 1.0);
    bar.f.set(param_id("Lookahead"), 1.0);
    bar.f.set(param_id("Oversampling"), 1.0);
    bar.f.set(param_id("Oversampling Quality"), 1.0);
    bar.f.set(param_id("Filter Pitch Track"), 1.0);
    bar.f.set(param_id("Master Tuning"), 1.0);
    // A single frame follows all the changes, so the row must already be placed for its new texts
    // and not for the widths of the frame before.
    bar.frame();
    EXPECT_NEAR(bar.last.header_row.rect.max.x, 1511.0f, 1.0f / 32.0f + 0.01f);
    bar.click(bar.last.header.compact_switch.rect);
    EXPECT_FALSE(bar.cells.expanded);
    EXPECT_NEAR(bar.last.header_row.rect.max.x, 1511.0f, 1.0f / 32.0f + 0.01f);
}

} // namespace
} // namespace torvellin
