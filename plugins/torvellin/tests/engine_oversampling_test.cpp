// Oversampling: transparency of the resampler chain around a linear module at every factor and
// quality, and the suppression of the aliases a nonlinearity creates.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

#include <gtest/gtest.h>

#include "engine_harness.hpp"
#include "resident_pages.hpp"

namespace torvellin::testing {
namespace {

constexpr std::size_t N = 4096;      // analysed samples: an exact number of periods per bin
constexpr std::size_t SETTLE = 2048; // resampler and filter transients
constexpr double RATE = 44100.0;

// The DFT bin k of s[SETTLE .. SETTLE + N).
std::complex<double> bin(const Signal& s, std::size_t k) {
    std::complex<double> acc = 0.0;
    for (std::size_t n = 0; n < N; ++n) {
        const double w =
            -2.0 * std::numbers::pi * static_cast<double>(k * n % N) / static_cast<double>(N);
        acc += s[SETTLE + n] * std::complex<double>(std::cos(w), std::sin(w));
    }
    return acc;
}

// A sum of sines, each exactly on bin k (so that they are orthogonal over N samples).
Signal multisine(std::span<const std::size_t> bins, double amplitude) {
    Signal s(SETTLE + N, 0.0);
    for (std::size_t k : bins) {
        const double f = static_cast<double>(k) * RATE / static_cast<double>(N);
        const Signal one = sine(s.size(), f, RATE, amplitude, 0.3 * static_cast<double>(k));
        for (std::size_t i = 0; i < s.size(); ++i) {
            s[i] += one[i];
        }
    }
    return s;
}

// Bins from 21.5 Hz to 19.84 kHz, just under 0.9 of the host Nyquist frequency (19.845 kHz).
constexpr std::size_t FLAT_BINS[] = {2, 9, 93, 464, 929, 1393, 1672, 1843};

TEST(EngineOversampling, FlatPassbandAtEveryFactorAndQuality) {
    const Signal x = multisine(FLAT_BINS, 0.1);
    for (std::uint32_t os = 1; os <= 6; ++os) {
        for (std::uint32_t quality = 0; quality < 3; ++quality) {
            Harness h(RATE);
            set_unity(h.params());
            h.params().oversampling.set_index(os);
            h.params().oversampling_quality.set_index(quality);
            h.activate();
            const Channels out = h.run({x, x}, 2, 512);
            ASSERT_EQ(h.engine().oversampling_factor(), std::uint64_t{1} << os);
            ASSERT_EQ(h.engine().quality(), quality);
            for (std::size_t k : FLAT_BINS) {
                const double db = 20.0 * std::log10(std::abs(bin(out[0], k)) / std::abs(bin(x, k)));
                EXPECT_NEAR(db, 0.0, 0.001)
                    << "factor " << (1 << os) << " quality " << quality << " bin " << k;
            }
        }
    }
}

// Power of everything but the fundamental (and DC) relative to the fundamental, in dB. By
// Parseval the sum of all bins' power is N times the signal's energy.
double alias_db(const Signal& out, std::size_t fundamental) {
    double energy = 0.0;
    for (std::size_t n = 0; n < N; ++n) {
        energy += out[SETTLE + n] * out[SETTLE + n];
    }
    const double tone = 2.0 * std::norm(bin(out, fundamental));
    const double alias = static_cast<double>(N) * energy - std::norm(bin(out, 0)) - tone;
    return 10.0 * std::log10(alias / tone);
}

TEST(EngineOversampling, AliasSuppressionImprovesWithFactorAndQuality) {
    // A 15 kHz sine driven 10 dB into the soft clip and the saturation: every odd harmonic lies
    // above the host Nyquist frequency, so whatever else comes out is alias.
    constexpr std::size_t FUNDAMENTAL = 1393;
    const Signal x = multisine(std::array<std::size_t, 1>{FUNDAMENTAL}, 0.7);
    double by_factor[7][3];
    for (std::uint32_t os = 0; os <= 6; ++os) {
        for (std::uint32_t quality = 0; quality < 3; ++quality) {
            Harness h(RATE);
            set_unity(h.params());
            set_both(h.params().input_gain_l, h.params().input_gain_r, 10.0);
            h.params().oversampling.set_index(os);
            h.params().oversampling_quality.set_index(quality);
            h.activate();
            const Channels out = h.run({x, x}, 2, 512);
            by_factor[os][quality] = alias_db(out[0], FUNDAMENTAL);
            std::printf("factor %2d quality %u alias %8.2f dB\n", 1 << os, quality,
                        by_factor[os][quality]);
            RecordProperty("alias_f" + std::to_string(1 << os) + "_q" + std::to_string(quality),
                           std::to_string(by_factor[os][quality]));
        }
    }
    for (std::uint32_t quality = 0; quality < 3; ++quality) {
        SCOPED_TRACE(quality);
        // 2x already removes the strong low harmonics' aliases.
        EXPECT_LT(by_factor[1][quality], by_factor[0][quality] - 10.0);
        for (std::uint32_t os = 1; os < 6; ++os) {
            // Each doubling does better (or, once the resamplers' stop band dominates, no worse
            // than a fraction of a dB).
            EXPECT_LT(by_factor[os + 1][quality], by_factor[os][quality] + 0.5)
                << "factor " << (1 << os);
        }
        EXPECT_LT(by_factor[6][quality], by_factor[1][quality] - 10.0);
    }
    for (std::uint32_t os = 1; os <= 6; ++os) {
        SCOPED_TRACE(os);
        EXPECT_LE(by_factor[os][1], by_factor[os][0] + 0.5);
        EXPECT_LE(by_factor[os][2], by_factor[os][1] + 0.5);
    }
    // Where the resamplers' stop band is what limits the result, the quality shows.
    EXPECT_LT(by_factor[6][1], by_factor[6][0] - 10.0);
    EXPECT_LT(by_factor[6][2], by_factor[6][1] - 10.0);
    EXPECT_LT(by_factor[5][1], by_factor[5][0] - 6.0);
}

TEST(EngineOversampling, FactorChangeBetweenCallsKeepsRunning) {
    Harness h(RATE);
    h.activate();
    // The lookahead line, read at most 20 ms back, holds 20 ms at 64x from the start: the
    // smallest power of two with room for that read, all of it resident.
    const dsp::DelayLine& lookahead = h.engine().lookahead_line();
    const double longest_read = 0.02 * RATE * 64 + 2;
    EXPECT_GE(static_cast<double>(lookahead.size()), longest_read);
    EXPECT_LT(static_cast<double>(lookahead.size() / 2), longest_read);
    EXPECT_TRUE(veska::test::pages_resident(lookahead.memory(), 0, lookahead.bytes_in_use()));
    const std::uint64_t lookahead_size = lookahead.size();
    const Signal x = sine(2048, 440.0, RATE, 0.5);
    h.run({x, x}, 2, 512);
    h.params().oversampling.set_index(6);
    const Channels out = h.run({x, x}, 2, 512);
    EXPECT_EQ(h.engine().oversampling_factor(), 64u);
    // The feedback line now holds 32 s at 64 times the host rate; the lookahead line kept its size.
    EXPECT_GE(h.engine().feedback_line().size(), static_cast<std::uint64_t>(32 * RATE * 64));
    EXPECT_EQ(lookahead.size(), lookahead_size);
    for (double v : out[0]) {
        ASSERT_TRUE(std::isfinite(v));
    }
}

// With the feedback feed the sidechain is not heard, but its upsamplers follow it all the same:
// right after a switch to the external feed, what the sidechain carried before still rings in
// their states; once a silent sidechain has let them come to rest, nothing of it is left.
TEST(EngineOversampling, SidechainFiltersFollowTheSidechainBeforeItIsTheFeed) {
    struct Case {
        std::uint32_t oversampling;
        bool rest_before_switch; // half a second of silence after the noise
    };
    const Case cases[] = {{1, false}, {3, false}, {1, true}, {3, true}};
    for (const Case& c : cases) {
        // The output is the low-passed feed: "DynEq", feed mix 0, no gain change.
        const auto configure = [&c](Harness& h) {
            set_unity(h.params());
            set_both(h.params().filter_function_l, h.params().filter_function_r, 1);
            set_both(h.params().feed_mix_l, h.params().feed_mix_r, 0.0);
            h.params().oversampling.set_index(c.oversampling);
            h.activate();
        };
        Harness heard(RATE);
        Harness silent(RATE);
        configure(heard);
        configure(silent);

        const std::size_t before = c.rest_before_switch ? 2048 + 22050 : 2048;
        const Signal main = sine(before, 300.0, RATE, 0.4);
        Signal noisy = noise(before, 0.9, 5);
        std::fill(noisy.begin() + 2048, noisy.end(), 0.0);
        const Signal quiet(before, 0.0);
        heard.run({main, main, noisy, noisy}, 2, 512);
        silent.run({main, main, quiet, quiet}, 2, 512);

        for (Harness* h : {&heard, &silent}) {
            h->params().sidechain_feed.set_index(1);
        }
        const Signal side = sine(256, 500.0, RATE, 0.5);
        const Signal next = sine(256, 300.0, RATE, 0.4);
        const Channels a = heard.run({next, next, side, side}, 2, 256);
        const Channels b = silent.run({next, next, side, side}, 2, 256);
        double largest = 0.0;
        for (std::size_t i = 0; i < 256; ++i) {
            largest = std::max(largest, std::fabs(a[0][i] - b[0][i]));
        }
        if (c.rest_before_switch) {
            EXPECT_EQ(largest, 0.0) << "oversampling " << c.oversampling;
        } else {
            EXPECT_GT(largest, 1e-3) << "oversampling " << c.oversampling;
        }
    }
}

} // namespace
} // namespace torvellin::testing
