/*
 * Turns a note index into an equal-tempered frequency.
 */
#include "dsp/filter_note.hpp"

#include <cmath>

namespace dsp {

double FilterNote::frequency_hz(double tuning_hz) const noexcept {
    const double semitones = static_cast<double>(index_) - static_cast<double>(A4_INDEX);
    // Twelve steps above A4_INDEX doubles tuning_hz.
    return tuning_hz * std::exp2(semitones / 12.0);
}

} // namespace dsp
