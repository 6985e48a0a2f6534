// Polyphase IIR halfband resamplers for 1x to 64x oversampling, several channels at once.
//
// One halfband stage doubles (or halves) the rate with two branches of first-order allpass
// sections in the squared delay variable. Each section, with coefficient c and state s, is
//
//     t = x - c s;   y = s + c t;   s = t          A_c(z) = (c + z^-1) / (1 + c z^-1)
//
// at the branch's own (lower) rate, and a chain is up to MAX_ALLPASS_SECTIONS of them in series.
// With chain A = prod A_a(z^2), chain B = prod A_b(z^2) at the higher rate, a stage is the halfband
// low-pass
//
//     H(z) = (A(z^2) + z^-1 B(z^2)) / 2,     |H|^2 + |H(pi - w)|^2 = 1 (power complementary).
//
// Upsampling stage: input sample i of the lower rate gives output 2i = chain A(x_i) and output
// 2i + 1 = chain B(x_i) (zero stuffing filtered by 2 H(z), unity gain at DC).
// Downsampling stage: for input pair l (samples 2l and 2l + 1) the output is
// 0.5 (chain A(x_2l) + chain B(held)), then held = x_(2l+1): H(z) followed by decimation, so
// chain B sees the odd samples one lower-rate sample late.
// Every stage of every resampler uses the same coefficient set; stage s of an upsampler turns
// 2^s samples per host sample into 2^(s+1), stage s of a downsampler 2^(s+1) into 2^s.
//
// Measurable properties of one stage (frequencies as fractions of the stage's higher rate):
//
//   | quality      | sections | passband 0..0.225    | -3.0103 dB | stop band 0.275..0.5 |
//   |--------------|----------|----------------------|------------|----------------------|
//   | 0 Economy    | 3        | within 2e-7 dB       | at 0.25    | below -75.47 dB      |
//   | 1 Standard   | 4        | within 1e-9 dB       | at 0.25    | below -100.54 dB     |
//   | 2 Ultra      | 5        | within 1e-11 dB      | at 0.25    | below -125.61 dB     |
//
// So at every factor the passband reaches 0.9 of the host Nyquist frequency (0.45 x host rate)
// and images/aliases that land on 0 .. 0.45 x host rate are suppressed by the stop band above.
//
// Delay. The stages are IIR and not linear phase; their delay is the group delay, which is
// smallest and flattest at low frequencies. At DC a stage delays by
//
//     D = (2 sum (1 - a) / (1 + a) + 1 + 2 sum (1 - b) / (1 + b)) / 2   samples of its higher rate
//
//     D = 2.75233 (Economy), 3.59766 (Standard), 4.44324 (Ultra)   [halfband_stage_delay()]
//
// A chain of S stages (factor 2^S) delays by D (1 - 2^-S) host samples one way (the upsampler,
// with output j of host sample i placed at time i + j / 2^S), and the round trip Upsampler then
// Downsampler by 2 D (1 - 2^-S) host samples [round_trip_delay()]:
//
//   | factor   |   2x   |   4x   |   8x   |  16x   |  32x   |  64x   |
//   |----------|--------|--------|--------|--------|--------|--------|
//   | Economy  | 2.7523 | 4.1285 | 4.8166 | 5.1606 | 5.3326 | 5.4186 |
//   | Standard | 3.5977 | 5.3965 | 6.2959 | 6.7456 | 6.9705 | 7.0829 |
//   | Ultra    | 4.4432 | 6.6649 | 7.7757 | 8.3311 | 8.6088 | 8.7476 |
//
// The engine reports no latency for it (the lookahead is the only latency it reports).
//
// Channels. One resampler runs LANES channels (2 or 4) in lock step: the channels are the lanes of
// each Frame and of every filter state (struct of arrays), so each section is a few SSE2 vector
// operations for all channels, or AVX ones where the processor has AVX. The lanes never mix: lane
// k of the output depends only on lane k of the input, and equals what a one-channel resampler
// following the equations above would give, bit for bit, on either path (no fused multiply-add;
// -ffp-contract=off).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace dsp {

inline constexpr std::size_t MAX_ALLPASS_SECTIONS = 5;
inline constexpr std::size_t MAX_OVERSAMPLING_STAGES = 6;
inline constexpr std::size_t MAX_OVERSAMPLING_FACTOR = std::size_t{1} << MAX_OVERSAMPLING_STAGES;

// Resampler qualities, the index of the coefficient set. Any value above 2 counts as Ultra.
inline constexpr std::uint8_t QUALITY_ECONOMY = 0;
inline constexpr std::uint8_t QUALITY_STANDARD = 1;
inline constexpr std::uint8_t QUALITY_ULTRA = 2;

// One coefficient set: `count` sections per branch, path A then path B in section order.
struct HalfbandCoefficients {
    std::size_t count;
    std::array<double, MAX_ALLPASS_SECTIONS> path_a;
    std::array<double, MAX_ALLPASS_SECTIONS> path_b;
};

// Indexed by quality (0 Economy, 1 Standard, 2 Ultra). Unused coefficients are 0.
inline constexpr std::array<HalfbandCoefficients, 3> HALFBAND_COEFFICIENTS{{
    {3,
     {0.06674646773288734, 0.4422096572523336, 0.7952690238622315, 0.0, 0.0},
     {0.23584401822541762, 0.6346481886362041, 0.9326692627099901, 0.0, 0.0}},
    {4,
     {0.0397468526291536, 0.2955495010945971, 0.6029062662702714, 0.8454124575611274, 0.0},
     {0.14749577785172366, 0.4542493816103822, 0.7328858658889761, 0.9483348070761879, 0.0}},
    {5,
     {0.026280277370383145, 0.2078542573782802, 0.4616700406069121, 0.6917230295682439,
      0.875328621231853},
     {0.09999456220011818, 0.33334081139102545, 0.5827346230951096, 0.7882893387925095,
      0.9580617608216608}},
}};

// The set of a quality: 0 Economy, 1 Standard, anything else Ultra. Any thread.
constexpr const HalfbandCoefficients& halfband_coefficients(std::uint8_t quality) noexcept {
    return HALFBAND_COEFFICIENTS[quality == 0 ? 0 : quality == 1 ? 1 : 2];
}

// DC group delay D of one stage, in samples of the stage's higher rate (formula above).
// Any thread.
double halfband_stage_delay(std::uint8_t quality) noexcept;

// DC group delay of Upsampler::process followed by Downsampler::process with `stages` stages
// (0 .. 6; more count as 6), in host samples: 2 D (1 - 2^-stages); 0 for 0 stages. Any thread.
double round_trip_delay(std::uint8_t quality, std::size_t stages) noexcept;

// One frame: one sample of each of LANES channels.
template <std::size_t LANES> using Frame = std::array<double, LANES>;

// The oversampled frames of one host sample, in time order; the first 2^stages are used.
// 64 frames: the largest factor. Lives on the caller's stack.
template <std::size_t LANES>
using OversampledBlock = std::array<Frame<LANES>, MAX_OVERSAMPLING_FACTOR>;

// State of one allpass chain for LANES channels: state[i] is section i's s for every lane.
template <std::size_t LANES> struct AllpassChain {
    std::array<Frame<LANES>, MAX_ALLPASS_SECTIONS> state{};
};

// One halfband stage: chain A (even branch, path A coefficients) and chain B (odd branch,
// path B coefficients).
template <std::size_t LANES> struct HalfbandStage {
    AllpassChain<LANES> chain_a;
    AllpassChain<LANES> chain_b;
};

// 1 sample per host sample in, 2^stages out, for LANES channels (2 or 4).
// A fresh Upsampler holds the Standard set and zero states. Owned by one thread at a time
// (the engine's); every member is noexcept, allocates nothing and makes no system call.
template <std::size_t LANES> class Upsampler {
    static_assert(LANES == 2 || LANES == 4, "the resamplers run 2 or 4 channels");

public:
    Upsampler() noexcept;

    // Loads the coefficient set of `quality` (0 Economy, 1 Standard, else Ultra). Filter states
    // are kept, so a change mid-stream gives a short transient but no click from zeroed states.
    void configure(std::uint8_t quality) noexcept;
    // The quality index last given to configure (1 for a fresh resampler), as given.
    std::uint8_t quality() const noexcept { return quality_; }

    // The AVX path, on by default where the processor has it: the same bits, fewer instructions.
    // Off runs the SSE2 path (for comparing the two); on is honoured only where there is AVX.
    void set_wide_vectors(bool on) noexcept;
    bool wide_vectors() const noexcept { return wide_; }

    // Zeroes every filter state; the coefficients stay. Afterwards the resampler behaves like a
    // fresh one configured with the same quality.
    void clear() noexcept;

    // One host-rate frame x in, 2^stages frames out into out[0 .. 2^stages - 1], in time order.
    // stages 0 copies x to out[0]; stages above 6 count as 6. Stages above the ones used keep
    // their states untouched, so a later rise of the factor continues from those (old) states.
    void process(const Frame<LANES>& x, std::size_t stages, OversampledBlock<LANES>& out) noexcept;

    // A run of host frames: in[i] gives out[i << stages ...]. Same result as calling process
    // per frame; out must hold in.size() << stages frames (extra frames are not written, missing
    // room stops the run early at a whole host frame). A pair of channels that is silent
    // through filters at rest costs next to nothing.
    void process_block(std::span<const Frame<LANES>> in, std::size_t stages,
                       std::span<Frame<LANES>> out) noexcept;

private:
    // Whether channel pair v (channels 2v and 2v + 1) has only zeros in `in` and only zero
    // states in the first `count` stages.
    bool rests(std::size_t v, std::span<const Frame<LANES>> in, std::size_t count) const noexcept;

    std::array<HalfbandStage<LANES>, MAX_OVERSAMPLING_STAGES> stages_{};
    HalfbandCoefficients coefficients_;
    std::uint8_t quality_;
    bool wide_;
};

// 2^stages frames per host sample in, 1 out, for LANES channels (2 or 4).
// A fresh Downsampler holds the Standard set, zero states and zero held samples. Threading and
// real-time behaviour as Upsampler.
template <std::size_t LANES> class Downsampler {
    static_assert(LANES == 2 || LANES == 4, "the resamplers run 2 or 4 channels");

public:
    Downsampler() noexcept;

    // As Upsampler::configure: states and held samples are kept.
    void configure(std::uint8_t quality) noexcept;
    std::uint8_t quality() const noexcept { return quality_; }

    // As Upsampler::set_wide_vectors.
    void set_wide_vectors(bool on) noexcept;
    bool wide_vectors() const noexcept { return wide_; }

    // Zeroes every filter state and held sample; the coefficients stay.
    void clear() noexcept;

    // in[0 .. 2^stages - 1] (time order) in, one host-rate frame out. `in` is not modified.
    // stages 0 answers in[0]; stages above 6 count as 6.
    Frame<LANES> process(const OversampledBlock<LANES>& in, std::size_t stages) noexcept;

    // A run: in holds whole groups of 2^stages frames; out[i] is the frame of group i. Same
    // result as calling process per group; stops at whichever span runs out first.
    void process_block(std::span<const Frame<LANES>> in, std::size_t stages,
                       std::span<Frame<LANES>> out) noexcept;

private:
    struct Stage {
        HalfbandStage<LANES> filter;
        Frame<LANES> held{};
    };
    std::array<Stage, MAX_OVERSAMPLING_STAGES> stages_{};
    HalfbandCoefficients coefficients_;
    std::uint8_t quality_;
    bool wide_;
};

extern template class Upsampler<2>;
extern template class Upsampler<4>;
extern template class Downsampler<2>;
extern template class Downsampler<4>;

} // namespace dsp
