/*
 * Keeps one atomic float per meter id and accesses it with relaxed order. An id that fails
 * is_meter_id reads as 0 and is dropped on write.
 */
#include "veska/params/meter_slots.hpp"

namespace veska {

MeterSlots::MeterSlots() noexcept {
    for (auto& slot : slots_) {
        slot.store(0.0f, std::memory_order_relaxed);
    }
}

std::shared_ptr<MeterSlots> MeterSlots::create() {
    return std::make_shared<MeterSlots>();
}

float MeterSlots::get(std::uint32_t id) const noexcept {
    if (!is_meter_id(id)) {
        return 0.0f;
    }
    // The check above must come first: the subtraction would wrap for an id below METER_ID_BASE.
    return slots_[static_cast<std::uint32_t>(id - METER_ID_BASE)].load(std::memory_order_relaxed);
}

void MeterSlots::set(std::uint32_t id, float value) noexcept {
    if (is_meter_id(id)) {
        slots_[static_cast<std::uint32_t>(id - METER_ID_BASE)].store(value,
                                                                     std::memory_order_relaxed);
    }
}

} // namespace veska
