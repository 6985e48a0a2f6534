// Torvellin.clap's editor in a real X11 parent window under a private Xvfb, driven through our host
// as a host drives it: create, set_parent, show, let it run, hide, destroy, twenty times over (the
// first time round, the child must show the editor's picture); and used as a user uses it, with
// the pointer that xdotool moves: a pot dragged, the compact switch pressed. Also a host without
// one of the X11 client libraries: audio runs, and the editor's window does not open.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.hpp"
#include "hidden_libraries.hpp"
#include "test_editor.hpp"
#include "x11_test_client.hpp"
#include "xvfb_display.hpp"

namespace {

using namespace std::chrono_literals;
using namespace veska::host;

// One pixel of the child, as (r, g, b); none when it cannot be read.
std::optional<std::array<int, 3>> pixel(veska::test::X11TestClient& x, xcb_window_t w,
                                        std::uint32_t px, std::uint32_t py) {
    const std::optional<veska::test::WindowPixels> all = x.pixels(w);
    if (!all || px >= all->width || py >= all->height || all->rgba.empty()) {
        return std::nullopt;
    }
    const std::size_t i = (std::size_t{py} * all->width + px) * 4;
    return std::array<int, 3>{all->rgba[i], all->rgba[i + 1], all->rgba[i + 2]};
}

bool near(const std::optional<std::array<int, 3>>& got, std::array<int, 3> want) {
    if (!got) {
        return false;
    }
    for (std::size_t c = 0; c < 3; ++c) {
        if (std::abs((*got)[c] - want[c]) > 2) {
            return false;
        }
    }
    return true;
}

// Torvellin.clap in our host, and a host window for its editor on a private Xvfb: a mapped
// top-level window at the root's corner, without a window manager, so that root, parent and
// editor share coordinates.
class EditorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (void* egl = ::dlopen("libEGL.so.1", RTLD_LAZY | RTLD_LOCAL); egl == nullptr) {
            GTEST_SKIP() << "this machine has no libEGL.so.1: the editor cannot draw";
        }
        xvfb.emplace();
        ASSERT_TRUE(xvfb->ok()) << xvfb->error();
        x.emplace();
        ASSERT_TRUE(x->ok());
        parent = x->create_parent(1600, 1000);
        window = e2e::x11_window(parent);
        plugin = PluginInstance::create_initialized(lib, host, e2e::TORVELLIN_ID);
        gui = plugin->gui();
        ASSERT_NE(gui, nullptr);
        p = plugin->plugin();
    }

    std::optional<veska::test::XvfbDisplay> xvfb;
    std::optional<veska::test::X11TestClient> x;
    xcb_window_t parent = 0;
    clap_window_t window{};
    PluginLibrary lib{e2e::TORVELLIN};
    TestHost host;
    std::unique_ptr<PluginInstance> plugin;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_t* p = nullptr;
};

TEST_F(EditorWindow, TwentyOpenAndCloseCyclesInARealParentWindow) {
    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE(gui->set_scale(p, 1.0));
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        ASSERT_TRUE(gui->get_size(p, &w, &h));
        ASSERT_TRUE(gui->set_parent(p, &window));
        ASSERT_TRUE(gui->show(p));
        const std::vector<xcb_window_t> children = x->children(parent);
        ASSERT_EQ(children.size(), 1u);
        EXPECT_EQ(x->size(children[0]), (veska::test::X11TestClient::Size{w, h}));
        if (cycle == 0) {
            // An empty stretch of the title strip, and the margin of the utilities frame.
            EXPECT_TRUE(veska::test::wait_until([&] {
                return near(pixel(*x, children[0], 400, 16), {0x14, 0x14, 0x1A}) &&
                       near(pixel(*x, children[0], 760, 970), {0x2B, 0x2C, 0x2B});
            })) << "the editor's picture is shown in the host's window";
        } else {
            std::this_thread::sleep_for(30ms);
        }
        ASSERT_TRUE(gui->hide(p));
        gui->destroy(p);
        EXPECT_TRUE(x->children(parent).empty());
    }
    EXPECT_EQ(x->errors(), 0);
}

// The parameter events among the host's output events, in order: (type, param id, value).
struct ParamEvent {
    std::uint16_t type = 0;
    clap_id id = 0;
    double value = 0.0;
};
void collect_param_events(const OutputEventQueue& out, std::vector<ParamEvent>& into) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        const clap_event_header_t* h = out.at(i);
        if (h->space_id != CLAP_CORE_EVENT_SPACE_ID) {
            continue;
        }
        if (h->type == CLAP_EVENT_PARAM_VALUE && h->size == sizeof(clap_event_param_value_t)) {
            clap_event_param_value_t e;
            std::memcpy(&e, h, sizeof e);
            into.push_back({h->type, e.param_id, e.value});
        } else if ((h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
                    h->type == CLAP_EVENT_PARAM_GESTURE_END) &&
                   h->size == sizeof(clap_event_param_gesture_t)) {
            clap_event_param_gesture_t e;
            std::memcpy(&e, h, sizeof e);
            into.push_back({h->type, e.param_id, 0.0});
        }
    }
}

clap_id id_of(const PluginInstance& plugin, const std::string& name) {
    for (const clap_param_info_t& i : plugin.param_infos()) {
        if (name == i.name) {
            return i.id;
        }
    }
    ADD_FAILURE() << "no parameter " << name;
    return 0;
}

// xdotool on the private display; whether it ran.
bool pointer(const std::vector<std::string>& commands) {
    std::vector<std::string> args{"xdotool"};
    args.insert(args.end(), commands.begin(), commands.end());
    return veska::test::run_program(args) == 0;
}

TEST_F(EditorWindow, ADraggedPotIsOneGestureAndTheCompactSwitchResizesTheWindow) {
    ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(gui->set_scale(p, 1.0));
    ASSERT_TRUE(gui->set_parent(p, &window));
    ASSERT_TRUE(gui->show(p));
    const std::vector<xcb_window_t> children = x->children(parent);
    ASSERT_EQ(children.size(), 1u);
    const xcb_window_t child = children[0];

    // The strips are drawn: above the Threshold L pot at (78.25, 272) its value box, filled
    // #2B2C2B, with its warm text (#FFDD99, lighter where the glyphs are thin).
    auto value_box_shown = [&] {
        const std::optional<veska::test::WindowPixels> all = x->pixels(child);
        if (!all || all->rgba.size() < std::size_t{all->width} * 240 * 4) {
            return false;
        }
        int fill = 0;
        int text = 0;
        for (std::uint32_t py = 224; py < 240; ++py) {
            for (std::uint32_t px = 60; px < 97; ++px) {
                const std::size_t i = (std::size_t{py} * all->width + px) * 4;
                const std::array<int, 3> c{all->rgba[i], all->rgba[i + 1], all->rgba[i + 2]};
                fill += c == std::array<int, 3>{0x2B, 0x2C, 0x2B} ? 1 : 0;
                text += c[0] > 128 && c[0] - c[2] > 40 ? 1 : 0;
            }
        }
        return fill >= 40 && text >= 3;
    };
    ASSERT_TRUE(veska::test::wait_until(value_box_shown)) << "the channel strips are drawn";

    // A drag of 60 pixels upwards on Threshold L, each step a frame or more apart.
    const clap_id threshold_l = id_of(*plugin, "Threshold L");
    const clap_id threshold_r = id_of(*plugin, "Threshold R");
    const double before = plugin->param_value(threshold_l).value_or(0.0);
    ASSERT_TRUE(pointer({"mousemove", "78",    "272",       "sleep",   "0.1", "mousedown", "1",
                         "sleep",     "0.1",   "mousemove", "78",      "262", "sleep",     "0.1",
                         "mousemove", "78",    "242",       "sleep",   "0.1", "mousemove", "78",
                         "212",       "sleep", "0.1",       "mouseup", "1",   "sleep",     "0.1",
                         "mousemove", "700",   "600"}))
        << "xdotool could not move the pointer";
    std::vector<ParamEvent> events;
    auto ended = [&](clap_id id) {
        return std::any_of(events.begin(), events.end(), [&](const ParamEvent& e) {
            return e.id == id && e.type == CLAP_EVENT_PARAM_GESTURE_END;
        });
    };
    ASSERT_TRUE(veska::test::wait_until([&] {
        OutputEventQueue out;
        plugin->flush_params(InputEventQueue{}, &out);
        collect_param_events(out, events);
        return ended(threshold_l) && ended(threshold_r);
    })) << "the drag's gesture reaches the host";
    // Both sides (the pair is linked by default): begin, rising values, end, nothing else.
    for (const clap_id id : {threshold_l, threshold_r}) {
        SCOPED_TRACE(id);
        std::vector<ParamEvent> of_id;
        std::copy_if(events.begin(), events.end(), std::back_inserter(of_id),
                     [&](const ParamEvent& e) { return e.id == id; });
        ASSERT_GE(of_id.size(), 3u);
        EXPECT_EQ(of_id.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
        EXPECT_EQ(of_id.back().type, CLAP_EVENT_PARAM_GESTURE_END);
        double last = before;
        for (std::size_t i = 1; i + 1 < of_id.size(); ++i) {
            EXPECT_EQ(of_id[i].type, CLAP_EVENT_PARAM_VALUE);
            EXPECT_GT(of_id[i].value, last);
            last = of_id[i].value;
        }
    }
    for (const ParamEvent& e : events) {
        EXPECT_TRUE(e.id == threshold_l || e.id == threshold_r) << "nothing else is edited";
    }
    EXPECT_GT(plugin->param_value(threshold_l).value_or(0.0), before);

    // The compact switch, 20 points in from the header's right end (10 points from the edge):
    // the host is asked for the compact size, agrees and sets it, and the child takes it; and
    // back again.
    struct Step {
        std::uint32_t height;
    };
    for (const Step step : {Step{675}, Step{975}}) {
        SCOPED_TRACE(step.height);
        host.reset_records();
        ASSERT_TRUE(pointer({"mousemove", "1491", "16", "sleep", "0.1", "click", "1", "sleep",
                             "0.1", "mousemove", "700", "600"}));
        ASSERT_TRUE(veska::test::wait_until([&] { return !host.resize_requests().empty(); }))
            << "the editor asks the host for its new size";
        EXPECT_EQ(host.resize_requests(), (std::vector<ResizeRequest>{{1521, step.height}}));
        // As a host does: the size through adjust_size (the layout's aspect ratio), then set.
        std::uint32_t w = 1521;
        std::uint32_t h = step.height;
        ASSERT_TRUE(gui->adjust_size(p, &w, &h));
        EXPECT_EQ(w, 1521u);
        EXPECT_EQ(h, step.height);
        ASSERT_TRUE(gui->set_size(p, w, h));
        EXPECT_TRUE(veska::test::wait_until([&] {
            return x->size(child) == veska::test::X11TestClient::Size{1521, step.height};
        })) << "the child window takes the new size";
    }
    gui->destroy(p);
    EXPECT_EQ(x->errors(), 0);
}

// A host process without one of the X11 client libraries (its loader finds an empty file of that
// name first, as on a machine without it), and one with all of them: the child half
// (GuiWithoutX11 in gui_test.cpp, a binary that links no X library) loads Torvellin.clap through
// our host, processes audio and opens the editor in our parent window. Only the child with every
// library makes a window there; none of them writes to standard error or causes an X error.
TEST(EditorWithoutX11, EachClientLibraryMissingKeepsTheAudioAndOpensNoWindow) {
    veska::test::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.ok()) << xvfb.error();
    veska::test::X11TestClient x;
    ASSERT_TRUE(x.ok());
    const xcb_window_t parent = x.create_parent(1600, 1000);
    x.watch_children(parent);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("veska-without-x11-" + std::to_string(::getpid()));
    struct Case {
        std::string hidden; // empty: none
        int windows;
    };
    const Case cases[] = {{"", 1},
                          {"libX11.so.6", 0},
                          {"libX11-xcb.so.1", 0},
                          {"libxcb.so.1", 0},
                          {"libxkbcommon.so.0", 0},
                          {"libxkbcommon-x11.so.0", 0}};
    int windows = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("hidden: " + c.hidden);
        const std::filesystem::path hide = dir / (c.hidden.empty() ? "none" : c.hidden);
        std::vector<std::string> hidden;
        if (!c.hidden.empty()) {
            hidden.push_back(c.hidden);
        }
        const std::string library_path =
            "LD_LIBRARY_PATH=" + veska::test::hide_libraries(hide, hidden);
        const std::filesystem::path done = hide / "done";
        const int status =
            veska::test::run_program({VESKA_GUI_TEST_PATH, "--gtest_filter=GuiWithoutX11.*",
                                      "--gtest_also_run_disabled_tests"},
                                     {library_path, "VESKA_TEST_PARENT=" + std::to_string(parent),
                                      "VESKA_TEST_DONE=" + done.string()});
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(std::filesystem::exists(done)) << "the child ran and passed its checks";
        windows += c.windows;
        EXPECT_EQ(x.children_created(), windows);
    }
    EXPECT_TRUE(x.children(parent).empty());
    EXPECT_EQ(x.errors(), 0);
    std::filesystem::remove_all(dir);
}

} // namespace
