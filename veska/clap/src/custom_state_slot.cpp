/*
 * Keeps state bytes in two places, each under its own mutex; read copies out the secondary one
 * when it is set, and otherwise the primary.
 */
#include "veska/clap/custom_state_slot.hpp"

namespace veska {

CustomStateSlot::CustomStateSlot(std::size_t capacity) { primary_.reserve(capacity); }

std::optional<std::vector<std::uint8_t>> CustomStateSlot::read() const {
    if (!present_.load(std::memory_order_acquire)) {
        return std::nullopt;
    }
    {
        std::lock_guard<std::mutex> lock(secondary_lock_);
        if (secondary_) {
            return *secondary_;
        }
    }
    std::lock_guard<std::mutex> lock(primary_lock_);
    return primary_;
}

bool CustomStateSlot::try_clear_primary() noexcept {
    // Never waits for a reader that is copying primary_; false means nothing was cleared.
    std::unique_lock<std::mutex> lock(primary_lock_, std::try_to_lock);
    if (!lock.owns_lock()) {
        return false;
    }
    primary_.clear();
    return true;
}

} // namespace veska
