// The editor's real child window under a private Xvfb, in a parent window that the test makes as a
// host would, on each back end (Vulkan under validation): one child of the physical size, painted
// like the off-screen render, following the host's size and the system scale, taking pointer and
// keyboard input from xdotool, closing fast, surviving a parent destroyed first and a lost device,
// and opening again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "each_backend.hpp"
#include "gl_api.hpp"
#include "gpu_driver_lsan.hpp"
#include "hidden_libraries.hpp"
#include "log_sink.hpp"
#include "offscreen_backends.hpp"
#include "scale_env.hpp"
#include "stub_params.hpp"
#include "veska/editor_host/gui_editor.hpp"
#include "veska/editor_host/gui_ui.hpp"
#include "veska/editor_host/offscreen.hpp"
#include "vulkan_api.hpp"
#include "vulkan_validation.hpp"
#include "window_backends.hpp"
#include "window_test_card.hpp"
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

using test::test_card;

// The card with a strip in its phase's colour and a picture of its own that each new toolkit
// context loads anew (as the widget kit's textures are).
void card_with_picture(Ui& ui, int phase) {
    const Id key = Id::make("test:picture");
    std::optional<TextureHandle> picture = ui.ctx().get_temp<TextureHandle>(key);
    if (!picture) {
        ColorImage checker(4, 4);
        for (std::size_t y = 0; y < 4; ++y) {
            for (std::size_t x = 0; x < 4; ++x) {
                checker.at(x, y) = (x + y) % 2 == 0 ? Color32::from_rgb(250, 200, 0)
                                                    : Color32::from_rgb(20, 20, 120);
            }
        }
        picture =
            ui.ctx().load_texture("test:picture", std::move(checker),
                                  TextureOptions{TextureFilter::Nearest, TextureFilter::Nearest});
        ui.ctx().insert_temp(key, *picture);
    }
    test_card(ui);
    Painter p = ui.painter();
    p.rect_filled(Rect{{150, 10}, {290, 40}}, 0.0f,
                  phase == 0 ? Color32::from_rgb(90, 30, 30) : Color32::from_rgb(30, 90, 30));
    p.image(picture->id(), Rect{{230, 130}, {290, 190}}, Rect{{0, 0}, {1, 1}}, Color32::WHITE);
}

int count_lines(const test::RecordingSink& sink, std::string_view target, std::string_view text) {
    int n = 0;
    for (const test::LogLine& line : sink.lines()) {
        n += line.target == target && line.message.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

// Every test runs on each back end, the window's and the reference picture's alike.
class X11Editor : public ::testing::TestWithParam<GpuBackend> {
protected:
    static void SetUpTestSuite() { xvfb_ = new test::XvfbDisplay(); }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(xvfb_->ok()) << xvfb_->error();
        if (!offscreen_backend_available(GetParam())) {
            GTEST_SKIP() << "this back end has no device on this machine";
        }
        window_backend_.emplace(GetParam());
        offscreen_backend_.emplace(GetParam());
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
        test::PixelDifference last;
        const bool same = wait_until([&] {
            const std::optional<test::WindowPixels> px = client_->pixels(child);
            last =
                px ? test::difference(*px, reference->width, reference->height, reference->pixels)
                   : test::PixelDifference{255, SIZE_MAX};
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
    test::ValidationCapture validation_;
    std::optional<ScopedWindowBackend> window_backend_;
    std::optional<ScopedOffscreenBackend> offscreen_backend_;
    test::ScaleEnv env_{nullptr};
    std::unique_ptr<test::X11TestClient> client_;
    xcb_window_t parent_ = 0;
    std::shared_ptr<Params> params_ = std::make_shared<test::StubParams>();
    std::shared_ptr<UiLog> log_ = std::make_shared<UiLog>();
};

test::XvfbDisplay* X11Editor::xvfb_ = nullptr;

INSTANTIATE_TEST_SUITE_P(EachBackend, X11Editor, test::EACH_BACKEND, test::backend_name);

TEST_P(X11Editor, OpensOneChildOfThePhysicalSizePaintedLikeTheOffscreenRender) {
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

TEST_P(X11Editor, FollowsTheSystemScaleOfTheXResources) {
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

TEST_P(X11Editor, TheHostsSizeReachesTheChild) {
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

TEST_P(X11Editor, ADragAClickAndTypingReachTheUi) {
    auto editor = make_editor([log = log_](Ui& ui) {
        ui.painter().rect_filled(ui.max_rect(), 0.0f, Color32::from_rgb(20, 20, 20));
        const Response drag = ui.allocate_rect(Rect{{0, 0}, {300, 100}}, Sense::click_and_drag());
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

TEST_P(X11Editor, CloseJoinsQuicklyAndNoUiRunsAfterIt) {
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

TEST_P(X11Editor, AParentDestroyedFirstLeavesTheWindowWaitingForClose) {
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

TEST_P(X11Editor, OpensAgainAfterCloseAndWhenOpenedTwice) {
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

TEST_P(X11Editor, WindowsAndScreenshotsStartingAtOnceOnTwoThreads) {
    // The window thread makes its device and swapchain while this thread makes and drops a
    // screenshot's: the GPU loader's process-wide lists must not be changed under either.
    auto editor = make_editor(test_card);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(open(*editor));
        EXPECT_TRUE(render_offscreen_frame(300, 200, std::nullopt, std::nullopt, 1.0f, test_card));
    }
    expect_painted_like_offscreen(only_child(), {300, 200}, 1.0f, test_card);
}

TEST_P(X11Editor, ParentsThatCannotHoldTheWindowAreRefused) {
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

TEST_P(X11Editor, ALostDeviceIsRebuiltOnceAndPaintsAgainWithItsTextures) {
    test::SinkScope sink(LogLevel::Warn);
    auto phase = std::make_shared<std::atomic<int>>(0);
    const auto ui = [phase](Ui& root) { card_with_picture(root, phase->load()); };
    auto editor = make_editor([ui](Ui& root) {
        ui(root);
        root.ctx().request_repaint(); // a pass every 15 ms
    });
    ASSERT_TRUE(open(*editor));
    const xcb_window_t child = only_child();
    expect_painted_like_offscreen(child, {300, 200}, 1.0f, ui);

    // The loss is met by the next frame that paints, and only a changed picture is painted: a new
    // one, so that the window's old contents cannot pass for it either. It comes from the new
    // renderer, with the font atlas and the picture uploaded to it from the new context.
    inject_window_device_loss_for_tests();
    phase->store(1);
    ASSERT_TRUE(wait_until([&] {
        return count_lines(sink.sink, WINDOW_LOG_TARGET, "device-loss recovery rebuilt") > 0;
    }));
    expect_painted_like_offscreen(child, {300, 200}, 1.0f, ui);
    editor->close();
    EXPECT_EQ(count_lines(sink.sink, RENDERER_LOG_TARGET, "GPU device lost"), 1);
    EXPECT_EQ(count_lines(sink.sink, WINDOW_LOG_TARGET, "device-loss recovery rebuilt"), 1);
    for (const test::LogLine& line : sink.sink.lines()) {
        EXPECT_NE(line.level, LogLevel::Error) << line.message;
    }
}

TEST_P(X11Editor, AFailingUiPassIsLoggedAndTheWindowGoesOn) {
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

// One GPU library hidden from a child process (its loader finds an empty file of that name
// first, as on a machine without the library): the window opens on the other back end and shows
// the off-screen picture, which that back end draws too.
TEST(X11EditorOneLibrary, EitherGpuLibraryAloneServesTheWindow) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("veska-window-libraries-" + std::to_string(::getpid()));
    for (const std::string hidden : {"libvulkan.so.1", "libEGL.so.1"}) {
        SCOPED_TRACE(hidden);
        const std::string library_path =
            "LD_LIBRARY_PATH=" + veska::test::hide_libraries(dir / hidden, {hidden});
        const std::filesystem::path painted = dir / (hidden + ".painted");
        const int status =
            run_program({std::filesystem::read_symlink("/proc/self/exe").string(),
                         "--gtest_filter=X11EditorOneLibrary.DISABLED_ChildPaintsOnTheOtherBackEnd",
                         "--gtest_also_run_disabled_tests"},
                        {library_path, "VESKA_TEST_HIDDEN=" + hidden,
                         "VESKA_TEST_PAINTED=" + painted.string()});
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(std::filesystem::exists(painted)) << "the child ran and saw the picture";
    }
    std::filesystem::remove_all(dir);
}

TEST(X11EditorOneLibrary, DISABLED_ChildPaintsOnTheOtherBackEnd) {
    const char* hidden = std::getenv("VESKA_TEST_HIDDEN");
    const char* painted = std::getenv("VESKA_TEST_PAINTED");
    ASSERT_TRUE(hidden != nullptr && painted != nullptr);
    // The library is really out of reach, so the other back end serves.
    if (std::string_view(hidden) == "libvulkan.so.1") {
        ASSERT_EQ(vk::vulkan(), nullptr);
        ASSERT_TRUE(offscreen_backend_available(GpuBackend::OpenGlEs));
    } else {
        ASSERT_EQ(gl::egl(), nullptr);
        ASSERT_TRUE(offscreen_backend_available(GpuBackend::Vulkan));
    }
    test::ValidationCapture validation;
    test::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.ok()) << xvfb.error();
    test::ScaleEnv env(nullptr);
    test::X11TestClient client;
    ASSERT_TRUE(client.ok());
    const xcb_window_t parent = client.create_parent(400, 300);
    auto params = std::make_shared<test::StubParams>();
    GuiEditor editor(params, 300, 200, [](Ui& ui, const EditorContext&) { test_card(ui); });
    editor.set_scale(1.0);
    ASSERT_TRUE(editor.open(ParentWindowKind::X11, parent, EditorContext::headless(params)));
    const std::vector<xcb_window_t> children = client.children(parent);
    ASSERT_EQ(children.size(), 1u);
    const std::optional<RgbaImage> reference =
        render_offscreen_frame(300, 200, std::nullopt, std::nullopt, 1.0f, test_card);
    ASSERT_TRUE(reference.has_value());
    const bool same = wait_until([&] {
        const std::optional<test::WindowPixels> px = client.pixels(children[0]);
        return px &&
               test::difference(*px, reference->width, reference->height, reference->pixels).max <=
                   2;
    });
    ASSERT_TRUE(same);
    editor.close();
    std::ofstream(painted).flush();
}

} // namespace
} // namespace veska
