// The plug-in's persistent state as one binary record, the message that carries a parsed state
// between threads, the one-slot queue that holds it, and the steps that apply it to a `Params`.
//
// Envelope layout (little-endian, entries packed, 12 bytes each):
//   0  "OAST" (0x5453414F as u32)     4  version u32 = 1      8  identity u64
//   16 N u32                          20 N x (id u32, plain value f64)
//   20+12N      L1 u64, then L1 custom-state bytes
//   28+12N+L1   L2 u64, then L2 bytes of the second block (optional on reading; written empty)
// Bytes after the second block are ignored. The identity is veska::fnv1a64 of the plug-in id.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "veska/params/params.hpp"

struct clap_istream;
struct clap_ostream;

namespace veska {

// A parsed state. Moved between threads (main or window thread to the audio thread through
// `StateQueue`) and dropped after use; the identity was checked while parsing and is not kept.
struct StateMessage {
    // (parameter id, plain value) in envelope order.
    std::vector<std::pair<std::uint32_t, double>> params;
    // Empty when the envelope ends after the custom-state block. Carried, never applied.
    std::vector<std::uint8_t> second_block;
    // None when L1 = 0.
    std::optional<std::vector<std::uint8_t>> custom_state;
};

struct EnvelopeError {
    enum class Kind : std::uint8_t {
        NotEnvelope,        // shorter than 8 bytes or no "OAST" magic
        UnsupportedVersion, // `version` holds the version found
        ForeignIdentity,    // parsed completely, but another plug-in's identity
        Corrupt,            // truncated or inconsistent lengths
    };
    Kind kind = Kind::Corrupt;
    std::uint32_t version = 0; // meaningful for UnsupportedVersion only

    friend bool operator==(const EnvelopeError&, const EnvelopeError&) = default;
};

using EnvelopeReadResult = std::variant<StateMessage, EnvelopeError>;

struct StateEnvelope {
    static constexpr std::uint32_t MAGIC = 0x5453414F; // "OAST" read as little-endian u32
    static constexpr std::uint32_t VERSION = 1;
    // Fixed part before the entries, and the bytes of one entry.
    static constexpr std::size_t HEADER_BYTES = 20;
    static constexpr std::size_t ENTRY_BYTES = 12;

    // The envelope bytes. Entry i pairs ids[i] with values[i]. Main thread (allocates).
    // Throws std::invalid_argument when the two lists differ in length (a caller bug: silently
    // saving fewer values would lose state) and std::length_error when N does not fit 32 bits.
    static std::vector<std::uint8_t> write(std::uint64_t identity,
                                           std::span<const std::uint32_t> ids,
                                           std::span<const double> values,
                                           std::span<const std::uint8_t> custom_state,
                                           std::span<const std::uint8_t> second_block);

    // Parses and checks an envelope against the expected identity; reports nothing. A huge N in
    // the header never allocates more entries than the bytes can hold. Any thread that may
    // allocate (main or window thread).
    static EnvelopeReadResult read(std::span<const std::uint8_t> bytes,
                                   std::uint64_t expected_identity);

    // read, then the standard-error line of an UnsupportedVersion or Corrupt answer (see
    // envelope_error_line); NotEnvelope and ForeignIdentity give none silently. Main thread.
    static std::optional<StateMessage> read_reporting(std::span<const std::uint8_t> bytes,
                                                      std::uint64_t expected_identity);
};

// The line (without line end) that read_reporting writes for an error, or none for the errors
// that fail silently. Any thread that may allocate.
std::optional<std::string> envelope_error_line(const EnvelopeError& error);

// For each (id, value) of the message in order Params::set_plain (which drops non-finite values,
// clamps and rounds per kind and ignores unknown ids), then Params::snap_smoothers once. The
// custom state and the second block are carried but not applied. Any thread, the audio thread
// included: it neither allocates nor frees.
void apply_state(Params& params, const StateMessage& message) noexcept;

// The screenshot driver's state restore failure. There is only one: every envelope error maps to
// it.
struct ScreenshotStateError {
    static constexpr std::string_view MESSAGE = "state envelope is invalid";
    std::string_view message() const noexcept { return MESSAGE; }
};

// StateEnvelope::read with the identity, then Params::set_plain for each pair in order; smoothers
// are not snapped and nothing is written to standard error. Empty on success. Main thread or the
// screenshot caller's thread.
std::optional<ScreenshotStateError>
apply_state_bytes(Params& params, std::span<const std::uint8_t> bytes, std::uint64_t identity);

// The one-slot state queue: an atomic pointer exchange. Pushing always succeeds; a message still
// waiting is replaced and freed by the pusher.
//
// Who frees what: the audio thread must never free memory, so a message it takes is not deleted
// when it is done with it. Dropping the `TakenState` handle moves the message onto an intrusive
// lock-free "retired" list (a push-only stack, emptied whole with one exchange, so there is no
// ABA problem); the main or window thread frees that list at its next push or
// collect_retired(), and the destructor frees whatever is left. The audio thread therefore only
// runs exchanges and compare-exchanges, never the allocator.
//
// Threads: push on the main or window thread; take on the audio thread, or on the main thread
// while the audio thread is not processing (deactivate, save while inactive); collect_retired on
// the main or window thread. A TakenState must not outlive its queue.
class StateQueue {
    struct Node;

public:
    class TakenState {
    public:
        TakenState() noexcept = default;
        TakenState(TakenState&& other) noexcept;
        TakenState& operator=(TakenState&& other) noexcept;
        TakenState(const TakenState&) = delete;
        TakenState& operator=(const TakenState&) = delete;
        // Retires the message (never frees it).
        ~TakenState();

        explicit operator bool() const noexcept { return node_ != nullptr; }
        // Only when the handle holds a message.
        const StateMessage& operator*() const noexcept;
        const StateMessage* operator->() const noexcept { return &**this; }

    private:
        friend class StateQueue;
        TakenState(StateQueue* queue, Node* node) noexcept : queue_(queue), node_(node) {}
        void release() noexcept;

        StateQueue* queue_ = nullptr;
        Node* node_ = nullptr;
    };

    StateQueue() noexcept = default;
    StateQueue(const StateQueue&) = delete;
    StateQueue& operator=(const StateQueue&) = delete;
    ~StateQueue();

    // Allocates the slot node for the message, replaces any waiting message (freed here) and
    // frees retired messages. Main or window thread.
    void push(StateMessage message);

    // The waiting message, if any, now owned by the handle. Neither allocates nor frees.
    TakenState take() noexcept;

    // Whether a message waits (a snapshot: another thread may change it at once). Any thread.
    bool has_waiting() const noexcept { return slot_.load(std::memory_order_acquire) != nullptr; }

    // Frees the messages that taken handles have retired. Main or window thread.
    void collect_retired() noexcept;

private:
    void retire(Node* node) noexcept;
    static void free_list(Node* head) noexcept;

    std::atomic<Node*> slot_{nullptr};
    std::atomic<Node*> retired_{nullptr};
};

// Upper bound on the bytes read from a host's state stream. Our own envelope is under 2 KB and
// the custom-state slot holds at most a few hundred bytes, so 16 MiB is far above any state this
// plug-in writes, yet keeps a broken stream that never reports its end from making us allocate
// without limit. A longer stream is rejected like any other invalid blob.
inline constexpr std::size_t MAX_STATE_STREAM_BYTES = std::size_t{16} << 20;
// The buffer handed to each stream read.
inline constexpr std::size_t STATE_READ_CHUNK_BYTES = 4096;

// Reads a host input stream whole, in 4,096-byte reads until one answers 0 or below (short reads
// are fine). None for a null stream, a stream without read, a first read of 0 or below, or more
// than MAX_STATE_STREAM_BYTES. A negative answer after some bytes ends the stream like 0.
// Throws std::runtime_error when a read reports more bytes than it was given room for: the host
// broke the contract and the buffer may be overrun, so the guarded load fails with its line.
// Main thread.
std::optional<std::vector<std::uint8_t>> read_stream_bytes(const clap_istream* stream);

// Writes all bytes to a host output stream, accepting short writes. False for a null stream, a
// stream without write, a write answer of 0 or below, or one above the bytes offered (we must
// not step past our buffer). Main thread.
bool write_stream_bytes(const clap_ostream* stream, std::span<const std::uint8_t> bytes);

} // namespace veska
