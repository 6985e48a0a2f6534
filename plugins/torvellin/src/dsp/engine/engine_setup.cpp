// The set-up of one engine call: the oversampling factor and quality reconciled with the
// parameters, the block values (tempo, delay times, lookahead, filter frequencies, modulation and
// glide, stereo and warm weights, the modes of both modules), the call's channels and the smoothed
// parameters' targets. Everything that needs a transcendental function per call is worked out
// here, once.
#include <bit>
#include <cmath>
#include <cstdint>

#include "dsp/math.hpp"
#include "engine_block.hpp"
#include "lanes.hpp"
#include "torvellin/engine/engine.hpp"
#include "torvellin/engine/nan_minmax.hpp"

namespace torvellin {

namespace {

using namespace lanes;

// Own and other weights of the stereo gain mixing.
struct StereoWeights {
    double own;
    double other;
};

StereoWeights stereo_weights(StereoMode l, StereoMode r) noexcept {
    if (l == StereoMode::Mono || r == StereoMode::Mono) {
        return {1.0, 0.0};
    }
    if (l == StereoMode::Stereo && r == StereoMode::Stereo) {
        return {0.5, 0.5};
    }
    if (l == StereoMode::Half && r == StereoMode::Half) {
        return {0.83, 0.17};
    }
    return {0.75, 0.25}; // one "Stereo", one "50%"
}

double warm_amount_of(const SideParams& side) noexcept {
    switch (side.warm_mode->get()) {
    case WarmMode::Warm:
        return 1.0;
    case WarmMode::Blend:
        switch (side.warm_blend->get()) {
        case WarmBlend::Percent50:
            return 0.5;
        case WarmBlend::Percent25:
            return 0.25;
        case WarmBlend::Percent10:
            return 0.1;
        }
        break;
    case WarmMode::Clean:
        break;
    }
    return 0.0;
}

ModuleModes modes_of(const SideParams& side) noexcept {
    ModuleModes m;
    m.filter_function = side.filter_function->get();
    m.filter_response = side.filter_response->get();
    m.gain_computer_input = side.gain_computer_input->get();
    m.knee_mode = side.knee_mode->get();
    m.attack_mode = side.attack_mode->get();
    m.release_mode = side.release_mode->get();
    m.output_gain_mode = side.output_gain_mode->get();
    m.diff_mix_mode = side.diff_mix_mode->get();
    m.ratio_negative = side.ratio_polarity->get() == RatioPolarity::Negative;
    m.downward = side.upward_downward->get() == UpwardDownward::Downward;
    m.compress = side.expand_compress->get() == ExpandCompress::Compress;
    return m;
}

// The resamplers' coefficient set of a quality setting.
std::uint8_t resampler_quality(OversamplingQuality q) noexcept {
    switch (q) {
    case OversamplingQuality::Economy:
        return dsp::QUALITY_ECONOMY;
    case OversamplingQuality::Standard:
        break;
    case OversamplingQuality::Ultra:
        return dsp::QUALITY_ULTRA;
    }
    return dsp::QUALITY_STANDARD;
}

// A modulation mode that follows one of the level sources (Crest, Peak, RMS or Envelope).
bool follows_source(ModSource mode) noexcept {
    return mode != ModSource::Off && mode != ModSource::Manual;
}

} // namespace

void Engine::set_up(Block& b, TorvellinParams& p, const veska::AudioBuffer& buffer,
                    const veska::ProcessContext& context) noexcept {
    // Channel configuration (both lists are non-empty).
    const std::size_t inputs = buffer.inputs.size();
    const std::size_t outputs = buffer.outputs.size();
    b.inputs = static_cast<std::uint32_t>(inputs);
    b.outputs = static_cast<std::uint32_t>(outputs);
    b.mono = inputs == 1 || outputs == 1 || inputs == 3;
    p.mono_layout.store(b.mono, std::memory_order_relaxed);

    // Oversampling factor and quality.
    const std::uint64_t factor = factor_of(p.oversampling.get());
    if (factor != factor_) {
        factor_ = factor;
        update_timing(p, true);
    }
    const std::uint8_t quality = resampler_quality(p.oversampling_quality.get());
    if (quality != quality_) {
        configure_resamplers(quality);
    }
    b.factor = factor_;
    b.stages = dsp::oversampling_stages(factor_);
    b.rate = static_cast<double>(factor_) * sample_rate_;
    b.compact = p.compact_window.load(std::memory_order_relaxed);

    // Tempo, tuning, delay times and the lookahead.
    const double tempo = context.transport.tempo;
    b.tempo = tempo > 10.0 && tempo < 1000.0 ? tempo : 120.0;
    b.lookahead_delay = update_timing(p, false);
    b.lookahead_active = b.lookahead_delay > 0.0001;
    lookahead_line_.set_delay(b.lookahead_active ? b.lookahead_delay : 0.0);
    b.lookahead_offset = lookahead_line_.offset_for(b.lookahead_delay);
    b.feedback_max_delay = static_cast<double>(feedback_line_.size() - 2);
    b.meter = MeterConstants::for_rate(sample_rate_);
    b.dc = std::exp(-DC_TRACKER_RADIANS / b.rate);
    for (dsp::DcTracker<Duo>* tracker : blocks_.dc_trackers()) {
        tracker->set_pole(splat(b.dc));
    }
    // Read once, so that an edit during the call cannot tune the two sides apart.
    b.tuning_hz = p.master_tuning.value();
    b.smoothed_tuning_hz =
        static_cast<double>(static_cast<float>(p.master_tuning.smoother.next(b.tuning_hz)));

    // Global switches.
    b.dc_coupled = p.dc_coupling.get();
    b.external_feed = p.sidechain_feed.get() == SidechainFeed::ExtIn34;
    b.sum_diff = p.stereo_routing.get() == StereoRouting::SumDiff && !b.mono;
    b.pitch_track = p.filter_pitch_track.get();
    b.note_factor = std::exp2(note_offset_ / 12.0);

    for (std::size_t s = 0; s < 2; ++s) {
        set_up_side(b, s, p);
    }
    {
        const Side& a = b.side[0];
        const Side& c = b.side[1];
        Block::DelayLanes& d = b.delay_lanes;
        d.modulated = mask_pair(a.delay_modulated, c.delay_modulated);
        d.depth = {{a.delay_depth, c.delay_depth}};
        d.base_log = {{a.delay_base_log, c.delay_base_log}};
        d.fixed_target = {{a.fixed_target, c.fixed_target}};
        d.glide = mask_pair(a.glide, c.glide);
        d.glide_coefficient = {{a.glide_coefficient, c.glide_coefficient}};
        // An unmodulated side's source is not used: it asks for none of the logarithms.
        const auto used = [](const Side& side) {
            return side.delay_modulated ? side.feedback_mode : ModSource::Envelope;
        };
        d.sources = source_lanes(used(a), used(c));
    }
    const StereoWeights w = stereo_weights(p.stereo_mode_l.get(), p.stereo_mode_r.get());
    b.own = w.own;
    b.other = w.other;

    for (std::size_t s = 0; s < 2; ++s) {
        ModuleRuntime& m = modules_[s];
        const Side& side = b.side[s];
        if (side.modes != m.coefficients.modes || side.warm_amount != m.coefficients.warm_amount ||
            b.rate != m.last_rate) {
            m.valid = false;
        }
        // Compared as bit patterns: equal bits are equal values, and a rested smoother never
        // holds a NaN, so this only ever sends a doubtful case to the full path.
        std::uint64_t moved = 0;
        for (std::size_t k = 0; k < SMOOTHED_PER_MODULE; ++k) {
            const veska::FloatParam& param = *side.params.smoothed[k];
            const SettledSmoother& rest = settled_[s][k];
            b.targets[s][k] = param.value();
            moved |= std::bit_cast<std::uint64_t>(b.targets[s][k]) ^
                     std::bit_cast<std::uint64_t>(rest.target);
            moved |= std::bit_cast<std::uint64_t>(param.smoother.current()) ^
                     std::bit_cast<std::uint64_t>(rest.value);
        }
        b.at_rest[s] = m.smoothers_at_rest && moved == 0;
    }

    // What the meters read when no sample runs, and this call's excess accumulators.
    step_meters_ = StepMeters{};
    for (ModuleRuntime& m : modules_) {
        m.excess = ExcessMaxima{};
    }
    for (std::size_t s = 0; s < 2; ++s) {
        effective_delay_ms_[s] = b.side[s].base_delay_ms;
    }
    output_sum_ = 0.0;
    output_difference_ = 0.0;

    b.feedback_resting = delays_rest(b, feedback_line_.delay_a(), feedback_line_.delay_b());
    b.envelope_delay = false;
    for (const Side& side : b.side) {
        b.envelope_delay |= side.delay_modulated && side.feedback_mode == ModSource::Envelope;
    }

    set_up_channels(b, buffer);
    if (b.frames > 0 && !b.external_feed) {
        for (std::size_t s = 0; s < 2; ++s) {
            if (!b.side[s].delay_modulated) {
                effective_delay_ms_[s] = b.side[s].fixed_delay_ms;
            }
        }
    }
}

void Engine::set_up_side(Block& b, std::size_t s, TorvellinParams& p) noexcept {
    Side& side = b.side[s];
    side.params = side_params(p, s);
    const SideParams& sp = side.params;
    side.modes = modes_of(sp);
    side.warm_amount = warm_amount_of(sp);

    // The feedback delay: its time, modulation and glide.
    side.base_delay_ms =
        dsp::clamp(base_delay_ms(sp, b.tempo, b.tuning_hz), MIN_DELAY_MS, MAX_DELAY_MS);
    side.feedback_mode = sp.feedback_delay_mode->get();
    const double auto_mod = sp.feedback_auto_mod->value();
    side.delay_depth = auto_mod / 100.0 * DELAY_MOD_SPAN;
    side.delay_base_log = std::log(std::fmax(side.base_delay_ms, MIN_DELAY_MS));
    const bool delay_mod_off = !(std::fabs(auto_mod) >= 1e-6);
    side.delay_modulated = follows_source(side.feedback_mode) && !delay_mod_off;
    side.fixed_delay_ms = side.feedback_mode == ModSource::Off ? 0.0 : side.base_delay_ms;
    side.fixed_target = delay_samples(side.fixed_delay_ms, b.rate, b.feedback_max_delay);
    const double fraction = dsp::clamp(sp.feedback_pitch_shift->value() / 100.0, 0.0, 1.0);
    side.glide = fraction > 0.0001;
    const double tau = std::fmax(fraction * 0.05, 0.0001);
    side.glide_coefficient = 1.0 - std::exp(-1.0 / (tau * b.rate));

    // The filter frequency and its modulation.
    double f;
    if (b.pitch_track) {
        const auto note = static_cast<double>(sp.filter_note->get().index());
        f = std::exp2((note - 57.0) / 12.0) * b.smoothed_tuning_hz * b.note_factor;
    } else {
        f = sp.filter_freq->value() * b.note_factor;
    }
    side.base_filter_hz = dsp::clamp(f, MIN_FILTER_HZ, MAX_FILTER_HZ);
    side.filter_mod_mode = sp.filter_freq_mod_mode->get();
    const double filter_mod = sp.filter_freq_mod->value();
    side.filter_depth = filter_mod / 100.0 * FILTER_MOD_SPAN;
    side.filter_base_log = std::log(std::fmax(side.base_filter_hz, MIN_FILTER_HZ));
    side.filter_modulated = follows_source(side.filter_mod_mode) && std::fabs(filter_mod) >= 1e-6;

    for (std::size_t k = 0; k < SMOOTHED_PER_MODULE; ++k) {
        side.skip_settled[k] =
            sp.smoothed[k]->smoother.style().kind != veska::SmoothingStyle::Kind::Linear;
    }
}

void Engine::set_up_channels(Block& b, const veska::AudioBuffer& buffer) noexcept {
    // Sidechain channels (indices into the input list; -1 reads silence).
    const std::size_t inputs = b.inputs;
    std::ptrdiff_t sc1 = -1;
    std::ptrdiff_t sc2 = -1;
    if (b.mono) {
        if (inputs == 2) {
            sc1 = sc2 = 1;
        } else if (inputs >= 3) {
            sc1 = 1;
            sc2 = 2;
        }
    } else if (inputs >= 4) {
        sc1 = 2;
        sc2 = 3;
    }
    b.in_left = buffer.inputs[0];
    b.in_right = b.mono ? b.in_left : buffer.inputs[1];
    b.out_1 = buffer.outputs[0];
    b.out_2 = b.outputs >= 2 ? buffer.outputs[1] : buffer.outputs[0];
    b.one_output = b.outputs == 1;
    b.has_sidechain_1 = sc1 >= 0;
    b.has_sidechain_2 = sc2 >= 0;
    b.sidechain_1 = sc1 >= 0 ? buffer.inputs[sc1] : std::span<double>();
    b.sidechain_2 = sc2 >= 0 ? buffer.inputs[sc2] : std::span<double>();

    // The frames to run: never past the end of a channel that is read or written (an unused
    // short channel stops nothing).
    std::size_t n = buffer.frames;
    const std::size_t first = buffer.first;
    const auto limit = [&n, first](std::span<const double> ch) {
        n = ch.size() > first ? std::min(n, ch.size() - first) : 0;
    };
    for (const std::span<const double> ch : {b.in_left, b.in_right, b.out_1, b.out_2}) {
        limit(ch);
    }
    if (b.has_sidechain_1) {
        limit(b.sidechain_1);
    }
    if (b.has_sidechain_2) {
        limit(b.sidechain_2);
    }
    b.first = first;
    b.frames = n;
}

} // namespace torvellin
