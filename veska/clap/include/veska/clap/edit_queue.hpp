// The editor's edits on their way to the host: a bounded queue of 1,024 `ParamEditMessage`
// records, filled by editor contexts on window threads and drained into CLAP gesture and value
// events by process or the parameter flush.
//
// Gestures stay whole. A gesture's begin is accepted only while its end still fits: each
// accepted begin reserves one slot for its end, and values never take reserved slots. So a full
// queue drops whole gestures (begin, its values and its end) and never leaves one open in the
// host. What a full queue loses is only the host's notice: the value itself was stored in the
// parameter set before the message was offered, and the value rescan that every edit requests
// tells the host the final value anyway.
//
// Threads: producers (editor window threads) serialise on a mutex that the consumer never takes;
// the consumer is one thread at a time, the audio thread in process and in flush while active,
// the main thread in flush while inactive (the host's activation hands the role over), and it
// only pops from a lock-free single-consumer ring (Boost.Lockfree): it never waits, allocates or
// frees.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include <boost/lockfree/spsc_queue.hpp>

namespace veska {

// One queued edit. kind: 0 begin gesture, 1 value (a plain value), 2 end gesture.
struct ParamEditMessage {
    static constexpr std::uint32_t BEGIN = 0;
    static constexpr std::uint32_t VALUE = 1;
    static constexpr std::uint32_t END = 2;

    std::uint32_t kind = BEGIN;
    std::uint32_t id = 0;
    double value = 0.0; // meaningful for VALUE only
};

class EditQueue {
public:
    using value_type = ParamEditMessage;
    static constexpr std::size_t CAPACITY = 1024;
    // Gestures that may be open at once; a begin beyond them is dropped, and so is its end.
    static constexpr std::size_t MAX_OPEN_GESTURES = 64;

    EditQueue() = default;
    EditQueue(const EditQueue&) = delete;
    EditQueue& operator=(const EditQueue&) = delete;

    // Offers one message; answers whether it was queued. Producer threads.
    // - BEGIN is queued only when it and a later END fit besides the ends already reserved.
    // - VALUE is queued when a slot is free besides the reserved ends, unless its parameter's
    //   open gesture was dropped.
    // - END is queued when it closes an accepted begin of its parameter (its slot was reserved);
    //   the end of a dropped gesture, or one without any open begin, is dropped.
    // - Unknown kinds are dropped.
    bool push(const ParamEditMessage& message) noexcept;

    // Takes the oldest message; false when none waits. The consumer thread only.
    bool pop(ParamEditMessage& out) noexcept { return ring_.pop(out); }

    // Messages waiting (a snapshot). The consumer thread only.
    std::size_t size() const noexcept { return ring_.read_available(); }

private:
    struct OpenGesture {
        std::uint32_t id = 0;
        bool accepted = false;
    };

    // The newest open gesture of a parameter, or null. Under the producer lock.
    OpenGesture* find_open(std::uint32_t id) noexcept;
    void close(OpenGesture* gesture) noexcept;

    // Holds exactly CAPACITY messages (the ring keeps its spare slot on top).
    boost::lockfree::spsc_queue<ParamEditMessage, boost::lockfree::capacity<CAPACITY>> ring_;

    std::mutex producers_;
    std::array<OpenGesture, MAX_OPEN_GESTURES> open_{}; // [0, open_count_) in begin order
    std::size_t open_count_ = 0;
    std::size_t reserved_ends_ = 0; // slots held for the ends of accepted, open gestures
};

} // namespace veska
