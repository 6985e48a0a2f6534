// The plain-function interface for a reloading shell: unmangled exports that drive the same
// plug-in logic without a CLAP host. The shell owns every engine and editor it receives.
//
// Threads: whatever thread the shell calls from; veska_process must not run concurrently with
// veska_reset or veska_drop_state on the same engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "veska/clap/plugin.hpp"
#include "veska/core/editor.hpp"

namespace veska {

// The layout record a shell compares with its own expectations to refuse an incompatible build.
// 144 bytes, little-endian; the reserved bytes are never written.
struct AbiCanary {
    std::uint32_t version;        // 6
    std::uint8_t reserved0[4];
    std::uint64_t sizes[12];      // 56, 80, 8, 72, 64, 64, 44, 176, 168, 16, 24, 16
    std::uint64_t word_size;      // 8
    std::uint64_t float_size;     // 4
    std::uint16_t meter_slots;    // 256
    std::uint8_t abi_flags;       // 2
    std::uint8_t reserved1[5];
    std::uint64_t fingerprint;    // 0xDDA55BF0FB2C9DE4
    std::uint8_t max_oversampling; // 64
    std::uint8_t reserved2[7];
};
static_assert(sizeof(AbiCanary) == 144);
static_assert(offsetof(AbiCanary, sizes) == 8);
static_assert(offsetof(AbiCanary, word_size) == 104);
static_assert(offsetof(AbiCanary, float_size) == 112);
static_assert(offsetof(AbiCanary, meter_slots) == 120);
static_assert(offsetof(AbiCanary, abi_flags) == 122);
static_assert(offsetof(AbiCanary, fingerprint) == 128);
static_assert(offsetof(AbiCanary, max_oversampling) == 136);

// The empty state of veska_save_state: a pointer and a length.
struct PlainBytes {
    const std::uint8_t* data;
    std::uint64_t size;
};

} // namespace veska

extern "C" {
veska::PluginEngine* veska_init_state() noexcept;
void veska_drop_state(veska::PluginEngine* engine) noexcept;
veska::ProcessStatus veska_process(veska::PluginEngine* engine, veska::Params* params,
                                   const veska::AudioBuffer* buffer,
                                   const veska::EventList* events,
                                   veska::ProcessContext* context) noexcept;
void veska_reset(veska::PluginEngine* engine, veska::Params* params, double sample_rate) noexcept;
std::uint32_t veska_latency(const veska::PluginEngine* engine) noexcept;
std::uint32_t veska_tail() noexcept;
veska::PlainBytes veska_save_state() noexcept;
bool veska_preserve_dsp_state() noexcept;
std::int32_t veska_snapshot_into(void* ignored) noexcept;
std::uint32_t veska_snapshot_version() noexcept;
veska::Editor* veska_build_editor(const std::shared_ptr<veska::Params>* params) noexcept;
void veska_abi_canary_v2(veska::AbiCanary* out) noexcept;
}
