/*
 * Moves a current value towards a target, one step per call of next(). The coefficient is worked
 * out ahead from the style and sample rate, so next() only applies it. Linear smoothing also
 * remembers its step and the target it was computed for; set_sample_rate() and reset() clear that
 * target to force a new step. Each field is atomic by itself, but the fields are not updated as a
 * group.
 */
#include "veska/params/smoother.hpp"

#include <cmath>
#include <limits>

namespace veska {
namespace {

constexpr auto RELAXED = std::memory_order_relaxed;
constexpr double NO_TARGET = std::numeric_limits<double>::quiet_NaN();

} // namespace

// step_ can start at 0 because the NaN last target makes the first Linear call compute a real one.
Smoother::Smoother(SmoothingStyle style, double initial) noexcept
    : kind_(style.kind), time_ms_(style.time_ms), current_(initial),
      coefficient_(coefficient_for(style, DEFAULT_SAMPLE_RATE)), sample_rate_(DEFAULT_SAMPLE_RATE),
      step_(0.0), last_target_(NO_TARGET) {}

// Atomics cannot be copied, so each field is loaded separately. Copying while another thread calls
// next() may mix fields of two steps.
Smoother::Smoother(const Smoother& other) noexcept
    : kind_(other.kind_.load(RELAXED)), time_ms_(other.time_ms_.load(RELAXED)),
      current_(other.current_.load(RELAXED)), coefficient_(other.coefficient_.load(RELAXED)),
      sample_rate_(other.sample_rate_.load(RELAXED)), step_(other.step_.load(RELAXED)),
      last_target_(other.last_target_.load(RELAXED)) {}

Smoother& Smoother::operator=(const Smoother& other) noexcept {
    if (this != &other) {
        kind_.store(other.kind_.load(RELAXED), RELAXED);
        time_ms_.store(other.time_ms_.load(RELAXED), RELAXED);
        current_.store(other.current_.load(RELAXED), RELAXED);
        coefficient_.store(other.coefficient_.load(RELAXED), RELAXED);
        sample_rate_.store(other.sample_rate_.load(RELAXED), RELAXED);
        step_.store(other.step_.load(RELAXED), RELAXED);
        last_target_.store(other.last_target_.load(RELAXED), RELAXED);
    }
    return *this;
}

// 10 ms at 48000 Hz gives n = 480. Linear then covers 1/480 of the distance per call, and
// Exponential about 0.00208 of what remains, or 63% after 480 calls. A coefficient of 1 jumps at
// once, which is also the answer for a zero time.
double Smoother::coefficient_for(SmoothingStyle style, double sample_rate) noexcept {
    const double n = sample_rate * style.time_ms / 1000.0;
    switch (style.kind) {
    case SmoothingStyle::Kind::None:
        return 1.0;
    case SmoothingStyle::Kind::Linear:
        return n > 1.0 ? 1.0 / n : 1.0;
    case SmoothingStyle::Kind::Exponential:
    case SmoothingStyle::Kind::Logarithmic:
        return n > 0.0 ? 1.0 - std::exp(-1.0 / n) : 1.0;
    }
    return 1.0;
}

SmoothingStyle Smoother::style() const noexcept {
    return {kind_.load(RELAXED), time_ms_.load(RELAXED)};
}

void Smoother::set_sample_rate(double sample_rate) noexcept {
    sample_rate_.store(sample_rate, RELAXED);
    coefficient_.store(coefficient_for(style(), sample_rate), RELAXED);
    // The step in progress was computed with the old coefficient; the next call derives one from
    // the current position.
    last_target_.store(NO_TARGET, RELAXED);
}

void Smoother::reset(double value) noexcept {
    current_.store(value, RELAXED);
    // Without this, a ramp from 0 to 1 with step 0.25, reset to 2, would keep adding 0.25 and move
    // away from 1.
    last_target_.store(NO_TARGET, RELAXED);
}

double Smoother::next(double target) noexcept {
    const double current = current_.load(RELAXED);
    if (!std::isfinite(target)) {
        return current;
    }
    // Any blend with a NaN or infinite current value would stay non-finite, so smoothing restarts
    // at the target.
    if (!std::isfinite(current)) {
        reset(target);
        return target;
    }

    const double coefficient = coefficient_.load(RELAXED);
    double result = target;
    switch (kind_.load(RELAXED)) {
    case SmoothingStyle::Kind::None:
        break;
    case SmoothingStyle::Kind::Linear: {
        double step = step_.load(RELAXED);
        // NaN last target (none yet) compares unequal, so the first call computes a step.
        if (target != last_target_.load(RELAXED)) {
            // The step stays fixed until the target changes, which makes the ramp straight: from 0
            // to 1 with coefficient 0.25 it gives 0.25, 0.5, 0.75, 1.
            step = (target - current) * coefficient;
            step_.store(step, RELAXED);
            last_target_.store(target, RELAXED);
        }
        const double distance = std::fabs(target - current);
        const double tolerance = std::fmax(std::fabs(target) * 1e-6, 1e-8);
        // Snapping when the step would reach or pass the target is what keeps the ramp from
        // overshooting and makes it land exactly.
        if (!(distance < tolerance || std::fabs(step) >= distance)) {
            result = current + step;
        }
        break;
    }
    case SmoothingStyle::Kind::Exponential:
        result = current + (target - current) * coefficient;
        break;
    case SmoothingStyle::Kind::Logarithmic:
        // Blending logarithms moves by equal ratios: 100 towards 400 with coefficient 0.5 gives
        // 200. Zero and negative values have no usable logarithm, so result keeps its initial
        // value, the target.
        if (target > 0.0 && current > 0.0) {
            result =
                std::exp(std::log(current) + (std::log(target) - std::log(current)) * coefficient);
        }
        break;
    }
    current_.store(result, RELAXED);
    return result;
}

} // namespace veska
