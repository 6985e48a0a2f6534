// tanh_quad against tanh_pair, bit for bit, lane by lane: built for the x86-64 baseline (GCC
// lowers the four lanes to pairs) and inlined into a function built for AVX2 (one vector), the
// way the engine's wide steps use it.
#include "dsp/quad_math.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "dsp/lane_math.hpp"
#include "dsp/processor.hpp"

#pragma GCC diagnostic ignored "-Wpsabi" // see quad_math.hpp

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

// tanh_quad over x, four at a time (x.size() a multiple of 4).
std::vector<double> baseline_tanh(const std::vector<double>& x) {
    std::vector<double> y(x.size());
    for (std::size_t i = 0; i < x.size(); i += 4) {
        const dsp::Quad q = dsp::tanh_quad(dsp::Quad{x[i], x[i + 1], x[i + 2], x[i + 3]});
        for (std::size_t k = 0; k < 4; ++k) {
            y[i + k] = q[k];
        }
    }
    return y;
}

[[gnu::target("avx2"), gnu::noinline]] void avx2_tanh(const double* x, double* y, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 4) {
        const dsp::Quad q = dsp::tanh_quad(dsp::Quad{x[i], x[i + 1], x[i + 2], x[i + 3]});
        for (std::size_t k = 0; k < 4; ++k) {
            y[i + k] = q[k];
        }
    }
}

// tanh_pair over x, two at a time: the reference.
std::vector<double> pair_tanh(const std::vector<double>& x) {
    std::vector<double> y(x.size());
    for (std::size_t i = 0; i < x.size(); i += 2) {
        alignas(16) double out[2];
        _mm_store_pd(out, dsp::tanh_pair(_mm_set_pd(x[i + 1], x[i])));
        y[i] = out[0];
        y[i + 1] = out[1];
    }
    return y;
}

// Arguments that reach every branch: both sides of 0.5 and of 22 (and their neighbours), the
// table's every entry, zeros, subnormals, huge values, infinities and NaN, and a dense sweep; the
// special values land in every lane next to ordinary ones.
std::vector<double> arguments() {
    std::vector<double> x = {0.0,
                             -0.0,
                             0.5,
                             -0.5,
                             std::nextafter(0.5, 1.0),
                             std::nextafter(0.5, 0.0),
                             22.0,
                             -22.0,
                             std::nextafter(22.0, 23.0),
                             std::nextafter(22.0, 0.0),
                             5e-324,
                             -5e-324,
                             1e-300,
                             1e300,
                             -1e300,
                             INF,
                             -INF,
                             NaN,
                             -NaN,
                             0.1};
    for (double t = -30.0; t <= 30.0; t += 0.00731) {
        x.push_back(t);
    }
    std::mt19937_64 gen(99);
    std::uniform_real_distribution<double> exponent(-40.0, 6.0);
    for (int i = 0; i < 20000; ++i) {
        const double v = std::exp2(exponent(gen));
        x.push_back(i % 2 == 0 ? v : -v);
    }
    const std::size_t specials = 20;
    for (std::size_t s = 0; s < specials; ++s) {
        for (std::size_t lane = 0; lane < 4; ++lane) {
            for (std::size_t k = 0; k < 4; ++k) {
                x.push_back(k == lane ? x[s] : 0.3 * static_cast<double>(k + 1));
            }
        }
    }
    while (x.size() % 4 != 0) {
        x.push_back(0.25);
    }
    return x;
}

void expect_same_bits(const std::vector<double>& got, const std::vector<double>& want,
                      const std::vector<double>& x) {
    ASSERT_EQ(got.size(), want.size());
    int mismatches = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::bit_cast<std::uint64_t>(got[i]) != std::bit_cast<std::uint64_t>(want[i])) {
            ADD_FAILURE() << "tanh(" << x[i] << "): " << got[i] << " against " << want[i];
            if (++mismatches == 10) {
                return;
            }
        }
    }
}

TEST(QuadMath, TanhGivesThePairBitsForEveryLane) {
    const std::vector<double> x = arguments();
    const std::vector<double> want = pair_tanh(x);
    {
        SCOPED_TRACE("baseline build");
        expect_same_bits(baseline_tanh(x), want, x);
    }
    if (!dsp::processor_has_avx2()) {
        GTEST_SKIP() << "no AVX2 on this processor: only the baseline build was checked";
    }
    SCOPED_TRACE("AVX2 build");
    std::vector<double> y(x.size());
    avx2_tanh(x.data(), y.data(), x.size());
    expect_same_bits(y, want, x);
}

} // namespace
