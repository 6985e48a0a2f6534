/*
 * Backs CLAP's output and input stream callbacks with byte vectors, and can cut transfers short,
 * stall writes or fail at a chosen offset. The constructors store the object's own address in ctx,
 * and the static callbacks cast it back, so the stream is good only while the object stays at that
 * address. Both callbacks take their count from allowed, and a caller has to go on from the count
 * answered.
 */
#include "veska_host/memory_streams.hpp"

#include <algorithm>
#include <cstring>

namespace veska::host {

namespace {

// The largest count one call may answer: the chunk, what is left before a failure offset, and
// what fits an int64 answer.
std::uint64_t allowed(std::uint64_t size, std::uint64_t max_chunk, std::uint64_t done,
                      const std::optional<std::uint64_t>& fail_at) noexcept {
    std::uint64_t n = std::min(size, max_chunk);
    // With size 100, chunk 64, done 10 and failure offset 30, the count falls to 64 and then to
    // 20. The inner min keeps the subtraction from wrapping when done is already past the offset.
    if (fail_at.has_value()) {
        n = std::min(n, *fail_at - std::min(*fail_at, done));
    }
    return std::min<std::uint64_t>(n, static_cast<std::uint64_t>(INT64_MAX));
}

} // namespace

MemoryOutputStream::MemoryOutputStream(std::uint64_t max_chunk) : max_chunk_(max_chunk) {
    stream_.ctx = this;
    stream_.write = &MemoryOutputStream::write;
}

void MemoryOutputStream::clear() noexcept {
    // The chunk limit, stall setting and failure offset stay as they were.
    bytes_.clear();
    write_calls_ = 0;
}

std::int64_t MemoryOutputStream::write(const clap_ostream_t* stream, const void* buffer,
                                       std::uint64_t size) noexcept {
    if (stream == nullptr || stream->ctx == nullptr) {
        return -1;
    }
    auto& self = *static_cast<MemoryOutputStream*>(stream->ctx);
    ++self.write_calls_;
    // Tested before the size, so at the failure offset even an empty write answers -1.
    if (self.fail_at_.has_value() && self.bytes_.size() >= *self.fail_at_) {
        return -1;
    }
    if (self.stall_ || size == 0) {
        return 0;
    }
    if (buffer == nullptr) {
        return -1;
    }
    const std::uint64_t n = allowed(size, self.max_chunk_, self.bytes_.size(), self.fail_at_);
    // Growing the vector can throw, and no exception may leave this noexcept callback.
    try {
        const auto* first = static_cast<const std::uint8_t*>(buffer);
        self.bytes_.insert(self.bytes_.end(), first, first + n);
    } catch (...) {
        return -1;
    }
    return static_cast<std::int64_t>(n);
}

MemoryInputStream::MemoryInputStream(std::vector<std::uint8_t> bytes, std::uint64_t max_chunk)
    : bytes_(std::move(bytes)), max_chunk_(max_chunk) {
    stream_.ctx = this;
    stream_.read = &MemoryInputStream::read;
}

MemoryInputStream::MemoryInputStream(std::span<const std::uint8_t> bytes, std::uint64_t max_chunk)
    : MemoryInputStream(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), max_chunk) {}

void MemoryInputStream::rewind() noexcept {
    position_ = 0;
    read_calls_ = 0;
}

std::int64_t MemoryInputStream::read(const clap_istream_t* stream, void* buffer,
                                     std::uint64_t size) noexcept {
    if (stream == nullptr || stream->ctx == nullptr) {
        return -1;
    }
    auto& self = *static_cast<MemoryInputStream*>(stream->ctx);
    ++self.read_calls_;
    // Comes before the end-of-data test: a failure offset equal to the size turns the final 0 into
    // -1.
    if (self.fail_at_.has_value() && self.position_ >= *self.fail_at_) {
        return -1;
    }
    // Cannot wrap, since no read moves position_ past the end.
    const std::uint64_t left = self.bytes_.size() - self.position_;
    if (left == 0 || size == 0) {
        return 0;
    }
    if (buffer == nullptr) {
        return -1;
    }
    const std::uint64_t n =
        allowed(std::min(size, left), self.max_chunk_, self.position_, self.fail_at_);
    std::memcpy(buffer, self.bytes_.data() + self.position_, n);
    self.position_ += n;
    return static_cast<std::int64_t>(n);
}

} // namespace veska::host
