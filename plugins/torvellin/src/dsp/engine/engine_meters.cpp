// The end of an engine call: the level meters and the operating point published into the meter
// slots, the peaks reset, and the block maxima decayed. The meters read the values the call's
// last sample left.
#include <cmath>

#include "engine_block.hpp"
#include "torvellin/engine/engine.hpp"
#include "veska/params/meter_slots.hpp"

namespace torvellin {

namespace {

float to_meter(double x) noexcept {
    return static_cast<float>(x);
}

} // namespace

// Runs once per call, after the last host sample. A null slot pointer skips only the writes: the
// peak reset and the decay of the maxima still happen, so the meter state moves on the same way
// with or without a reader.
void Engine::publish(const Block& b, const veska::ProcessContext& context) noexcept {
    // The record's values read 0 until a sample has run.
    const bool ran = b.frames > 0;
    veska::MeterSlots* slots = context.meters;
    // Dereferences slots without a check, so each use has to sit inside a null test.
    const auto put = [slots](std::uint32_t offset, double value) {
        slots->set(meter::id(offset), to_meter(value));
    };

    // In compact mode the sample loop updates no level meter, so there is nothing new to publish
    // or reset here.
    if (!b.compact) {
        if (slots != nullptr) {
            for (std::uint32_t g = 0; g < meter::LEVEL_METER_COUNT; ++g) {
                const LevelMeter lm = level_meter(g);
                put(meter::level_offset(g, meter::PEAK), lm.peak);
                // The held peak, RMS and held RMS are kept as squares and need a root; the peak is
                // already an absolute value.
                put(meter::level_offset(g, meter::HELD_PEAK), std::sqrt(lm.held_square));
                put(meter::level_offset(g, meter::RMS), std::sqrt(lm.mean_square));
                put(meter::level_offset(g, meter::HELD_RMS), std::sqrt(lm.held_mean_square));
            }
        }
        // Has to follow the writes above, or they would read 0. Only the peak restarts with each
        // call; the held values, their counts and the mean squares carry on.
        for (MeterPair& lm : meters_) {
            lm.peak = Pair{};
        }
        if (slots != nullptr) {
            const StepMeters& mt = step_meters_;
            for (std::uint32_t m = 0; m < 2; ++m) {
                put(meter::LEVEL_A + m, mt.level_db.v[m]);
                put(meter::GAIN_CHANGE_A + m, mt.gain_change_db.v[m]);
                put(meter::TOTAL_GAIN_A + m, mt.total_gain_db.v[m]);
            }
        }
    }

    if (slots != nullptr) {
        const StepMeters& mt = step_meters_;
        for (std::uint32_t m = 0; m < 2; ++m) {
            const ModuleCoefficients& c = modules_[m].coefficients;
            // The coefficient record outlives the call, so a call of zero frames publishes 0 here
            // instead of an earlier call's values.
            put(meter::MAKEUP_A + m, ran ? c.makeup_db : 0.0);
            put(meter::AUTO_KNEE_A + m, mt.auto_knee_db.v[m]);
            put(meter::SLOPE_A + m, ran ? c.slope : 0.0);
            put(meter::KNEE_WIDTH_A + m, mt.knee_width_db.v[m]);
            put(meter::ATTACK_MS_A + m, mt.attack_ms.v[m]);
            put(meter::RELEASE_MS_A + m, mt.release_ms.v[m]);
            put(meter::AUTO_ATTACK_CURVE_A + m, ran ? c.auto_attack_curve : 0.0);
            put(meter::AUTO_RELEASE_CURVE_A + m, ran ? c.auto_release_curve : 0.0);
            put(meter::WET_GAIN_A + m, ran ? c.wet_gain_db : 0.0);
            put(meter::FEEDBACK_DELAY_MS_L + m, effective_delay_ms_[m]);
        }
    }

    for (std::size_t m = 0; m < 2; ++m) {
        ExcessMaxima& bm = block_maxima_[m];
        const ExcessMaxima& acc = modules_[m].excess;
        // fmax returns the other operand when one is NaN, so a NaN excess cannot replace the
        // maximum.
        bm.clip_positive = std::fmax(bm.clip_positive, acc.clip_positive);
        bm.clip_negative = std::fmax(bm.clip_negative, acc.clip_negative);
        bm.saturation_positive = std::fmax(bm.saturation_positive, acc.saturation_positive);
        bm.saturation_negative = std::fmax(bm.saturation_negative, acc.saturation_negative);
    }
    if (slots != nullptr) {
        for (std::uint32_t m = 0; m < 2; ++m) {
            const ExcessMaxima& bm = block_maxima_[m];
            put(meter::CLIP_POSITIVE_A + m, bm.clip_positive);
            put(meter::CLIP_NEGATIVE_A + m, bm.clip_negative);
            put(meter::SATURATION_POSITIVE_A + m, bm.saturation_positive);
            put(meter::SATURATION_NEGATIVE_A + m, bm.saturation_negative);
        }
    }
    // Decays after publishing, so a new maximum is shown at full height first. The factor applies
    // once per call, whatever its frame count: with no new excess, 1.0 reads 0.88 at the next call
    // and 0.7744 at the one after.
    for (ExcessMaxima& bm : block_maxima_) {
        bm.clip_positive *= 0.88;
        bm.clip_negative *= 0.88;
        bm.saturation_positive *= 0.88;
        bm.saturation_negative *= 0.88;
    }
}

} // namespace torvellin
