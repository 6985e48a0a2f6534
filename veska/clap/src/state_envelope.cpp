/*
 * Stores parameter values and two opaque byte blocks in a checked binary envelope, passes decoded
 * messages between threads, and moves envelope bytes through host streams. StateEnvelope::write
 * and read must agree on one layout: header, entries, then length-prefixed blocks. A decoded
 * StateMessage goes to apply_state, or travels through StateQueue, which holds only the newest
 * message. The taking side never frees memory: a TakenState puts its node on a retired list, which
 * a later push or collect_retired deletes.
 */
#include "veska/clap/state_envelope.hpp"

#include "le_bytes.hpp"

#include "veska/core/run_guard.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "veska/clap/clap_abi.h"

namespace veska {

namespace {

using le::get_u32;
using le::get_u64;
using le::put_u32;
using le::put_u64;

// A length block at `at` (8-byte length, then its bytes). False when the length field or the
// bytes run past the end; `next` is the offset after the block.
bool read_block(std::span<const std::uint8_t> bytes, std::size_t at, std::uint64_t& length,
                std::size_t& next) noexcept {
    const std::size_t len = bytes.size();
    // The first test keeps the unsigned subtraction from wrapping; with `at` equal to the size, 0
    // bytes remain and the block is refused.
    if (at > len || len - at < 8) {
        return false;
    }
    length = get_u64(bytes, at);
    const std::size_t rest = len - at - 8;
    // Comparing with what is left, instead of adding the length to the offset, keeps a huge length
    // from overflowing. With 20 bytes and `at` 8, 4 bytes remain, so a length of 5 fails.
    if (length > rest) {
        return false;
    }
    next = at + 8 + static_cast<std::size_t>(length);
    return true;
}

} // namespace

// The fixed fields take 4 + 4 + 8 + 4 = 20 bytes, each entry 4 + 8 = 12, and each block 8 plus its
// content. Two parameters, 3 bytes of custom state and an empty second block give 20 + 24 + 11 + 8
// = 63 bytes.
std::vector<std::uint8_t> StateEnvelope::write(std::uint64_t identity,
                                               std::span<const std::uint32_t> ids,
                                               std::span<const double> values,
                                               std::span<const std::uint8_t> custom_state,
                                               std::span<const std::uint8_t> second_block) {
    if (ids.size() != values.size()) {
        throw std::invalid_argument("state envelope: ids and values differ in length");
    }
    if (ids.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("state envelope: too many parameter entries");
    }
    std::vector<std::uint8_t> out;
    out.reserve(HEADER_BYTES + ENTRY_BYTES * ids.size() + 16 + custom_state.size() +
                second_block.size());
    put_u32(out, MAGIC);
    put_u32(out, VERSION);
    put_u64(out, identity);
    put_u32(out, static_cast<std::uint32_t>(ids.size()));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        put_u32(out, ids[i]);
        // The bit pattern is stored, not a rounded text form, so negative zero and NaN survive the
        // round trip.
        put_u64(out, std::bit_cast<std::uint64_t>(values[i]));
    }
    // Both lengths are written even when zero; read needs at least the first one and reports
    // Corrupt without it.
    put_u64(out, custom_state.size());
    out.insert(out.end(), custom_state.begin(), custom_state.end());
    put_u64(out, second_block.size());
    out.insert(out.end(), second_block.begin(), second_block.end());
    return out;
}

EnvelopeReadResult StateEnvelope::read(std::span<const std::uint8_t> bytes,
                                       std::uint64_t expected_identity) {
    using Kind = EnvelopeError::Kind;
    const std::size_t len = bytes.size();
    if (len < 8 || get_u32(bytes, 0) != MAGIC) {
        return EnvelopeError{Kind::NotEnvelope, 0};
    }
    const std::uint32_t version = get_u32(bytes, 4);
    // Tested before the header length, so a short blob of another version reports that version and
    // not Corrupt.
    if (version != VERSION) {
        return EnvelopeError{Kind::UnsupportedVersion, version};
    }
    if (len < HEADER_BYTES) {
        return EnvelopeError{Kind::Corrupt, 0};
    }
    const std::uint64_t identity = get_u64(bytes, 8);
    const std::uint32_t count = get_u32(bytes, 16);

    StateMessage message;
    // Never trust N for the allocation: at most as many entries as the bytes can hold.
    const std::size_t room = (len - HEADER_BYTES) / ENTRY_BYTES;
    message.params.reserve(std::min<std::size_t>(count, room));
    std::size_t at = HEADER_BYTES;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (len - at < ENTRY_BYTES) {
            return EnvelopeError{Kind::Corrupt, 0};
        }
        const std::uint32_t id = get_u32(bytes, at);
        const double value = std::bit_cast<double>(get_u64(bytes, at + 4));
        message.params.emplace_back(id, value);
        at += ENTRY_BYTES;
    }

    std::uint64_t l1 = 0;
    std::size_t after_custom = 0;
    if (!read_block(bytes, at, l1, after_custom)) {
        return EnvelopeError{Kind::Corrupt, 0};
    }
    // A zero length leaves custom_state unset, so an empty block and no custom state look the same
    // after reading.
    if (l1 != 0) {
        const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(at + 8);
        message.custom_state.emplace(first, first + static_cast<std::ptrdiff_t>(l1));
    }

    // The second block is optional: an envelope may end right after the custom state.
    if (len - after_custom >= 8) {
        std::uint64_t l2 = 0;
        std::size_t after_second = 0;
        if (!read_block(bytes, after_custom, l2, after_second)) {
            return EnvelopeError{Kind::Corrupt, 0};
        }
        const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(after_custom + 8);
        message.second_block.assign(first, first + static_cast<std::ptrdiff_t>(l2));
    }

    // Checked last on purpose: a foreign envelope that is also truncated reports Corrupt.
    if (identity != expected_identity) {
        return EnvelopeError{Kind::ForeignIdentity, 0};
    }
    return message;
}

// Gives text only for an unsupported version or a corrupt envelope; the other two kinds yield
// nullopt, and read_reporting then prints nothing. The supported version is spelled out in the
// text, so it has to change together with VERSION.
std::optional<std::string> envelope_error_line(const EnvelopeError& error) {
    switch (error.kind) {
    case EnvelopeError::Kind::UnsupportedVersion: {
        std::array<char, 16> digits{};
        const auto res = std::to_chars(digits.data(), digits.data() + digits.size(), error.version);
        std::string line = "veska: state blob carries envelope version ";
        line.append(digits.data(), res.ptr);
        line += "; this build reads version 1 - load failed";
        return line;
    }
    case EnvelopeError::Kind::Corrupt:
        return std::string("veska: state blob is a corrupt veska envelope - load failed");
    case EnvelopeError::Kind::NotEnvelope:
    case EnvelopeError::Kind::ForeignIdentity:
        break;
    }
    return std::nullopt;
}

std::optional<StateMessage> StateEnvelope::read_reporting(std::span<const std::uint8_t> bytes,
                                                          std::uint64_t expected_identity) {
    EnvelopeReadResult result = read(bytes, expected_identity);
    if (auto* message = std::get_if<StateMessage>(&result)) {
        return std::move(*message);
    }
    if (const auto line = envelope_error_line(std::get<EnvelopeError>(result))) {
        write_stderr(*line + "\n");
    }
    return std::nullopt;
}

void apply_state(Params& params, const StateMessage& message) noexcept {
    for (const auto& [id, value] : message.params) {
        params.set_plain(id, value);
    }
    // Runs once, after the last value is set, so that it acts on the complete set.
    params.snap_smoothers();
}

// The envelope is decoded in full before the first parameter is touched, so an error means that no
// value was set.
std::optional<ScreenshotStateError>
apply_state_bytes(Params& params, std::span<const std::uint8_t> bytes, std::uint64_t identity) {
    const EnvelopeReadResult result = StateEnvelope::read(bytes, identity);
    const auto* message = std::get_if<StateMessage>(&result);
    if (message == nullptr) {
        return ScreenshotStateError{};
    }
    for (const auto& [id, value] : message->params) {
        params.set_plain(id, value);
    }
    return std::nullopt;
}

// ---- StateQueue ----

struct StateQueue::Node {
    StateMessage message;
    Node* next = nullptr; // link in the retired list only
};

// Emptying the source leaves one owner per node; otherwise both destructors would retire it and it
// would be freed twice.
StateQueue::TakenState::TakenState(TakenState&& other) noexcept
    : queue_(other.queue_), node_(other.node_) {
    other.queue_ = nullptr;
    other.node_ = nullptr;
}

StateQueue::TakenState& StateQueue::TakenState::operator=(TakenState&& other) noexcept {
    if (this != &other) {
        release();
        queue_ = other.queue_;
        node_ = other.node_;
        other.queue_ = nullptr;
        other.node_ = nullptr;
    }
    return *this;
}

StateQueue::TakenState::~TakenState() {
    release();
}

// Needs a held message: an empty or moved-from TakenState has a null node.
const StateMessage& StateQueue::TakenState::operator*() const noexcept {
    return node_->message;
}

void StateQueue::TakenState::release() noexcept {
    if (node_ != nullptr) {
        queue_->retire(node_);
        node_ = nullptr;
        queue_ = nullptr;
    }
}

// A TakenState keeps a pointer to its queue and retires into it, so each one must be gone before
// the queue is.
StateQueue::~StateQueue() {
    delete slot_.exchange(nullptr, std::memory_order_acquire);
    free_list(retired_.exchange(nullptr, std::memory_order_acquire));
}

// Allocates and frees, so it belongs on the side that may do so. An unread older message is
// dropped, not queued. The release half of the exchange publishes the message contents to the
// acquire in take.
void StateQueue::push(StateMessage message) {
    Node* fresh = new Node{std::move(message), nullptr};
    // The exchange hands the replaced message to us alone: no consumer can have taken it.
    delete slot_.exchange(fresh, std::memory_order_acq_rel);
    collect_retired();
}

// The exchange empties the slot, so a message is handed out at most once.
StateQueue::TakenState StateQueue::take() noexcept {
    Node* node = slot_.exchange(nullptr, std::memory_order_acq_rel);
    if (node == nullptr) {
        return {};
    }
    return TakenState(this, node);
}

void StateQueue::collect_retired() noexcept {
    free_list(retired_.exchange(nullptr, std::memory_order_acquire));
}

void StateQueue::retire(Node* node) noexcept {
    Node* head = retired_.load(std::memory_order_relaxed);
    do {
        node->next = head;
    } while (!retired_.compare_exchange_weak(head, node, std::memory_order_release,
                                             std::memory_order_relaxed));
}

void StateQueue::free_list(Node* head) noexcept {
    while (head != nullptr) {
        // Read before the delete, since the link lives inside the node.
        Node* next = head->next;
        delete head;
        head = next;
    }
}

// ---- host streams ----

std::optional<std::vector<std::uint8_t>> read_stream_bytes(const clap_istream* stream) {
    // Yields nullopt when the stream is unusable, when its first read delivers nothing, or when
    // the total passes the limit; exactly MAX_STATE_STREAM_BYTES is accepted. Short reads are
    // fine, as the buffer is trimmed to what arrived and the next chunk is appended there.
    if (stream == nullptr || stream->read == nullptr) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    bool first = true;
    for (;;) {
        const std::size_t before = bytes.size();
        bytes.resize(before + STATE_READ_CHUNK_BYTES);
        const std::int64_t got =
            stream->read(stream, bytes.data() + before, STATE_READ_CHUNK_BYTES);
        if (got <= 0) {
            bytes.resize(before);
            if (first) {
                return std::nullopt;
            }
            break;
        }
        if (static_cast<std::uint64_t>(got) > STATE_READ_CHUNK_BYTES) {
            throw std::runtime_error("host stream read reported more bytes than requested");
        }
        bytes.resize(before + static_cast<std::size_t>(got));
        first = false;
        if (bytes.size() > MAX_STATE_STREAM_BYTES) {
            return std::nullopt;
        }
    }
    return bytes;
}

// The host may take fewer bytes than offered, so the loop continues from where it stopped: 10
// bytes accepted as 4 and then 6 take two calls. Empty input succeeds without calling the host. A
// count above what was offered counts as failure, which keeps `rest` from wrapping.
bool write_stream_bytes(const clap_ostream* stream, std::span<const std::uint8_t> bytes) {
    if (stream == nullptr || stream->write == nullptr) {
        return false;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const std::size_t rest = bytes.size() - written;
        const std::int64_t put = stream->write(stream, bytes.data() + written, rest);
        if (put <= 0 || static_cast<std::uint64_t>(put) > rest) {
            return false;
        }
        written += static_cast<std::size_t>(put);
    }
    return true;
}

} // namespace veska
