// Two editors open at once in one process, each with its window thread, while the host's thread
// resizes and rescales them, reports state changes and takes a screenshot of one of them: the
// cells, the app lock, the toolkit's process-wide lock and each back end's devices under real
// threads (ThreadSanitizer runs this in CI).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "each_backend.hpp"
#include "gpu_driver_lsan.hpp"
#include "gpu_driver_tsan.hpp"
#include "offscreen_backends.hpp"
#include "scale_env.hpp"
#include "stub_params.hpp"
#include "veska/editor_host/gui_editor.hpp"
#include "veska/editor_host/gui_ui.hpp"
#include "veska/editor_host/offscreen.hpp"
#include "vulkan_validation.hpp"
#include "window_backends.hpp"
#include "x11_test_client.hpp"
#include "xvfb_display.hpp"

namespace veska {
namespace {

using namespace std::chrono_literals;

class CountingApp final : public EditorApp {
public:
    explicit CountingApp(std::shared_ptr<std::atomic<int>> passes) : passes_(std::move(passes)) {}
    void ui(Ui& ui, const EditorContext& context) override {
        ++*passes_;
        Painter p = ui.painter();
        p.rect_filled(ui.max_rect(), 0.0f, Color32::from_rgb(30, 60, 90));
        p.circle_filled({60, 60}, static_cast<float>(20 + passes_->load() % 20),
                        Color32::from_rgb(200, 80, 40));
        ui.label(std::to_string(context.get_normalized(1)));
        ui.ctx().request_repaint(); // busy: a pass every frame
        ++state_;
    }
    void on_state_changed(const EditorContext&) override { ++state_; }

private:
    std::shared_ptr<std::atomic<int>> passes_;
    int state_ = 0; // touched by the window thread and the host thread, under the app lock
};

// On each back end: both windows and the screenshot.
class ConcurrentEditorWindows : public ::testing::TestWithParam<GpuBackend> {};

INSTANTIATE_TEST_SUITE_P(EachBackend, ConcurrentEditorWindows, test::EACH_BACKEND,
                         test::backend_name);

TEST_P(ConcurrentEditorWindows, TwoOpenEditorsAndAScreenshot) {
    test::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.ok()) << xvfb.error();
    if (!offscreen_backend_available(GetParam())) {
        GTEST_SKIP() << "this back end has no device on this machine";
    }
    test::ValidationCapture validation;
    const ScopedWindowBackend window_backend(GetParam());
    const ScopedOffscreenBackend offscreen_backend(GetParam());
    test::ScaleEnv env(nullptr);
    test::X11TestClient client;
    ASSERT_TRUE(client.ok());
    const xcb_window_t parents[] = {client.create_parent(800, 600), client.create_parent(800, 600)};
    auto params = std::make_shared<test::StubParams>();
    std::shared_ptr<std::atomic<int>> passes[] = {std::make_shared<std::atomic<int>>(0),
                                                  std::make_shared<std::atomic<int>>(0)};
    std::unique_ptr<GuiEditor> editors[2];
    for (int i = 0; i < 2; ++i) {
        editors[i] =
            std::make_unique<GuiEditor>(params, 240, 160, std::make_unique<CountingApp>(passes[i]));
        editors[i]->set_resizable(true);
        ASSERT_TRUE(
            editors[i]->open(ParentWindowKind::X11, parents[i], EditorContext::headless(params)));
    }
    const auto end = std::chrono::steady_clock::now() + 2s;
    bool shot = false;
    for (std::uint32_t step = 0; std::chrono::steady_clock::now() < end; ++step) {
        for (auto& editor : editors) {
            // Now and then, so that the windows settle and paint in between.
            if (step % 25 == 10) {
                editor->set_size(240 + step % 40, 160 + step % 30);
                editor->set_scale(step % 50 == 10 ? 1.25 : 1.0);
            }
            editor->state_changed();
        }
        if (!shot && step == 20) {
            // The screenshot runs the first editor's app while its window runs it too.
            EXPECT_TRUE(editors[0]->screenshot(params).has_value());
            shot = true;
        }
        std::this_thread::sleep_for(20ms);
    }
    for (auto& editor : editors) {
        editor->close();
    }
    EXPECT_TRUE(shot);
    EXPECT_GT(passes[0]->load(), 2);
    EXPECT_GT(passes[1]->load(), 2);
    for (xcb_window_t parent : parents) {
        EXPECT_TRUE(client.children(parent).empty());
    }
}

} // namespace
} // namespace veska
