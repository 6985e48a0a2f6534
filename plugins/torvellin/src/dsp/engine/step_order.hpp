// The oversampled module steps of one host sample, in one loop whose order is a policy.
//
// A step is one long chain of dependent operations from its input to its output: the start
// (input stage, feedback delays, feed), the detection (feed mix, filter, level detector), the
// gain (gain computer and smoothing) and the output stage. Run one after the other (PlainOrder)
// the processor mostly waits on that chain; the other orders place parts of two consecutive
// samples side by side in the instruction stream where one does not depend on the other, so
// that the processor works on both chains at once. Every order gives, bit for bit, the result
// of the plain one: the parts read and write different states, and the orders keep every
// dependence between them:
//
// - a detection needs the previous sample's output stage only for the feedback value that the
//   feedback line must hold before a delay below one sample reads it. It does not when the feed
//   is the sidechain, when both delays are at least one sample (the reads reach only earlier
//   values, so the value is written after them), or when the feed mix is 1 and q is not 0 in
//   both lanes (the mix is then q for any finite feed: assumed, checked afterwards, and the
//   detection run again from the states it started from when the feed is not finite);
// - a modulated feedback delay needs the previous sample's detector states ("Crest", "Peak",
//   "RMS") or its gain smoothing state ("Envelope").
//
// OverlappedOrder runs, in pass j, sample j's start, sample j - 1's gain, sample j's detection
// where it does not wait for the feedback value, sample j - 1's output stage and then what waited
// for it: no part waits on the one just before it. EnvelopeOrder serves a delay that follows the
// "Envelope" source, whose start waits for the previous sample's gain: pass j runs sample j's
// start, sample j - 1's output stage, then sample j's detection and gain.
//
// Private to the engine's sources; audio thread.
#pragma once

#include "feedback_step.hpp"
#include "output_stage.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi" // see module_step.hpp

namespace torvellin {

// Each sample's parts one after the other: the reference the other orders must match.
struct PlainOrder {
    // The start reads a feedback delay of at least one sample before the previous sample's
    // output stage has written its feedback value.
    static constexpr bool READS_AHEAD = false;
    // Pass j runs sample j - 1's gain before sample j's detection.
    static constexpr bool SMOOTHS_BEHIND = false;
    // Sample j's detection runs before sample j - 1's output stage where it need not wait.
    static constexpr bool DETECTS_AHEAD = false;
    // Pass j runs sample j - 1's output stage after sample j's start (else each pass its own).
    static constexpr bool FINISHES_BEHIND = false;
};

struct OverlappedOrder {
    static constexpr bool READS_AHEAD = true;
    static constexpr bool SMOOTHS_BEHIND = true;
    static constexpr bool DETECTS_AHEAD = true;
    static constexpr bool FINISHES_BEHIND = true;
};

struct EnvelopeOrder {
    static constexpr bool READS_AHEAD = true;
    static constexpr bool SMOOTHS_BEHIND = false;
    static constexpr bool DETECTS_AHEAD = false;
    static constexpr bool FINISHES_BEHIND = true;
};

template <typename Order, bool WIDE>
inline void Engine::run_steps(const Block& b, const dsp::Frame<4>* in, dsp::Frame<2>* out,
                              std::size_t first, std::size_t last) noexcept {
    Detection pending_detection{}; // sample j - 1's, for its gain
    GainStep pending_gain{};       // sample j - 1's, for its output stage
    for (std::size_t j = first;; ++j) {
        const bool starting = j <= last;
        const bool finishing = Order::FINISHES_BEHIND && j > first;
        if (!starting && !finishing) {
            break;
        }
        // Sample j's start, sample j - 1's gain, sample j's detection where it need not wait, and
        // sample j - 1's output stage.
        StepStart s{};
        if (starting) {
            s = start_step<Order>(b, in[j].data(), Order::DETECTS_AHEAD && finishing);
        }
        if (Order::SMOOTHS_BEHIND && finishing) {
            pending_gain =
                smooth_gain<WIDE>(b, pending_detection, compute_gain(pending_detection), !starting);
        }
        Detection d;
        if (Order::DETECTS_AHEAD && starting && (s.early || s.ahead)) {
            d = detect<WIDE>(s.q, s.early ? track_feed(b, s.feed) : zero(), s.ahead);
            if (s.early) {
                keep(d);
            }
        }
        if (finishing) {
            output_stage<WIDE>(b, pending_gain, out[j - 1].data(), !starting);
        }
        if (!starting) {
            break;
        }
        // What waited for that output stage: the feedback feed and the detection. Then sample
        // j's gain, the far reads' write, and the plain order's output stage.
        if (!s.early) {
            const V f = track_feed(b, feedback_feed(s.delay));
            if (!s.ahead || !finite(f)) {
                d = detect<WIDE>(s.q, f, false);
            }
            keep(d);
        } else if (!Order::DETECTS_AHEAD) {
            d = detect<WIDE>(s.q, track_feed(b, s.feed), false);
            keep(d);
        }
        if (!Order::SMOOTHS_BEHIND) {
            pending_gain = smooth_gain<WIDE>(b, d, compute_gain(d), j == last);
        }
        if (s.far) {
            feedback_line_.write_frame<2>(blocks_.feedback_value.v);
            feedback_line_.advance();
        }
        if (!Order::FINISHES_BEHIND) {
            output_stage<WIDE>(b, pending_gain, out[j].data(), j == last);
        }
        pending_detection = d;
    }
}

template <bool WIDE>
[[gnu::always_inline]] inline void Engine::run_host_sample(const Block& b, std::size_t first,
                                                           std::size_t last) noexcept {
    if (!overlapped_steps_) {
        run_steps<PlainOrder, WIDE>(b, run_up_.data(), run_down_.data(), first, last);
    } else if (b.envelope_delay && !b.external_feed) {
        run_steps<EnvelopeOrder, WIDE>(b, run_up_.data(), run_down_.data(), first, last);
    } else {
        run_steps<OverlappedOrder, WIDE>(b, run_up_.data(), run_down_.data(), first, last);
    }
}

} // namespace torvellin

#pragma GCC diagnostic pop
