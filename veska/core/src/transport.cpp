#include "veska/core/transport.hpp"

#include <array>
#include <bit>

namespace veska {

namespace {

// The payload as eight 64-bit words: the seven 64-bit fields, then one word of bytes and flags.
using TransportWords = std::array<std::uint64_t, 8>;

TransportWords pack(const Transport& t) noexcept {
    const std::uint64_t small = std::uint64_t{t.time_signature_numerator} |
                                std::uint64_t{t.time_signature_denominator} << 8 |
                                std::uint64_t{t.playing} << 16 | std::uint64_t{t.recording} << 17 |
                                std::uint64_t{t.loop_active} << 18;
    return {
        std::bit_cast<std::uint64_t>(t.tempo),     std::bit_cast<std::uint64_t>(t.sample_position),
        std::bit_cast<std::uint64_t>(t.seconds),   std::bit_cast<std::uint64_t>(t.beats),
        std::bit_cast<std::uint64_t>(t.bar_start), std::bit_cast<std::uint64_t>(t.loop_start),
        std::bit_cast<std::uint64_t>(t.loop_end),  small};
}

Transport unpack(const TransportWords& w) noexcept {
    Transport t;
    t.tempo = std::bit_cast<double>(w[0]);
    t.sample_position = std::bit_cast<std::int64_t>(w[1]);
    t.seconds = std::bit_cast<double>(w[2]);
    t.beats = std::bit_cast<double>(w[3]);
    t.bar_start = std::bit_cast<double>(w[4]);
    t.loop_start = std::bit_cast<double>(w[5]);
    t.loop_end = std::bit_cast<double>(w[6]);
    t.time_signature_numerator = static_cast<std::uint8_t>(w[7] & 0xFF);
    t.time_signature_denominator = static_cast<std::uint8_t>((w[7] >> 8) & 0xFF);
    t.playing = ((w[7] >> 16) & 1) != 0;
    t.recording = ((w[7] >> 17) & 1) != 0;
    t.loop_active = ((w[7] >> 18) & 1) != 0;
    return t;
}

inline void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

static_assert(std::tuple_size_v<TransportWords> == 8);

TransportCell::TransportCell() noexcept {
    for (auto& w : words_) {
        w.store(0, std::memory_order_relaxed);
    }
}

// Ordering without fences: every payload word is stored with release after the odd counter, so
// a reader whose acquire load sees any word of a newer write also sees that write's odd counter
// (or a later one) when it re-reads the counter; the final even store publishes the whole copy.
void TransportCell::write(const Transport& t) noexcept {
    const std::uint64_t start = sequence_.load(std::memory_order_relaxed);
    sequence_.store(start + 1, std::memory_order_relaxed);
    const TransportWords w = pack(t);
    for (int i = 0; i < WORDS; ++i) {
        words_[i].store(w[static_cast<std::size_t>(i)], std::memory_order_release);
    }
    sequence_.store(start + 2, std::memory_order_release);
}

std::optional<Transport> TransportCell::read() const noexcept {
    constexpr int ATTEMPTS = 8;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        const std::uint64_t before = sequence_.load(std::memory_order_acquire);
        if (before == 0) {
            return std::nullopt; // never written
        }
        if ((before & 1) != 0) {
            cpu_relax();
            continue;
        }
        TransportWords w;
        for (int i = 0; i < WORDS; ++i) {
            w[static_cast<std::size_t>(i)] = words_[i].load(std::memory_order_acquire);
        }
        if (sequence_.load(std::memory_order_relaxed) == before) {
            return unpack(w);
        }
    }
    return std::nullopt;
}

} // namespace veska
