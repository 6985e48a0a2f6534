// A headless harness for the engine tests: a parameter set, an engine and a meter store, and a
// runner that feeds whole signals through Engine::process in blocks of a chosen size.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "torvellin/engine/engine.hpp"
#include "torvellin/torvellin_params.hpp"
#include "veska/params/meter_slots.hpp"

namespace torvellin::testing {

using Signal = std::vector<double>;
using Channels = std::vector<Signal>;

// Both sides of a pair at once: the tests drive modules A and B alike unless they say otherwise.
inline void set_both(veska::FloatParam& l, veska::FloatParam& r, double v) {
    l.set_value(v);
    r.set_value(v);
}
inline void set_both(veska::EnumParam& l, veska::EnumParam& r, std::uint32_t i) {
    l.set_index(i);
    r.set_index(i);
}

// The settings under which the engine is a wire: DC coupled, the "Sidechain" filter a 20 kHz
// low-pass, threshold 0 dB with a slope of 1 and a hard knee, fixed output gain 0, "Clean", wet
// gain 0, wet only, no oversampling, no lookahead.
inline void set_unity(TorvellinParams& p) {
    p.dc_coupling.set(true);
    set_both(p.filter_function_l, p.filter_function_r, 2);
    set_both(p.filter_response_l, p.filter_response_r, 2);
    set_both(p.filter_freq_l, p.filter_freq_r, 20000.0);
    set_both(p.threshold_l, p.threshold_r, 0.0);
    set_both(p.ratio_l, p.ratio_r, 0.0);
    p.ratio_polarity_l.set_index(0);
    p.ratio_polarity_r.set_index(0);
    set_both(p.knee_mode_l, p.knee_mode_r, 0);
    set_both(p.output_gain_mode_l, p.output_gain_mode_r, 0);
    set_both(p.output_gain_l, p.output_gain_r, 0.0);
    set_both(p.warm_mode_l, p.warm_mode_r, 2);
    set_both(p.wet_gain_l, p.wet_gain_r, 0.0);
    set_both(p.diff_mix_mode_l, p.diff_mix_mode_r, 2);
    p.oversampling.set_index(0);
    p.lookahead.set_index(0);
}

inline Signal sine(std::size_t n, double freq, double rate, double amplitude, double phase = 0.0) {
    Signal s(n);
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = amplitude *
               std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate + phase);
    }
    return s;
}

inline Signal noise(std::size_t n, double amplitude, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-amplitude, amplitude);
    Signal s(n);
    for (double& x : s) {
        x = dist(gen);
    }
    return s;
}

class Harness {
public:
    explicit Harness(double rate = 44100.0) : rate_(rate) {}

    TorvellinParams& params() { return *params_; }
    Engine& engine() { return *engine_; }
    veska::MeterSlots& meters() { return *meters_; }
    double rate() const { return rate_; }
    float meter(std::uint32_t offset) const { return meters_->get(veska::METER_ID_BASE + offset); }

    // Activation as the framework does it: smoothers re-rated and snapped, then the engine reset.
    void activate() {
        params_->set_sample_rate(rate_);
        params_->snap_smoothers();
        engine_->reset(rate_, *params_);
    }

    double tempo = 120.0;
    bool write_meters = true;

    // Runs the inputs through the engine in blocks; block_size(k) gives the length of block k.
    Channels run(const Channels& in, std::size_t outputs,
                 const std::function<std::size_t(std::size_t)>& block_size) {
        const std::size_t n = in.empty() ? 0 : in[0].size();
        Channels work = in;
        Channels out(outputs, Signal(n, 0.0));
        std::vector<std::span<double>> ins;
        std::vector<std::span<double>> outs;
        for (Signal& s : work) {
            ins.emplace_back(s);
        }
        for (Signal& s : out) {
            outs.emplace_back(s);
        }
        veska::ProcessContext context;
        context.transport.tempo = tempo;
        context.sample_rate = rate_;
        context.params = params_.get();
        context.meters = write_meters ? meters_.get() : nullptr;
        std::size_t start = 0;
        for (std::size_t k = 0; start < n; ++k) {
            const std::size_t len = std::min(std::max<std::size_t>(block_size(k), 1), n - start);
            veska::AudioBuffer buffer{ins, outs, static_cast<std::uint32_t>(start),
                                      static_cast<std::uint32_t>(len)};
            context.frames = buffer.frames;
            engine_->process(*params_, buffer, context);
            start += len;
        }
        return out;
    }

    Channels run(const Channels& in, std::size_t outputs, std::size_t block = 512) {
        return run(in, outputs, [block](std::size_t) { return block; });
    }

private:
    double rate_;
    std::shared_ptr<TorvellinParams> params_ = std::make_shared<TorvellinParams>();
    std::unique_ptr<Engine> engine_ = std::make_unique<Engine>();
    std::shared_ptr<veska::MeterSlots> meters_ = std::make_shared<veska::MeterSlots>();
};

inline double gain_db(double out, double in) {
    return 20.0 * std::log10(std::fabs(out / in));
}

} // namespace torvellin::testing
