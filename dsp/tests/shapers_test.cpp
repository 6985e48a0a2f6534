// The waveshapers against their defining values and joins, and the same shapes on pairs and on
// four lanes, which give each lane the bits of the shape of one value.
#include "dsp/shapers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "block_testing.hpp"
#include "dsp/processor.hpp"

#pragma GCC diagnostic ignored "-Wpsabi" // see quad_math.hpp

namespace {

using namespace dsp_testing;

TEST(Shapers, SoftClipValuesAndJoins) {
    struct Case {
        double x;
        double y;
    };
    for (const Case& c : {Case{0.0, 0.0}, Case{-0.5, -0.5}, Case{1.0, 1.0}, Case{1.15, 1.15},
                          Case{1.3, 1.275}, Case{1.45, 1.35}, Case{2.5, 1.7}, Case{-2.5, -1.7}}) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(dsp::soft_clip(c.x), c.y, 1e-12);
    }
    EXPECT_EQ(dsp::soft_clip(1.0), 1.0); // exactly unity below the knee
    EXPECT_NEAR(dsp::soft_clip(std::nextafter(1.45, 0.0)), 1.35, 1e-12);
    const double h = 1e-7;
    EXPECT_NEAR((dsp::soft_clip(1.15 + h) - dsp::soft_clip(1.15)) / h, 1.0, 1e-5);
    EXPECT_NEAR((dsp::soft_clip(1.45 + h) - dsp::soft_clip(1.45 - h)) / (2 * h), 1.0 / 3.0, 1e-5);
    EXPECT_TRUE(std::isnan(dsp::soft_clip(std::nan(""))));
}

TEST(Shapers, SaturateValues) {
    EXPECT_EQ(dsp::saturate(1.0), 1.0);
    EXPECT_EQ(dsp::saturate(-0.25), -0.25);
    EXPECT_NEAR(dsp::saturate(2.0), 1.7615941559557649, 1e-15);
    EXPECT_NEAR(dsp::saturate(-3.0), -1.9640275800758169, 1e-15);
    EXPECT_EQ(dsp::saturate(1e300), 2.0);
    EXPECT_TRUE(std::isnan(dsp::saturate(std::nan(""))));
}

TEST(Shapers, WarmBlendsTheInputWithItsTanh) {
    dsp::WarmShaper<double> w;
    EXPECT_EQ(w.shape(0.7), 0.7); // a fresh shaper passes
    w.set(0.0, 2.0);
    EXPECT_EQ(w.shape(0.7), 0.7);
    w.set(1.0, 2.0);
    EXPECT_NEAR(w.shape(0.5), std::tanh(1.0), 1e-15);
    w.set(0.5, 2.0);
    EXPECT_NEAR(w.shape(0.5), 0.25 + 0.5 * std::tanh(1.0), 1e-15);
    EXPECT_TRUE(std::isnan(w.shape(std::nan(""))));
}

// Arguments across every piece of the shapes, their joins and the special values.
std::vector<double> arguments() {
    std::vector<double> x = rough_signal(2000, 10);
    for (const double e : {1.0, 1.15, 1.3, 1.45, 22.0}) {
        for (const double v : {e, -e, std::nextafter(e, 0.0), std::nextafter(e, 10.0)}) {
            x.push_back(v);
            x.push_back(v + 1.0);
        }
    }
    if (x.size() % 4 != 0) {
        x.resize(x.size() + 4 - x.size() % 4, 0.5);
    }
    return x;
}

struct Shaped {
    std::vector<double> soft_clip;
    std::vector<double> saturate;
    std::vector<double> warm;
};

// Lanes of L taking even and odd in turn (a Quad passes only between inlined functions).
template <typename L> [[gnu::always_inline]] inline L alternating(double even, double odd) {
    constexpr std::size_t N = sizeof(L) / sizeof(double);
    double values[N];
    for (std::size_t k = 0; k < N; ++k) {
        values[k] = k % 2 == 0 ? even : odd;
    }
    L v;
    std::memcpy(&v, values, sizeof v);
    return v;
}

// The three shapes of every argument, the lanes of L at a time. The warm shaper's amount and
// gain alternate between two settings from argument to argument (from lane to lane on a vector).
template <typename L> [[gnu::always_inline]] inline Shaped shape_all(const std::vector<double>& x) {
    constexpr std::size_t N = sizeof(L) / sizeof(double);
    dsp::WarmShaper<L> warm[2];
    warm[0].set(alternating<L>(0.6, 0.0), alternating<L>(4.0, 2.0));
    // For one lane at a time: the odd arguments.
    warm[1].set(alternating<L>(0.0, 0.6), alternating<L>(2.0, 4.0));
    Shaped out;
    for (std::size_t i = 0; i < x.size(); i += N) {
        L v;
        std::memcpy(&v, &x[i], sizeof v);
        const L results[3] = {dsp::soft_clip(v), dsp::saturate(v),
                              warm[N == 1 ? i % 2 : 0].shape(v)};
        double lanes_of[3][N];
        std::memcpy(lanes_of, results, sizeof lanes_of);
        for (std::size_t k = 0; k < N; ++k) {
            out.soft_clip.push_back(lanes_of[0][k]);
            out.saturate.push_back(lanes_of[1][k]);
            out.warm.push_back(lanes_of[2][k]);
        }
    }
    return out;
}

[[gnu::target("avx2"), gnu::noinline]] Shaped shape_all_avx2(const std::vector<double>& x) {
    return shape_all<dsp::Quad>(x);
}

void expect_same(const Shaped& a, const Shaped& b) {
    const std::vector<double> Shaped::*shapes[] = {&Shaped::soft_clip, &Shaped::saturate,
                                                   &Shaped::warm};
    for (const auto shape : shapes) {
        ASSERT_EQ((a.*shape).size(), (b.*shape).size());
        for (std::size_t i = 0; i < (a.*shape).size(); ++i) {
            ASSERT_EQ(bits_of((a.*shape)[i]), bits_of((b.*shape)[i]))
                << "argument " << i << ": " << (a.*shape)[i] << " against " << (b.*shape)[i];
        }
    }
}

TEST(ShapersLanes, PairsAndQuadsGiveTheBitsOfOneValue) {
    const std::vector<double> x = arguments();
    const Shaped single = shape_all<double>(x);
    {
        SCOPED_TRACE("pairs");
        expect_same(shape_all<dsp::Duo>(x), single);
    }
    {
        SCOPED_TRACE("quads, baseline");
        expect_same(shape_all<dsp::Quad>(x), single);
    }
    if (dsp::processor_has_avx2()) {
        SCOPED_TRACE("quads, AVX2");
        expect_same(shape_all_avx2(x), single);
    }
}

} // namespace
