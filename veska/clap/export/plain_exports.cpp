// The plain-function exports for a reloading shell. Compiled into each plug-in module (they reach
// the module's own plugin_export()); the version script exports them unmangled.

#include "veska/clap/plain_exports.hpp"

#include <cmath>
#include <cstring>

#include "veska/core/denormal_guard.hpp"

#define VESKA_EXPORT __attribute__((visibility("default")))

namespace {

// The shell gets no error channel from process: a failing engine gives a silent block.
void zero_outputs(const veska::AudioBuffer& buffer) noexcept {
    // The sum is made in std::size_t, so it cannot wrap in a narrower type. The loop also stops at
    // each span's own end: with first 64 and frames 32 it clears samples 64 to 95, but an output
    // of 80 samples only up to 79.
    const std::size_t end = std::size_t{buffer.first} + buffer.frames;
    for (const std::span<double>& out : buffer.outputs) {
        for (std::size_t i = buffer.first; i < end && i < out.size(); ++i) {
            out[i] = 0.0;
        }
    }
}

} // namespace

extern "C" {

// The caller owns the returned engine and gives it back through veska_drop_state. Null means that
// the plug-in has no create_engine or that creation threw; no exception may cross this C boundary.
VESKA_EXPORT veska::PluginEngine* veska_init_state() noexcept {
    try {
        const veska::PluginExport& plugin = veska::plugin_export();
        return plugin.create_engine != nullptr ? plugin.create_engine().release() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

// Null is accepted, since deleting a null pointer does nothing.
VESKA_EXPORT void veska_drop_state(veska::PluginEngine* engine) noexcept { delete engine; }

VESKA_EXPORT veska::ProcessStatus veska_process(veska::PluginEngine* engine,
                                                veska::Params* params,
                                                const veska::AudioBuffer* buffer,
                                                const veska::EventList* events,
                                                veska::ProcessContext* context) noexcept {
    // events is left out of this check because a block may come without any. On this early return
    // the output samples are not touched.
    if (engine == nullptr || params == nullptr || buffer == nullptr || context == nullptr) {
        return veska::ProcessStatus::normal();
    }
    // Offsets reach the engine before it renders the block.
    if (events != nullptr) {
        veska::apply_note_offsets(*engine, *events);
    }
    // Lives until the function returns, so it covers the engine's whole run.
    veska::DenormalGuard denormals;
    try {
        return engine->process(*params, *buffer, *context);
    } catch (...) {
        // The engine may have thrown halfway through, so whatever it had already written in the
        // block's range is overwritten.
        zero_outputs(*buffer);
    }
    return veska::ProcessStatus::normal();
}

VESKA_EXPORT void veska_reset(veska::PluginEngine* engine, veska::Params* params,
                              double sample_rate) noexcept {
    // Written as a negated comparison so that NaN is refused along with zero and negative rates;
    // infinity passes that test and needs its own.
    if (engine == nullptr || params == nullptr || !(sample_rate > 0.0) ||
        sample_rate == HUGE_VAL) {
        return;
    }
    try {
        veska::Activation activation;
        activation.sample_rate = sample_rate;
        engine->reset(*params, activation);
    } catch (...) {
        // The shell has no error channel here; the engine keeps its previous state.
    }
}

VESKA_EXPORT std::uint32_t veska_latency(const veska::PluginEngine* engine) noexcept {
    return engine != nullptr ? engine->latency() : 0;
}

VESKA_EXPORT std::uint32_t veska_tail() noexcept { return 0; }

// Null with length 0: the caller receives no memory to release.
VESKA_EXPORT veska::PlainBytes veska_save_state() noexcept { return {nullptr, 0}; }

VESKA_EXPORT bool veska_preserve_dsp_state() noexcept { return true; }

VESKA_EXPORT std::int32_t veska_snapshot_into(void*) noexcept { return 0; }

VESKA_EXPORT std::uint32_t veska_snapshot_version() noexcept { return 0; }

// Both the pointer and the shared_ptr behind it may be empty. As with the engine, release() passes
// ownership of the editor to the caller.
VESKA_EXPORT veska::Editor* veska_build_editor(const std::shared_ptr<veska::Params>* params) noexcept {
    if (params == nullptr || !*params) {
        return nullptr;
    }
    try {
        const veska::PluginExport& plugin = veska::plugin_export();
        if (!plugin.editor_builder) {
            return nullptr;
        }
        return plugin.editor_builder(*params).release();
    } catch (...) {
        return nullptr;
    }
}

VESKA_EXPORT void veska_abi_canary_v2(veska::AbiCanary* out) noexcept {
    if (out == nullptr) {
        return;
    }
    constexpr std::uint64_t sizes[12] = {56, 80, 8, 72, 64, 64, 44, 176, 168, 16, 24, 16};
    // Field by field: the reserved bytes stay exactly as the caller left them.
    out->version = 6;
    // Copies 12 x 8 = 96 bytes, so the array in the record must have room for twelve 64-bit
    // values.
    std::memcpy(out->sizes, sizes, sizeof sizes);
    out->word_size = 8;
    out->float_size = 4;
    out->meter_slots = 256;
    out->abi_flags = 2;
    out->fingerprint = 0xDDA55BF0FB2C9DE4ULL;
    out->max_oversampling = 64;
}

} // extern "C"
