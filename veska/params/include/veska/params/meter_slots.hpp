// The shared meter store: 256 32-bit float cells addressed by meter identifier.
//
// Slot n belongs to identifier METER_ID_BASE + n. The engine writes slots on the audio thread at
// the end of each engine call; editors read them on their window threads. Every cell is a relaxed
// atomic; no ordering between slots is promised. Held by std::shared_ptr (the plug-in wrapper and
// every editor context).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "veska/params/param_info.hpp"

namespace veska {

static_assert(std::atomic<float>::is_always_lock_free, "meter cells must be lock-free");

class MeterSlots {
public:
    static constexpr std::size_t SLOT_COUNT = 256;

    // All slots 0.0. Main thread.
    MeterSlots() noexcept;
    static std::shared_ptr<MeterSlots> create();

    MeterSlots(const MeterSlots&) = delete;
    MeterSlots& operator=(const MeterSlots&) = delete;

    // The slot index of an identifier: id - METER_ID_BASE with 32-bit wrap-around, valid only
    // when below SLOT_COUNT (so identifiers below the base wrap to huge numbers and fail).
    static constexpr bool is_meter_id(std::uint32_t id) noexcept {
        return static_cast<std::uint32_t>(id - METER_ID_BASE) < SLOT_COUNT;
    }

    // The slot's value, or 0.0 for an identifier outside the meter range. Any thread.
    float get(std::uint32_t id) const noexcept;
    // Stores into the slot; an identifier outside the meter range is ignored. Any thread
    // (the engine's audio thread in practice).
    void set(std::uint32_t id, float value) noexcept;

private:
    std::array<std::atomic<float>, SLOT_COUNT> slots_;
};

} // namespace veska
