// The editor window's cost on the software rasteriser, under a private Xvfb. The editor measured
// is Torvellin's as it is today (its background page: title strip, channel-strip picture,
// utilities area; no panels yet).
//
// - Idle: Torvellin.clap opened in a parent window through our host, left alone for 10 s with no
//   input and no parameter change; the CPU time of its window thread ("veska-window") over that
//   time, as a share of one core (goal: under 1 %).
// - One frame: the window state driven frame by frame on a real window of 1521 x 975 logical
//   pixels at scale 1 and 2, with a real renderer on each back end (Vulkan on lavapipe, OpenGL ES
//   on llvmpipe here): the UI pass with its tessellation, the paint and the present. Beside it
//   the UI pass and tessellation alone, without a GPU.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <xcb/xcb.h>

#include <time.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "torvellin/gui/editor.hpp"
#include "veska/clap/plugin.hpp"
#include "veska/editor_host/editor_window.hpp"
#include "veska/editor_host/gpu_renderer.hpp"
#include "veska/editor_host/gui_editor.hpp"
#include "veska/editor_host/theme.hpp"
#include "veska_host/plugin_instance.hpp"
#include "veska_host/plugin_library.hpp"
#include "veska_host/test_host.hpp"
#include "window_backends.hpp"
#include "x11_test_client.hpp"
#include "xvfb_display.hpp"

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

// The CPU time used by the threads of this process named `name`, from the scheduler's statistics.
// Threads inherit their creator's name, so the window thread's name also covers the helper threads
// the GPU driver starts from it.
std::optional<std::chrono::nanoseconds> threads_cpu_time(const std::string& name) {
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr) {
        return std::nullopt;
    }
    std::optional<std::chrono::nanoseconds> total;
    while (dirent* e = ::readdir(dir)) {
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(task + "/comm");
        std::string line;
        if (!std::getline(comm, line) || line != name) {
            continue;
        }
        std::ifstream sched(task + "/schedstat");
        long long on_cpu_ns = 0;
        if (sched >> on_cpu_ns) {
            total =
                total.value_or(std::chrono::nanoseconds{0}) + std::chrono::nanoseconds(on_cpu_ns);
        }
    }
    ::closedir(dir);
    return total;
}

std::chrono::nanoseconds process_cpu_time() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

void BM_IdleEditorWindow_TorvellinTenSeconds(benchmark::State& state) {
    veska::test::XvfbDisplay xvfb;
    veska::test::X11TestClient x;
    if (!xvfb.ok() || !x.ok()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    const xcb_window_t parent = x.create_parent(1600, 1000);
    veska::host::PluginLibrary lib(VESKA_TORVELLIN_PATH);
    veska::host::TestHost host;
    auto plugin =
        veska::host::PluginInstance::create_initialized(lib, host, "com.kestrin.torvellin");
    const clap_plugin_gui_t* gui = plugin->gui();
    const clap_plugin_t* p = plugin->plugin();
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    gui->create(p, CLAP_WINDOW_API_X11, false);
    gui->set_scale(p, 1.0);
    gui->set_parent(p, &window);
    gui->show(p);
    std::this_thread::sleep_for(1s); // settle and paint the first frames
    double window_share = 0.0;
    double process_share = 0.0;
    for (auto _ : state) {
        const auto before = threads_cpu_time("veska-window");
        const auto process_before = process_cpu_time();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(10s);
        const auto after = threads_cpu_time("veska-window");
        const auto process_after = process_cpu_time();
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!before || !after) {
            state.SkipWithError("the window thread was not found");
            break;
        }
        window_share = 100.0 * std::chrono::duration<double>(*after - *before).count() / wall;
        process_share =
            100.0 * std::chrono::duration<double>(process_after - process_before).count() / wall;
    }
    state.counters["window_thread_cpu_percent"] = window_share;
    state.counters["process_cpu_percent"] = process_share;
    gui->destroy(p);
}
BENCHMARK(BM_IdleEditorWindow_TorvellinTenSeconds)->Iterations(1)->Unit(benchmark::kSecond);

class SteppedClock final : public veska::WindowClock {
public:
    time_point now() const override { return now_; }
    void advance(std::chrono::nanoseconds d) { now_ += d; }

private:
    time_point now_{std::chrono::hours(1)};
};

class StillShell final : public veska::WindowShell {
public:
    explicit StillShell(double scale) : scale_(scale) {}
    void resize(veska::EditorSize) override {}
    double scale() const override { return scale_; }
    void request_scale(double) override {}

private:
    double scale_;
};

// Torvellin's editor object, built by its own factory.
struct TorvellinEditor {
    std::shared_ptr<veska::Params> params = veska::plugin_export().create().params;
    std::unique_ptr<veska::Editor> editor = veska::plugin_export().editor_builder(params);
    // The factory wraps the framework's editor in Torvellin's size-answering one.
    veska::GuiEditor& gui() {
        auto& wrapper = dynamic_cast<torvellin::TorvellinEditor&>(*editor);
        return dynamic_cast<veska::GuiEditor&>(wrapper.inner());
    }
};

veska::EditorWindowSetup window_setup(TorvellinEditor& t, std::shared_ptr<SteppedClock> clock) {
    veska::GuiEditor& e = t.gui();
    veska::EditorWindowSetup s(veska::EditorContext::headless(t.params), e.app(), e.scale());
    s.visuals = e.visuals().value_or(veska::editor_widget_visuals());
    s.gui = std::make_shared<veska::GuiContext>();
    s.gui->set_visuals(s.visuals);
    s.font = e.font();
    s.device_lost = veska::make_device_lost_flag();
    s.logical_size = e.size();
    s.clock = std::move(clock);
    return s;
}

void editor_frame(benchmark::State& state, veska::GpuBackend backend, std::uint32_t scale) {
    // Room for the window at scale 2: X draws nothing of a window outside its screen.
    veska::test::XvfbDisplay xvfb("3200x2000x24");
    Display* display = xvfb.ok() ? XOpenDisplay(nullptr) : nullptr;
    if (display == nullptr) {
        state.SkipWithError("no Xvfb");
        return;
    }
    const veska::ScopedWindowBackend forced(backend);
    xcb_connection_t* conn = XGetXCBConnection(display);
    XSetEventQueueOwner(display, XCBOwnsEventQueue);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    const veska::EditorSize physical{1521 * scale, 975 * scale};
    const xcb_window_t w = xcb_generate_id(conn);
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0,
                      static_cast<std::uint16_t>(physical.width),
                      static_cast<std::uint16_t>(physical.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    xcb_map_window(conn, w);
    xcb_flush(conn);
    {
        veska::NativeWindow native;
        native.xlib_display = display;
        native.xcb_connection = conn;
        native.window = w;
        native.visual_id = screen->root_visual;

        TorvellinEditor torvellin;
        torvellin.gui().set_scale(static_cast<double>(scale));
        auto clock = std::make_shared<SteppedClock>();
        veska::EditorWindowSetup setup = window_setup(torvellin, clock);
        setup.open_scale = static_cast<double>(scale);
        setup.make_renderer = [native](veska::EditorSize px, veska::DeviceLostFlag flag) {
            return veska::create_renderer(native, px, std::move(flag));
        };
        StillShell shell(static_cast<double>(scale));
        auto window = veska::build_editor_window(shell, std::move(setup));
        if (window->renderer() == nullptr) {
            state.SkipWithError("this back end has no renderer for the window here");
        } else {
            clock->advance(1s);            // past the settling of the first resize
            for (int i = 0; i < 10; ++i) { // the first frames upload the textures
                window->on_event(shell, veska::DamagedEvent{});
                window->on_frame(shell);
            }
            for (auto _ : state) {
                clock->advance(16ms);
                window->on_event(shell, veska::DamagedEvent{});
                window->on_frame(shell);
            }
            state.counters["ns_per_frame"] =
                benchmark::Counter(static_cast<double>(state.iterations()),
                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        }
        window.reset();
        xcb_destroy_window(conn, w);
        xcb_flush(conn);
    }
    XCloseDisplay(display);
}

void BM_EditorFrame_Torvellin1521x975_Vulkan(benchmark::State& state) {
    editor_frame(state, veska::GpuBackend::Vulkan, static_cast<std::uint32_t>(state.range(0)));
}
void BM_EditorFrame_Torvellin1521x975_OpenGlEs(benchmark::State& state) {
    editor_frame(state, veska::GpuBackend::OpenGlEs, static_cast<std::uint32_t>(state.range(0)));
}
BENCHMARK(BM_EditorFrame_Torvellin1521x975_Vulkan)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(BM_EditorFrame_Torvellin1521x975_OpenGlEs)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

void BM_EditorUiPass_Torvellin1521x975(benchmark::State& state) {
    TorvellinEditor torvellin;
    veska::GuiEditor& e = torvellin.gui();
    veska::GuiContext gui;
    gui.set_visuals(e.visuals().value_or(veska::editor_widget_visuals()));
    if (e.font()) {
        veska::install_editor_font(gui, *e.font());
    }
    const veska::EditorContext context = veska::EditorContext::headless(torvellin.params);
    veska::RawInput input;
    input.screen_rect = veska::Rect::from_min_size({0, 0}, {1521, 975});
    double t = 0.0;
    for (auto _ : state) {
        input.time = t += 0.016;
        veska::FullOutput out =
            gui.run(input, [&](veska::Ui& root) { e.app()->ui(root, context); });
        benchmark::DoNotOptimize(out.paint.indices.data());
    }
    state.counters["ns_per_pass"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EditorUiPass_Torvellin1521x975)->Unit(benchmark::kMicrosecond);

} // namespace
