// Torvellin.clap's editor in a real X11 parent window under a private Xvfb, driven through our host
// as a host drives it: create, set_parent, show, let it run, hide, destroy, twenty times over.
// The first time round, the child must show the editor's picture.
#include <dlfcn.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "e2e_support.hpp"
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

TEST(EditorWindow, TwentyOpenAndCloseCyclesInARealParentWindow) {
    if (void* egl = ::dlopen("libEGL.so.1", RTLD_LAZY | RTLD_LOCAL); egl == nullptr) {
        GTEST_SKIP() << "this machine has no libEGL.so.1: the editor cannot draw";
    }
    veska::test::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.ok()) << xvfb.error();
    veska::test::X11TestClient x;
    ASSERT_TRUE(x.ok());
    const xcb_window_t parent = x.create_parent(1600, 1000);

    PluginLibrary lib(e2e::TORVELLIN);
    TestHost host;
    auto plugin = PluginInstance::create_initialized(lib, host, e2e::TORVELLIN_ID);
    const clap_plugin_gui_t* gui = plugin->gui();
    ASSERT_NE(gui, nullptr);
    const clap_plugin_t* p = plugin->plugin();
    const clap_window_t window = e2e::x11_window(parent);

    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE(gui->set_scale(p, 1.0));
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        ASSERT_TRUE(gui->get_size(p, &w, &h));
        ASSERT_TRUE(gui->set_parent(p, &window));
        ASSERT_TRUE(gui->show(p));
        const std::vector<xcb_window_t> children = x.children(parent);
        ASSERT_EQ(children.size(), 1u);
        EXPECT_EQ(x.size(children[0]), (veska::test::X11TestClient::Size{w, h}));
        if (cycle == 0) {
            // An empty stretch of the title strip, and the margin of the utilities frame.
            EXPECT_TRUE(veska::test::wait_until([&] {
                return near(pixel(x, children[0], 400, 16), {0x14, 0x14, 0x1A}) &&
                       near(pixel(x, children[0], 760, 970), {0x2B, 0x2C, 0x2B});
            })) << "the editor's picture is shown in the host's window";
        } else {
            std::this_thread::sleep_for(30ms);
        }
        ASSERT_TRUE(gui->hide(p));
        gui->destroy(p);
        EXPECT_TRUE(x.children(parent).empty());
    }
    EXPECT_EQ(x.errors(), 0);
}

} // namespace
