// Host-side event queues for process and params.flush, and builders for the event records.
//
// InputEventQueue owns copies of the events it is given and hands them to the plug-in in the
// order given (sorting is the test's business: an unsorted queue is a test case). Its
// clap_input_events answers size and get without allocating, from any thread, while nobody
// changes the queue; fill it on the main thread between calls.
//
// OutputEventQueue records the events the plug-in pushes. Its storage is reserved at
// construction, so try_push never allocates (it is called on the audio thread); an event that
// does not fit is refused and counted. Read the records on the main thread between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "veska/clap/clap_abi.h"

namespace veska::host {

class InputEventQueue {
public:
    InputEventQueue();
    InputEventQueue(const InputEventQueue&) = delete;
    InputEventQueue& operator=(const InputEventQueue&) = delete;

    const clap_input_events_t* list() const noexcept { return &list_; }

    // Appends a copy of a CLAP event record (its header first), sizeof(Event) bytes; the header's
    // size is taken as it is, so a test can send a record that lies about its size.
    template <typename Event> void push(const Event& event) {
        static_assert(std::is_standard_layout_v<Event> && std::is_trivially_copyable_v<Event>);
        static_assert(offsetof(Event, header) == 0, "a CLAP event starts with its header");
        push_raw(&event, sizeof(Event));
    }
    // Appends `bytes` bytes starting at `data`, which must begin with a clap_event_header_t.
    void push_raw(const void* data, std::size_t bytes);
    // Appends a sysex event whose payload the queue owns (valid as long as the queue is).
    void push_sysex(std::uint32_t time, std::uint16_t port_index,
                    std::span<const std::uint8_t> payload);

    std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(events_.size()); }
    const clap_event_header_t* at(std::uint32_t index) const noexcept;
    void clear() noexcept;

    // Bad-host knobs: get(index) answers null for this index; size() answers this count
    // instead of the true one (get beyond the true count answers null).
    void set_null_at(std::optional<std::uint32_t> index) noexcept { null_at_ = index; }
    void set_reported_size(std::optional<std::uint32_t> size) noexcept { reported_size_ = size; }

private:
    static std::uint32_t size_cb(const clap_input_events_t* list) noexcept;
    static const clap_event_header_t* get_cb(const clap_input_events_t* list,
                                             std::uint32_t index) noexcept;

    clap_input_events_t list_{};
    // One 8-aligned block per event; the blocks' addresses stay put as the list grows.
    std::vector<std::vector<std::uint64_t>> events_;
    std::vector<std::vector<std::uint8_t>> payloads_;
    std::optional<std::uint32_t> null_at_;
    std::optional<std::uint32_t> reported_size_;
};

class OutputEventQueue {
public:
    // Room for `max_events` events totalling at most `capacity_bytes` bytes (sysex payloads
    // are kept in a second area of the same size).
    explicit OutputEventQueue(std::size_t max_events = 4096, std::size_t capacity_bytes = 1 << 18);
    OutputEventQueue(const OutputEventQueue&) = delete;
    OutputEventQueue& operator=(const OutputEventQueue&) = delete;

    const clap_output_events_t* list() const noexcept { return &list_; }

    // Bad-host knobs: every push answers false; pushes after the first `n` accepted answer
    // false; the record's try_push pointer is null.
    void refuse_pushes(bool on = true) noexcept { refuse_all_ = on; }
    void refuse_after(std::optional<std::size_t> n) noexcept { refuse_after_ = n; }
    void set_null_try_push(bool on = true) noexcept;

    std::size_t size() const noexcept { return offsets_.size(); }
    bool empty() const noexcept { return offsets_.empty(); }
    // The recorded copy of event `index` (valid until clear); a sysex copy points at the
    // queue's own copy of the payload.
    const clap_event_header_t* at(std::size_t index) const noexcept;
    // Copies of every recorded core event of this type whose size is sizeof(Event).
    template <typename Event> std::vector<Event> of_type(std::uint16_t type) const {
        std::vector<Event> out;
        for (std::size_t i = 0; i < size(); ++i) {
            const clap_event_header_t* h = at(i);
            if (h->space_id == CLAP_CORE_EVENT_SPACE_ID && h->type == type &&
                h->size == sizeof(Event)) {
                Event e;
                std::memcpy(&e, h, sizeof(Event));
                out.push_back(e);
            }
        }
        return out;
    }
    // The recorded event types in order (core space only; other spaces give 0xFFFF).
    std::vector<std::uint16_t> types() const;

    std::uint32_t push_calls() const noexcept { return push_calls_; }
    // Pushes refused: by the knobs, for lack of room, or because the event was malformed (null,
    // or a size below the header's).
    std::uint32_t refused() const noexcept { return refused_; }
    std::uint32_t malformed() const noexcept { return malformed_; }
    // Forgets the records and counters; keeps the knobs.
    void clear() noexcept;

private:
    static bool try_push_cb(const clap_output_events_t* list,
                            const clap_event_header_t* event) noexcept;
    bool try_push(const clap_event_header_t* event) noexcept;

    clap_output_events_t list_{};
    std::vector<std::uint64_t> arena_;
    std::size_t arena_used_ = 0; // in 8-byte words
    std::vector<std::uint8_t> payload_arena_;
    std::size_t payload_used_ = 0;
    std::vector<std::size_t> offsets_; // word offset of each event in arena_
    std::size_t max_events_;
    bool refuse_all_ = false;
    std::optional<std::size_t> refuse_after_;
    std::uint32_t push_calls_ = 0;
    std::uint32_t refused_ = 0;
    std::uint32_t malformed_ = 0;
};

// Builders: core-space events with the given time, flags 0, wildcards (-1) where a CLAP field
// allows them and the call does not say otherwise.
clap_event_param_value_t make_param_value(std::uint32_t time, clap_id param_id, double value,
                                          void* cookie = nullptr);
clap_event_param_mod_t make_param_mod(std::uint32_t time, clap_id param_id, double amount,
                                      void* cookie = nullptr);
// type: CLAP_EVENT_PARAM_GESTURE_BEGIN or CLAP_EVENT_PARAM_GESTURE_END.
clap_event_param_gesture_t make_param_gesture(std::uint16_t type, std::uint32_t time,
                                              clap_id param_id);
// type: CLAP_EVENT_NOTE_ON, _OFF, _CHOKE or _END.
clap_event_note_t make_note(std::uint16_t type, std::uint32_t time, std::int16_t key,
                            double velocity = 1.0, std::int16_t channel = 0,
                            std::int16_t port_index = 0, std::int32_t note_id = -1);
clap_event_note_expression_t
make_note_expression(std::uint32_t time, clap_note_expression expression_id, std::int16_t key,
                     double value, std::int16_t channel = 0, std::int16_t port_index = 0,
                     std::int32_t note_id = -1);
clap_event_midi_t make_midi(std::uint32_t time, std::uint8_t status, std::uint8_t data1,
                            std::uint8_t data2, std::uint16_t port_index = 0);
clap_event_midi2_t make_midi2(std::uint32_t time, std::uint32_t w0, std::uint32_t w1 = 0,
                              std::uint32_t w2 = 0, std::uint32_t w3 = 0,
                              std::uint16_t port_index = 0);

// A transport record. Times are given in beats and seconds and stored in CLAP fixed point.
struct TransportState {
    bool playing = false;
    bool recording = false;
    bool loop_active = false;
    std::optional<double> tempo_bpm = 120.0;
    double tempo_inc = 0.0;
    std::optional<double> song_pos_beats = 0.0;
    std::optional<double> song_pos_seconds = 0.0;
    double loop_start_beats = 0.0;
    double loop_end_beats = 0.0;
    double loop_start_seconds = 0.0;
    double loop_end_seconds = 0.0;
    double bar_start_beats = 0.0;
    std::int32_t bar_number = 0;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> time_signature =
        std::pair<std::uint16_t, std::uint16_t>{4, 4};
};
clap_event_transport_t make_transport(std::uint32_t time, const TransportState& state);
// A value in beats or seconds as CLAP fixed point (x * 2^31, rounded half away, saturated).
std::int64_t to_clap_fixed(double x) noexcept;

} // namespace veska::host
