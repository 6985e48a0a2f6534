// The editor's two threads: the host's main thread asks the wrapper for sizes and reports state
// loads while the window thread runs frames that switch the layout and the zoom. Run under
// ThreadSanitizer by `./build.sh tsan`.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "editor_fixture.hpp"
#include "torvellin/gui/editor.hpp"
#include "veska/editor_host/gui_editor.hpp"

namespace torvellin {
namespace {

TEST(ConcurrentEditor, SizeAnswersAndStateLoadsWhileFramesSwitchTheLayout) {
    test::EditorFixture f;
    test::OpenedEditor opened(f);
    veska::Editor& editor = *opened.editor;

    std::atomic<bool> done{false};
    std::thread window([&] {
        test::Passes passes;
        for (int i = 0; i < 200; ++i) {
            // What the compact switch and the zoom field write, from the window thread.
            f.params->compact_window.store(i % 2 == 0, std::memory_order_relaxed);
            f.params->gui_scale_percent.store(50 + static_cast<std::uint32_t>(i % 150),
                                              std::memory_order_relaxed);
            passes.run(opened.page());
        }
        done = true;
    });
    int answers = 0;
    while (!done) {
        const veska::EditorSize min = editor.min_size();
        const veska::EditorSize max = editor.max_size();
        EXPECT_TRUE(min.height == 488 || min.height == 338);
        EXPECT_EQ(max.width, 3042u);
        EXPECT_TRUE(editor.aspect_ratio().has_value());
        editor.state_changed();
        ++answers;
    }
    window.join();
    EXPECT_GT(answers, 0);
}

} // namespace
} // namespace torvellin
