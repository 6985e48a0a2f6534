// The four-lane exp, tanh and logarithm parts against the pair functions, bit for bit, lane by
// lane: built for the x86-64 baseline (GCC lowers the four lanes to pairs) and inlined into a
// function built for AVX2 (one vector), the way the engine's wide steps use them.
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

enum class Fn { TANH, EXP, EXP_SMALL, LOG, DB };

template <Fn F> [[gnu::always_inline]] inline dsp::Quad quad(dsp::Quad x) {
    if constexpr (F == Fn::TANH) {
        return dsp::tanh_quad(x);
    } else if constexpr (F == Fn::EXP) {
        return dsp::exp_quad(x);
    } else if constexpr (F == Fn::EXP_SMALL) {
        return dsp::exp_quad_small(x);
    } else {
        using namespace dsp::lane_math_detail;
        const dsp::LogPartPairs l = dsp::log_parts_quad(x);
        const __m128d low = dsp::low_pair(x);
        const __m128d high = dsp::high_pair(x);
        if constexpr (F == Fn::LOG) {
            return dsp::join(log_of_parts(l.low, low), log_of_parts(l.high, high));
        } else {
            return dsp::join(db_of_parts(l.low, low), db_of_parts(l.high, high));
        }
    }
}

__m128d pair(Fn f, __m128d x) {
    switch (f) {
    case Fn::TANH:
        return dsp::tanh_pair(x);
    case Fn::EXP:
        return dsp::exp_pair(x);
    case Fn::EXP_SMALL:
        return dsp::exp_pair_small(x);
    case Fn::LOG:
        return dsp::log_pair(x);
    default:
        return dsp::power_to_db_pair(x);
    }
}

// The four-lane function over x, four at a time (x.size() a multiple of 4): in a function built
// for the baseline, and in one built for AVX2.
template <Fn F> void baseline_run(const double* x, double* y, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 4) {
        const dsp::Quad q = quad<F>(dsp::Quad{x[i], x[i + 1], x[i + 2], x[i + 3]});
        for (std::size_t k = 0; k < 4; ++k) {
            y[i + k] = q[k];
        }
    }
}

template <Fn F>
[[gnu::target("avx2"), gnu::noinline]] void avx2_run(const double* x, double* y, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 4) {
        const dsp::Quad q = quad<F>(dsp::Quad{x[i], x[i + 1], x[i + 2], x[i + 3]});
        for (std::size_t k = 0; k < 4; ++k) {
            y[i + k] = q[k];
        }
    }
}

// The pair function over x, two at a time: the reference.
std::vector<double> pair_run(Fn f, const std::vector<double>& x) {
    std::vector<double> y(x.size());
    for (std::size_t i = 0; i < x.size(); i += 2) {
        alignas(16) double out[2];
        _mm_store_pd(out, pair(f, _mm_set_pd(x[i + 1], x[i])));
        y[i] = out[0];
        y[i + 1] = out[1];
    }
    return y;
}

// Arguments that reach every branch: the edges of each function's range and of its special
// cases (and their neighbours), zeros, subnormals, huge values, infinities and NaN, a dense
// sweep, and random magnitudes; the special values land in every lane next to ordinary ones.
std::vector<double> arguments(std::vector<double> edges, double sweep, std::uint64_t seed) {
    std::vector<double> x;
    for (double e : edges) {
        for (double v : {e, -e, std::nextafter(e, INF), std::nextafter(e, -INF)}) {
            x.push_back(v);
        }
    }
    for (double v : {0.0, -0.0, 5e-324, -5e-324, 1e-300, 1e300, -1e300, INF, -INF, NaN, -NaN}) {
        x.push_back(v);
    }
    const std::size_t specials = x.size();
    for (std::size_t s = 0; s < specials; ++s) {
        for (std::size_t lane = 0; lane < 4; ++lane) {
            for (std::size_t k = 0; k < 4; ++k) {
                x.push_back(k == lane ? x[s] : 0.003 * static_cast<double>(k + 1));
            }
        }
    }
    for (double t = -sweep; t <= sweep; t += sweep / 4096.0) {
        x.push_back(t);
    }
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> exponent(-40.0, std::log2(sweep));
    for (int i = 0; i < 20000; ++i) {
        const double v = std::exp2(exponent(gen));
        x.push_back(i % 2 == 0 ? v : -v);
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
            ADD_FAILURE() << "at " << x[i] << ": " << got[i] << " against " << want[i];
            if (++mismatches == 10) {
                return;
            }
        }
    }
}

template <Fn F> void check(const std::vector<double>& x) {
    const std::vector<double> want = pair_run(F, x);
    std::vector<double> y(x.size());
    {
        SCOPED_TRACE("baseline build");
        baseline_run<F>(x.data(), y.data(), x.size());
        expect_same_bits(y, want, x);
    }
    if (dsp::processor_has_avx2()) {
        SCOPED_TRACE("AVX2 build");
        avx2_run<F>(x.data(), y.data(), x.size());
        expect_same_bits(y, want, x);
    }
}

TEST(QuadMath, EachLaneGivesThePairBits) {
    // exp's range ends at 700 and underflows below -745; exp_quad_small's shortcut ends where
    // 32 x / ln 2 reaches 0.5; tanh changes form at 0.5 and is +-1 beyond 22.
    const double small_edge = 0.5 / 46.16624130844683;
    {
        SCOPED_TRACE("tanh");
        check<Fn::TANH>(arguments({0.5, 22.0, 1.0}, 30.0, 1));
    }
    {
        SCOPED_TRACE("exp");
        check<Fn::EXP>(arguments({700.0, 709.0, 745.0, 1.0, small_edge}, 720.0, 2));
    }
    {
        SCOPED_TRACE("exp of tiny arguments");
        check<Fn::EXP_SMALL>(arguments({small_edge, 1e-3, 700.0}, 0.05, 3));
    }
    // The logarithm's parts, finished as ln and as 10 log10: the range ends at 2^-1000 and 2^1000,
    // the mantissa's halves meet at sqrt(2), and decibels stop at 1e-12.
    {
        SCOPED_TRACE("log");
        check<Fn::LOG>(arguments({0x1p-1000, 0x1p1000, 1.4142135623730951, 1.0, 1e-12}, 1e6, 4));
    }
    {
        SCOPED_TRACE("decibels");
        check<Fn::DB>(arguments({0x1p1000, 1.4142135623730951, 1.0, 1e-12}, 1e6, 5));
    }
    if (!dsp::processor_has_avx2()) {
        GTEST_SKIP() << "no AVX2 on this processor: only the baseline build was checked";
    }
}

} // namespace
