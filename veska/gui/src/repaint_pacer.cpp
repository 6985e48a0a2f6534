/*
 * Turns measured surface waits into the instant before which an unfocused window holds off
 * painting. next_repaint_deadline folds each wait into the stored interval and derives the
 * deadline from it; repaint_deadline_pending only compares that deadline with a time and changes
 * nothing. The overloads without a time read the steady clock and forward.
 */
#include "veska/gui/repaint_pacer.hpp"

#include <algorithm>

#include "veska/core/numeric.hpp"

namespace veska {

namespace {

// 0.85 as the single-precision value, widened.
constexpr double SLOW_DECAY = static_cast<double>(0.85f);
constexpr double FAST_DECAY = 0.5;

} // namespace

bool repaint_deadline_pending(const RepaintPacer& pacer,
                              RepaintPacer::Clock::time_point now) noexcept {
    return pacer.deadline.has_value() && now < *pacer.deadline;
}

bool repaint_deadline_pending(const RepaintPacer& pacer) noexcept {
    return repaint_deadline_pending(pacer, RepaintPacer::Clock::now());
}

void next_repaint_deadline(RepaintPacer& pacer, std::chrono::nanoseconds measured,
                           RepaintPacer::Clock::time_point now) noexcept {
    measured = std::max(measured, std::chrono::nanoseconds{0});
    const double factor = measured >= REPAINT_MIN_INTERVAL ? SLOW_DECAY : FAST_DECAY;
    const double interval_seconds = static_cast<double>(pacer.interval.count()) / 1e9;
    // With a stored 100 ms and a measured 10 ms this gives about 85 ms, which wins over the 10.
    const std::chrono::nanoseconds decayed{
        saturating_round<std::int64_t>(factor * interval_seconds * 1e9)};
    pacer.interval = std::max(measured, decayed);
    if (pacer.interval < REPAINT_MIN_INTERVAL) {
        pacer.deadline.reset();
        return;
    }
    // Only the wait is capped: a 1 s interval is stored whole and decays from there.
    pacer.deadline = now + std::min(pacer.interval, REPAINT_MAX_WAIT);
}

void next_repaint_deadline(RepaintPacer& pacer, std::chrono::nanoseconds measured) noexcept {
    next_repaint_deadline(pacer, measured, RepaintPacer::Clock::now());
}

} // namespace veska
