// Per-sample smoothing of a parameter value on the audio thread.
//
// A Smoother moves its current value towards a target, one call of next() per sample (or per
// block for a block-rate parameter). The value the host reads and saves is the parameter's value
// cell, never the smoother's current value.
//
// Styles, with n = sample_rate * time_ms / 1000 (samples in the smoothing time):
// - None: current = target at once.
// - Linear: a fixed step of (target - current) / n, recomputed whenever the target changes (from
//   the current value, so a target change in mid-ramp starts a new ramp from where it is). The last
//   step lands exactly on the target: a step at least as long as the remaining distance, or a
//   distance below max(|target| * 1e-6, 1e-8), snaps to the target. A Linear ramp therefore
//   reaches its target in about n samples and never overshoots.
// - Exponential: current += (target - current) * (1 - exp(-1 / n)); approaches but never snaps.
// - Logarithmic: the Exponential law applied to ln(current) while current and target are both
//   positive; otherwise current = target at once.
//
// Every field is a relaxed atomic cell: the audio thread advances the smoother while activation,
// reset and state loads (main thread) re-rate or snap it, and the editor may read it or advance a
// copy of it. Nothing here allocates or locks.
#pragma once

#include <atomic>
#include <cstdint>

namespace veska {

struct SmoothingStyle {
    enum class Kind : std::uint8_t { None = 0, Linear = 1, Exponential = 2, Logarithmic = 3 };

    Kind kind = Kind::None;
    double time_ms = 0.0; // ignored by None

    static constexpr SmoothingStyle none() noexcept { return {Kind::None, 0.0}; }
    static constexpr SmoothingStyle linear(double ms) noexcept { return {Kind::Linear, ms}; }
    static constexpr SmoothingStyle exponential(double ms) noexcept {
        return {Kind::Exponential, ms};
    }
    static constexpr SmoothingStyle logarithmic(double ms) noexcept {
        return {Kind::Logarithmic, ms};
    }

    friend constexpr bool operator==(const SmoothingStyle&, const SmoothingStyle&) = default;
};

static_assert(std::atomic<double>::is_always_lock_free, "smoother cells must be lock-free");

class Smoother {
public:
    static constexpr double DEFAULT_SAMPLE_RATE = 44100.0;

    // Current = initial, sample rate 44100, step 0, no last target, coefficient for 44100 Hz.
    // Any thread (construction).
    explicit Smoother(SmoothingStyle style = {}, double initial = 0.0) noexcept;

    // Copies take a relaxed snapshot of every field (the gain graph advances a copy of a live
    // smoother without touching the original). Any thread.
    Smoother(const Smoother& other) noexcept;
    Smoother& operator=(const Smoother& other) noexcept;

    // The coefficient for a style at a sample rate: None 1; Linear 1/n when n > 1, else 1;
    // Exponential and Logarithmic 1 - exp(-1/n) when n > 0, else 1 (NaN n gives 1). Any thread.
    static double coefficient_for(SmoothingStyle style, double sample_rate) noexcept;

    // Stores the rate, recomputes the coefficient and forgets the last target; current and step
    // stay. Main thread at activation, or audio thread at reset.
    void set_sample_rate(double sample_rate) noexcept;

    // Jumps to value and forgets the last target. Main thread (snap after a state load) or
    // audio thread (reset).
    void reset(double value) noexcept;

    // One smoothing step towards target; answers the new current value. A non-finite target
    // changes nothing; a non-finite current value restarts at the target. Audio thread (or a
    // window thread on its own copy).
    double next(double target) noexcept;

    // Relaxed reads of the fields. Any thread.
    double current() const noexcept { return current_.load(std::memory_order_relaxed); }
    SmoothingStyle style() const noexcept;
    double coefficient() const noexcept { return coefficient_.load(std::memory_order_relaxed); }
    double sample_rate() const noexcept { return sample_rate_.load(std::memory_order_relaxed); }
    double step() const noexcept { return step_.load(std::memory_order_relaxed); }
    // NaN while no Linear step has been computed since construction, reset or re-rating.
    double last_target() const noexcept { return last_target_.load(std::memory_order_relaxed); }

private:
    std::atomic<SmoothingStyle::Kind> kind_;
    std::atomic<double> time_ms_;
    std::atomic<double> current_;
    std::atomic<double> coefficient_;
    std::atomic<double> sample_rate_;
    std::atomic<double> step_;
    std::atomic<double> last_target_;
};

} // namespace veska
