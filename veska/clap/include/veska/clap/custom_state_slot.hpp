// Extra state bytes shared between the plug-in wrapper, the instance and editor contexts. The
// audio path only ever tries its two locks, never waits for them. Torvellin never sets the
// presence flag, so reads answer none.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace veska {

class CustomStateSlot {
public:
    explicit CustomStateSlot(std::size_t capacity);

    // None while the presence flag is false; otherwise a copy of the secondary buffer when it is
    // present, else of the primary one, each under its lock. Main or window thread (allocates).
    std::optional<std::vector<std::uint8_t>> read() const;

    // Empties the primary buffer if its lock is free right now; answers whether it did.
    // Audio thread: never waits, never frees (clear keeps the capacity).
    bool try_clear_primary() noexcept;

    void set_present(bool present) noexcept { present_.store(present, std::memory_order_release); }

private:
    mutable std::mutex primary_lock_;
    std::vector<std::uint8_t> primary_;
    mutable std::mutex secondary_lock_;
    std::optional<std::vector<std::uint8_t>> secondary_;
    std::atomic<bool> present_{false};
};

} // namespace veska
