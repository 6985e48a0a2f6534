// The wet feedback delay and filter modulation panels: the indices read from the parameters, the
// time knobs' binding in each sync mode (and that a Host division shows the time the engine
// gives it), the step row, the column widths, and the panel as drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editor_fixture.hpp"
#include "engine_harness.hpp"
#include "panel_passes.hpp"
#include "torvellin/gui/feedback_delay_panel.hpp"

namespace torvellin {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
// Entry 0 is L and entry 1 is R, the same order as the step, knob and sync arrays in the panel's
// responses.
const DelaySideIds& L = DELAY_SIDES[0];
const DelaySideIds& R = DELAY_SIDES[1];

// Both functions read the same normalized value on their own scale: the mode has six choices, so v
// is multiplied by 5 and rounded, and the sync has three, so v is multiplied by 2. For 0.74 that
// gives 3.7, mode 4, and 1.48, sync 1; 0.76 moves the sync to 2 (1.52) and leaves the mode at 4. A
// result outside the choices falls back to index 0 instead of being clamped to the last one, and
// so does NaN.
TEST(DelayPanelIndices, ModeAndSyncFromTheirNormalizedValues) {
    struct Case {
        double v;
        std::uint32_t mode, sync;
    };
    const Case cases[] = {
        {0.0, 0, 0},  {0.2, 1, 0}, {0.6, 3, 1}, {0.74, 4, 1},
        {0.76, 4, 2}, {1.0, 5, 2}, {1.1, 0, 2}, // 5.5 rounds to 6, which counts as "Off"
        {1.3, 0, 0},                            // 2.6 rounds to 3, which counts as "Free"
        {-0.2, 0, 0}, {NaN, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(mod_source_index(c.v), c.mode);
        EXPECT_EQ(delay_sync_index(c.v), c.sync);
    }
}

// A tempo counts only strictly between 10 and 1000 BPM: 10.5 and 999 pass through unchanged, while
// both limits, zero, negative and non-finite values are replaced by 120.
TEST(DelayPanelIndices, TheTempoOfAHostDivisionIsTheEnginesRule) {
    struct Case {
        double transport, used;
    };
    for (const Case c : {Case{90.0, 90.0}, Case{10.5, 10.5}, Case{999.0, 999.0}, Case{10.0, 120.0},
                         Case{1000.0, 120.0}, Case{0.0, 120.0}, Case{-90.0, 120.0},
                         Case{NaN, 120.0}, Case{INF, 120.0}}) {
        EXPECT_EQ(delay_tempo_bpm(c.transport), c.used) << c.transport;
    }
}

// The caption and two equal controls fill the column: 62 + 54 + 62 = 178. In narrower columns the
// caption stops shrinking at 46 and the controls give up the rest, as in 27 + 46 + 27 = 100.
TEST(DelayPanelLayout, ColumnWidthsAndTheStepRow) {
    struct Case {
        float available, control, caption;
    };
    for (const Case c : {Case{178.0f, 62.0f, 54.0f}, Case{150.0f, 52.0f, 46.0f},
                         Case{120.0f, 37.0f, 46.0f}, Case{100.0f, 27.0f, 46.0f}}) {
        SCOPED_TRACE(c.available);
        const DelayCellWidths w = delay_cell_widths(c.available);
        EXPECT_FLOAT_EQ(w.control, c.control);
        EXPECT_FLOAT_EQ(w.caption, c.caption);
    }
    EXPECT_FLOAT_EQ(delay_cell_widths(60.0f).caption, 46.0f);
    EXPECT_FLOAT_EQ(delay_cell_widths(30.0f).caption, 46.0f) << "never below 40 + 2 x -8";

    // One row serves both sides, so it appears as soon as either sync mode is not "Free" (0). The
    // single caption reads "Pitch Note" if either side is on 2, even when the other is on a
    // division.
    struct Step {
        std::uint32_t l, r;
        bool shown;
        const char* caption;
    };
    for (const Step s : {Step{0, 0, false, "Div"}, Step{1, 0, true, "Div"}, Step{0, 1, true, "Div"},
                         Step{1, 2, true, "Pitch Note"}, Step{2, 0, true, "Pitch Note"},
                         Step{1, 1, true, "Div"}}) {
        SCOPED_TRACE(::testing::Message() << s.l << " / " << s.r);
        EXPECT_EQ(delay_step_row_shown(s.l, s.r), s.shown);
        EXPECT_EQ(delay_step_caption(s.l, s.r), s.caption);
    }
}

TEST(DelayTimeKnob, WhatItEditsAndShowsInEachSyncMode) {
    struct Case {
        const char* name;
        std::uint32_t sync;
        // Stored with set_plain, so these are positions in the choice lists and not normalized
        // values: division 24 is 1/4, 15 is 1/8 and 74 is 1/1; pitch 39 is A4 and 48 is C4, so a
        // higher index is a lower note and a longer time.
        double division, pitch; // plain indices
        double tuning, tempo;
        // The effective time in milliseconds, as the engine would publish it for the L side.
        float meter;
        std::uint32_t id;
        // Set in the two synced modes, where the knob edits an index and so needs a time in
        // milliseconds to display. In free mode the parameter is the time itself.
        bool has_override;
        double value_ms;
        bool position_given;
        float position;
    };
    // A quarter note lasts 60000 / BPM ms, so 500 at 120 BPM, and a whole note 240000 / BPM. A
    // pitch gives one period of the note, 1000 / Hz; C4 is nine semitones under A4, about 261.63
    // Hz or 3.82 ms. The meter moves only the position marker: with 1/8 selected and 500 ms
    // metered, the value stays 250 while the marker goes to 1/4, index 24 of 148. Free mode gives
    // no marker even with a meter of 12 ms.
    const Case cases[] = {
        {"free: the time itself", 0, 15, 48, 440, 120, 12.0f, L.time, false, 0.0, false, 0.0f},
        {"host 1/4 at 120", 1, 24, 48, 440, 120, 0.0f, L.division, true, 500.0, false, 0.0f},
        {"host 1/4 at 90", 1, 24, 48, 440, 90, 0.0f, L.division, true, 666.6666667, false, 0.0f},
        {"host 1/1 at 333", 1, 74, 48, 440, 333, 0.0f, L.division, true, 240000.0 / 333, false,
         0.0f},
        {"host: the meter's division", 1, 15, 48, 440, 120, 500.0f, L.division, true, 250.0, true,
         24.0f / 148.0f},
        {"host: a meter of 0.001 ms or less", 1, 15, 48, 440, 120, 0.001f, L.division, true, 250.0,
         false, 0.0f},
        {"pitch A4 at 440 Hz", 2, 15, 39, 440, 120, 0.0f, L.pitch, true, 1000.0 / 440.0, false,
         0.0f},
        {"pitch C4 at 440 Hz", 2, 15, 48, 440, 120, 0.0f, L.pitch, true,
         1000.0 / (440.0 * std::exp2(-9.0 / 12.0)), false, 0.0f},
        {"pitch A4 at 432 Hz", 2, 15, 39, 432, 120, 0.0f, L.pitch, true, 1000.0 / 432.0, false,
         0.0f},
        {"pitch: the meter's note", 2, 15, 48, 440, 120, 1000.0f / 440.0f, L.pitch, true,
         1000.0 / (440.0 * std::exp2(-9.0 / 12.0)), true, 39.0f / 144.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::EditorFixture f;
        f.params->set_plain(L.division, c.division);
        f.params->set_plain(L.pitch, c.pitch);
        f.meters[L.meter_id] = c.meter;
        const DelayKnobBinding b = delay_knob_binding(L, c.sync, f.context(), c.tuning, c.tempo);
        EXPECT_EQ(b.id, c.id);
        EXPECT_EQ(b.has_override, c.has_override);
        if (c.has_override) {
            EXPECT_NEAR(b.value_override, c.value_ms, 1e-6);
        }
        EXPECT_EQ(b.meter_position_given, c.position_given);
        if (c.position_given) {
            EXPECT_FLOAT_EQ(b.meter_position, c.position);
        }
    }
}

// The knob's Host and Pitch times against the effective time the engine publishes (meter 0x58,
// mode "Manual", so unmodulated) for the same settings and host tempo.
TEST(DelayTimeKnob, ShowsTheTimeTheEngineGivesTheDivisionOrNote) {
    struct Case {
        std::uint32_t sync;
        std::uint32_t division, pitch;
        double tempo;
    };
    // The tempos 5, 2000 and NaN are outside the accepted range, so both sides have to arrive at
    // 120 BPM independently; division 24 at 5 BPM must come out as 500 ms, not 12000.
    const Case cases[] = {{1, 24, 48, 90.0},   {1, 15, 48, 145.0}, {1, 24, 48, 5.0},
                          {1, 41, 48, 2000.0}, {1, 74, 48, NaN},   {2, 15, 39, 120.0},
                          {2, 15, 60, 120.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "sync " << c.sync << " at " << c.tempo);
        testing::Harness h;
        TorvellinParams& p = h.params();
        testing::set_both(p.feedback_delay_mode_l, p.feedback_delay_mode_r, 1); // "Manual"
        testing::set_both(p.feedback_delay_sync_mode_l, p.feedback_delay_sync_mode_r, c.sync);
        testing::set_both(p.feedback_division_l, p.feedback_division_r, c.division);
        testing::set_both(p.feedback_delay_pitch_l, p.feedback_delay_pitch_r, c.pitch);
        // The engine gets the raw host tempo, while the knob below gets it through
        // delay_tempo_bpm, so the comparison covers the fallback too. Parameters and tempo are set
        // before activation, and the meter is read after a run has published it.
        h.tempo = c.tempo;
        h.activate();
        h.run({testing::Signal(64, 0.0), testing::Signal(64, 0.0)}, 2, 64);

        test::EditorFixture f;
        f.params->set_plain(L.division, c.division);
        f.params->set_plain(L.pitch, c.pitch);
        // The test sets no tuning on either side, so the pitch cases need the engine and the
        // editor to start from the same reference.
        const double tuning = static_cast<float>(f.context().get_value(MASTER_TUNING_ID));
        const DelayKnobBinding b =
            delay_knob_binding(L, c.sync, f.context(), tuning, delay_tempo_bpm(c.tempo));
        // The tolerance is relative because the times reach from about 2 ms for A4 to 2000 ms for
        // a whole note at 120 BPM.
        EXPECT_NEAR(b.value_override, h.meter(0x58), 1e-4 * b.value_override);
    }
}

// The delay panel in a column of its own (the frame's inner width, 178).
struct DelayPanel {
    // Declared before ctx, which is initialized from it; members are built in declaration order.
    test::EditorFixture f;
    veska::EditorContext ctx = f.context();
    test::PanelPasses pp{{178.0f, 272.0f}};
    FeedbackDelayResponses last;

    DelayPanel() {
        // The callback captures this, so the object has to stay where it was built. Each pass
        // overwrites last, which therefore describes the most recent one.
        pp.ui = [this](veska::Ui& ui) { last = draw_feedback_delay_panel(ui, ctx); };
    }
    // Runs two passes, so the texts and responses that a test checks come from a pass that follows
    // one with the same parameter values.
    void frames() {
        pp.run();
        pp.run();
    }
};

TEST(DelayPanel, TheStepRowAndItsCellsFollowTheSyncModes) {
    DelayPanel p;
    p.frames();
    EXPECT_TRUE(p.pp.texts("Div").empty());
    EXPECT_TRUE(p.pp.texts("Pitch Note").empty());
    EXPECT_EQ(p.last.step[0].rect, veska::Rect::nothing()) << "no step row: the Sync row is last";

    // The normalized 0.5 is index 1 of the three sync modes (0.5 x 2).
    p.f.set(L.sync_mode, 0.5); // L "Host", R "Free"
    p.frames();
    ASSERT_EQ(p.pp.texts("Div").size(), 1u);
    EXPECT_EQ(p.pp.texts("1/8").size(), 1u) << "L: the division combo";
    const auto dash = p.pp.texts("---");
    // Has to stop the test on failure, because dash[0] is read next.
    ASSERT_EQ(dash.size(), 1u) << "R: no combo";
    EXPECT_EQ(dash[0].galley.color, veska::editor_widget_visuals().weak_text_color());
    EXPECT_GT(dash[0].pos.x, 178.0f / 2.0f);

    // L stays on "Host", yet the shared caption changes to "Pitch Note" because one side on a
    // pitch is enough.
    p.f.set(R.sync_mode, 1.0); // R "Pitch"
    p.frames();
    EXPECT_EQ(p.pp.texts("Pitch Note").size(), 1u);
    EXPECT_EQ(p.pp.texts("C4").size(), 1u) << "R: the note combo";
    EXPECT_TRUE(p.pp.texts("---").empty());
    EXPECT_LE(p.last.step[1].rect.max.y, 272.0f) << "the last row inside the column's frame";
    EXPECT_LE(p.last.step[1].rect.max.x, 178.0f);
}

TEST(DelayPanel, AnOffSidesKnobIsGreyedAndTheOtherFollowsItsOwnMode) {
    DelayPanel p;
    // The normalized 0.2 is mode 1 (0.2 x 5). Both sync modes stay "Free", so the mode alone
    // decides which knob is enabled.
    p.f.set(R.mode, 0.2); // R "Manual"; L stays "Off"
    p.frames();
    EXPECT_FALSE(p.last.knob[0].enabled);
    EXPECT_TRUE(p.last.knob[1].enabled);
    EXPECT_FLOAT_EQ(p.last.knob[0].rect.min.x, 0.0f);
    EXPECT_FLOAT_EQ(p.last.knob[1].rect.max.x, 178.0f) << "the R knob at the right edge";
    EXPECT_EQ(p.pp.texts("Time L").size(), 1u);
    EXPECT_EQ(p.pp.texts("Manual").size(), 1u);
}

TEST(DelayPanel, ASyncComboSetsTheModeAndTheSwitchAndShowsTheStepRow) {
    DelayPanel p;
    p.frames();
    // The click position comes from the last drawn pass, so the panel must have been drawn before
    // this. Opening the list must not edit a parameter.
    p.pp.passes.click(p.pp.ui, p.last.sync[1].rect.center());
    ASSERT_TRUE(p.f.edits.empty()) << "the list opened";
    p.pp.click_text("Host");
    // One choice writes two parameters, the sync mode and the separate sync switch; checking the
    // whole edit list also shows that nothing on the L side was touched.
    EXPECT_EQ(p.f.edits, test::gestures({{R.sync_mode, 0.5}, {R.sync, 1.0}}));
    p.frames();
    EXPECT_EQ(p.pp.texts("Div").size(), 1u);
    EXPECT_EQ(p.pp.texts("Host").size(), 1u) << "the R face; the list closed";
    EXPECT_EQ(p.pp.texts("---").size(), 1u) << "L stays free";
}

} // namespace
} // namespace torvellin
