// Meter slots: identifier mapping with 32-bit wrap-around and the bounds of the slot range.

#include <cstdint>

#include <gtest/gtest.h>

#include "veska/params/meter_slots.hpp"

namespace veska {
namespace {

// Every test creates a fresh MeterSlots, so no value carries over between tests, and drives it
// through set, get and the static is_meter_id. Identifiers are formed as METER_ID_BASE plus an
// offset: offsets 0 to 255 are real slots, and the other identifiers tried must be inert.
TEST(MeterSlots, StartAtZero) {
    const auto slots = MeterSlots::create();
    for (std::uint32_t n = 0; n < MeterSlots::SLOT_COUNT; ++n) {
        EXPECT_EQ(slots->get(METER_ID_BASE + n), 0.0f) << n;
    }
}

TEST(MeterSlots, EachIdentifierHasItsOwnSlot) {
    const auto slots = MeterSlots::create();
    for (std::uint32_t n = 0; n < MeterSlots::SLOT_COUNT; ++n) {
        // The added half keeps slot 0 from matching its untouched 0.0.
        slots->set(METER_ID_BASE + n, static_cast<float>(n) + 0.5f);
    }
    // Reading back only after all the writes exposes two identifiers that share a slot.
    for (std::uint32_t n = 0; n < MeterSlots::SLOT_COUNT; ++n) {
        EXPECT_EQ(slots->get(METER_ID_BASE + n), static_cast<float>(n) + 0.5f) << n;
    }
}

TEST(MeterSlots, IdentifiersOutsideTheRangeReadZeroAndWriteNothing) {
    // METER_ID_BASE - 1 gives an offset that wraps to 0xFFFFFFFF. METER_ID_BASE + 0x10000 shares
    // its low 16 bits with the first slot, so an offset narrowed to 16 bits would alias it.
    const std::uint32_t outside[] = {
        METER_ID_BASE + 256, METER_ID_BASE - 1, 0u, 0xFFFFFFFFu, 0x123456u, METER_ID_BASE + 0x10000,
    };
    const auto slots = MeterSlots::create();
    for (std::uint32_t id : outside) {
        SCOPED_TRACE(id);
        slots->set(id, 42.0f);
        EXPECT_EQ(slots->get(id), 0.0f);
        EXPECT_FALSE(MeterSlots::is_meter_id(id));
    }
    // No stray write landed in any real slot (a missing bounds test would alias 256 onto 0).
    for (std::uint32_t n = 0; n < MeterSlots::SLOT_COUNT; ++n) {
        EXPECT_EQ(slots->get(METER_ID_BASE + n), 0.0f) << n;
    }
}

TEST(MeterSlots, LastSlotIsBasePlus255) {
    const auto slots = MeterSlots::create();
    EXPECT_TRUE(MeterSlots::is_meter_id(METER_ID_BASE + 255));
    slots->set(METER_ID_BASE + 255, -3.25f);
    EXPECT_EQ(slots->get(METER_ID_BASE + 255), -3.25f);
    EXPECT_EQ(slots->get(METER_ID_BASE + 254), 0.0f);
    EXPECT_EQ(slots->get(METER_ID_BASE), 0.0f);
}

} // namespace
} // namespace veska
