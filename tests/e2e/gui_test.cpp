// The GUI extension as a host drives it: supported window APIs, the editor's life cycle, sizes at
// scales 1 and 2, refused scales, resize hints and adjust_size under an aspect ratio, fixed-size
// editors, the pending size of a re-entrant set_size, the guard, and the state-change notice.
// The test plug-in's editor records every call it receives (test_editor.hpp). Also the child half
// of the test of Torvellin.clap on a machine without the X11 client libraries.

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "test_editor.hpp"
#include "veska_host/stderr_capture.hpp"

namespace {

using namespace veska::host;
using e2e::TestEditorScope;

// Drives the plug-in's GUI extension table directly, as a host would, and checks three things
// after each call: its return value, the calls the test editor logged, and the resize requests the
// host received. The host speaks in physical pixels and the editor in logical ones, so most sizes
// here pass through the scale, then through the limits and the aspect ratio, and back. start only
// prepares the plug-in; a test must call create before sizes or windows mean anything. This
// settings string has a maximum of twice its size, so scale and limits can both be exercised with
// it.
constexpr const char* TORVELLIN_LIKE = "size=1521x975;min=761x488;max=3042x1950;aspect=1521:975";

// A width and height pair in whichever pixels the test is using. The default comparison lets it be
// checked straight against an optional Size, where an empty optional never equals a size.
struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Size&) const = default;
};

// Lets the test library print sizes in failed comparisons and traces.
std::ostream& operator<<(std::ostream& os, const Size& s) {
    return os << s.width << 'x' << s.height;
}

// Wraps the C entries so that a refused call shows up as an empty optional or false, and out
// parameters never leak half-filled into a test.
class GuiTest : public testing::Test {
protected:
    // Creates and initialises the plug-in with the editor settings (the editor itself is built
    // by gui create).
    void start(const std::string& settings) {
        // Replaces the scope of an earlier start, if there was one. A test that starts twice must
        // destroy the old plug-in first.
        editor.emplace(settings);
        plugin = PluginInstance::create_initialized(lib, host, e2e::TEST_PLUGIN_ID);
        gui = plugin->gui();
        ASSERT_NE(gui, nullptr);
    }
    std::optional<Size> get_size() const {
        Size s;
        if (!gui->get_size(plugin->plugin(), &s.width, &s.height)) {
            return std::nullopt;
        }
        return s;
    }
    // The entry rewrites its arguments in place. Size is taken by value, so the caller's copy
    // stays as it was.
    std::optional<Size> adjust(Size s) const {
        if (!gui->adjust_size(plugin->plugin(), &s.width, &s.height)) {
            return std::nullopt;
        }
        return s;
    }
    bool set_size(Size s) const { return gui->set_size(plugin->plugin(), s.width, s.height); }
    bool set_scale(double scale) const { return gui->set_scale(plugin->plugin(), scale); }
    bool create() const { return gui->create(plugin->plugin(), CLAP_WINDOW_API_X11, false); }

    // Declared first and so destroyed last: the plug-in's code must stay loaded, and its host
    // alive, until the plug-in is gone.
    PluginLibrary lib{e2e::TEST_PLUGIN};
    TestHost host;
    std::optional<TestEditorScope> editor; // outlives the plug-in: it logs its own drop
    std::unique_ptr<PluginInstance> plugin;
    const clap_plugin_gui_t* gui = nullptr;
};

TEST_F(GuiTest, OffersOnlyEmbeddedX11) {
    start("");
    const clap_plugin_t* p = plugin->plugin();
    // The name must match exactly: other case, a trailing space, a prefix, an empty string and
    // null are all refused, and so is the right name when floating.
    struct Case {
        const char* api;
        bool floating;
        bool supported;
    } cases[] = {{"x11", false, true},    {"x11", true, false},    {"X11", false, false},
                 {"x11 ", false, false},  {"x1", false, false},    {"wayland", false, false},
                 {"win32", false, false}, {"cocoa", false, false}, {"", false, false},
                 {nullptr, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(gui->is_api_supported(p, c.api, c.floating), c.supported)
            << (c.api ? c.api : "null") << (c.floating ? " floating" : "");
    }
    // Both start with the opposite of the expected answer, so the checks pass only if the entry
    // really writes them.
    const char* api = nullptr;
    bool floating = true;
    EXPECT_TRUE(gui->get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
    // set_transient is refused, while show and hide answer true even though no editor has been
    // created here. suggest_title returns nothing and need only be harmless.
    EXPECT_FALSE(gui->set_transient(p, nullptr));
    EXPECT_TRUE(gui->show(p));
    EXPECT_TRUE(gui->hide(p));
    gui->suggest_title(p, "title");
}

// The same answers from the real plug-in, to show that they do not depend on the test plug-in.
TEST(GuiExtension, TorvellinOffersItToo) {
    PluginLibrary lib(e2e::TORVELLIN);
    TestHost host;
    auto plugin = PluginInstance::create_initialized(lib, host, e2e::TORVELLIN_ID);
    const clap_plugin_gui_t* gui = plugin->gui();
    ASSERT_NE(gui, nullptr);
    EXPECT_TRUE(gui->is_api_supported(plugin->plugin(), "x11", false));
    EXPECT_FALSE(gui->is_api_supported(plugin->plugin(), "x11", true));
}

TEST_F(GuiTest, WithoutAnEditorEveryEntryAnswersFalseButSetScale) {
    start("none");
    const clap_plugin_t* p = plugin->plugin();
    EXPECT_FALSE(create());
    EXPECT_FALSE(gui->can_resize(p));
    EXPECT_FALSE(get_size().has_value());
    EXPECT_FALSE(adjust({100, 100}).has_value());
    EXPECT_FALSE(set_size({100, 100}));
    clap_gui_resize_hints_t hints{};
    EXPECT_FALSE(gui->get_resize_hints(p, &hints));
    const clap_window_t window = e2e::x11_window(0x1234);
    EXPECT_FALSE(gui->set_parent(p, &window));
    // The scale is kept apart from the editor, so it can be stored when there is none.
    EXPECT_TRUE(set_scale(2.0));
    // Destroying without an editor must do nothing. The empty log below confirms that none was
    // ever built.
    gui->destroy(p);
    EXPECT_TRUE(editor->lines().empty());
}

TEST_F(GuiTest, CreateBuildsOneEditorAndDestroyClosesIt) {
    start("");
    const clap_plugin_t* p = plugin->plugin();
    EXPECT_TRUE(create());
    EXPECT_TRUE(create()); // already created: no second editor
    EXPECT_EQ(editor->lines(), (std::vector<std::string>{"create"}));
    gui->destroy(p);
    // The editor is closed first and then dropped, each once, although create was called twice.
    EXPECT_EQ(editor->lines(), (std::vector<std::string>{"create", "close", "drop"}));
    EXPECT_FALSE(get_size().has_value());

    EXPECT_TRUE(create()); // a new one after destroy
    ASSERT_TRUE(get_size().has_value());
    // Destroying the plug-in with its editor still held drops it without close.
    plugin.reset();
    EXPECT_EQ(editor->lines(),
              (std::vector<std::string>{"create", "close", "drop", "create", "drop"}));
}

TEST_F(GuiTest, SizesAtScalesOneAndTwo) {
    start(TORVELLIN_LIKE);
    ASSERT_TRUE(create());
    EXPECT_EQ(get_size(), (Size{1521, 975}));
    EXPECT_TRUE(set_scale(2.0));
    // The editor keeps its logical 1521 x 975. Only the reported size doubles.
    EXPECT_EQ(get_size(), (Size{3042, 1950}));

    // 3043 x 1951 is 1521.5 x 975.5 logical: 1522 x 976, then the ratio holds the height at 975.
    EXPECT_TRUE(set_size({3043, 1951}));
    // With the width at 1522 the ratio gives 1522 * 975 / 1521 = 975.64, which comes out as 975.
    EXPECT_EQ(editor->lines_starting("set_size"), (std::vector<std::string>{"set_size 1522 975"}));
    EXPECT_EQ(get_size(), (Size{3044, 1950}));
    // The editor settled on another size than the host offered, so the host hears of it.
    EXPECT_EQ(host.resize_requests(), (std::vector<ResizeRequest>{{3044, 1950}}));
    EXPECT_EQ(editor->lines_starting("set_scale"), (std::vector<std::string>{"set_scale 2"}));

    // A size the editor takes as offered asks the host nothing.
    EXPECT_TRUE(set_size({3044, 1950}));
    EXPECT_EQ(host.resize_requests().size(), 1u);
}

// No ratio is set here, so rounding shows alone: 1521.5 becomes 1522 and 975.5 becomes 976.
// Reported back this is 3044 x 1952, not the 3043 x 1951 offered. Still no resize request goes
// out, because the editor took the logical size it was given.
TEST_F(GuiTest, HalfPixelsRoundAwayFromZeroBeforeConstraints) {
    start("size=1521x975");
    ASSERT_TRUE(create());
    ASSERT_TRUE(set_scale(2.0));
    EXPECT_TRUE(set_size({3043, 1951}));
    EXPECT_EQ(editor->lines_starting("set_size"), (std::vector<std::string>{"set_size 1522 976"}));
    EXPECT_EQ(get_size(), (Size{3044, 1952}));
    EXPECT_TRUE(host.resize_requests().empty());
}

TEST_F(GuiTest, ScalesWithinEpsilonOfOnePassSizesThrough) {
    start("size=1521x975");
    ASSERT_TRUE(create());
    // The nearest double below 1, half an epsilon away, which counts as no scaling at all.
    ASSERT_TRUE(set_scale(std::nextafter(1.0, 0.0)));
    EXPECT_EQ(get_size(), (Size{1521, 975}));
    EXPECT_TRUE(set_size({1001, 701}));
    EXPECT_EQ(editor->lines_starting("set_size"), (std::vector<std::string>{"set_size 1001 701"}));
    // One epsilon above 1 already converts (and rounds back to the same whole pixels here).
    ASSERT_TRUE(set_scale(std::nextafter(1.0, 2.0)));
    EXPECT_EQ(get_size(), (Size{1001, 701}));
}

TEST_F(GuiTest, RefusesBadScalesAndKeepsThePreviousOne) {
    start(TORVELLIN_LIKE);
    ASSERT_TRUE(create());
    ASSERT_TRUE(set_scale(2.0));
    // NaN needs its own case because every ordered comparison with it is false. Negative zero
    // compares equal to zero and must be refused like it.
    for (double bad :
         {std::numeric_limits<double>::quiet_NaN(), 0.0, -0.0, -1.0,
          std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(set_scale(bad)) << bad;
    }
    EXPECT_EQ(get_size(), (Size{3042, 1950}));
    // Refused scales are not passed on to the editor either.
    EXPECT_EQ(editor->lines_starting("set_scale"), (std::vector<std::string>{"set_scale 2"}));

    // The scale outlives the editor: a new editor is sized at it.
    gui->destroy(plugin->plugin());
    ASSERT_TRUE(create());
    EXPECT_EQ(get_size(), (Size{3042, 1950}));
}

TEST_F(GuiTest, ResizeHintsCarryTheAspectRatio) {
    // Three kinds of editor: resizable with a ratio, resizable without one, whose ratio fields
    // stay 0, and fixed-size. The last answers false even though it has a ratio, so its hints are
    // not checked.
    struct Case {
        const char* settings;
        bool answer;
        bool preserve;
        std::uint32_t aw, ah;
    } cases[] = {
        {TORVELLIN_LIKE, true, true, 1521, 975},
        {"size=400x300", true, false, 0, 0},
        {"size=400x300;resize=0;aspect=4:3", false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        // The old plug-in must go before start replaces the editor scope, because it logs the drop
        // of its editor there.
        plugin.reset();
        start(c.settings);
        ASSERT_TRUE(create());
        clap_gui_resize_hints_t hints{};
        EXPECT_EQ(gui->get_resize_hints(plugin->plugin(), &hints), c.answer);
        EXPECT_EQ(gui->can_resize(plugin->plugin()), c.answer);
        // A null hints pointer is refused whether or not the editor can be resized.
        EXPECT_FALSE(gui->get_resize_hints(plugin->plugin(), nullptr));
        if (c.answer) {
            EXPECT_TRUE(hints.can_resize_horizontally);
            EXPECT_TRUE(hints.can_resize_vertically);
            EXPECT_EQ(hints.preserve_aspect_ratio, c.preserve);
            EXPECT_EQ(hints.aspect_ratio_width, c.aw);
            EXPECT_EQ(hints.aspect_ratio_height, c.ah);
        }
    }
}

// Works through the limits and the ratio together. For 1000 x 400 the height is first raised to
// the minimum 488, but a width of 1000 would need 641, so the width follows instead: 488 * 1521 /
// 975 = 761. At scale 2, 1 x 1 is half a logical pixel each way, rounds to 1 x 1, is raised to 761
// x 488 and is reported as 1522 x 976.
TEST_F(GuiTest, AdjustSizeKeepsTheAspectRatioAndIsStable) {
    start(TORVELLIN_LIKE);
    ASSERT_TRUE(create());
    struct Case {
        double scale;
        Size in;
        Size out;
    } cases[] = {
        {1.0, {2000, 2000}, {2000, 1282}}, // the height follows the width
        {1.0, {1000, 400}, {761, 488}},    // the raised height cannot hold 641: width follows
        {1.0, {9000, 9000}, {3042, 1950}}, {1.0, {0, 0}, {761, 488}},
        {2.0, {4000, 4000}, {4000, 2564}}, {2.0, {3043, 1951}, {3044, 1950}},
        {2.0, {1, 1}, {1522, 976}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << ": " << c.in);
        ASSERT_TRUE(set_scale(c.scale));
        const std::optional<Size> once = adjust(c.in);
        EXPECT_EQ(once, c.out);
        if (once) {
            // A host may pass the answer back in. If that moved the size again, host and plug-in
            // could chase each other.
            EXPECT_EQ(adjust(*once), once) << "a second adjust_size must change nothing";
        }
    }
    EXPECT_TRUE(editor->lines_starting("set_size").empty()) << "adjust_size only answers";
    EXPECT_FALSE(gui->adjust_size(plugin->plugin(), nullptr, nullptr));
}

// The fixed size is compared after scaling. At scale 2 the only accepted size is 1280 x 960, and
// the 640 x 480 that was right at scale 1 is refused.
TEST_F(GuiTest, AFixedSizeEditorAcceptsOnlyItsOwnSize) {
    start("size=640x480;resize=0");
    ASSERT_TRUE(create());
    EXPECT_FALSE(gui->can_resize(plugin->plugin()));
    EXPECT_TRUE(set_size({640, 480}));
    EXPECT_FALSE(set_size({641, 480}));
    EXPECT_EQ(adjust({1000, 1000}), (Size{640, 480}));
    ASSERT_TRUE(set_scale(2.0));
    EXPECT_TRUE(set_size({1280, 960}));
    EXPECT_FALSE(set_size({640, 480}));
    EXPECT_EQ(adjust({1, 1}), (Size{1280, 960}));
    // Even the accepted calls are not passed on, since the size does not change.
    EXPECT_TRUE(editor->lines_starting("set_size").empty());
}

// The editor is asked and says no. Its old size stays, and the host learns of it from the false
// return alone, not from a resize request.
TEST_F(GuiTest, AnEditorThatRefusesASizeMakesSetSizeFail) {
    start("size=640x480;accept=0");
    ASSERT_TRUE(create());
    EXPECT_FALSE(set_size({800, 600}));
    EXPECT_EQ(editor->lines_starting("set_size"), (std::vector<std::string>{"set_size 800 600"}));
    EXPECT_EQ(get_size(), (Size{640, 480}));
    EXPECT_TRUE(host.resize_requests().empty());
}

TEST_F(GuiTest, SetParentOpensInTheHostsX11Window) {
    start("");
    ASSERT_TRUE(create());
    const clap_plugin_t* p = plugin->plugin();
    EXPECT_FALSE(gui->set_parent(p, nullptr));
    const clap_window_t none = e2e::x11_window(0);
    EXPECT_FALSE(gui->set_parent(p, &none));
    const clap_window_t window = e2e::x11_window(0x1234);
    EXPECT_TRUE(gui->set_parent(p, &window));
    // 4660 is 0x1234 in decimal. A single line shows that the null and the zero window were
    // refused before the editor was opened.
    EXPECT_EQ(editor->lines_starting("open"), (std::vector<std::string>{"open 3 4660"}));
}

// A host that calls back into the GUI extension from inside request_resize, as some do.
struct ReentrantHost {
    // Static because the host table takes a plain function pointer, which cannot carry state. A
    // test must set both pointers and clear calls before it triggers a request.
    static inline const clap_plugin_t* plugin = nullptr;
    static inline const clap_plugin_gui_t* gui = nullptr;
    static inline std::vector<std::string> calls;

    // Runs inside set_parent, while the plug-in holds its GUI region. It records the answers for
    // the test to compare afterwards.
    static bool request_resize(const clap_host_t*, std::uint32_t w, std::uint32_t h) noexcept {
        std::uint32_t gw = 0;
        std::uint32_t gh = 0;
        const bool before = gui->get_size(plugin, &gw, &gh);
        calls.push_back("request " + std::to_string(w) + "x" + std::to_string(h));
        calls.push_back(std::string("get_size ") + (before ? "true" : "false"));
        // Differs from the requested 800 x 600, so the get_size that follows shows which of the
        // two sizes it reports.
        calls.push_back(std::string("set_size ") +
                        (gui->set_size(plugin, 820, 610) ? "true" : "false"));
        // The get_size before the nested set_size failed because the region was held. This one
        // succeeds, because a parked size can be answered without the editor.
        const bool after = gui->get_size(plugin, &gw, &gh);
        calls.push_back(std::string("get_size ") + (after ? "true " : "false ") +
                        std::to_string(gw) + "x" + std::to_string(gh));
        return true;
    }
};

TEST_F(GuiTest, ASetSizeDuringAnotherEntryIsAppliedAtTheNextGetSize) {
    // The editor asks the host for a size while set_parent still holds the GUI region.
    start("size=400x300;script=resize:800:600");
    ASSERT_TRUE(create());
    ReentrantHost::plugin = plugin->plugin();
    ReentrantHost::gui = gui;
    ReentrantHost::calls.clear();
    // Replaces just this entry of the host's table, before set_parent runs the script that calls
    // it.
    host.gui_table().request_resize = &ReentrantHost::request_resize;

    const clap_window_t window = e2e::x11_window(77);
    ASSERT_TRUE(gui->set_parent(plugin->plugin(), &window));
    EXPECT_EQ(ReentrantHost::calls,
              (std::vector<std::string>{"request 800x600", "get_size false", "set_size true",
                                        "get_size true 820x610"}));
    EXPECT_TRUE(editor->lines_starting("set_size").empty()) << "parked, not applied yet";
    EXPECT_EQ(editor->lines_starting("request_resize"),
              (std::vector<std::string>{"request_resize 1"}));

    // The region is free again, so this call hands the parked size to the editor before it
    // answers.
    EXPECT_EQ(get_size(), (Size{820, 610}));
    EXPECT_EQ(editor->lines_starting("set_size"), (std::vector<std::string>{"set_size 820 610"}));
    EXPECT_EQ(get_size(), (Size{820, 610}));
    EXPECT_EQ(editor->lines_starting("set_size").size(), 1u) << "the pending size is used once";
}

TEST_F(GuiTest, FailuresEndTheEntryWithItsFallbackAndLeaveTheRegion) {
    start("min=100x100;max=50x50");
    {
        // The injected failure lasts only for this block, so the create after it succeeds.
        e2e::FailOn fail("editor");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(create());
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[veska CLAP] panic in gui_create for veska::test_plugin::HotShellWrapper: "
                  "test plug-in editor failure\n");
    }
    ASSERT_TRUE(create());
    // Reading the captured text ends the capture, so a new one is needed. Both failures below are
    // then compared as one text, which also fixes their order.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(set_size({80, 80}));
    EXPECT_FALSE(adjust({80, 80}).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[veska CLAP] panic in gui_set_size for veska::test_plugin::HotShellWrapper: "
              "editor size limits have a minimum above the maximum\n"
              "[veska CLAP] panic in gui_adjust_size for veska::test_plugin::HotShellWrapper: "
              "editor size limits have a minimum above the maximum\n");
    // The failed entries left the GUI region: the compare-and-swap entries still get in.
    EXPECT_EQ(get_size(), (Size{400, 300}));
}

// The editor is dropped even when its close fails. Otherwise the later create would find an editor
// still there and build no new one.
TEST_F(GuiTest, DestroySurvivesAFailingClose) {
    start("");
    ASSERT_TRUE(create());
    {
        e2e::FailOn fail("editor_close");
        gui->destroy(plugin->plugin());
    }
    EXPECT_EQ(editor->lines(), (std::vector<std::string>{"create", "close", "drop"}));
    EXPECT_TRUE(create());
}

// The editor is told once per successful load, so it can show the restored values.
TEST_F(GuiTest, AStateLoadTellsTheEditor) {
    start("");
    ASSERT_TRUE(create());
    const std::optional<std::vector<std::uint8_t>> saved = plugin->save_state();
    ASSERT_TRUE(saved.has_value());
    ASSERT_TRUE(plugin->load_state(*saved));
    EXPECT_EQ(editor->lines_starting("state_changed"), (std::vector<std::string>{"state_changed"}));
    // A rejected blob changes nothing and tells nobody.
    EXPECT_FALSE(plugin->load_state(std::vector<std::uint8_t>(8, 0)));
    EXPECT_EQ(editor->lines_starting("state_changed").size(), 1u);
}

// Run by EditorWithoutX11 (editor_window_test.cpp) in a child process whose loader may find an
// empty file in place of one X11 client library, as on a machine without it. This binary links
// no X library, so only the plug-in can load them.
// Torvellin.clap loads and processes audio without any of them, the GUI extension answers as
// before, and the editor's window in the X11 window VESKA_TEST_PARENT opens only when every one
// is there (the parent sees that on its display); nothing reaches standard error either way.
// Writes the file VESKA_TEST_DONE once every check has passed.
TEST(GuiWithoutX11, DISABLED_AudioRunsAndTheGuiAnswersAsBefore) {
    const char* parent = std::getenv("VESKA_TEST_PARENT");
    const char* done = std::getenv("VESKA_TEST_DONE");
    ASSERT_TRUE(parent != nullptr && done != nullptr);
    const auto x11_libraries_loaded = [] {
        int n = 0;
        for (const char* name : {"libX11.so.6", "libX11-xcb.so.1", "libxcb.so.1",
                                 "libxkbcommon.so.0", "libxkbcommon-x11.so.0"}) {
            if (void* lib = ::dlopen(name, RTLD_LAZY | RTLD_NOLOAD); lib != nullptr) {
                ::dlclose(lib);
                ++n;
            }
        }
        return n;
    };
    ASSERT_EQ(x11_libraries_loaded(), 0) << "this binary loads an X11 library itself";

    veska::host::StderrCapture capture;
    {
        PluginLibrary lib(e2e::TORVELLIN);
        TestHost host;
        auto plugin = PluginInstance::create_initialized(lib, host, e2e::TORVELLIN_ID);
        ASSERT_TRUE(plugin->activate(48000.0, 1, 512));
        ASSERT_TRUE(plugin->start_processing());
        ProcessBuffers buffers({2, 2}, {2}, 512, SampleSize::Float32);
        buffers.fill_inputs([](auto, auto c, auto i) { return 0.25 * std::sin(0.01 * i + c); });
        const auto sounds = [&] {
            double energy = 0.0;
            for (std::uint32_t i = 0; i < 512; ++i) {
                energy += std::abs(buffers.output(0, 0, i)) + std::abs(buffers.output(0, 1, i));
            }
            return std::isfinite(energy) && energy > 1.0;
        };
        ASSERT_EQ(plugin->process(buffers, 512), CLAP_PROCESS_CONTINUE);
        EXPECT_TRUE(sounds());
        EXPECT_EQ(x11_libraries_loaded(), 0) << "loading and processing need no X11 library";

        const clap_plugin_gui_t* gui = plugin->gui();
        ASSERT_NE(gui, nullptr);
        const clap_plugin_t* p = plugin->plugin();
        EXPECT_TRUE(gui->is_api_supported(p, "x11", false));
        ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
        EXPECT_TRUE(gui->set_scale(p, 1.0));
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        EXPECT_TRUE(gui->get_size(p, &w, &h));
        EXPECT_EQ(w, 1521u);
        EXPECT_EQ(h, 975u);
        const clap_window_t window = e2e::x11_window(std::strtoul(parent, nullptr, 10));
        EXPECT_TRUE(gui->set_parent(p, &window))
            << "the binding answers true whatever the open did";
        EXPECT_TRUE(gui->show(p));
        EXPECT_TRUE(gui->hide(p));
        gui->destroy(p);

        ASSERT_EQ(plugin->process(buffers, 512), CLAP_PROCESS_CONTINUE);
        EXPECT_TRUE(sounds()) << "the audio goes on after the editor";
        plugin->stop_processing();
        plugin->deactivate();
    }
    EXPECT_EQ(capture.finish(), "");
    if (!testing::Test::HasFailure()) {
        std::ofstream(done).flush();
    }
}

} // namespace
