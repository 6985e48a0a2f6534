// Limits how often an unfocused editor window paints. The window feeds the pacer once per painted
// frame with the time the renderer waited for its surface (0 without a renderer): a long wait
// raises the interval at once, shorter ones let it decay by 15 % per painted frame (by half while
// the measured time is under 8 ms). Intervals under 8 ms impose no wait, and no wait is longer
// than 250 ms. Focus and button presses reset it.
//
// Threads: one pacer belongs to one window and is used on its window thread only.
#pragma once

#include <chrono>
#include <optional>

namespace veska {

struct RepaintPacer {
    using Clock = std::chrono::steady_clock;

    // Before this instant an unfocused window does not paint; none: no wait.
    std::optional<Clock::time_point> deadline;
    // The current pacing interval.
    std::chrono::nanoseconds interval{0};

    // Interval 0, no deadline (the window calls it on focus and on a button press).
    void reset() noexcept {
        interval = std::chrono::nanoseconds{0};
        deadline.reset();
    }
};

// The interval below which no deadline is set, and the longest wait.
inline constexpr std::chrono::nanoseconds REPAINT_MIN_INTERVAL = std::chrono::milliseconds{8};
inline constexpr std::chrono::nanoseconds REPAINT_MAX_WAIT = std::chrono::milliseconds{250};

// Whether a deadline is set and `now` lies before it.
bool repaint_deadline_pending(const RepaintPacer& pacer,
                              RepaintPacer::Clock::time_point now) noexcept;
// The same at the current monotonic time.
bool repaint_deadline_pending(const RepaintPacer& pacer) noexcept;

// Feeds one painted frame's measured wait:
// 1. factor f = 0.85 as a 32-bit float (0.8500000238418579) when measured >= 8 ms, else 0.5;
// 2. decayed = f x interval in seconds, back to whole nanoseconds rounded to the nearest;
// 3. interval = max(measured, decayed);
// 4. interval < 8 ms: no deadline; otherwise deadline = now + min(interval, 250 ms).
// A negative measured time counts as 0.
void next_repaint_deadline(RepaintPacer& pacer, std::chrono::nanoseconds measured,
                           RepaintPacer::Clock::time_point now) noexcept;
// The same at the current monotonic time.
void next_repaint_deadline(RepaintPacer& pacer, std::chrono::nanoseconds measured) noexcept;

} // namespace veska
