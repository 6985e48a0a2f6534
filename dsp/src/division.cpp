#include "dsp/division.hpp"

#include <cmath>

namespace dsp {

namespace {

// Limits the tempo to [10, 1000] beats per minute. Written with comparisons rather than
// fmax/fmin so that a NaN tempo stays NaN and every result computed from it says so.
double clamp_tempo(double bpm) noexcept {
    double b = bpm;
    if (b < 10.0) {
        b = 10.0;
    }
    if (b > 1000.0) {
        b = 1000.0;
    }
    return b;
}

// A whole note is four beats: 240000 ms divided by the tempo.
double whole_note_ms(double bpm) noexcept {
    return 240000.0 / clamp_tempo(bpm);
}

} // namespace

double Division::ms_at_tempo(double bpm) const noexcept {
    return whole_note_ms(bpm) * whole_notes();
}

Division Division::nearest(double ms, double bpm) noexcept {
    const double t = ms / whole_note_ms(bpm);
    std::size_t best = 0;
    double err = std::fabs(division_detail::WHOLE_NOTES[0] - t);
    for (std::size_t i = 1; i < COUNT; ++i) {
        const double e = std::fabs(division_detail::WHOLE_NOTES[i] - t);
        // Strictly greater: a tie keeps the earlier (shorter) division, and a NaN error never
        // replaces division 0.
        if (err > e) {
            best = i;
            err = e;
        }
    }
    return from_index(best);
}

} // namespace dsp
