// clap_ostream / clap_istream over memory, for state save and load. Each delivers or accepts at
// most `max_chunk` bytes per call, as real hosts do, so the plug-in's loops over short reads and
// writes are exercised; each can be told to fail (answer -1) once a byte offset is reached.
// The thread that uses a stream is the thread of the state call (the main thread); one stream is
// used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "veska/clap/clap_abi.h"

namespace veska::host {

inline constexpr std::uint64_t UNLIMITED_CHUNK = std::numeric_limits<std::uint64_t>::max();

class MemoryOutputStream {
public:
    explicit MemoryOutputStream(std::uint64_t max_chunk = UNLIMITED_CHUNK);
    MemoryOutputStream(const MemoryOutputStream&) = delete;
    MemoryOutputStream& operator=(const MemoryOutputStream&) = delete;

    const clap_ostream_t* stream() const noexcept { return &stream_; }

    // The bytes accepted so far.
    const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }
    // Number of write calls, failed ones included.
    std::uint32_t write_calls() const noexcept { return write_calls_; }

    // Each later write answers -1 once `offset` bytes have been accepted (0: every write fails).
    // A write that would cross the offset accepts the bytes up to it (a short write) first.
    void fail_at(std::uint64_t offset) noexcept { fail_at_ = offset; }
    // Every write accepts 0 bytes: the plug-in must give up rather than loop for ever.
    void stall(bool on = true) noexcept { stall_ = on; }
    void set_max_chunk(std::uint64_t max_chunk) noexcept { max_chunk_ = max_chunk; }
    // Forgets the bytes and counters; keeps the settings.
    void clear() noexcept;

private:
    static std::int64_t write(const clap_ostream_t* stream, const void* buffer,
                              std::uint64_t size) noexcept;

    clap_ostream_t stream_{};
    std::vector<std::uint8_t> bytes_;
    std::uint64_t max_chunk_;
    std::optional<std::uint64_t> fail_at_;
    bool stall_ = false;
    std::uint32_t write_calls_ = 0;
};

class MemoryInputStream {
public:
    explicit MemoryInputStream(std::vector<std::uint8_t> bytes,
                               std::uint64_t max_chunk = UNLIMITED_CHUNK);
    MemoryInputStream(std::span<const std::uint8_t> bytes,
                      std::uint64_t max_chunk = UNLIMITED_CHUNK);
    MemoryInputStream(const MemoryInputStream&) = delete;
    MemoryInputStream& operator=(const MemoryInputStream&) = delete;

    const clap_istream_t* stream() const noexcept { return &stream_; }

    // Bytes delivered so far.
    std::uint64_t position() const noexcept { return position_; }
    bool at_end() const noexcept { return position_ >= bytes_.size(); }
    // Number of read calls, failed and end-of-stream ones included.
    std::uint32_t read_calls() const noexcept { return read_calls_; }

    // Reads answer -1 once `offset` bytes have been delivered; a read crossing the offset
    // delivers the bytes up to it first.
    void fail_at(std::uint64_t offset) noexcept { fail_at_ = offset; }
    void set_max_chunk(std::uint64_t max_chunk) noexcept { max_chunk_ = max_chunk; }
    // Starts again from the first byte; keeps the settings.
    void rewind() noexcept;

private:
    static std::int64_t read(const clap_istream_t* stream, void* buffer,
                             std::uint64_t size) noexcept;

    clap_istream_t stream_{};
    std::vector<std::uint8_t> bytes_;
    std::uint64_t max_chunk_;
    std::optional<std::uint64_t> fail_at_;
    std::uint64_t position_ = 0;
    std::uint32_t read_calls_ = 0;
};

} // namespace veska::host
