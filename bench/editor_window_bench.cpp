// The editor window's cost on the software rasteriser, under a private Xvfb, with Torvellin's
// editor as it is: title bar, both channel strips with their pots, switches, LED rows and clip
// lights, the utilities area.
//
// - Idle: Torvellin.clap opened in a parent window through our host, left alone for 10 s with no
//   input and no parameter change; the CPU time over that time, as shares of one core, of its
//   window thread ("veska-window"), of Mesa's rasteriser threads ("llvmpipe-N") and of the whole
//   process (goal for the window thread: under 1 %).
// - Moving meters: the same, while an audio thread ("bench-audio") feeds the plug-in a tone whose
//   level swings by 50 dB (256-frame blocks at 48 kHz, in real time), so the LED rows and the
//   pots' meter values change from frame to frame.
// - One frame: the window state driven frame by frame on a real window of 1521 x 975 logical
//   pixels at scale 1 and 2, with a real renderer on each back end (Vulkan on lavapipe, OpenGL ES
//   on llvmpipe here): the UI pass with its tessellation, the paint and the present. Beside it
//   the UI pass and tessellation alone, without a GPU.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <xcb/xcb.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "editor_render.hpp"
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

// The CPU time used by the threads of this process named `name` (or, for a name ending in '*',
// starting with what comes before it), from the scheduler's statistics. Mesa's rasteriser runs
// in threads of its own, "llvmpipe-0" and up, which the window thread's frames keep busy.
std::optional<std::chrono::nanoseconds> threads_cpu_time(const std::string& name) {
    const bool prefix = name.ends_with('*');
    const std::string stem = prefix ? name.substr(0, name.size() - 1) : name;
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr) {
        return std::nullopt;
    }
    std::optional<std::chrono::nanoseconds> total;
    while (dirent* e = ::readdir(dir)) {
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(task + "/comm");
        std::string line;
        if (!std::getline(comm, line) || (prefix ? !line.starts_with(stem) : line != name)) {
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

// Torvellin.clap in a parent window of a private Xvfb, opened through our host as a host does.
struct OpenedTorvellin {
    veska::test::XvfbDisplay xvfb;
    veska::test::X11TestClient x;
    veska::host::PluginLibrary lib{VESKA_TORVELLIN_PATH};
    veska::host::TestHost host;
    std::unique_ptr<veska::host::PluginInstance> plugin;

    bool open() {
        if (!xvfb.ok() || !x.ok()) {
            return false;
        }
        const xcb_window_t parent = x.create_parent(1600, 1000);
        plugin =
            veska::host::PluginInstance::create_initialized(lib, host, "com.kestrin.torvellin");
        const clap_plugin_gui_t* gui = plugin->gui();
        clap_window_t window{};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        return gui->create(plugin->plugin(), CLAP_WINDOW_API_X11, false) &&
               gui->set_scale(plugin->plugin(), 1.0) &&
               gui->set_parent(plugin->plugin(), &window) && gui->show(plugin->plugin());
    }
    ~OpenedTorvellin() {
        if (plugin) {
            plugin->gui()->destroy(plugin->plugin());
        }
    }
};

// The CPU shares (percent of one core) of the threads named in `names`, and of the process, over
// the 10 s of each iteration.
void measure_shares(benchmark::State& state, const std::vector<std::string>& names) {
    std::this_thread::sleep_for(1s); // settle and paint the first frames
    std::vector<double> shares(names.size(), 0.0);
    double process_share = 0.0;
    for (auto _ : state) {
        std::vector<std::optional<std::chrono::nanoseconds>> before;
        for (const std::string& n : names) {
            before.push_back(threads_cpu_time(n));
        }
        const auto process_before = process_cpu_time();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(10s);
        const auto process_after = process_cpu_time();
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto after = threads_cpu_time(names[i]);
            if (!before[i] || !after) {
                state.SkipWithError(("no thread named " + names[i]).c_str());
                return;
            }
            shares[i] = 100.0 * std::chrono::duration<double>(*after - *before[i]).count() / wall;
        }
        process_share =
            100.0 * std::chrono::duration<double>(process_after - process_before).count() / wall;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& n = names[i];
        state.counters[(n.ends_with('*') ? n.substr(0, n.size() - 2) : n) + "_cpu_percent"] =
            shares[i];
    }
    state.counters["process_cpu_percent"] = process_share;
}

void BM_IdleEditorWindow_TorvellinTenSeconds(benchmark::State& state) {
    OpenedTorvellin t;
    if (!t.open()) {
        state.SkipWithError("no Xvfb, or the editor did not open");
        return;
    }
    measure_shares(state, {"veska-window", "llvmpipe-*"});
}
BENCHMARK(BM_IdleEditorWindow_TorvellinTenSeconds)->Iterations(1)->Unit(benchmark::kSecond);

void BM_MovingMetersEditorWindow_TorvellinTenSeconds(benchmark::State& state) {
    OpenedTorvellin t;
    if (!t.open() || !t.plugin->activate(48000.0, 1, 256)) {
        state.SkipWithError("no Xvfb, or the editor did not open, or activation failed");
        return;
    }
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        ::pthread_setname_np(::pthread_self(), "bench-audio");
        veska::host::ProcessBuffers buffers({2, 2}, {2}, 256);
        constexpr std::uint32_t BLOCK = 256;
        constexpr double RATE = 48000.0;
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(BLOCK / RATE));
        t.plugin->start_processing();
        std::uint64_t frame = 0;
        auto next = std::chrono::steady_clock::now();
        while (!stop.load(std::memory_order_relaxed)) {
            for (std::uint32_t i = 0; i < BLOCK; ++i, ++frame) {
                // A 220 Hz tone whose level swings between -55 and -5 dBFS twice a second.
                const double s = static_cast<double>(frame) / RATE;
                const double db = -30.0 + 25.0 * std::sin(2.0 * M_PI * 2.0 * s);
                const double v = std::pow(10.0, db / 20.0) * std::sin(2.0 * M_PI * 220.0 * s);
                buffers.set_input(0, 0, i, v);
                buffers.set_input(0, 1, i, v);
            }
            t.plugin->process(buffers, BLOCK);
            next += period;
            std::this_thread::sleep_until(next);
        }
        t.plugin->stop_processing();
    });
    measure_shares(state, {"veska-window", "llvmpipe-*", "bench-audio"});
    stop.store(true);
    audio.join();
}
BENCHMARK(BM_MovingMetersEditorWindow_TorvellinTenSeconds)->Iterations(1)->Unit(benchmark::kSecond);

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

// Torvellin's editor object, built by its own factory: the GuiEditor inside its wrapper.
struct TorvellinEditorObject {
    std::shared_ptr<veska::Params> params = veska::plugin_export().create().params;
    std::unique_ptr<veska::Editor> editor = veska::plugin_export().editor_builder(params);
    veska::GuiEditor& gui() {
        return dynamic_cast<veska::GuiEditor&>(
            dynamic_cast<torvellin::TorvellinEditor&>(*editor).inner());
    }
};

veska::EditorWindowSetup window_setup(TorvellinEditorObject& t,
                                      std::shared_ptr<SteppedClock> clock) {
    veska::GuiEditor& e = t.gui();
    // Every meter moves from frame to frame: the LED rows, the clip lights, the pots' values.
    auto meter = [clock](std::uint32_t id) {
        const double seconds =
            std::chrono::duration<double>(clock->now().time_since_epoch()).count();
        return static_cast<float>(20.0 * std::sin(seconds * 7.0 + static_cast<double>(id % 97)));
    };
    veska::EditorWindowSetup s(
        torvellin::testing::fixture_context(
            std::dynamic_pointer_cast<torvellin::TorvellinParams>(t.params), meter),
        e.app(), e.scale());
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

        TorvellinEditorObject torvellin;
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
            const auto cpu_before = process_cpu_time();
            for (auto _ : state) {
                clock->advance(16ms);
                window->on_event(shell, veska::DamagedEvent{});
                window->on_frame(shell);
            }
            // The whole process: the window's thread and the rasteriser's.
            const double cpu_ms_per_frame =
                std::chrono::duration<double, std::milli>(process_cpu_time() - cpu_before).count() /
                static_cast<double>(state.iterations());
            state.counters["ns_per_frame"] =
                benchmark::Counter(static_cast<double>(state.iterations()),
                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
            state.counters["process_cpu_ms_per_frame"] = cpu_ms_per_frame;
            state.counters["cpu_percent_at_30_fps"] = 3.0 * cpu_ms_per_frame;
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
    TorvellinEditorObject torvellin;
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
