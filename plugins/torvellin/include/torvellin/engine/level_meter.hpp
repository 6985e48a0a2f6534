// Level meter ballistics and the engine's meter identifiers.
//
// A LevelMeter runs at the host rate: an instantaneous peak since the last publication, a 250 ms
// mean square, and held copies of the squared peak and of the mean square that stay 0.5 s after
// their last rise and then fall with a 300 ms time constant. Audio thread (inside the engine);
// no allocation.
#pragma once

#include <cmath>
#include <cstdint>

#include "torvellin/engine/nan_minmax.hpp"
#include "veska/params/param_info.hpp"

namespace torvellin {

// The ballistics constants for a host sample rate, computed once per engine call.
struct MeterConstants {
    double mean_square_coefficient = 0.0; // exp(-1 / (0.25 sr))
    double decay_coefficient = 0.0;       // exp(-1 / (0.3 sr))
    std::uint64_t hold_samples = 0;       // 0.5 sr, truncated

    static MeterConstants for_rate(double sample_rate) noexcept;
};

struct LevelMeter {
    double peak = 0.0;        // largest |x| since the last publication
    double mean_square = 0.0; // one-pole average of x^2
    double held_square = 0.0; // held peak of x^2
    std::uint64_t square_hold = 0;
    double held_mean_square = 0.0;
    std::uint64_t mean_square_hold = 0;

    // One host sample. An equal value re-arms the hold. Written with selects rather than
    // branches: on audio the comparisons are close to random and mispredict.
    void update(double x, const MeterConstants& k) noexcept {
        peak = max_ignoring_nan(peak, std::fabs(x));
        const double p = x * x;
        const bool square_rises = held_square <= p;
        const bool square_holds = square_hold > 0;
        held_square = square_rises   ? p
                      : square_holds ? held_square
                                     : held_square * k.decay_coefficient;
        square_hold = square_rises ? k.hold_samples : square_holds ? square_hold - 1 : 0;
        mean_square = p + (mean_square - p) * k.mean_square_coefficient;
        const bool mean_rises = held_mean_square <= mean_square;
        const bool mean_holds = mean_square_hold > 0;
        held_mean_square = mean_rises   ? mean_square
                           : mean_holds ? held_mean_square
                                        : held_mean_square * k.decay_coefficient;
        mean_square_hold = mean_rises ? k.hold_samples : mean_holds ? mean_square_hold - 1 : 0;
    }
};

// The engine's meters. Identifiers are veska::METER_ID_BASE plus these offsets.
namespace meter {

inline constexpr std::uint32_t LEVEL_METER_COUNT = 14;
inline constexpr std::uint32_t COUNT = 90; // offsets 0x00 .. 0x59

// The 14 level meters, in the engine's order.
inline constexpr std::uint32_t INPUT_LEFT = 0;
inline constexpr std::uint32_t INPUT_RIGHT = 1;
inline constexpr std::uint32_t INPUT_SUM = 2;
inline constexpr std::uint32_t INPUT_DIFFERENCE = 3;
inline constexpr std::uint32_t AUDIO_A = 4;
inline constexpr std::uint32_t AUDIO_B = 5;
inline constexpr std::uint32_t DETECTOR_A = 6;
inline constexpr std::uint32_t DETECTOR_B = 7;
inline constexpr std::uint32_t WET_A = 8;
inline constexpr std::uint32_t WET_B = 9;
inline constexpr std::uint32_t OUTPUT_SUM = 10;
inline constexpr std::uint32_t OUTPUT_DIFFERENCE = 11;
inline constexpr std::uint32_t OUTPUT_1 = 12;
inline constexpr std::uint32_t OUTPUT_2 = 13;

// What a level meter publishes, added to its block offset.
inline constexpr std::uint32_t PEAK = 0;
inline constexpr std::uint32_t HELD_PEAK = 2;
inline constexpr std::uint32_t RMS = 4;
inline constexpr std::uint32_t HELD_RMS = 6;

// Offset of one value of level meter g: pairs of meters fill blocks of eight offsets.
constexpr std::uint32_t level_offset(std::uint32_t g, std::uint32_t value) noexcept {
    return 8 * (g / 2) + (g % 2) + value;
}

// Operating-point offsets; the B (or R) value is always the A (or L) offset + 1.
inline constexpr std::uint32_t CLIP_POSITIVE_A = 0x38;
inline constexpr std::uint32_t CLIP_NEGATIVE_A = 0x3A;
inline constexpr std::uint32_t LEVEL_A = 0x3C;
inline constexpr std::uint32_t AUTO_KNEE_A = 0x3E;
inline constexpr std::uint32_t SLOPE_A = 0x40;
inline constexpr std::uint32_t KNEE_WIDTH_A = 0x42;
inline constexpr std::uint32_t GAIN_CHANGE_A = 0x44;
inline constexpr std::uint32_t ATTACK_MS_A = 0x46;
inline constexpr std::uint32_t RELEASE_MS_A = 0x48;
inline constexpr std::uint32_t AUTO_ATTACK_CURVE_A = 0x4A;
inline constexpr std::uint32_t AUTO_RELEASE_CURVE_A = 0x4C;
inline constexpr std::uint32_t MAKEUP_A = 0x4E;
inline constexpr std::uint32_t TOTAL_GAIN_A = 0x50;
inline constexpr std::uint32_t SATURATION_POSITIVE_A = 0x52;
inline constexpr std::uint32_t SATURATION_NEGATIVE_A = 0x54;
inline constexpr std::uint32_t WET_GAIN_A = 0x56;
inline constexpr std::uint32_t FEEDBACK_DELAY_MS_L = 0x58;

constexpr std::uint32_t id(std::uint32_t offset) noexcept {
    return veska::METER_ID_BASE + offset;
}

} // namespace meter

} // namespace torvellin
