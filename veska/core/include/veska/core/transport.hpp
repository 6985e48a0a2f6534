// The host timeline as the plug-in sees it, and the cell through which the editor reads the last
// block's transport.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace veska {

struct Transport {
    double tempo = 0.0; // beats per minute
    std::int64_t sample_position = 0;
    double seconds = 0.0;
    double beats = 0.0;
    double bar_start = 0.0; // beats
    double loop_start = 0.0; // beats
    double loop_end = 0.0;   // beats
    std::uint8_t time_signature_numerator = 0;
    std::uint8_t time_signature_denominator = 0;
    bool playing = false;
    bool recording = false;
    bool loop_active = false;
};

// A sequence lock with one writer (the audio thread) and any number of readers that never block
// the writer. The payload is copied as atomic words so that ThreadSanitizer stays clean.
class TransportCell {
public:
    TransportCell() noexcept;
    // Audio thread; two counter stores and one copy, never blocks.
    void write(const Transport& t) noexcept;
    // Any thread; up to 8 attempts; none before the first write or when every attempt collided.
    std::optional<Transport> read() const noexcept;

private:
    static constexpr int WORDS = 8;
    std::atomic<std::uint64_t> sequence_{0};
    std::atomic<std::uint64_t> words_[WORDS];
};

} // namespace veska
