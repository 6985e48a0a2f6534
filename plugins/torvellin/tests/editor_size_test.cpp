// The editor's size policy: zoom percent and layout to window size, the wrapper's limits and
// ratio in both layouts, what a host's free resize becomes, and the resize on a state load.
#include <gtest/gtest.h>

#include "editor_fixture.hpp"
#include "torvellin/gui/editor.hpp"
#include "veska/editor_host/gui_editor.hpp"

namespace torvellin {
namespace {

using veska::EditorSize;

// A stored 0 stands for 100 %, and other values are held to 50 to 200 %, so 30 gives the 50 %
// window and 250 the 200 % one. Each side is rounded on its own: 105 % of 975 is 1023.75, hence
// 1024.
TEST(EditorSize, StoredPercentAndLayoutGiveTheWindow) {
    struct Case {
        std::uint32_t stored;
        EditorSize full;
        EditorSize compact;
    };
    const Case cases[] = {
        {0, {1521, 975}, {1521, 675}},     {30, {761, 488}, {761, 338}},
        {50, {761, 488}, {761, 338}},      {105, {1597, 1024}, {1597, 709}},
        {150, {2282, 1463}, {2282, 1013}}, {200, {3042, 1950}, {3042, 1350}},
        {250, {3042, 1950}, {3042, 1350}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(editor_window_size(c.stored, false), c.full);
        EXPECT_EQ(editor_window_size(c.stored, true), c.compact);
    }
}

TEST(EditorSize, TheFactoryBuildsTheZoomedPageAndTheWrapperAnswersForTheLayout) {
    auto params = TorvellinPlugin::create();
    // Set before the build, because the factory takes the initial size from the stored zoom.
    params->gui_scale_percent = 150;
    std::unique_ptr<veska::Editor> editor = build_editor(params);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->size(), (EditorSize{2282, 1463}));
    EXPECT_TRUE(editor->can_resize());
    EXPECT_FALSE(editor->extra_flag_a());
    veska::GuiEditor& inner = test::inner_gui_editor(*editor);
    // The inner editor's range has to span both layouts: its lowest height is the compact 338, and
    // its highest lies above the full layout's 1950.
    EXPECT_EQ(inner.min_size(), (EditorSize{761, 338})) << "the inner editor's own limits";
    EXPECT_EQ(inner.max_size(), (EditorSize{3042, 3150}));

    struct Layout {
        bool compact;
        EditorSize min, max;
        veska::AspectRatio aspect;
    };
    for (const Layout& l : {Layout{false, {761, 488}, {3042, 1950}, {1521, 975}},
                            Layout{true, {761, 338}, {3042, 1350}, {1521, 675}}}) {
        SCOPED_TRACE(l.compact);
        // Changed after the editor was built: the wrapper has to read the flag on each call, not
        // remember the layout it started with.
        params->compact_window = l.compact;
        EXPECT_EQ(editor->min_size(), l.min);
        EXPECT_EQ(editor->max_size(), l.max);
        EXPECT_EQ(editor->aspect_ratio(), std::optional<veska::AspectRatio>(l.aspect));
        EXPECT_EQ(editor->min_size(), editor_window_size(MIN_ZOOM_PERCENT, l.compact));
        EXPECT_EQ(editor->max_size(), editor_window_size(MAX_ZOOM_PERCENT, l.compact));
    }
}

TEST(EditorSize, FreeHostResizesAreHeldToTheRatioAndLimits) {
    auto params = TorvellinPlugin::create();
    std::unique_ptr<veska::Editor> editor = build_editor(params);
    struct Case {
        EditorSize asked;
        bool compact;
        EditorSize got;
    };
    const Case cases[] = {
        {{2000, 2000}, false, {2000, 1282}}, // the height follows the width
        {{1000, 400}, false, {761, 488}},    // the raised height cannot hold 641: width follows
        {{2000, 2000}, true, {2000, 887}},   {{1000, 200}, true, {761, 338}},
        {{5000, 5000}, false, {3042, 1950}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.asked.width << "x" << c.asked.height << " compact " << c.compact);
        params->compact_window = c.compact;
        EXPECT_EQ(veska::host_constrained_size(c.asked, *editor), c.got);
    }
}

TEST(EditorSize, NotOurParameterSetBuildsNoEditor) {
    EXPECT_EQ(build_editor(nullptr), nullptr);
}

TEST(EditorSize, AStateLoadResizesTheInnerEditorOnlyWhenTheSizeDiffers) {
    auto params = TorvellinPlugin::create();
    std::unique_ptr<veska::Editor> editor = build_editor(params);
    veska::GuiEditor& inner = test::inner_gui_editor(*editor);
    // The packed value is the baseline that shows whether a state load wrote a new size to the
    // inner editor.
    const std::uint64_t before = inner.shared_size().load_packed();

    editor->state_changed();
    EXPECT_EQ(editor->size(), (EditorSize{1521, 975}));
    EXPECT_EQ(inner.shared_size().load_packed(), before) << "the same size: only forwarded";

    // Both values change before the one notification, so the inner editor must end at the combined
    // size, 50 % of the compact page.
    params->gui_scale_percent = 50;
    params->compact_window = true;
    editor->state_changed();
    EXPECT_EQ(editor->size(), (EditorSize{761, 338}));
    EXPECT_EQ(inner.shared_size().load(), std::optional<EditorSize>({761, 338}));

    // A loaded state can hold a zoom outside the range, so the limit has to apply on this path as
    // well as at the build.
    params->gui_scale_percent = 999;
    params->compact_window = false;
    editor->state_changed();
    EXPECT_EQ(editor->size(), (EditorSize{3042, 1950})) << "held to 200 %";
}

} // namespace
} // namespace torvellin
