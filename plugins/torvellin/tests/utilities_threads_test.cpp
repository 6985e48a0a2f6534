// The utilities row against a running engine: the window thread draws the meters, the graphs
// (which advance copies of the Threshold smoothers) and the panels while the audio thread
// processes, publishing meters, advancing those smoothers and writing the mono-layout flag. Run
// under ThreadSanitizer by `./build.sh tsan`.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "editor_fixture.hpp"
#include "engine_harness.hpp"
#include "torvellin/gui/utilities_panel.hpp"

namespace torvellin {
namespace {

TEST(ConcurrentUtilitiesRow, DrawsWhileTheEngineProcessesAndPublishes) {
    testing::Harness h;
    TorvellinParams& p = h.params();
    testing::set_both(p.feedback_delay_mode_l, p.feedback_delay_mode_r, 1);
    h.activate();
    auto ops = std::make_shared<veska::EditorContextOps>();
    ops->begin_edit = [](std::uint32_t) {};
    ops->set_value = [&p](std::uint32_t id, double v) { p.set_normalized(id, v); };
    ops->end_edit = [](std::uint32_t) {};
    ops->request_resize = [](std::uint32_t, std::uint32_t) { return false; };
    ops->get_normalized = [&p](std::uint32_t id) { return p.get_normalized(id).value_or(0.0); };
    ops->get_value = [&p](std::uint32_t id) { return p.get_plain(id).value_or(0.0); };
    ops->format_value = [&p](std::uint32_t id) { return veska::format_current_value(p, id, 1); };
    ops->meter = [&h](std::uint32_t id) { return h.meters().get(id); };
    ops->custom_state = [] { return std::vector<std::uint8_t>{}; };
    ops->set_custom_state = [](std::vector<std::uint8_t>) {};
    ops->transport = [] { return veska::headless_transport(); };
    // The harness owns the set; the context only borrows it for the test's length.
    const veska::EditorContext context(std::move(ops),
                                       std::shared_ptr<veska::Params>(&p, [](veska::Params*) {}));

    std::atomic<bool> done{false};
    std::thread audio([&] {
        const testing::Signal x = testing::sine(256, 997.0, h.rate(), 0.5);
        for (int i = 0; !done.load() && i < 2000; ++i) {
            p.threshold_l.set_value(i % 2 == 0 ? -40.0 : -10.0);
            h.run({x, x}, 2, 64);
        }
    });
    test::Passes passes;
    passes.screen = {1505.0f, 284.0f};
    UtilitiesRowResponses row;
    for (int i = 0; i < 150; ++i) {
        passes.run([&](veska::Ui& ui) {
            ui.horizontal_top([&](veska::Ui& r) { row = draw_utilities_panel(r, context, p); });
        });
    }
    done = true;
    audio.join();
    EXPECT_FLOAT_EQ(row.columns[2].rect.max.x, 1505.0f);
    EXPECT_TRUE(std::isfinite(h.meters().get(veska::METER_ID_BASE + 0x40)));
}

} // namespace
} // namespace torvellin
