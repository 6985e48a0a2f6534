// Halfband resamplers: lanes against a one-channel model of the difference equations, then the
// measured properties (passband, stop band, alias suppression, delay), block partitioning and
// clearing, for every factor and quality.
#include "dsp/halfband.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dsp/processor.hpp"
#include "veska/core/denormal_guard.hpp"

namespace {

using dsp::Downsampler;
using dsp::Frame;
using dsp::OversampledBlock;
using dsp::Upsampler;

constexpr std::array<std::uint8_t, 3> QUALITIES{dsp::QUALITY_ECONOMY, dsp::QUALITY_STANDARD,
                                                dsp::QUALITY_ULTRA};
constexpr const char* QUALITY_NAMES[] = {"Economy", "Standard", "Ultra"};

// Stop-band floor of one stage per quality (dB), as computed from the coefficient sets.
constexpr double STOP_BAND_DB[] = {-75.47, -100.54, -125.61};

// One channel of the resamplers, written straight from the difference equations with separate
// buffers per stage (no in-place tricks), to check the vector code against.
struct ModelChain {
    std::array<double, 5> s{};
    double run(double x, const std::array<double, 5>& c, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) {
            const double t = x - c[k] * s[k];
            x = s[k] + c[k] * t;
            s[k] = t;
        }
        return x;
    }
};

struct ModelUpsampler {
    std::array<ModelChain, 6> a, b;
    dsp::HalfbandCoefficients set = dsp::halfband_coefficients(1);
    std::vector<double> process(double x, std::size_t stages) {
        std::vector<double> buf{x};
        for (std::size_t s = 0; s < stages; ++s) {
            std::vector<double> next;
            for (double v : buf) {
                next.push_back(a[s].run(v, set.path_a, set.count));
                next.push_back(b[s].run(v, set.path_b, set.count));
            }
            buf = next;
        }
        return buf;
    }
};

struct ModelDownsampler {
    std::array<ModelChain, 6> a, b;
    std::array<double, 6> held{};
    dsp::HalfbandCoefficients set = dsp::halfband_coefficients(1);
    double process(std::vector<double> buf, std::size_t stages) {
        for (std::size_t s = stages; s-- > 0;) {
            std::vector<double> next;
            for (std::size_t l = 0; l < buf.size() / 2; ++l) {
                const double ya = a[s].run(buf[2 * l], set.path_a, set.count);
                const double yb = b[s].run(held[s], set.path_b, set.count);
                held[s] = buf[2 * l + 1];
                next.push_back(0.5 * (ya + yb));
            }
            buf = next;
        }
        return buf[0];
    }
};

// Amplitude and phase of the component at angular frequency w (radians per sample) in
// x[begin .. end), by correlation. Exact when the window holds whole periods of every component.
struct Tone {
    double amplitude;
    double phase; // of cos(w n + phase), n counted from 0 at the start of the signal
};

Tone measure(const std::vector<double>& x, double w, std::size_t begin, std::size_t end) {
    double c = 0.0;
    double s = 0.0;
    for (std::size_t n = begin; n < end; ++n) {
        c += x[n] * std::cos(w * static_cast<double>(n));
        s += x[n] * std::sin(w * static_cast<double>(n));
    }
    const double len = static_cast<double>(end - begin);
    return {2.0 * std::hypot(c, s) / len, std::atan2(-s, c)};
}

// Least-squares fit of a sin(w n) + b cos(w n) over x[begin .. end): exact for a pure tone
// whatever the window length.
Tone fit(const std::vector<double>& x, double w, std::size_t begin, std::size_t end) {
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (std::size_t n = begin; n < end; ++n) {
        const double sn = std::sin(w * static_cast<double>(n));
        const double cn = std::cos(w * static_cast<double>(n));
        ss += sn * sn;
        sc += sn * cn;
        cc += cn * cn;
        xs += x[n] * sn;
        xc += x[n] * cn;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    // a sin + b cos = A cos(w n + phase) with A cos(phase) = b, A sin(phase) = -a.
    return {std::hypot(a, b), std::atan2(-a, b)};
}

double to_db(double ratio) {
    return 20.0 * std::log10(ratio);
}

std::string label(std::uint8_t q, std::size_t stages) {
    return std::string(QUALITY_NAMES[q]) + " " + std::to_string(1u << stages) + "x";
}

// Runs four host-rate signals through Upsampler<4> and Downsampler<4>.
std::array<std::vector<double>, 4> round_trip(std::uint8_t q, std::size_t stages,
                                              const std::array<std::vector<double>, 4>& in) {
    Upsampler<4> up;
    Downsampler<4> down;
    up.configure(q);
    down.configure(q);
    std::array<std::vector<double>, 4> out;
    OversampledBlock<4> block;
    for (std::size_t n = 0; n < in[0].size(); ++n) {
        up.process({in[0][n], in[1][n], in[2][n], in[3][n]}, stages, block);
        const Frame<4> y = down.process(block, stages);
        for (std::size_t ch = 0; ch < 4; ++ch) {
            out[ch].push_back(y[ch]);
        }
    }
    return out;
}

std::vector<double> sine(double w, std::size_t n, double amplitude = 1.0) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = amplitude * std::sin(w * static_cast<double>(i));
    }
    return x;
}

// --- Bit-exact agreement with the one-channel model ---------------------------------------------

// Random input on every lane, random stage counts per host sample (so factor changes keep the
// states of unused stages) and occasional quality changes (which keep the states too), on the
// SSE2 path (wide false) or the AVX one where the processor has it.
template <std::size_t LANES> void check_against_model(std::uint32_t seed, bool wide) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> sample(-1.5, 1.5);
    std::uniform_int_distribution<std::size_t> stage_pick(0, 6);
    std::uniform_int_distribution<int> quality_pick(0, 3);

    Upsampler<LANES> up;
    Downsampler<LANES> down;
    up.set_wide_vectors(wide);
    down.set_wide_vectors(wide);
    std::array<ModelUpsampler, LANES> mu;
    std::array<ModelDownsampler, LANES> md;
    OversampledBlock<LANES> block;
    std::size_t stages = 6;
    for (int n = 0; n < 3000; ++n) {
        if (n % 50 == 0) {
            stages = stage_pick(rng);
        }
        if (n % 400 == 399) {
            const auto q = static_cast<std::uint8_t>(quality_pick(rng));
            up.configure(q);
            down.configure(q);
            for (std::size_t ch = 0; ch < LANES; ++ch) {
                mu[ch].set = dsp::halfband_coefficients(q);
                md[ch].set = dsp::halfband_coefficients(q);
            }
        }
        Frame<LANES> x;
        for (auto& v : x) {
            v = sample(rng);
        }
        up.process(x, stages, block);
        // Feed the downsampler independent noise so its lanes are checked on their own.
        OversampledBlock<LANES> noise;
        for (std::size_t j = 0; j < (std::size_t{1} << stages); ++j) {
            for (auto& v : noise[j]) {
                v = sample(rng);
            }
        }
        const Frame<LANES> y = down.process(noise, stages);
        for (std::size_t ch = 0; ch < LANES; ++ch) {
            const std::vector<double> want = mu[ch].process(x[ch], stages);
            for (std::size_t j = 0; j < want.size(); ++j) {
                ASSERT_EQ(block[j][ch], want[j])
                    << "up lane " << ch << " sample " << n << " pos " << j << " stages " << stages;
            }
            std::vector<double> lane;
            for (std::size_t j = 0; j < (std::size_t{1} << stages); ++j) {
                lane.push_back(noise[j][ch]);
            }
            ASSERT_EQ(y[ch], md[ch].process(lane, stages))
                << "down lane " << ch << " sample " << n << " stages " << stages;
        }
    }
}

TEST(HalfbandModel, FourLanesMatchOneChannelEquationsBitForBit) {
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "AVX" : "SSE2");
        check_against_model<4>(1, wide);
    }
}

TEST(HalfbandModel, TwoLanesMatchOneChannelEquationsBitForBit) {
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "AVX" : "SSE2");
        check_against_model<2>(2, wide);
    }
}

TEST(HalfbandModel, TheAvxPathIsTheDefaultWhereTheProcessorHasIt) {
    Upsampler<4> up;
    Downsampler<2> down;
    EXPECT_EQ(up.wide_vectors(), dsp::processor_has_avx());
    EXPECT_EQ(down.wide_vectors(), dsp::processor_has_avx());
    up.set_wide_vectors(false);
    EXPECT_FALSE(up.wide_vectors());
    up.set_wide_vectors(true);
    EXPECT_EQ(up.wide_vectors(), dsp::processor_has_avx());
}

TEST(HalfbandModel, StageCountsAboveSixCountAsSix) {
    Upsampler<2> a;
    Upsampler<2> b;
    Downsampler<2> da;
    Downsampler<2> db;
    OversampledBlock<2> ba;
    OversampledBlock<2> bb;
    for (int n = 0; n < 20; ++n) {
        const Frame<2> x{std::sin(n * 0.3), std::cos(n * 0.7)};
        a.process(x, 6, ba);
        b.process(x, 99, bb);
        ASSERT_EQ(ba, bb);
        ASSERT_EQ(da.process(ba, 6), db.process(bb, 99));
    }
}

TEST(HalfbandModel, ZeroStagesPassFramesUnchanged) {
    Upsampler<4> up;
    Downsampler<4> down;
    OversampledBlock<4> block{};
    const Frame<4> x{0.25, -1.0, 3.5, 1e-300};
    up.process(x, 0, block);
    EXPECT_EQ(block[0], x);
    EXPECT_EQ(down.process(block, 0), x);
}

TEST(HalfbandModel, DownsamplerLeavesItsInputUntouched) {
    Downsampler<4> down;
    OversampledBlock<4> block;
    for (std::size_t j = 0; j < block.size(); ++j) {
        block[j] = {double(j), -double(j), 0.5 * double(j), 1.0};
    }
    const OversampledBlock<4> copy = block;
    down.process(block, 6);
    EXPECT_EQ(block, copy);
}

// --- Measured properties ------------------------------------------------------------------------

TEST(HalfbandResponse, RoundTripIsFlatFrom20HzTo09Nyquist) {
    // Four frequencies per run, one per lane.
    constexpr double fs = 48000.0;
    const std::vector<double> freqs{20.0,    31.5,    50.0,    100.0,    250.0,   500.0,
                                    1000.0,  2000.0,  4000.0,  8000.0,   12000.0, 16000.0,
                                    18000.0, 20000.0, 21000.0, 0.45 * fs};
    constexpr std::size_t settle = 1000;
    constexpr std::size_t total = 6000;
    for (std::uint8_t q : QUALITIES) {
        for (std::size_t stages = 1; stages <= 6; ++stages) {
            double worst_db = 0.0;
            for (std::size_t base = 0; base < freqs.size(); base += 4) {
                std::array<std::vector<double>, 4> in;
                for (std::size_t ch = 0; ch < 4; ++ch) {
                    in[ch] = sine(2.0 * std::numbers::pi * freqs[base + ch] / fs, total);
                }
                const auto out = round_trip(q, stages, in);
                for (std::size_t ch = 0; ch < 4; ++ch) {
                    const double w = 2.0 * std::numbers::pi * freqs[base + ch] / fs;
                    const double db = to_db(fit(out[ch], w, settle, total).amplitude);
                    if (std::fabs(db) > std::fabs(worst_db)) {
                        worst_db = db;
                    }
                }
            }
            SCOPED_TRACE(label(q, stages));
            RecordProperty(label(q, stages) + " passband worst dB", std::to_string(worst_db));
            EXPECT_LT(std::fabs(worst_db), 0.001) << "worst deviation " << worst_db << " dB";
        }
    }
}

TEST(HalfbandResponse, ConstantInputSettlesToOneAtEveryPosition) {
    for (std::uint8_t q : QUALITIES) {
        for (std::size_t stages = 1; stages <= 6; ++stages) {
            SCOPED_TRACE(label(q, stages));
            Upsampler<4> up;
            Downsampler<4> down;
            up.configure(q);
            down.configure(q);
            OversampledBlock<4> block;
            Frame<4> y{};
            for (int n = 0; n < 1500; ++n) {
                up.process({1.0, 1.0, 1.0, 1.0}, stages, block);
                y = down.process(block, stages);
            }
            for (std::size_t j = 0; j < (std::size_t{1} << stages); ++j) {
                ASSERT_NEAR(block[j][0], 1.0, 1e-12) << "position " << j;
            }
            EXPECT_NEAR(y[3], 1.0, 1e-12);
        }
    }
}

TEST(HalfbandResponse, RoundTripDelayIsAsDocumented) {
    // The phase delay at a low frequency equals the DC group delay to well within a hundredth
    // of a sample.
    constexpr double fs = 48000.0;
    const double w = 2.0 * std::numbers::pi * 100.0 / fs;
    const std::array<double, 3> stage_delay{2.75233, 3.59766, 4.44324};
    for (std::uint8_t q : QUALITIES) {
        EXPECT_NEAR(dsp::halfband_stage_delay(q), stage_delay[q], 1e-5);
        for (std::size_t stages = 1; stages <= 6; ++stages) {
            SCOPED_TRACE(label(q, stages));
            std::array<std::vector<double>, 4> in;
            in.fill(sine(w, 4000));
            const auto out = round_trip(q, stages, in);
            const Tone t = fit(out[0], w, 1000, 4000);
            // sin(w n) came out as cos(w n + phase) = sin(w (n - delay)).
            const double delay = -(t.phase + std::numbers::pi / 2.0) / w;
            const double want = 2.0 * stage_delay[q] * (1.0 - std::ldexp(1.0, -int(stages)));
            RecordProperty(label(q, stages) + " delay at 100 Hz", std::to_string(delay));
            EXPECT_NEAR(delay, want, 0.01);
            EXPECT_NEAR(dsp::round_trip_delay(q, stages), want, 1e-4);
        }
    }
    EXPECT_EQ(dsp::round_trip_delay(dsp::QUALITY_STANDARD, 0), 0.0);
    EXPECT_EQ(dsp::round_trip_delay(dsp::QUALITY_STANDARD, 9),
              dsp::round_trip_delay(dsp::QUALITY_STANDARD, 6));
}

// Host rate and tone chosen so that 441 host samples hold whole periods of the tone and of every
// image and alias, which keeps the correlation measurements free of leakage.
constexpr double FS = 44100.0;
constexpr double TONE = 15000.0;
constexpr std::size_t WINDOW = 441;

TEST(HalfbandResponse, UpsamplerImagesOfA15kHzToneStayInTheStopBand) {
    for (std::uint8_t q : QUALITIES) {
        for (std::size_t stages = 1; stages <= 6; ++stages) {
            SCOPED_TRACE(label(q, stages));
            const std::size_t factor = std::size_t{1} << stages;
            const double rate = FS * double(factor);
            Upsampler<2> up;
            up.configure(q);
            constexpr std::size_t settle = 1000;
            std::vector<double> out;
            OversampledBlock<2> block;
            for (std::size_t n = 0; n < settle + WINDOW; ++n) {
                const double x = std::sin(2.0 * std::numbers::pi * TONE * double(n) / FS);
                up.process({x, 0.0}, stages, block);
                for (std::size_t j = 0; j < factor; ++j) {
                    out.push_back(block[j][0]);
                }
            }
            const std::size_t begin = settle * factor;
            const std::size_t end = out.size();
            const double fundamental =
                measure(out, 2.0 * std::numbers::pi * TONE / rate, begin, end).amplitude;
            EXPECT_NEAR(fundamental, 1.0, 1e-6);
            double worst = -400.0;
            for (std::size_t k = 1; k <= factor / 2; ++k) {
                for (double image : {double(k) * FS - TONE, double(k) * FS + TONE}) {
                    if (image >= rate / 2.0) {
                        continue;
                    }
                    const double a =
                        measure(out, 2.0 * std::numbers::pi * image / rate, begin, end).amplitude;
                    worst = std::fmax(worst, to_db(a / fundamental));
                }
            }
            RecordProperty(label(q, stages) + " worst image dB", std::to_string(worst));
            EXPECT_LT(worst, STOP_BAND_DB[q] + 0.5) << "worst image " << worst << " dB";
        }
    }
}

TEST(HalfbandResponse, DownsamplerSuppressesAliasesOfHarmonicsOf15kHz) {
    // Every harmonic of 15 kHz that the oversampled rate can carry, fed to the downsampler: what
    // folds onto 0 .. 0.45 x host rate must come out below the stop band.
    for (std::uint8_t q : QUALITIES) {
        for (std::size_t stages = 1; stages <= 6; ++stages) {
            SCOPED_TRACE(label(q, stages));
            const std::size_t factor = std::size_t{1} << stages;
            const double rate = FS * double(factor);
            // The harmonics that fold onto the measured band, four per run (one per lane).
            std::vector<std::pair<double, double>> tones; // oversampled, folded frequency
            for (int h = 2; double(h) * TONE < rate / 2.0; ++h) {
                const double f = double(h) * TONE;
                double folded = std::fmod(f, FS);
                folded = folded > FS / 2.0 ? FS - folded : folded;
                if (folded <= 0.45 * FS && folded > 0.0) {
                    tones.emplace_back(f, folded);
                }
            }
            double worst = -400.0;
            for (std::size_t first = 0; first < tones.size(); first += 4) {
                Downsampler<4> down;
                down.configure(q);
                constexpr std::size_t settle = 600;
                std::array<std::vector<double>, 4> out;
                OversampledBlock<4> block;
                for (std::size_t n = 0; n < settle + WINDOW; ++n) {
                    for (std::size_t j = 0; j < factor; ++j) {
                        const double t = double(n * factor + j);
                        for (std::size_t ch = 0; ch < 4; ++ch) {
                            const double f = tones[std::min(first + ch, tones.size() - 1)].first;
                            block[j][ch] = std::sin(2.0 * std::numbers::pi * f * t / rate);
                        }
                    }
                    const Frame<4> y = down.process(block, stages);
                    for (std::size_t ch = 0; ch < 4; ++ch) {
                        out[ch].push_back(y[ch]);
                    }
                }
                for (std::size_t ch = 0; ch < 4 && first + ch < tones.size(); ++ch) {
                    const double w = 2.0 * std::numbers::pi * tones[first + ch].second / FS;
                    worst = std::fmax(
                        worst, to_db(measure(out[ch], w, settle, settle + WINDOW).amplitude));
                }
            }
            RecordProperty(label(q, stages) + " worst alias dB", std::to_string(worst));
            EXPECT_LT(worst, STOP_BAND_DB[q] + 0.5) << "worst alias " << worst << " dB";
        }
    }
}

TEST(HalfbandResponse, DrivenRoundTripOf15kHzKeepsAliasesDown) {
    // The engine's situation: up, a memoryless nonlinearity at the oversampled rate, down.
    // x - x^3 / 3 of a full-scale 15 kHz tone puts a third harmonic (45 kHz) above the host
    // Nyquist frequency; whatever the output holds besides 15 kHz is alias (or image products
    // of the upsampler), as a total relative to the fundamental. Measured over 2x .. 64x:
    // -84.5 .. -85.8 dB (Economy), -110.1 .. -111.9 dB (Standard), -136.5 .. -139.0 dB (Ultra).
    const std::array<double, 3> limit_db{-80.0, -105.0, -131.0};
    for (std::uint8_t q : QUALITIES) {
        for (std::size_t stages = 1; stages <= 6; ++stages) {
            SCOPED_TRACE(label(q, stages));
            const std::size_t factor = std::size_t{1} << stages;
            Upsampler<2> up;
            Downsampler<2> down;
            up.configure(q);
            down.configure(q);
            constexpr std::size_t settle = 1000;
            std::vector<double> out;
            OversampledBlock<2> block;
            for (std::size_t n = 0; n < settle + WINDOW; ++n) {
                const double x = std::sin(2.0 * std::numbers::pi * TONE * double(n) / FS);
                up.process({x, 0.0}, stages, block);
                for (std::size_t j = 0; j < factor; ++j) {
                    const double v = block[j][0];
                    block[j][0] = v - v * v * v / 3.0;
                }
                out.push_back(down.process(block, stages)[0]);
            }
            const double w = 2.0 * std::numbers::pi * TONE / FS;
            const Tone t = measure(out, w, settle, settle + WINDOW);
            double residual = 0.0;
            for (std::size_t n = settle; n < out.size(); ++n) {
                const double e = out[n] - t.amplitude * std::cos(w * double(n) + t.phase);
                residual += e * e;
            }
            const double residual_rms = std::sqrt(residual / double(WINDOW));
            const double db = to_db(residual_rms / (t.amplitude / std::sqrt(2.0)));
            RecordProperty(label(q, stages) + " driven alias dB", std::to_string(db));
            EXPECT_LT(db, limit_db[q]) << "aliases at " << db << " dB";
        }
    }
}

// --- Block partitioning, clearing, configuring ---------------------------------------------------

std::vector<Frame<4>> noise_frames(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<Frame<4>> v(n);
    for (auto& f : v) {
        f = {d(rng), d(rng), d(rng), d(rng)};
    }
    return v;
}

// Up then down over `in`, in chunks of `chunk` host frames.
std::vector<Frame<4>> chunked(Upsampler<4>& up, Downsampler<4>& down, std::size_t stages,
                              const std::vector<Frame<4>>& in, std::size_t chunk) {
    const std::size_t per = std::size_t{1} << stages;
    std::vector<Frame<4>> mid(chunk * per);
    std::vector<Frame<4>> out(in.size());
    for (std::size_t pos = 0; pos < in.size(); pos += chunk) {
        const std::size_t n = std::min(chunk, in.size() - pos);
        up.process_block(std::span(in).subspan(pos, n), stages, std::span(mid).first(n * per));
        down.process_block(std::span(mid).first(n * per), stages, std::span(out).subspan(pos, n));
    }
    return out;
}

TEST(HalfbandBlocks, BlockPartitionDoesNotChangeTheOutput) {
    const auto in = noise_frames(1100, 7);
    for (std::uint8_t q : QUALITIES) {
        for (std::size_t stages = 0; stages <= 6; ++stages) {
            SCOPED_TRACE(label(q, stages));
            // The reference runs frame by frame on the SSE2 path; the runs below take the default
            // one, AVX where the processor has it, whose kernels carry values across a run.
            std::vector<Frame<4>> reference;
            {
                Upsampler<4> up;
                Downsampler<4> down;
                up.set_wide_vectors(false);
                down.set_wide_vectors(false);
                up.configure(q);
                down.configure(q);
                OversampledBlock<4> block;
                for (const auto& x : in) {
                    up.process(x, stages, block);
                    reference.push_back(down.process(block, stages));
                }
            }
            for (std::size_t chunk : {1, 7, 64, 512}) {
                Upsampler<4> up;
                Downsampler<4> down;
                up.configure(q);
                down.configure(q);
                EXPECT_EQ(chunked(up, down, stages, in, chunk), reference) << "chunk " << chunk;
            }
            // The two-lane downsampler (the engine's output) runs its single vector the same way.
            Downsampler<2> pair;
            pair.configure(q);
            Upsampler<4> up;
            up.configure(q);
            const std::size_t per = std::size_t{1} << stages;
            std::vector<Frame<4>> mid(in.size() * per);
            up.process_block(in, stages, mid);
            std::vector<Frame<2>> mid2(mid.size());
            for (std::size_t i = 0; i < mid.size(); ++i) {
                mid2[i] = {mid[i][0], mid[i][1]};
            }
            std::vector<Frame<2>> out2(in.size());
            pair.process_block(mid2, stages, out2);
            for (std::size_t i = 0; i < in.size(); ++i) {
                ASSERT_EQ(out2[i][0], reference[i][0]) << "frame " << i;
                ASSERT_EQ(out2[i][1], reference[i][1]) << "frame " << i;
            }
        }
    }
}

TEST(HalfbandModel, SilentPairsAtRestGiveWhatFilteringGives) {
    // A channel pair that is silent through filters at rest is not filtered: its zeros must be
    // those the filters give, bit for bit, however the silence lies in the runs. Pair 0 is
    // silent from the start and then sounds; pair 1 sounds, falls silent long enough for its
    // states to decay to exactly 0, and sounds again. That decay needs flush-to-zero, as the
    // engine runs the resamplers (without it the smallest subnormals go on forever).
    const veska::DenormalGuard flush;
    constexpr std::size_t STAGES = 2;
    constexpr std::size_t FRAMES = 12000;
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> sample(-1.0, 1.0);
    std::vector<Frame<4>> in(FRAMES);
    for (std::size_t i = 0; i < FRAMES; ++i) {
        const bool first_sounds = i >= 500;
        const bool second_sounds = i < 300 || i >= FRAMES - 300;
        in[i] = {first_sounds ? sample(rng) : 0.0, first_sounds ? sample(rng) : 0.0,
                 second_sounds ? sample(rng) : 0.0, second_sounds ? sample(rng) : 0.0};
    }
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "AVX" : "SSE2");
        Upsampler<4> up;
        up.configure(dsp::QUALITY_ECONOMY);
        up.set_wide_vectors(wide);
        std::array<ModelUpsampler, 4> model;
        for (ModelUpsampler& m : model) {
            m.set = dsp::halfband_coefficients(dsp::QUALITY_ECONOMY);
        }
        constexpr std::size_t RUN = 37;
        std::vector<Frame<4>> out(RUN << STAGES, Frame<4>{9.0, 9.0, 9.0, 9.0});
        for (std::size_t pos = 0; pos < FRAMES; pos += RUN) {
            const std::size_t n = std::min(RUN, FRAMES - pos);
            up.process_block(std::span(in).subspan(pos, n), STAGES, out);
            for (std::size_t i = 0; i < n; ++i) {
                for (std::size_t ch = 0; ch < 4; ++ch) {
                    const std::vector<double> want = model[ch].process(in[pos + i][ch], STAGES);
                    for (std::size_t j = 0; j < want.size(); ++j) {
                        // As bit patterns, so that a zero of the wrong sign counts too.
                        ASSERT_EQ(std::bit_cast<std::uint64_t>(out[(i << STAGES) + j][ch]),
                                  std::bit_cast<std::uint64_t>(want[j]))
                            << "lane " << ch << " frame " << pos + i << " pos " << j;
                    }
                }
            }
        }
    }
}

TEST(HalfbandBlocks, ShortOutputSpanStopsAtAWholeHostFrame) {
    Upsampler<2> up;
    const std::vector<Frame<2>> in(5, Frame<2>{1.0, -1.0});
    std::vector<Frame<2>> out(4 * 3 + 2, Frame<2>{9.0, 9.0});
    up.process_block(in, 2, out);
    EXPECT_NE(out[11][0], 9.0);
    EXPECT_EQ(out[12][0], 9.0); // room for 3 host frames only
}

TEST(HalfbandBlocks, ClearEqualsFresh) {
    const auto warm = noise_frames(300, 11);
    const auto in = noise_frames(300, 12);
    for (std::uint8_t q : QUALITIES) {
        for (std::size_t stages = 1; stages <= 6; ++stages) {
            SCOPED_TRACE(label(q, stages));
            Upsampler<4> up;
            Downsampler<4> down;
            up.configure(q);
            down.configure(q);
            // Warm every stage, not only the ones in use below.
            chunked(up, down, 6, warm, 64);
            up.clear();
            down.clear();
            EXPECT_EQ(up.quality(), q);
            EXPECT_EQ(down.quality(), q);
            Upsampler<4> fresh_up;
            Downsampler<4> fresh_down;
            fresh_up.configure(q);
            fresh_down.configure(q);
            EXPECT_EQ(chunked(up, down, stages, in, 64),
                      chunked(fresh_up, fresh_down, stages, in, 64));
        }
    }
}

TEST(HalfbandBlocks, ConfigureKeepsTheFilterStates) {
    const auto in = noise_frames(200, 13);
    Upsampler<4> up;
    Downsampler<4> down;
    Upsampler<4> same_up;
    Downsampler<4> same_down;
    chunked(up, down, 3, in, 64);
    chunked(same_up, same_down, 3, in, 64);
    up.configure(dsp::QUALITY_STANDARD);
    down.configure(dsp::QUALITY_STANDARD);
    EXPECT_EQ(chunked(up, down, 3, in, 64), chunked(same_up, same_down, 3, in, 64));
}

TEST(HalfbandBlocks, FreshResamplersHoldTheStandardSet) {
    const auto in = noise_frames(100, 14);
    Upsampler<4> up;
    Downsampler<4> down;
    Upsampler<4> standard_up;
    Downsampler<4> standard_down;
    standard_up.configure(dsp::QUALITY_ULTRA);
    standard_up.configure(dsp::QUALITY_STANDARD);
    standard_down.configure(dsp::QUALITY_STANDARD);
    EXPECT_EQ(up.quality(), dsp::QUALITY_STANDARD);
    EXPECT_EQ(chunked(up, down, 2, in, 7), chunked(standard_up, standard_down, 2, in, 7));
    // Qualities above 2 load Ultra.
    EXPECT_EQ(&dsp::halfband_coefficients(7), &dsp::HALFBAND_COEFFICIENTS[2]);
}

} // namespace
