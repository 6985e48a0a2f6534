#include "dsp/pitch_note.hpp"

#include <cmath>

#include "veska/core/numeric.hpp"

namespace dsp {

double PitchNote::frequency_hz(double tuning_hz) const noexcept {
    const double semitones = static_cast<double>(A4_INDEX) - static_cast<double>(index_);
    return tuning_hz * std::exp2(semitones / 12.0);
}

PitchNote pitch_note_for_delay(double ms, double tuning_hz) noexcept {
    // Comparisons rather than fmax/fmin: a NaN time must stay NaN and land on A4 below.
    double m = ms;
    if (m < 0.2) {
        m = 0.2;
    }
    if (m > 2000.0) {
        m = 2000.0;
    }
    // Distance in semitones of the delay's frequency 1000 / m from A4.
    const double c = 12.0 * std::log2(1000.0 / m / tuning_hz);
    const std::int64_t semitones = veska::saturating_round<std::int32_t>(c);
    std::int64_t index = static_cast<std::int64_t>(PitchNote::A4_INDEX) - semitones;
    if (index < 0) {
        index = 0;
    }
    const auto last = static_cast<std::int64_t>(PitchNote::COUNT - 1);
    if (index > last) {
        index = last;
    }
    return PitchNote::from_index(static_cast<std::uint64_t>(index));
}

} // namespace dsp
