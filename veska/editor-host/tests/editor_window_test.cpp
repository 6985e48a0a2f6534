// EditorWindow as a state machine: a fake clock, shell, renderer and URL launcher around the real
// toolkit (no GPU, no window). Size debounce and settling, parameter polling, the repaint due time,
// scale rules, input translation, links, device-loss recovery and windows without a renderer.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "log_sink.hpp"
#include "stub_params.hpp"
#include "veska/editor_host/editor_window.hpp"
#include "veska/editor_host/gui_ui.hpp"
#include "veska/editor_host/theme.hpp"

namespace veska {
namespace {

using namespace std::chrono_literals;

// Time moves only when a test calls advance, so intervals are exact to the nanosecond and a test
// that covers an hour does not wait for it.
class FakeClock final : public WindowClock {
public:
    time_point now() const override { return now_; }
    void advance(std::chrono::nanoseconds d) { now_ += d; }

private:
    // Starting one hour in means that a time up to an hour earlier still lies at or after the
    // epoch.
    time_point now_{std::chrono::hours(1)};
};

// Plays the window. A resize is only written down and sends no ResizedEvent back, so a test that
// wants the window's answer must send the event itself.
class FakeShell final : public WindowShell {
public:
    void resize(EditorSize logical) override { resizes.push_back(logical); }
    double scale() const override { return scale_; }
    // The request takes effect at once: the next call of scale() already answers the new value.
    void request_scale(double s) override {
        scale_requests.push_back(s);
        scale_ = s;
    }
    double scale_ = 1.0;
    std::vector<EditorSize> resizes;
    std::vector<double> scale_requests;
};

// What the fake renderers of one window did.
struct RendererLog {
    // The log belongs to the fixture and not to a renderer, so its counts run on when a lost
    // renderer is replaced.
    int created = 0;
    std::vector<EditorSize> created_at;
    std::vector<DeviceLostFlag> flags;
    std::vector<EditorSize> configured;
    int paints = 0;
    float last_ppp = 0.0f;
    std::chrono::nanoseconds acquire{0};
    std::uint32_t max_side = 16384;
    bool refuse = false; // the factory answers none
};

// Keeps a reference to the log, which must therefore outlive the renderer. The fixture ensures
// this by declaring its window after the log, so that the window is destroyed first.
class FakeRenderer final : public GpuRenderer {
public:
    explicit FakeRenderer(RendererLog& log) : log_(log) {}
    void paint(const TexturesDelta&, const PaintList&, float ppp) override {
        ++log_.paints;
        log_.last_ppp = ppp;
    }
    std::chrono::nanoseconds last_acquire() const override { return log_.acquire; }
    std::uint32_t max_side() const override { return log_.max_side; }

protected:
    void configure(EditorSize size) override { log_.configured.push_back(size); }

private:
    RendererLog& log_;
};

// Parameters 1 ... 3 with values the test moves.
class FakeParams final : public test::StubParams {
public:
    std::map<std::uint32_t, double> values{{1, 0.25}, {2, 0.5}, {3, 0.75}};
    // Looks up with find because operator[] would insert a missing id and cannot be used in a
    // const method. An unknown id answers none.
    std::optional<double> get_normalized(std::uint32_t id) const noexcept override {
        auto it = values.find(id);
        return it == values.end() ? std::nullopt : std::optional<double>(it->second);
    }
};

// What the UI passes saw, summed over passes.
struct Seen {
    int passes = 0;
    std::string text;
    std::vector<KeyEvent> keys;
    Vec2 scroll;
    int clicks = 0;
};

// A test changes the result of setup() if it needs to, opens the window, lets it settle, then
// sends events and steps frames. Several tests open a new window for each case in a loop; the
// counters, the shared size and the parameters carry over from case to case, so tests compare
// differences or clear what they check.
class Window : public ::testing::Test {
protected:
    // The defaults make one logical pixel one physical pixel, so sizes can be compared without
    // conversion unless a test picks another scale.
    EditorWindowSetup setup(EditorSize logical = {400, 300}, double open_scale = 1.0,
                            bool fixed = true) {
        // The app records the pass's input before it calls the hook, so the record is complete
        // whatever the hook does.
        auto app =
            std::make_shared<SharedEditorApp>(make_editor_app([this](Ui& ui, const EditorContext&) {
                ++seen.passes;
                const InputState& in = ui.input();
                seen.text += in.text;
                seen.keys.insert(seen.keys.end(), in.key_events.begin(), in.key_events.end());
                seen.scroll += in.raw_scroll_delta;
                seen.clicks += in.clicked[0] ? 1 : 0;
                if (ui_hook) {
                    ui_hook(ui);
                }
            }));
        EditorWindowSetup s(EditorContext::headless(params), app, scale);
        s.shared_size = shared;
        s.gui = std::make_shared<GuiContext>();
        s.visuals = editor_widget_visuals();
        s.gui->set_visuals(s.visuals);
        s.device_lost = make_device_lost_flag();
        s.watched_ids = {1, 2, 3};
        // Equal to the starting values in FakeParams, so polling finds no movement until a test
        // changes a parameter.
        s.watched_values = {0.25, 0.5, 0.75};
        s.logical_size = logical;
        s.open_scale = open_scale;
        s.scale_fixed = fixed;
        s.make_renderer = [this](EditorSize physical, DeviceLostFlag flag) {
            // Refusing comes before the counting, so created and created_at tell only of renderers
            // that were really handed out.
            if (renderers.refuse) {
                return std::unique_ptr<GpuRenderer>();
            }
            ++renderers.created;
            renderers.created_at.push_back(physical);
            // The flag is kept so that a test can compare the one given to a rebuilt renderer with
            // the one before it.
            renderers.flags.push_back(flag);
            auto r = std::make_unique<FakeRenderer>(renderers);
            r->resize(physical);
            return std::unique_ptr<GpuRenderer>(std::move(r));
        };
        s.clock = clock;
        // Links are collected here, so running the tests opens no browser.
        s.launch_url = [this](std::string url) { launched.push_back(std::move(url)); };
        return s;
    }

    // The editor's scale and the shell's scale are both set before the window is built; otherwise
    // a case would start with the scale left by the one before. The assignment at the end builds
    // the new window first and then destroys the former one.
    void open(EditorWindowSetup s) {
        scale.set(s.open_scale);
        shell.scale_ = s.open_scale;
        window = build_editor_window(shell, std::move(s));
    }
    void open() { open(setup()); }

    // One frame after d.
    void frame(std::chrono::milliseconds d = 15ms) {
        // The clock moves before the call, so the frame sees d as already elapsed.
        clock->advance(d);
        window->on_frame(shell);
    }
    // Frames every 15 ms until at least d has passed.
    void frames_for(std::chrono::milliseconds d) {
        // The time is rounded up to whole frames: 280 ms gives 19 frames, which is 285 ms, while
        // 300 ms gives exactly 20.
        for (auto t = 0ms; t < d; t += 15ms) {
            frame();
        }
    }
    // Past the settling of the first resize, then frames until nothing asks for a pass.
    void settle() {
        // The wait must outlast SIZE_SETTLE, because no painting happens before that and the loop
        // below would take the silence for idleness.
        frames_for(SIZE_SETTLE + 30ms);
        for (int i = 0; i < 20; ++i) {
            const int before = renderers.paints;
            frame();
            // Idle is judged by paints and not by passes. A UI that keeps asking for passes but
            // draws the same picture therefore settles too.
            if (renderers.paints == before) {
                return;
            }
        }
        // FAIL leaves only this helper: the test is marked as failed, but its remaining lines
        // still run.
        FAIL() << "the window never became idle";
    }
    void event(const WindowEvent& e) { window->on_event(shell, e); }
    // Runs a single frame however long d is. With 1s the clock jumps once, so the answer shows
    // what one late frame does and not what a second of frames would do.
    int paints_after_frame(std::chrono::milliseconds d = 15ms) {
        const int before = renderers.paints;
        frame(d);
        return renderers.paints - before;
    }
    // A frame that goes on runs a UI pass; it paints only when the picture changed.
    int passes_after_frame(std::chrono::milliseconds d = 15ms) {
        const int before = seen.passes;
        frame(d);
        return seen.passes - before;
    }

    // Shared with the window, which reads the same clock that frame() advances.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    FakeShell shell;
    RendererLog renderers;
    std::vector<std::string> launched;
    std::shared_ptr<FakeParams> params = std::make_shared<FakeParams>();
    EditorScale scale{1.0};
    // The copy in the setup refers to the same stored size, so a store here reaches the open
    // window and a size stored by the window can be read here.
    SharedSize shared;
    // Looked up anew on every pass, so a test can set, swap or clear it while the window is open.
    std::function<void(Ui&)> ui_hook;
    Seen seen;
    // Declared last and so destroyed first, while the log, the shell and the other members it was
    // built with still exist.
    std::unique_ptr<EditorWindow> window;
};

TEST_F(Window, BuildsTheRendererAtTheOpenScaleAndSettlesBeforePainting) {
    open(setup({1521, 975}, 1.5));
    ASSERT_EQ(renderers.created_at.size(), 1u);
    // The exact products are 2281.5 and 1462.5. Rounding halves to even would also give 2282 but
    // would turn the height into 1462, so the height is what tells the two rules apart.
    EXPECT_EQ(renderers.created_at[0], (EditorSize{2282, 1463})) << "1521 x 1.5 rounds away";
    // The first resize event reports the open size itself, and counts as a size change.
    EXPECT_EQ(shared.load(), (EditorSize{1521, 975}));
    // This runs 19 frames, up to 285 ms, just short of the settling time. The two frames after it
    // reach 315 ms.
    frames_for(SIZE_SETTLE - 20ms);
    EXPECT_EQ(renderers.paints, 0);
    frames_for(30ms);
    EXPECT_GE(renderers.paints, 1);
    EXPECT_FLOAT_EQ(renderers.last_ppp, 1.5f);
    EXPECT_TRUE(shell.resizes.empty());
    settle();
    EXPECT_EQ(paints_after_frame(1s), 0) << "nothing changed: no pass, no paint";
}

TEST_F(Window, ASharedSizeIsAppliedOnItsSecondSight) {
    open();
    settle();
    // Taken before the store, so that a pass in either of the two frames below would show up in
    // the comparison further down.
    const int passes = seen.passes;
    shared.store({800, 500});
    frame();
    EXPECT_TRUE(shell.resizes.empty()) << "first sight only notes it";
    frame();
    ASSERT_EQ(shell.resizes, (std::vector<EditorSize>{{800, 500}})) << "second sight applies it";
    EXPECT_EQ(renderers.configured.back(), (EditorSize{800, 500}));
    EXPECT_EQ(window->logical_size(), (EditorSize{800, 500}));
    // Settling: no pass for 300 ms after the change, then one.
    frames_for(SIZE_SETTLE - 30ms);
    EXPECT_EQ(seen.passes, passes);
    frames_for(45ms);
    EXPECT_GT(seen.passes, passes);
}

TEST_F(Window, ASizeThatKeepsChangingIsAppliedEvery250Ms) {
    open();
    settle();
    const int paints = renderers.paints;
    std::vector<std::chrono::milliseconds> applied_at;
    auto t = 0ms;
    for (std::uint32_t i = 0; i < 40; ++i, t += 15ms) { // 600 ms of dragging
        // The width differs on every frame, so no size is seen twice and the rule of the second
        // sight cannot apply one. Only the time limit can.
        shared.store({500 + i, 400});
        const std::size_t before = shell.resizes.size();
        frame();
        if (shell.resizes.size() > before) {
            applied_at.push_back(t);
        }
    }
    // With at least 250 ms between them, two sizes fit into 600 ms of dragging. A third would need
    // 750 ms.
    ASSERT_EQ(applied_at.size(), 2u);
    EXPECT_GE(applied_at[1] - applied_at[0], SIZE_APPLY_AFTER);
    EXPECT_EQ(renderers.paints, paints) << "no painting while the size moves";
}

TEST_F(Window, SharedSizesWithAZeroSideNeverResize) {
    open();
    settle();
    // The packed values give one side zero, then the other, then both.
    for (std::uint64_t packed : {std::uint64_t{500}, std::uint64_t{500} << 32, std::uint64_t{0}}) {
        shared.store(unpack_editor_size(packed));
        // Longer than both the 250 ms after which a moving size is applied and the settling time,
        // so the size is refused and not merely delayed.
        frames_for(400ms);
    }
    EXPECT_TRUE(shell.resizes.empty());
    EXPECT_EQ(window->logical_size(), (EditorSize{400, 300}));
}

TEST_F(Window, AfterItsOwnResizeTheWindowIsNotAskedAgain) {
    open();
    settle();
    // The event also writes its size to the shared size. The frames below then find the size the
    // window already has, and two of them are needed because a size is applied only on its second
    // sight.
    event(ResizedEvent{1000, 600, {1000, 600}, 1.0, 1.0});
    EXPECT_EQ(shared.load(), (EditorSize{1000, 600}));
    frame();
    frame();
    EXPECT_TRUE(shell.resizes.empty());
    EXPECT_EQ(renderers.configured.back(), (EditorSize{1000, 600})) << "the reported size";
    EXPECT_EQ(window->logical_size(), (EditorSize{1000, 600}));
}

TEST_F(Window, ResizeEventsAreConstrainedByTheLimits) {
    auto s = setup({400, 300});
    s.limits = {{400, 300}, {800, 600}};
    s.aspect_ratio = AspectRatio{4, 3};
    open(std::move(s));
    settle();
    struct Case {
        EditorSize physical;
        double scale;
        EditorSize shared;
    } cases[] = {
        {{2000, 2000}, 1.0, {800, 600}},
        {{100, 100}, 1.0, {400, 300}},
        {{1000, 600}, 2.0, {400, 300}}, // 500 x 300 logical, the height leads
    };
    // Limits and ratio act on logical sizes. The last case divides 1000 x 600 by 2 to get 500 x
    // 300; the height of 300 stays and the width becomes 300 x 4 / 3 = 400.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.physical.width);
        // The shell and the editor take the event's scale beforehand. If they differed from it,
        // the fixed scale would be defended and the event's size not taken.
        shell.scale_ = c.scale;
        scale.set(c.scale);
        event(ResizedEvent{c.physical.width / c.scale, c.physical.height / c.scale, c.physical,
                           c.scale, 1.0 / c.scale});
        EXPECT_EQ(shared.load(), c.shared);
    }
}

// The cases put the threshold between 1e-11 and 1e-9. A value that is not a number runs no pass.
TEST_F(Window, ParametersThatMoveMoreThanTheEpsilonRunAPass) {
    struct Case {
        double moved_to;
        int passes;
    } cases[] = {
        {0.25 + 1e-11, 0},
        {0.25 + 1e-9, 1},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moved_to);
        // Put back before opening, so the new window starts with the value it watches and not with
        // the one left by the previous case.
        params->values[1] = 0.25;
        open();
        settle();
        params->values[1] = c.moved_to;
        EXPECT_EQ(passes_after_frame(), c.passes);
    }
}

TEST_F(Window, TheUisRepaintDelayIsKeptUpToAnHour) {
    struct Case {
        double delay_s;
        bool due;
    } cases[] = {{0.5, true}, {3600.0, true}, {3600.000000001, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay_s);
        // Set before opening, so that the last pass while settling has already asked for the
        // delay.
        ui_hook = [&](Ui& ui) { ui.ctx().request_repaint_after(c.delay_s); };
        open();
        settle();
        const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::duration<double>(c.delay_s));
        // The 200 ms of margin cover the frames that settle() ran after the last pass, as the
        // delay counts from that pass. At 0.5 s the first frame comes 300 ms later and the second
        // 700 ms later.
        EXPECT_EQ(passes_after_frame(delay - 200ms), 0) << "not yet due";
        EXPECT_EQ(passes_after_frame(400ms), c.due ? 1 : 0);
        // The hook refers to the loop's c, so it is dropped before that case ends.
        ui_hook = nullptr;
    }
}

TEST_F(Window, AnUnchangedPictureIsNotPaintedAgain) {
    // Like a meter that asks for a frame every 33 ms: a pass each time, a paint only when its
    // shapes change, or when something asks for the window to be painted.
    float width = 40.0f;
    ui_hook = [&](Ui& ui) {
        ui.ctx().request_repaint_after(0.033);
        ui.painter().rect_filled(Rect::from_min_size({10, 10}, {width, 20}), 0.0f,
                                 Color32::from_rgb(200, 40, 40));
    };
    open();
    settle();
    const int paints = renderers.paints;
    EXPECT_EQ(passes_after_frame(45ms), 1) << "the UI still runs for its meters";
    EXPECT_EQ(renderers.paints, paints) << "the same picture is on screen";
    // The hook reads width by reference, so the next pass draws a rectangle one point wider.
    width = 41.0f;
    EXPECT_EQ(paints_after_frame(45ms), 1) << "the shapes changed";
    EXPECT_EQ(paints_after_frame(45ms), 0);
    // The shapes stay the same here, so only the event can cause the paint that follows.
    event(DamagedEvent{});
    EXPECT_EQ(paints_after_frame(), 1) << "the window's contents were lost";
    EXPECT_EQ(paints_after_frame(45ms), 0);
}

TEST_F(Window, AFixedScaleIsDefendedAgainstTheWindowsScale) {
    struct Case {
        bool fixed;
        double event_scale;
        std::vector<double> requested;
        double editor_scale_after;
        bool size_taken;
    } cases[] = {
        {true, 1.0, {2.0}, 2.0, false},
        {true, 2.0004, {}, 2.0, true}, // within 0.001: an ordinary resize
        {true, 2.0011, {2.0}, 2.0, false},
        {false, 1.5, {}, 1.5, true}, // following the system: the window's scale wins
    };
    // The window opens at 2.0 and the tolerance is 0.001: 2.0004 is taken as equal and the editor
    // stays at exactly 2.0, while 2.0011 is refused and 2.0 is requested again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event_scale);
        open(setup({400, 300}, 2.0, c.fixed));
        settle();
        shell.scale_requests.clear();
        // Set directly and not through request_scale, which would add an entry to the requests
        // under test.
        shell.scale_ = c.event_scale;
        // Emptied so that a size found after the event can only come from the event.
        shared.clear();
        event(ResizedEvent{400, 300, {800, 600}, c.event_scale, 1.0 / c.event_scale});
        EXPECT_EQ(shell.scale_requests, c.requested);
        EXPECT_EQ(scale.get(), c.editor_scale_after);
        EXPECT_EQ(shared.load().has_value(), c.size_taken);
    }
}

TEST_F(Window, AHostScaleChangeResizesTheRendererAndAsksTheWindow) {
    open();
    settle();
    // Plays the host, which sets the scale without any window event; the next frame has to notice
    // it by itself.
    scale.set(2.0);
    EXPECT_EQ(paints_after_frame(), 1);
    EXPECT_EQ(renderers.configured.back(), (EditorSize{800, 600}));
    EXPECT_EQ(shell.scale_requests, (std::vector<double>{2.0}));
    EXPECT_FLOAT_EQ(renderers.last_ppp, 2.0f);
    scale.set(2.0);
    EXPECT_EQ(paints_after_frame(), 0) << "the same scale again changes nothing";
}

TEST_F(Window, WheelLinesAndPixelsBecomePoints) {
    struct Case {
        bool in_lines;
        Vec2 delta;
        float zoom;
        Vec2 points;
    } cases[] = {
        {true, {0, -1}, 1.0f, {0, -20}},
        {true, {1, 0}, 2.0f, {20, 0}}, // lines ignore the zoom
        {false, {0, 30}, 1.5f, {0, 20}},
    };
    // One wheel line is 20 points. Pixels are divided by the zoom: 30 pixels at 1.5 give 20
    // points.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points.y);
        ui_hook = [&](Ui& ui) { ui.ctx().set_zoom_factor(c.zoom); };
        open();
        settle();
        // Cleared after settling, so the sum holds only what this wheel event brings.
        seen.scroll = {};
        event(WheelEvent{c.delta, c.in_lines, 0});
        frames_for(300ms); // the adapter hands wheel points out over several passes
        EXPECT_NEAR(seen.scroll.x, c.points.x, 1e-3);
        EXPECT_NEAR(seen.scroll.y, c.points.y, 1e-3);
    }
}

TEST_F(Window, TypedTextAndKeysWithAndWithoutControl) {
    const auto chars = [](const char* s) { return WindowKey{NamedKey::Character, s}; };
    struct Case {
        const char* what;
        WindowKey key;
        bool down;
        std::uint32_t modifiers;
        std::string text;
        std::vector<Key> keys;
    } cases[] = {
        {"two letters: two characters, no key", chars("ab"), true, 0, "ab", {}},
        {"one letter: its character and its key", chars("q"), true, 0, "q", {Key::Q}},
        {"capital and shift", chars("Q"), true, MODIFIER_SHIFT, "Q", {Key::Q}},
        {"control: no text", chars("ab"), true, MODIFIER_CONTROL, "", {}},
        {"control with one letter: the key", chars("c"), true, MODIFIER_CONTROL, "", {Key::C}},
        {"key up: no text", chars("q"), false, 0, "", {Key::Q}},
        {"controls are not typed", chars("\t\x7f\xc2\x85\xc2\xa0"), true, 0, "\xc2\xa0", {}},
        {"a named key", {NamedKey::Backspace, {}}, true, 0, "", {Key::Backspace}},
        {"space types but is no key", chars(" "), true, 0, " ", {}},
    };
    // Only a single character can also be a key, so "ab" is just text. In the case of the
    // controls, tab, delete and U+0085 are dropped, while the no-break space U+00A0 is kept as
    // text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open();
        settle();
        seen.text.clear();
        seen.keys.clear();
        event(KeyboardEvent{c.key, c.down, false, c.modifiers});
        frames_for(100ms);
        EXPECT_EQ(seen.text, c.text);
        std::vector<Key> keys;
        for (const KeyEvent& k : seen.keys) {
            keys.push_back(k.key);
            EXPECT_EQ(k.pressed, c.down);
            EXPECT_EQ(k.modifiers.ctrl, (c.modifiers & MODIFIER_CONTROL) != 0);
            // The command modifier follows control, so shortcuts written for command answer to the
            // control key.
            EXPECT_EQ(k.modifiers.command, k.modifiers.ctrl);
        }
        EXPECT_EQ(keys, c.keys);
    }
}

TEST_F(Window, APressAndReleaseWithinOneFrameAreAClick) {
    ui_hook = [](Ui& ui) { ui.allocate_rect(Rect{{0, 0}, {100, 100}}, Sense::click_only()); };
    open();
    settle();
    // The button events carry no position, so the cursor has to be moved first.
    event(CursorMovedEvent{{50, 50}, 0});
    event(ButtonPressedEvent{MouseButton::Left, 0});
    event(ButtonReleasedEvent{MouseButton::Left, 0});
    // Several frames run, so a click that was counted twice would show as well as one that was
    // lost.
    frames_for(100ms);
    EXPECT_EQ(seen.clicks, 1);
}

TEST_F(Window, AnUnfocusedWindowPaintsOncePerPacerInterval) {
    open();
    settle();
    // The pacer's interval follows from this time. The paints below are tried 50 ms and then 110
    // ms after the first one, on either side of 100 ms.
    renderers.acquire = 100ms; // a slow surface
    event(UnfocusedEvent{});
    event(DamagedEvent{});
    EXPECT_EQ(paints_after_frame(), 1) << "the first paint measures the surface";
    event(DamagedEvent{});
    EXPECT_EQ(paints_after_frame(50ms), 0) << "inside the interval";
    // No new event was sent: the damage reported before the skipped frame is still remembered and
    // painted now.
    EXPECT_EQ(paints_after_frame(60ms), 1) << "past it";
    // A press focuses and resets the pacer: painting resumes at once.
    event(DamagedEvent{});
    event(ButtonPressedEvent{MouseButton::Left, 0});
    // Only 15 ms have passed since the last paint, so without the reset this one would be held
    // back.
    EXPECT_EQ(paints_after_frame(), 1);
    EXPECT_TRUE(window->focused());
}

TEST_F(Window, OnlyTheFirstGoodLinkOfAFrameIsLaunched) {
    ui_hook = [](Ui& ui) {
        // Tied to a key press so that the passes during settling open nothing.
        if (ui.input().key_pressed(Key::L)) {
            ui.ctx().open_url("mailto:someone@example.com");
            ui.ctx().open_url(" \t https://kestrin.example/torvellin\xe2\x80\x83\n");
            ui.ctx().open_url("https://second.example");
        }
    };
    open();
    settle();
    event(KeyboardEvent{{NamedKey::Character, "l"}, true, false, 0});
    frames_for(60ms);
    // The mail link is refused without using up the frame's one launch. The next link loses its
    // white space, including the em space U+2003, and the third comes too late.
    EXPECT_EQ(launched, (std::vector<std::string>{"https://kestrin.example/torvellin"}));
}

TEST(LaunchableUrl, TrimsWhiteSpaceAndNeedsAWebScheme) {
    struct Case {
        const char* text;
        std::optional<std::string> url;
    } cases[] = {
        {"https://a.example", "https://a.example"},
        {"\xe3\x80\x80 http://a.example/x y \xc2\x85", "http://a.example/x y"},
        {"http://", "http://"},
        {"https:/", std::nullopt},
        {"ftp://a.example", std::nullopt},
        {"HTTP://a.example", std::nullopt},
        {"  ", std::nullopt},
        {"", std::nullopt},
        {"\xe2\x80\x8bhttps://a.example", std::nullopt}, // zero width space is no white space
        {"https://a.example\xff", "https://a.example\xff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(launchable_url(c.text), c.url);
    }
}

TEST_F(Window, ADeviceLossRebuildsOnceWithAFreshContext) {
    test::SinkScope log(LogLevel::Warn);
    open();
    settle();
    // A mark in the context's memory: if it can still be read after the rebuild, the old state was
    // carried over.
    window->gui()->insert_temp(Id::make("test:mark"), 1);
    // Holding the old context keeps its address in use, so the comparison of pointers below cannot
    // be misled by a new context at the same place. It is released before the weak pointer is
    // checked.
    GuiContextPtr old_gui = window->gui();
    const std::weak_ptr<GuiContext> first_gui = old_gui;
    const DeviceLostFlag old_flag = window->device_lost();
    old_flag->store(true);

    EXPECT_EQ(paints_after_frame(), 0) << "the rebuild frame paints nothing";
    ASSERT_EQ(renderers.created, 2);
    EXPECT_EQ(renderers.created_at[1], (EditorSize{400, 300}));
    // The old flag stays true, so a window that went on watching it would rebuild again on later
    // frames.
    EXPECT_NE(renderers.flags[1], old_flag);
    EXPECT_FALSE(renderers.flags[1]->load());
    EXPECT_EQ(window->device_lost(), renderers.flags[1]);
    EXPECT_NE(window->gui(), old_gui);
    EXPECT_FALSE(window->gui()->get_temp<int>(Id::make("test:mark")).has_value());
    old_gui.reset();
    EXPECT_TRUE(first_gui.expired()) << "the window keeps no copy of the lost context";

    EXPECT_EQ(paints_after_frame(), 1) << "then it paints";
    frames_for(100ms);
    EXPECT_EQ(renderers.created, 2) << "the old flag is no longer watched";
    const std::vector<test::LogLine> lines = log.sink.lines();
    // One loss gives one warning, also after the further frames above.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::Warn);
    EXPECT_EQ(lines[0].target, WINDOW_LOG_TARGET);
}

TEST_F(Window, WithoutARendererFramesKeepTheBookkeepingButRunNoUi) {
    renderers.refuse = true;
    open();
    frames_for(400ms);
    // The shared size is still followed without a renderer: noted on the first frame, passed to
    // the shell on the second.
    shared.store({600, 400});
    frame();
    frame();
    EXPECT_EQ(shell.resizes, (std::vector<EditorSize>{{600, 400}}));
    event(CursorMovedEvent{{10, 10}, 0});
    // The button is pressed and not released, so replaying it later would leave it held down in
    // the first pass.
    event(ButtonPressedEvent{MouseButton::Left, 0});
    frames_for(400ms);
    EXPECT_EQ(seen.passes, 0);

    // A later rebuild gets a renderer; the input of the blank time is not replayed.
    renderers.refuse = false;
    ui_hook = [](Ui& ui) { EXPECT_FALSE(ui.input().any_down()) << "a stale press"; };
    // The device loss flag also leads to a new attempt when the window had no renderer to lose.
    window->device_lost()->store(true);
    frames_for(100ms);
    // Without a pass the check inside the hook would not run at all, and the test would prove
    // nothing about the stale press.
    EXPECT_GT(seen.passes, 0);
}

TEST(MapKey, DigitsLettersAndEditingKeys) {
    struct Case {
        WindowKey key;
        std::optional<Key> mapped;
    } cases[] = {
        {{NamedKey::Character, "0"}, Key::Num0},
        {{NamedKey::Character, "9"}, Key::Num9},
        {{NamedKey::Character, "a"}, Key::A},
        {{NamedKey::Character, "Z"}, Key::Z},
        {{NamedKey::Character, " "}, {}},
        {{NamedKey::Character, "-"}, {}},
        {{NamedKey::Character, "ab"}, {}},
        {{NamedKey::Character, "\xc3\xa9"}, {}},
        {{NamedKey::Enter, {}}, Key::Enter},
        {{NamedKey::Tab, {}}, Key::Tab},
        {{NamedKey::ArrowLeft, {}}, Key::ArrowLeft},
        {{NamedKey::PageUp, {}}, Key::PageUp},
        {{NamedKey::Delete, {}}, Key::Delete},
        {{NamedKey::Escape, {}}, Key::Escape},
        {{NamedKey::Other, {}}, {}},
    };
    // Upper and lower case give the same key. Space, punctuation, two letters and a letter outside
    // ASCII give none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.text);
        EXPECT_EQ(map_key(c.key), c.mapped);
    }
}

TEST(ModifiersFromBits, AltControlShiftAndCommand) {
    // Command is set because control is, while mac_cmd stays off. Meta and the two lock keys,
    // checked last, leave the modifiers empty.
    const Modifiers m = modifiers_from_bits(MODIFIER_ALT | MODIFIER_CONTROL | MODIFIER_SHIFT);
    EXPECT_TRUE(m.alt && m.ctrl && m.shift && m.command);
    EXPECT_FALSE(m.mac_cmd);
    EXPECT_EQ(modifiers_from_bits(MODIFIER_META | MODIFIER_CAPS_LOCK | MODIFIER_NUM_LOCK),
              Modifiers{});
}

} // namespace
} // namespace veska
