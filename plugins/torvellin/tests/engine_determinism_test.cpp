// The engine's result depends only on its input and parameters: not on how the host cuts the
// audio into blocks, and not on whether it ran before a reset.
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "engine_settings.hpp"

namespace torvellin::testing {
namespace {

struct Setting {
    const char* name;
    std::function<void(TorvellinParams&)> apply;
    std::size_t frames;
};

const Setting SETTINGS[] = {
    {"defaults with 5 ms lookahead", [](TorvellinParams& p) { p.lookahead.set_index(4); }, 20000},
    {"busy at 1x", [](TorvellinParams& p) { set_busy(p, 0); }, 20000},
    {"busy at 4x", [](TorvellinParams& p) { set_busy(p, 2); }, 6000},
    {"external at 2x", [](TorvellinParams& p) { set_external(p, 1); }, 8000},
};

Channels input(std::size_t n) {
    Channels in = {sine(n, 220.0, 44100.0, 0.7), noise(n, 0.4, 5), noise(n, 0.6, 6),
                   sine(n, 90.0, 44100.0, 0.8)};
    // A loud burst in the middle, so the gain computer and the clip stages work.
    for (std::size_t i = n / 3; i < n / 3 + n / 10; ++i) {
        in[0][i] *= 2.5;
        in[1][i] *= 3.0;
    }
    return in;
}

Channels run_with(const Setting& s, const std::function<std::size_t(std::size_t)>& blocks) {
    Harness h;
    s.apply(h.params());
    h.activate();
    return h.run(input(s.frames), 2, blocks);
}

TEST(EngineDeterminism, BitIdenticalAcrossBlockPartitions) {
    for (const Setting& s : SETTINGS) {
        SCOPED_TRACE(s.name);
        const Channels reference = run_with(s, [](std::size_t) { return 4096; });
        for (std::size_t block : {1, 7, 64, 512}) {
            const Channels out = run_with(s, [block](std::size_t) { return block; });
            EXPECT_EQ(out, reference) << "block " << block;
        }
        std::mt19937 gen(42);
        const Channels random = run_with(s, [&gen](std::size_t) { return 1 + gen() % 700; });
        EXPECT_EQ(random, reference) << "random blocks";
    }
}

TEST(EngineDeterminism, ResetAndRerunGiveTheSameOutput) {
    for (const Setting& s : SETTINGS) {
        SCOPED_TRACE(s.name);
        Harness h;
        s.apply(h.params());
        h.activate();
        const Channels in = input(s.frames);
        const Channels first = h.run(in, 2, 333);
        h.activate();
        const Channels second = h.run(in, 2, 333);
        EXPECT_EQ(first, second);
        // Reset twice is reset once.
        h.activate();
        h.activate();
        EXPECT_EQ(h.run(in, 2, 333), first);
    }
}

TEST(EngineDeterminism, ResetThroughThePluginInterface) {
    Harness h;
    set_busy(h.params(), 1);
    h.activate();
    const Channels in = input(4000);
    const Channels first = h.run(in, 2, 256);
    veska::Activation activation;
    activation.sample_rate = 44100.0;
    h.params().snap_smoothers();
    static_cast<veska::PluginEngine&>(h.engine()).reset(h.params(), activation);
    EXPECT_EQ(h.run(in, 2, 256), first);
    EXPECT_EQ(h.engine().note_offset(), 0.0);
}

} // namespace
} // namespace torvellin::testing
