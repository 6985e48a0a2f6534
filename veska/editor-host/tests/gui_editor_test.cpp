// GuiEditor: its Editor operations, the scale an open settles on, the EditorApp lock, and the
// off-screen frame behind Editor::screenshot (on the machine's EGL; skipped without one).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "scale_env.hpp"
#include "stub_params.hpp"
#include "veska/editor_host/gui_editor.hpp"
#include "veska/editor_host/offscreen.hpp"
#include "veska/editor_host/theme.hpp"

namespace veska {
namespace {

// One parameter, id 7, plain 0 ... 10.
class FakeParams final : public veska::test::StubParams {
public:
    // The plain value. The normalized one is derived from it, so 2.5 reads as 0.25.
    double seven = 2.5;

    std::uint32_t param_count() const noexcept override { return 1; }
    // Ids other than 7 give no value instead of a default, so a lookup with a wrong id can be told
    // from a parameter at zero.
    std::optional<double> get_normalized(std::uint32_t id) const noexcept override {
        return id == 7 ? std::optional<double>(seven / 10.0) : std::nullopt;
    }
    std::optional<double> get_plain(std::uint32_t id) const noexcept override {
        return id == 7 ? std::optional<double>(seven) : std::nullopt;
    }
};

using veska::test::ScaleEnv;

// Counts its calls and remembers the context of each.
class RecordingApp final : public EditorApp {
public:
    // Kept apart from the app and shared with the test, because the editor takes ownership of the
    // app and the test could not read counters inside it.
    struct Log {
        int ui = 0;
        int open = 0;
        int state_changed = 0;
        // Holding the pointer keeps the set alive and lets a test check by identity which context
        // a call was given.
        std::shared_ptr<Params> last_params;
    };
    explicit RecordingApp(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    // Draws nothing, so a screenshot of this app shows the clear colour alone. The counter equals
    // the number of passes run.
    void ui(Ui&, const EditorContext& c) override {
        ++log_->ui;
        log_->last_params = c.params();
    }
    void on_open(const EditorContext& c) override {
        ++log_->open;
        log_->last_params = c.params();
    }
    void on_state_changed(const EditorContext& c) override {
        ++log_->state_changed;
        log_->last_params = c.params();
    }

private:
    std::shared_ptr<Log> log_;
};

// For tests that look only at the editor's bookkeeping and need a UI function that is not empty.
void nothing(Ui&, const EditorContext&) {}

// Each call makes a separate set, so comparing pointers tells the editor's own parameters from
// those of a host context.
std::shared_ptr<FakeParams> make_params() {
    return std::make_shared<FakeParams>();
}

EditorContext context_over(const std::shared_ptr<Params>& params) {
    return EditorContext::headless(params);
}

// The three constructors' required parts are left out one at a time. The typed empty values choose
// the overload, which a bare nullptr could not do between a function and an app.
TEST(GuiEditor, RefusesMissingParts) {
    EXPECT_THROW(GuiEditor(nullptr, 10, 10, nothing), std::invalid_argument);
    EXPECT_THROW(GuiEditor(make_params(), 10, 10, EditorUiFunction{}), std::invalid_argument);
    EXPECT_THROW(GuiEditor(make_params(), 10, 10, std::unique_ptr<EditorApp>{}),
                 std::invalid_argument);
}

TEST(GuiEditor, SizeOperations) {
    GuiEditor editor(make_params(), 1521, 975, nothing);
    EXPECT_EQ(editor.size(), (EditorSize{1521, 975}));
    // The packed form holds the width in the upper 32 bits and the height in the lower 32, so one
    // 64-bit value carries both sides.
    EXPECT_EQ(editor.shared_size().load_packed(), (std::uint64_t{1521} << 32) | 975);

    // A zero side is refused and changes nothing, neither the size nor SharedSize.
    EXPECT_FALSE(editor.set_size(0, 500));
    EXPECT_FALSE(editor.set_size(500, 0));
    EXPECT_EQ(editor.size(), (EditorSize{1521, 975}));
    EXPECT_EQ(editor.shared_size().load_packed(), (std::uint64_t{1521} << 32) | 975);

    EXPECT_TRUE(editor.set_size(800, 500));
    EXPECT_EQ(editor.size(), (EditorSize{800, 500}));
    EXPECT_EQ(editor.shared_size().load_packed(), (std::uint64_t{800} << 32) | 500);
    // The largest sides fill all 64 bits; neither half may spill into the other or be cut off.
    EXPECT_TRUE(editor.set_size(UINT32_MAX, UINT32_MAX));
    EXPECT_EQ(editor.shared_size().load(), (EditorSize{UINT32_MAX, UINT32_MAX}));
}

TEST(GuiEditor, DefaultsAndLimits) {
    GuiEditor editor(make_params(), 1521, 975, nothing);
    EXPECT_FALSE(editor.can_resize());
    // The editor's own limits start wide open, although the window limits below are pinned to the
    // size for as long as resizing is off.
    EXPECT_EQ(editor.min_size(), (EditorSize{1, 1}));
    EXPECT_EQ(editor.max_size(), (EditorSize{UINT32_MAX, UINT32_MAX}));
    EXPECT_FALSE(editor.aspect_ratio().has_value());
    EXPECT_FALSE(editor.extra_flag_a());
    EXPECT_FALSE(editor.extra_flag_b());
    EXPECT_FALSE(editor.extra_value().has_value());
    // A fixed-size editor gives its window its own size as both limits.
    EXPECT_EQ(editor.window_limits().min, (EditorSize{1521, 975}));
    EXPECT_EQ(editor.window_limits().max, (EditorSize{1521, 975}));

    // From here the window limits follow the set minimum and maximum instead of the current size.
    editor.set_resizable(true);
    editor.set_min_size({761, 338});
    editor.set_max_size({3042, 3150});
    editor.set_aspect_ratio(AspectRatio{1521, 975});
    EXPECT_TRUE(editor.can_resize());
    EXPECT_EQ(editor.window_limits().min, (EditorSize{761, 338}));
    EXPECT_EQ(editor.window_limits().max, (EditorSize{3042, 3150}));
    EXPECT_EQ(editor.aspect_ratio(), (AspectRatio{1521, 975}));
}

TEST(GuiEditorScale, NewEditorTakesTheEffectiveScale) {
    {
        // In a block of its own, so this environment ends before the next part sets up another.
        ScaleEnv env("1.5");
        GuiEditor editor(make_params(), 100, 100, nothing);
        EXPECT_EQ(editor.scale().get(), 1.5);
        // Opened without a host scale and without following the system: exactly 1.0.
        EXPECT_FALSE(editor.open(ParentWindowKind::X11, 1, context_over(make_params())));
        EXPECT_EQ(editor.scale().get(), 1.0);
        EXPECT_TRUE(editor.scale_fixed());
    }
    {
        ScaleEnv env("1.5");
        set_screenshot_scale_override(3.0);
        GuiEditor editor(make_params(), 100, 100, nothing);
        // Cleared before the check, which shows that the editor keeps the scale it took at
        // construction, and that the override does not reach later tests.
        clear_screenshot_scale_override();
        EXPECT_EQ(editor.scale().get(), 3.0) << "the screenshot override comes first";
    }
}

TEST(GuiEditorScale, OpenKeepsTheHostScale) {
    ScaleEnv env(nullptr);
    GuiEditor editor(make_params(), 100, 100, nothing);
    // Set before the open, which is what makes the open keep it instead of falling back to 1.0.
    editor.set_scale(2.0);
    editor.open(ParentWindowKind::X11, 1, context_over(make_params()));
    EXPECT_EQ(editor.scale().get(), 2.0);
    EXPECT_TRUE(editor.scale_fixed());

    // A refused value still marks the host scale as given: the earlier value stays.
    editor.set_scale(std::nan(""));
    EXPECT_TRUE(editor.host_scale_given());
    editor.open(ParentWindowKind::X11, 1, context_over(make_params()));
    EXPECT_EQ(editor.scale().get(), 2.0);

    // 1e300 is a legal scale and is stored as given; only what reaches the toolkit is clamped.
    editor.set_scale(1e300);
    editor.open(ParentWindowKind::X11, 1, context_over(make_params()));
    EXPECT_EQ(editor.scale().get(), 1e300);
}

// Both sources are present and disagree, 2.0 from the host and 1.25 from the environment.
// Following the system wins, and the scale is then not fixed.
TEST(GuiEditorScale, FollowingTheSystemTakesVeskaScale) {
    ScaleEnv env("1.25");
    GuiEditor editor(make_params(), 100, 100, nothing);
    editor.set_scale(2.0);
    editor.set_follow_system_scale(true);
    editor.open(ParentWindowKind::X11, 1, context_over(make_params()));
    EXPECT_EQ(editor.scale().get(), 1.25);
    EXPECT_FALSE(editor.scale_fixed());
}

TEST(GuiEditor, OpenAndStateChangedReachTheApp) {
    auto log = std::make_shared<RecordingApp::Log>();
    GuiEditor editor(make_params(), 100, 100, std::make_unique<RecordingApp>(log));
    // Dropped, not queued: after the open below, one further call brings the count to 1 and not 2.
    editor.state_changed();
    EXPECT_EQ(log->state_changed, 0) << "before any open there is no context";

    // A different set from the one the editor was built with, so the check on last_params can tell
    // which of them the app was given.
    auto host_params = make_params();
    // Gives the shared size a value, so that its clearing by the open can be seen.
    editor.set_size(300, 200);
    // No window can be made (no display here, or no such parent): the bookkeeping still happens.
    EXPECT_FALSE(editor.open(ParentWindowKind::X11, 0x1234, context_over(host_params)));
    EXPECT_EQ(editor.window(), nullptr);
    EXPECT_EQ(log->open, 1);
    EXPECT_EQ(editor.shared_size().load_packed(), 0u) << "open clears the requested size";
    editor.state_changed();
    EXPECT_EQ(log->state_changed, 1);
    EXPECT_EQ(log->last_params, host_params) << "the context of the open";

    // The context stays after close, and a second open replaces it.
    editor.close();
    editor.state_changed();
    EXPECT_EQ(log->state_changed, 2);
    auto other = make_params();
    editor.open(ParentWindowKind::X11, 0x1234, context_over(other));
    EXPECT_EQ(log->open, 2);
    editor.state_changed();
    EXPECT_EQ(log->last_params, other);
}

// The lock: calls from two threads never overlap, and a failing call leaves it usable.
class OverlapApp final : public EditorApp {
public:
    // The number of calls running right now. It is atomic so that the counting itself stays
    // correct even if the lock under test let two threads in.
    std::atomic<int> inside{0};
    std::atomic<int> max_inside{0};
    std::atomic<bool> fail_next{false};

    void ui(Ui&, const EditorContext&) override {}
    void on_state_changed(const EditorContext&) override {
        const int now = ++inside;
        int seen = max_inside.load();
        // Raises the recorded maximum to now. When another thread gets in between, the failed
        // exchange reloads seen, and the loop ends once the stored maximum is at least now.
        while (now > seen && !max_inside.compare_exchange_weak(seen, now)) {
        }
        // Stretches each call, so that calls without a lock would almost certainly meet inside.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        // Counted down before the throw. Otherwise the failing call would leave the count at 1,
        // and the next call would look like an overlap.
        --inside;
        // The exchange clears the flag as it reads it, so exactly one call fails for each time it
        // is set.
        if (fail_next.exchange(false)) {
            throw std::runtime_error("app failed");
        }
    }
};

TEST(SharedEditorApp, CallsAreSerialisedAndSurviveAFailure) {
    auto app = std::make_unique<OverlapApp>();
    // The wrapper owns the app from the next line on; this pointer is valid for as long as shared
    // lives, which is to the end of the test.
    OverlapApp* raw = app.get();
    SharedEditorApp shared(std::move(app));
    const EditorContext ctx = context_over(make_params());

    // The failure comes first and on this thread. If the exception left the lock held, the threads
    // below would never get in.
    raw->fail_next = true;
    EXPECT_THROW(shared.on_state_changed(ctx), std::runtime_error);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Captures by reference, which is sound because all threads are joined before shared and
        // ctx go out of scope.
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                shared.on_state_changed(ctx);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // 800 calls from four threads: 1 means that calls did reach the app and that no two were
    // inside together.
    EXPECT_EQ(raw->max_inside.load(), 1);
}

// ---- Off-screen frames ----

struct Rgba {
    // Plain integers, so a difference between two channels can be negative and a failure prints
    // numbers and not characters.
    int r, g, b, a;
};

Rgba probe(const EditorScreenshot& shot, std::uint32_t x, std::uint32_t y) {
    // Rows follow each other without padding, four bytes a pixel. In a picture 15 wide, pixel (7,
    // 4) starts at (4 * 15 + 7) * 4 = 268. The point must lie inside the picture, as nothing here
    // checks it.
    const std::size_t i = (static_cast<std::size_t>(y) * shot.width + x) * 4;
    return {shot.rgba[i], shot.rgba[i + 1], shot.rgba[i + 2], shot.rgba[i + 3]};
}

// One step of tolerance per channel allows for the rounding of different GPUs and drivers.
void expect_colour(Rgba got, Rgba want, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(got.r, want.r, 1);
    EXPECT_NEAR(got.g, want.g, 1);
    EXPECT_NEAR(got.b, want.b, 1);
    EXPECT_NEAR(got.a, want.a, 1);
}

constexpr Rgba RED{255, 0, 0, 255};
constexpr Rgba GREEN{0, 255, 0, 255};
// The same colour as the theme's panel fill, 0x1F1F24, fully opaque.
constexpr Rgba CLEAR{31, 31, 36, 255};

std::span<const std::uint8_t> roboto() {
    // Read once and kept for the life of the process, so the returned view never dangles. A
    // missing file gives an empty vector, which the font test checks for.
    static const std::vector<std::uint8_t> bytes = [] {
        std::ifstream in("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf",
                         std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

class GuiEditorScreenshot : public ::testing::Test {
protected:
    void SetUp() override {
        if (!offscreen_gpu_available()) {
            // Skipping in SetUp keeps the test body from running, so the tests need no check of
            // their own.
            GTEST_SKIP() << "no EGL display with OpenGL ES 3 can be created on this machine";
        }
    }
    // A member, so it is in place before SetUp and lasts through the test. The tests then set the
    // scale they need on the editor.
    ScaleEnv env_{nullptr};
};

TEST_F(GuiEditorScreenshot, SizeFollowsTheScaleTowardZero) {
    auto params = make_params();
    auto log = std::make_shared<RecordingApp::Log>();
    GuiEditor editor(params, 1521, 975, std::make_unique<RecordingApp>(log));
    editor.set_scale(1.5);
    // The editor was never opened; a screenshot needs neither a window nor a preceding open.
    auto shot = editor.screenshot(params);
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->width, 2281u); // 2281.5 toward zero
    // 975 * 1.5 = 1462.5, also cut and not rounded.
    EXPECT_EQ(shot->height, 1462u);
    EXPECT_EQ(shot->rgba.size(), std::size_t{2281} * 1462 * 4);
    // The picture is the last of several passes, as early ones may still be settling fonts and
    // layout.
    EXPECT_GE(log->ui, OFFSCREEN_MIN_PASSES);
    EXPECT_LE(log->ui, OFFSCREEN_MAX_PASSES);
    EXPECT_EQ(log->last_params, params) << "the headless context is over the given set";
    expect_colour(probe(*shot, 1000, 700), CLEAR, "nothing drawn: the clear colour");
}

TEST_F(GuiEditorScreenshot, ScalesThatCannotBeRenderedGiveNoneWithoutAborting) {
    // 1e-300 comes to 0 pixels; 1e300 (inf as a 32-bit float) and 50 exceed any GPU's largest
    // texture side. The toolkit itself only ever sees a clamped pixels-per-point.
    for (double scale : {1e-300, 1e-3, 50.0, 1e300}) {
        SCOPED_TRACE(scale);
        GuiEditor editor(make_params(), 1521, 975, [](Ui& ui, const EditorContext&) {
            ui.painter().rect_filled(ui.max_rect(), 0.0f, Color32::from_rgb(255, 0, 0));
            ui.label("text at any scale");
        });
        // At 1e-3 the width still comes to 1 pixel, but the height of 0.975 is cut to 0, and one
        // empty side is enough to give no picture. At 50 the width would be 76050.
        editor.set_scale(scale);
        EXPECT_FALSE(editor.screenshot(nullptr).has_value());
        EXPECT_EQ(editor.scale().get(), scale) << "the stored scale is kept as given";
    }
    // Far below the toolkit's smallest pixels-per-point, yet a picture of a few pixels.
    GuiEditor tiny(make_params(), 1521, 975, [](Ui& ui, const EditorContext&) {
        ui.painter().rect_filled(ui.max_rect(), 0.0f, Color32::from_rgb(255, 0, 0));
        ui.label("text at any scale");
    });
    tiny.set_scale(0.01);
    auto shot = tiny.screenshot(nullptr);
    ASSERT_TRUE(shot.has_value());
    // 1521 * 0.01 = 15.21 and 975 * 0.01 = 9.75, both cut toward zero.
    EXPECT_EQ(shot->width, 15u);
    EXPECT_EQ(shot->height, 9u);
    // The middle of the 15 x 9 picture, away from edges that might be blended.
    expect_colour(probe(*shot, 7, 4), RED, "the whole page, shrunk");
}

TEST_F(GuiEditorScreenshot, TexturesOfTheFirstPassAndLayoutOfEarlierPassesShow) {
    // The texture is uploaded once (its handle kept in the context's storage), so only the first
    // pass's output carries it; the green square is drawn only once an earlier pass measured.
    GuiEditor editor(make_params(), 100, 50, [](Ui& ui, const EditorContext&) {
        GuiContext& gui = ui.ctx();
        const Id key = Id::make("test:texture");
        auto handle = gui.get_temp<TextureHandle>(key);
        // True in the first pass only. Loading again in each pass would upload again, and the test
        // would no longer show that uploads of early passes are kept.
        if (!handle) {
            handle =
                gui.load_texture("test:red", ColorImage(2, 2, Color32::from_rgb(255, 0, 0)),
                                 TextureOptions{TextureFilter::Nearest, TextureFilter::Nearest});
            // The stored copy keeps the texture alive after the local handle goes at the end of
            // the pass.
            gui.insert_temp(key, *handle);
        }
        Painter p = ui.painter();
        p.image(handle->id(), Rect::from_min_max({0, 0}, {50, 50}),
                Rect::from_min_max({0, 0}, {1, 1}), Color32::WHITE);
        const Id measured = Id::make("test:measured");
        // Empty in the first pass, since the value is stored only at the end of it. The green
        // square therefore needs at least a second pass.
        if (gui.get_temp<float>(measured)) {
            p.rect_filled(Rect::from_min_max({60, 10}, {90, 40}), 0.0f,
                          Color32::from_rgb(0, 255, 0));
        }
        gui.insert_temp(measured, 30.0f);
    });
    // At scale 1 a point is a pixel, so the probes below use the same coordinates as the drawing.
    editor.set_scale(1.0);
    auto shot = editor.screenshot(nullptr);
    ASSERT_TRUE(shot.has_value());
    expect_colour(probe(*shot, 25, 25), RED, "the first pass's texture in the last frame");
    expect_colour(probe(*shot, 75, 25), GREEN, "layout measured in an earlier pass");
    expect_colour(probe(*shot, 95, 45), CLEAR, "outside both");
}

TEST_F(GuiEditorScreenshot, FontsInstalledInTheFirstPassTakeEffect) {
    auto text_ui = [](bool install) {
        return [install](Ui& ui, const EditorContext&) {
            // The flag limits the installation to the first pass, with the new face taking effect
            // in a later one.
            if (install && !ui.ctx().get_temp<bool>(Id::make("test:font"))) {
                install_editor_font(ui.ctx(), roboto());
                ui.ctx().insert_temp(Id::make("test:font"), true);
            }
            ui.painter().text({4, 4}, Align2{Align::Min, Align::Min}, "Torvellin 0.25 dB",
                              FontId::proportional(24.0f), Color32::WHITE);
        };
    };
    // Without the font file all three editors would draw the same face and the comparison would
    // mean nothing.
    ASSERT_FALSE(roboto().empty());
    GuiEditor in_pass(make_params(), 240, 40, text_ui(true));
    GuiEditor up_front(make_params(), 240, 40, text_ui(false));
    up_front.set_font(roboto());
    // The control: the same text without the installed face.
    GuiEditor toolkit_font(make_params(), 240, 40, text_ui(false));
    for (GuiEditor* e : {&in_pass, &up_front, &toolkit_font}) {
        e->set_scale(2.0);
    }
    auto a = in_pass.screenshot(nullptr);
    auto b = up_front.screenshot(nullptr);
    auto c = toolkit_font.screenshot(nullptr);
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(a->rgba == b->rgba) << "the face installed during the first pass is drawn";
    // Rules out that the two pictures above agree only because both fell back to the toolkit's own
    // font.
    EXPECT_FALSE(a->rgba == c->rgba) << "the faces differ visibly";
}

TEST_F(GuiEditorScreenshot, ZoomSetByTheUiMapsItsPointsOntoThePicture) {
    // At zoom 2 a 100 x 50 editor is 50 x 25 points: a rectangle over those points fills it.
    GuiEditor editor(make_params(), 100, 50, [](Ui& ui, const EditorContext&) {
        // Takes effect from the next pass, so the first pass still draws at zoom 1, where the
        // rectangle ends at pixel (50, 25). Setting the same value again in later passes changes
        // nothing.
        ui.ctx().set_zoom_factor(2.0f);
        ui.painter().rect_filled(Rect::from_min_max({0, 0}, {50, 25}), 0.0f,
                                 Color32::from_rgb(255, 0, 0));
    });
    editor.set_scale(1.0);
    auto shot = editor.screenshot(nullptr);
    ASSERT_TRUE(shot.has_value());
    ASSERT_EQ(shot->width, 100u);
    expect_colour(probe(*shot, 2, 2), RED, "top left");
    // Pixel (97, 47) is point (48.5, 23.5) at zoom 2, just inside the rectangle. It is red only if
    // the final frame was laid out and drawn with the new zoom.
    expect_colour(probe(*shot, 97, 47), RED, "bottom right");
}

TEST_F(GuiEditorScreenshot, AFailingUiPropagatesAndLeavesTheEditorUsable) {
    // Shared with the UI function, which the editor keeps, so the test can turn the failure off
    // between two screenshots.
    auto fail = std::make_shared<bool>(true);
    GuiEditor editor(make_params(), 40, 40, [fail](Ui& ui, const EditorContext&) {
        if (*fail) {
            throw std::runtime_error("ui failed");
        }
        ui.painter().rect_filled(ui.max_rect(), 0.0f, Color32::from_rgb(0, 255, 0));
    });
    editor.set_scale(1.0);
    EXPECT_THROW(editor.screenshot(nullptr), std::runtime_error);
    *fail = false;
    // The same editor again, which shows that the exception left no half-finished pass or GPU
    // state in the way of the next picture.
    auto shot = editor.screenshot(nullptr);
    ASSERT_TRUE(shot.has_value());
    expect_colour(probe(*shot, 20, 20), GREEN, "after the failure");
}

} // namespace
} // namespace veska
