// The editor's real child window under a private Xvfb, in a parent window that the test makes as a
// host would: one child of the physical size, painted like the off-screen render, following the
// host's size and the system scale, taking pointer and keyboard input from xdotool, closing fast,
// surviving a parent destroyed first, and opening again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gpu_driver_lsan.hpp"
#include "log_sink.hpp"
#include "scale_env.hpp"
#include "stub_params.hpp"
#include "veska/editor_host/gui_editor.hpp"
#include "veska/editor_host/gui_ui.hpp"
#include "veska/editor_host/offscreen.hpp"
#include "x11_test_client.hpp"
#include "xvfb_display.hpp"

namespace veska {
namespace {

using namespace std::chrono_literals;
using test::run_program;
using test::wait_until;

// What the window's UI did, shared with the test thread.
struct UiLog {
    std::atomic<int> passes{0};
    std::mutex mutex;
    std::vector<std::string> gestures;
    std::string text;

    void add_gesture(std::string line) {
        const std::lock_guard lock(mutex);
        gestures.push_back(std::move(line));
    }
    std::vector<std::string> gesture_lines() {
        const std::lock_guard lock(mutex);
        return gestures;
    }
    std::string typed() {
        const std::lock_guard lock(mutex);
        return text;
    }
};

// A context that logs gestures; every other operation answers like the headless one.
EditorContext recording_context(const std::shared_ptr<Params>& params,
                                const std::shared_ptr<UiLog>& log) {
    const EditorContext headless = EditorContext::headless(params);
    auto ops = std::make_shared<EditorContextOps>();
    ops->begin_edit = [log](std::uint32_t id) { log->add_gesture("begin " + std::to_string(id)); };
    ops->set_value = [](std::uint32_t, double) {};
    ops->end_edit = [log](std::uint32_t id) { log->add_gesture("end " + std::to_string(id)); };
    ops->request_resize = [](std::uint32_t, std::uint32_t) { return false; };
    ops->get_normalized = [headless](std::uint32_t id) { return headless.get_normalized(id); };
    ops->get_value = [](std::uint32_t) { return 0.0; };
    ops->format_value = [](std::uint32_t) { return std::string(); };
    ops->meter = [](std::uint32_t) { return 0.0f; };
    ops->custom_state = [] { return std::vector<std::uint8_t>(); };
    ops->set_custom_state = [](std::vector<std::uint8_t>) {};
    ops->transport = [] { return headless_transport(); };
    return EditorContext(ops, params);
}

// Shapes, anti-aliased edges and text over the whole 300 x 200 page.
void test_card(Ui& ui) {
    Painter p = ui.painter();
    p.rect_filled(ui.max_rect(), 0.0f, Color32::from_rgb(30, 60, 90));
    p.rect_filled(Rect{{10, 10}, {110, 60}}, 6.0f, Color32::from_rgb(220, 40, 40));
    p.circle_filled({200, 80}, 40.0f, Color32::from_rgb(40, 200, 90));
    p.line_segment({10, 150}, {290, 190}, Stroke{2.0f, Color32::WHITE});
    p.text({20, 100}, Align2::LEFT_TOP, "Torvellin 0.25 dB", FontId::proportional(18.0f),
           Color32::WHITE);
}

struct Difference {
    int max = 0;
    std::size_t pixels = 0; // pixels with any channel off by more than 2
};

Difference compare(const test::WindowPixels& window, const RgbaImage& reference) {
    Difference d;
    if (window.width != reference.width || window.height != reference.height ||
        window.rgba.size() != reference.pixels.size()) {
        return {255, SIZE_MAX};
    }
    for (std::size_t i = 0; i < window.rgba.size(); i += 4) {
        int worst = 0;
        for (std::size_t c = 0; c < 4; ++c) {
            worst = std::max(worst, std::abs(int{window.rgba[i + c]} - reference.pixels[i + c]));
        }
        d.max = std::max(d.max, worst);
        d.pixels += worst > 2 ? 1 : 0;
    }
    return d;
}

class X11Editor : public ::testing::Test {
protected:
    static void SetUpTestSuite() { xvfb_ = new test::XvfbDisplay(); }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(xvfb_->ok()) << xvfb_->error();
        if (!offscreen_gpu_available()) {
            GTEST_SKIP() << "no EGL with OpenGL ES 3 on this machine";
        }
        client_ = std::make_unique<test::X11TestClient>();
        ASSERT_TRUE(client_->ok());
        parent_ = client_->create_parent(1600, 1000);
    }

    std::unique_ptr<GuiEditor> make_editor(std::function<void(Ui&)> ui,
                                           EditorSize size = {300, 200}) {
        auto editor = std::make_unique<GuiEditor>(
            params_, size.width, size.height,
            [log = log_, ui = std::move(ui)](Ui& root, const EditorContext&) {
                ++log->passes;
                const std::string typed = root.input().text;
                if (!typed.empty()) {
                    const std::lock_guard lock(log->mutex);
                    log->text += typed;
                }
                ui(root);
            });
        return editor;
    }
    bool open(GuiEditor& editor, xcb_window_t parent = 0) {
        return editor.open(ParentWindowKind::X11, parent != 0 ? parent : parent_,
                           recording_context(params_, log_));
    }
    // Waits until the child's pixels equal the off-screen render of ui within 2 per channel.
    void expect_painted_like_offscreen(xcb_window_t child, EditorSize logical, float scale,
                                       const std::function<void(Ui&)>& ui) {
        const std::optional<RgbaImage> reference = render_offscreen_frame(
            logical.width, logical.height, std::nullopt, std::nullopt, scale, ui);
        ASSERT_TRUE(reference.has_value());
        Difference last;
        const bool same = wait_until([&] {
            const std::optional<test::WindowPixels> px = client_->pixels(child);
            last = px ? compare(*px, *reference) : Difference{255, SIZE_MAX};
            return last.max <= 2;
        });
        EXPECT_TRUE(same) << "largest difference " << last.max << " in " << last.pixels
                          << " pixels";
    }
    xcb_window_t only_child() {
        const std::vector<xcb_window_t> children = client_->children(parent_);
        EXPECT_EQ(children.size(), 1u);
        return children.empty() ? 0 : children[0];
    }

    static test::XvfbDisplay* xvfb_;
    test::ScaleEnv env_{nullptr};
    std::unique_ptr<test::X11TestClient> client_;
    xcb_window_t parent_ = 0;
    std::shared_ptr<Params> params_ = std::make_shared<test::StubParams>();
    std::shared_ptr<UiLog> log_ = std::make_shared<UiLog>();
};

test::XvfbDisplay* X11Editor::xvfb_ = nullptr;

TEST_F(X11Editor, OpensOneChildOfThePhysicalSizePaintedLikeTheOffscreenRender) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        auto editor = make_editor(test_card);
        editor->set_scale(scale);
        ASSERT_TRUE(open(*editor));
        const xcb_window_t child = only_child();
        const auto side = [scale](std::uint32_t logical) {
            return static_cast<std::uint32_t>(logical * scale);
        };
        EXPECT_EQ(client_->size(child), (test::X11TestClient::Size{side(300), side(200)}));
        expect_painted_like_offscreen(child, {300, 200}, static_cast<float>(scale), test_card);
        editor->close();
        EXPECT_TRUE(client_->children(parent_).empty()) << "close destroys the child";
    }
    EXPECT_EQ(client_->errors(), 0);
}

TEST_F(X11Editor, FollowsTheSystemScaleOfTheXResources) {
    client_->set_resources("Xft.antialias:\t1\nXft.dpi:\t192\n");
    auto editor = make_editor(test_card);
    editor->set_follow_system_scale(true);
    ASSERT_TRUE(open(*editor));
    const xcb_window_t child = only_child();
    EXPECT_EQ(client_->size(child), (test::X11TestClient::Size{600, 400}));
    EXPECT_TRUE(wait_until([&] { return editor->scale().get() == 2.0; }))
        << "the window's first resize hands its scale to the editor";
    expect_painted_like_offscreen(child, {300, 200}, 2.0f, test_card);
    editor->close();
    client_->set_resources("");
}

TEST_F(X11Editor, TheHostsSizeReachesTheChild) {
    auto editor = make_editor(test_card);
    editor->set_resizable(true);
    editor->set_scale(1.0);
    ASSERT_TRUE(open(*editor));
    const xcb_window_t child = only_child();
    ASSERT_TRUE(wait_until([&] { return log_->passes > 0; }));
    ASSERT_TRUE(editor->set_size(500, 250));
    EXPECT_TRUE(wait_until([&] {
        return client_->size(child) == test::X11TestClient::Size{500, 250};
    }));
    // The whole new size is painted (the card's background fills the larger page).
    expect_painted_like_offscreen(child, {500, 250}, 1.0f, test_card);
}

TEST_F(X11Editor, ADragAClickAndTypingReachTheUi) {
    auto editor = make_editor([log = log_](Ui& ui) {
        ui.painter().rect_filled(ui.max_rect(), 0.0f, Color32::from_rgb(20, 20, 20));
        const Response drag = ui.allocate_rect(Rect{{0, 0}, {300, 100}}, Sense::drag_only());
        // A knob's gesture: begin when the drag starts, end when it stops.
        if (drag.drag_started) {
            log->add_gesture("begin 1");
        }
        if (drag.drag_stopped) {
            log->add_gesture("end 1");
        }
        if (ui.allocate_rect(Rect{{0, 120}, {300, 200}}, Sense::click_only()).clicked()) {
            log->add_gesture("begin 2");
            log->add_gesture("end 2");
        }
    });
    editor->set_scale(1.0);
    ASSERT_TRUE(open(*editor));
    ASSERT_TRUE(wait_until([&] { return log_->passes > 0; }));
    ASSERT_EQ(run_program({"xdotool", "mousemove", "50",  "50",        "sleep", "0.1", "mousedown",
                           "1",       "sleep",     "0.1", "mousemove", "90",    "60",  "sleep",
                           "0.1",     "mousemove", "140", "70",        "sleep", "0.1", "mouseup",
                           "1",       "sleep",     "0.1", "mousemove", "100",   "160", "sleep",
                           "0.1",     "click",     "1"}),
              0);
    const std::vector<std::string> want = {"begin 1", "end 1", "begin 2", "end 2"};
    EXPECT_TRUE(wait_until([&] { return log_->gesture_lines().size() >= want.size(); }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(log_->gesture_lines(), want) << "one gesture each";

    // The click gave the window the keyboard focus.
    ASSERT_EQ(run_program({"xdotool", "type", "--delay", "30", "a1"}), 0);
    EXPECT_TRUE(wait_until([&] { return log_->typed() == "a1"; })) << log_->typed();
}

TEST_F(X11Editor, CloseJoinsQuicklyAndNoUiRunsAfterIt) {
    auto editor = make_editor([](Ui& ui) {
        test_card(ui);
        ui.ctx().request_repaint(); // a pass every frame, so close meets a busy window
    });
    ASSERT_TRUE(open(*editor));
    ASSERT_TRUE(wait_until([&] { return log_->passes > 5; }));
    const auto start = std::chrono::steady_clock::now();
    editor->close();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 200ms);
    const int passes = log_->passes;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(log_->passes, passes);
    EXPECT_TRUE(client_->children(parent_).empty());
    EXPECT_EQ(editor->window(), nullptr);
}

TEST_F(X11Editor, AParentDestroyedFirstLeavesTheWindowWaitingForClose) {
    auto editor = make_editor([](Ui& ui) {
        test_card(ui);
        ui.ctx().request_repaint();
    });
    ASSERT_TRUE(open(*editor));
    ASSERT_TRUE(wait_until([&] { return log_->passes > 2; }));
    client_->destroy(parent_);
    std::this_thread::sleep_for(100ms);
    const int passes = log_->passes;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(log_->passes, passes) << "no painting into a destroyed window";
    editor->close();
    EXPECT_EQ(client_->errors(), 0) << "no X error reaches the host's connection";

    // A new parent: the editor opens there as before.
    parent_ = client_->create_parent(800, 600);
    ASSERT_TRUE(open(*editor));
    expect_painted_like_offscreen(only_child(), {300, 200}, 1.0f, test_card);
}

TEST_F(X11Editor, OpensAgainAfterCloseAndWhenOpenedTwice) {
    auto editor = make_editor(test_card);
    ASSERT_TRUE(open(*editor));
    editor->close();
    ASSERT_TRUE(open(*editor));
    expect_painted_like_offscreen(only_child(), {300, 200}, 1.0f, test_card);
    // A second open without a close replaces the window instead of leaving one behind.
    ASSERT_TRUE(open(*editor));
    only_child();
    expect_painted_like_offscreen(only_child(), {300, 200}, 1.0f, test_card);
    editor.reset(); // dropping the editor closes its window
    EXPECT_TRUE(client_->children(parent_).empty());
}

TEST_F(X11Editor, ParentsThatCannotHoldTheWindowAreRefused) {
    auto editor = make_editor(test_card);
    EXPECT_FALSE(open(*editor, 0x7FFFFFF0)) << "no such window";
    EXPECT_EQ(editor->window(), nullptr);
    {
        const char* display = std::getenv("DISPLAY");
        const std::string kept = display != nullptr ? display : "";
        ::setenv("DISPLAY", ":99999", 1);
        EXPECT_FALSE(open(*editor)) << "no display";
        ::setenv("DISPLAY", kept.c_str(), 1);
    }
    EXPECT_TRUE(open(*editor)) << "and a good parent afterwards";
}

TEST_F(X11Editor, AFailingUiPassIsLoggedAndTheWindowGoesOn) {
    test::SinkScope sink(LogLevel::Warn);
    auto failures = std::make_shared<std::atomic<int>>(0);
    auto editor = make_editor([failures](Ui& ui) {
        if (failures->fetch_add(1) < 3) {
            ui.ctx().request_repaint();
            throw std::runtime_error("panel failed");
        }
        test_card(ui);
    });
    ASSERT_TRUE(open(*editor));
    expect_painted_like_offscreen(only_child(), {300, 200}, 1.0f, test_card);
    int failed = 0;
    for (const test::LogLine& line : sink.sink.lines()) {
        if (line.target == WINDOW_LOG_TARGET &&
            line.message.find("panel failed") != std::string::npos) {
            ++failed;
        }
    }
    EXPECT_EQ(failed, 3);
}

} // namespace
} // namespace veska
