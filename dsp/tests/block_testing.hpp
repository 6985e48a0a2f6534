// Helpers of the DSP block tests: test signals, a sine's steady amplitude, and the check that a
// block run on an SSE2 pair gives, lane by lane, the bits of the same block run on a double.
#pragma once

#include <emmintrin.h>

#include <gtest/gtest.h>

#include "dsp/lanes.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace dsp_testing {

inline dsp::Duo pair_of(double lane0, double lane1) {
    return _mm_set_pd(lane1, lane0);
}
inline double lane(dsp::Duo v, int k) {
    return v[k];
}
inline dsp::Duo mask_of(bool lane0, bool lane1) {
    return _mm_castsi128_pd(_mm_set_epi64x(lane1 ? -1 : 0, lane0 ? -1 : 0));
}

// n samples of a sine of frequency f at rate fs.
inline std::vector<double> sine(std::size_t n, double f, double fs, double amplitude = 1.0) {
    std::vector<double> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = amplitude * std::sin(2.0 * std::numbers::pi * f * static_cast<double>(i) / fs);
    }
    return s;
}

// Noise, a loud stretch, a silent stretch, and values that reach the special cases: zeros of both
// signs, a subnormal, huge values, infinities and NaN.
inline std::vector<double> rough_signal(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = dist(gen) * (i > n / 4 && i < n / 2 ? 4.0 : 0.5);
    }
    for (std::size_t i = n / 2; i < n / 2 + n / 8; ++i) {
        s[i] = 0.0;
    }
    const double specials[] = {-0.0,
                               5e-324,
                               1e300,
                               -1e300,
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()};
    for (std::size_t k = 0; k < std::size(specials); ++k) {
        s[n - 1 - 3 * k] = specials[k];
    }
    return s;
}

// The amplitude of the sine in the last `periods` whole periods of y (f, fs as for sine()).
inline double steady_amplitude(const std::vector<double>& y, double f, double fs,
                               std::size_t periods = 4) {
    const auto span = static_cast<std::size_t>(std::llround(periods * fs / f));
    double sum = 0.0;
    for (std::size_t i = y.size() - span; i < y.size(); ++i) {
        sum += y[i] * y[i];
    }
    return std::sqrt(2.0 * sum / static_cast<double>(span));
}

inline double db(double ratio) {
    return 20.0 * std::log10(ratio);
}

// The bits of a double, so that NaN compares equal to the same NaN.
inline std::uint64_t bits_of(double x) {
    return std::bit_cast<std::uint64_t>(x);
}

// The outputs of a block run on pairs and of the same block run on each lane's double, sample
// by sample, N outputs per sample: each lane of the pairs must give the bits of its doubles.
template <std::size_t N> struct LaneRecord {
    std::vector<std::array<dsp::Duo, N>> pairs;
    std::vector<std::array<double, N>> singles[2];

    void expect_lanes_match() const {
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(pairs.size(), singles[k].size());
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                for (std::size_t o = 0; o < N; ++o) {
                    const double expected = singles[k][i][o];
                    ASSERT_EQ(bits_of(lane(pairs[i][o], k)), bits_of(expected))
                        << "lane " << k << ", sample " << i << ", output " << o << ": "
                        << lane(pairs[i][o], k) << " against " << expected;
                }
            }
        }
    }
};

} // namespace dsp_testing
