// Timed events between host and plug-in: the fixed-size `Event` record, its kinds, and the
// time-ordered `EventList` with its arena for system-exclusive bytes.
//
// An EventList is created once (main thread) with all its storage: room for a fixed number of
// events and a 128 KiB arena. After that nothing in it allocates, so every operation below may run
// on the audio thread. Both stores are bounded and never grow:
// - When the event storage is full, a further push is dropped: the events that arrive last in a
//   crowded block (in the input list the host's later notes and parameter changes of that block)
//   are lost; the list itself stays valid and ordered.
// - When the arena lacks room, the system-exclusive message that does not fit is dropped whole.
//
// An EventList belongs to one thread at a time (the owner's instance region); it is not shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>

#include "veska/core/transport.hpp"

namespace veska {

enum class EventKind : std::uint8_t {
    Transport = 0,     // loop inactive
    TransportLoop = 1, // loop active
    NoteOn = 2,
    NoteOff = 3,
    PolyPressure = 4,
    ChannelPressure = 5,
    ControlChange = 6,
    PitchBend = 7,
    ProgramChange = 8,
    NoteOn2 = 9,
    NoteOff2 = 10,
    PolyPressure2 = 11,
    PerNoteController = 12,
    PerNotePitchBend = 13,
    PerNoteManagement = 14,
    ControlChange2 = 15,
    ChannelPressure2 = 16,
    PitchBend2 = 17,
    ProgramChange2 = 18,
    RegisteredController = 19,
    AssignableController = 20,
    ParamValue = 21,
    ParamMod = 22,
    // Never produced; splitting and apply_until treat it like a transport event.
    Unassigned = 23,
    SysEx = 24,
    // Marks the absence of an event where an optional event is stored.
    None = 255,
};

// Kinds 0, 1 and 23: the kinds that end a sub-block unconditionally and carry a Transport.
constexpr bool is_transport_kind(EventKind kind) noexcept {
    return kind == EventKind::Transport || kind == EventKind::TransportLoop ||
           kind == EventKind::Unassigned;
}

// Payloads. A field is an unsigned byte unless its type says otherwise; "7-bit" values lie in
// 0..127. group is the MIDI 2 group, 0 for events from any other source.

// NoteOn, NoteOff: 7-bit velocity.
struct NotePayload {
    std::uint8_t group = 0;
    std::uint8_t channel = 0;
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;
};

// PolyPressure: 7-bit pressure.
struct PolyPressurePayload {
    std::uint8_t group = 0;
    std::uint8_t channel = 0;
    std::uint8_t key = 0;
    std::uint8_t pressure = 0;
};

// ChannelPressure: 7-bit pressure.
struct ChannelPressurePayload {
    std::uint8_t group = 0;
    std::uint8_t channel = 0;
    std::uint8_t pressure = 0;
};

// ControlChange: 7-bit value.
struct ControlChangePayload {
    std::uint8_t group = 0;
    std::uint8_t channel = 0;
    std::uint8_t controller = 0;
    std::uint8_t value = 0;
};

// PitchBend: 14-bit bend, 0..16383 with centre 8192.
struct PitchBendPayload {
    std::uint16_t bend = 8192;
    std::uint8_t group = 0;
    std::uint8_t channel = 0;
};

struct ProgramChangePayload {
    std::uint8_t group = 0;
    std::uint8_t channel = 0;
    std::uint8_t program = 0;
    std::uint8_t bank_msb = 0;
};

// NoteOn2, NoteOff2: MIDI 2 notes with 16-bit velocity and an attribute.
struct Note2Payload {
    std::uint16_t velocity = 0;
    std::uint16_t attribute_data = 0;
    std::uint8_t group = 0;
    std::uint8_t channel = 0;
    std::uint8_t key = 0;
    std::uint8_t attribute_type = 0;
};

// PolyPressure2: 32-bit value.
struct PolyPressure2Payload {
    std::uint32_t value = 0;
    std::uint8_t group = 0;
    std::uint8_t channel = 0;
    std::uint8_t key = 0;
};

// PerNoteController: 32-bit value; registered is 1 for a registered controller, 0 assignable.
struct PerNoteControllerPayload {
    std::uint32_t value = 0;
    std::uint8_t group = 0;
    std::uint8_t channel = 0;
    std::uint8_t key = 0;
    std::uint8_t controller = 0;
    std::uint8_t registered = 0;
};

// PerNotePitchBend: 32-bit value, centre 2^31.
struct PerNotePitchBendPayload {
    std::uint32_t value = 0x80000000u;
    std::uint8_t group = 0;
    std::uint8_t channel = 0;
    std::uint8_t key = 0;
};

// PerNoteManagement: the MIDI 2 option flags, bit 1 detach and bit 0 reset.
struct PerNoteManagementPayload {
    std::uint8_t group = 0;
    std::uint8_t channel = 0;
    std::uint8_t key = 0;
    std::uint8_t flags = 0;
};

// ControlChange2: 32-bit value.
struct ControlChange2Payload {
    std::uint32_t value = 0;
    std::uint8_t group = 0;
    std::uint8_t channel = 0;
    std::uint8_t controller = 0;
};

// ChannelPressure2: 32-bit value.
struct ChannelPressure2Payload {
    std::uint32_t value = 0;
    std::uint8_t group = 0;
    std::uint8_t channel = 0;
};

// PitchBend2: 32-bit value, centre 2^31.
struct PitchBend2Payload {
    std::uint32_t value = 0x80000000u;
    std::uint8_t group = 0;
    std::uint8_t channel = 0;
};

struct ProgramChange2Payload {
    std::uint8_t bank_valid = 0;
    std::uint8_t bank_msb = 0;
    std::uint8_t bank_lsb = 0;
    std::uint8_t group = 0;
    std::uint8_t channel = 0;
    std::uint8_t program = 0;
};

// RegisteredController, AssignableController: 32-bit value addressed by bank and index.
struct Controller2Payload {
    std::uint32_t value = 0;
    std::uint8_t group = 0;
    std::uint8_t channel = 0;
    std::uint8_t bank = 0;
    std::uint8_t index = 0;
};

// ParamValue: a plain value.
struct ParamValuePayload {
    double value = 0.0;
    std::uint32_t param_id = 0;
};

// ParamMod: a modulation amount; note_id -1 is global modulation.
struct ParamModPayload {
    double amount = 0.0;
    std::uint32_t param_id = 0;
    std::int32_t note_id = -1;
};

// SysEx: the message's bytes in the owning list's arena.
struct SysExPayload {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// One timed event. Trivially copyable; which payload member is meaningful follows from kind.
struct Event {
    union Payload {
        Payload() noexcept : note{} {}

        NotePayload note; // NoteOn, NoteOff
        PolyPressurePayload poly_pressure;
        ChannelPressurePayload channel_pressure;
        ControlChangePayload control_change;
        PitchBendPayload pitch_bend;
        ProgramChangePayload program_change;
        Note2Payload note2; // NoteOn2, NoteOff2
        PolyPressure2Payload poly_pressure2;
        PerNoteControllerPayload per_note_controller;
        PerNotePitchBendPayload per_note_pitch_bend;
        PerNoteManagementPayload per_note_management;
        ControlChange2Payload control_change2;
        ChannelPressure2Payload channel_pressure2;
        PitchBend2Payload pitch_bend2;
        ProgramChange2Payload program_change2;
        Controller2Payload controller2; // RegisteredController, AssignableController
        ParamValuePayload param_value;
        ParamModPayload param_mod;
        SysExPayload sysex;
        Transport transport; // Transport, TransportLoop (and Unassigned)
    };
    static_assert(std::is_trivially_copyable_v<Payload>);

    Payload payload;
    EventKind kind = EventKind::None;
    std::uint32_t time = 0; // sample offset from the start of the list's block or sub-block
    std::uint8_t port = 0;  // note port index

    // Builders, one per payload type; kind must be one of the kinds that payload serves.
    static Event make(EventKind kind, std::uint32_t time, std::uint8_t port,
                      const NotePayload& p) noexcept;
    static Event make(EventKind kind, std::uint32_t time, std::uint8_t port,
                      const PolyPressurePayload& p) noexcept;
    static Event make(EventKind kind, std::uint32_t time, std::uint8_t port,
                      const ChannelPressurePayload& p) noexcept;
    static Event make(EventKind kind, std::uint32_t time, std::uint8_t port,
                      const ControlChangePayload& p) noexcept;
    static Event make(EventKind kind, std::uint32_t time, std::uint8_t port,
                      const PitchBendPayload& p) noexcept;
    static Event make(EventKind kind, std::uint32_t time, std::uint8_t port,
                      const ProgramChangePayload& p) noexcept;
    static Event make(EventKind kind, std::uint32_t time, std::uint8_t port,
                      const Note2Payload& p) noexcept;
    static Event make(EventKind kind, std::uint32_t time, std::uint8_t port,
                      const PolyPressure2Payload& p) noexcept;
    static Event make(EventKind kind, std::uint32_t time, std::uint8_t port,
                      const PerNoteControllerPayload& p) noexcept;
    static Event make(EventKind kind, std::uint32_t time, std::uint8_t port,
                      const PerNotePitchBendPayload& p) noexcept;
    static Event make(EventKind kind, std::uint32_t time, std::uint8_t port,
                      const PerNoteManagementPayload& p) noexcept;
    static Event make(EventKind kind, std::uint32_t time, std::uint8_t port,
                      const ControlChange2Payload& p) noexcept;
    static Event make(EventKind kind, std::uint32_t time, std::uint8_t port,
                      const ChannelPressure2Payload& p) noexcept;
    static Event make(EventKind kind, std::uint32_t time, std::uint8_t port,
                      const PitchBend2Payload& p) noexcept;
    static Event make(EventKind kind, std::uint32_t time, std::uint8_t port,
                      const ProgramChange2Payload& p) noexcept;
    static Event make(EventKind kind, std::uint32_t time, std::uint8_t port,
                      const Controller2Payload& p) noexcept;
    // ParamValue on port 0.
    static Event param_value(std::uint32_t time, std::uint32_t param_id, double value) noexcept;
    // ParamMod on port 0.
    static Event param_mod(std::uint32_t time, std::uint32_t param_id, double amount,
                           std::int32_t note_id) noexcept;
    // Kind TransportLoop when t.loop_active, else Transport; port 0.
    static Event from_transport(std::uint32_t time, const Transport& t) noexcept;
};

// The answer of a bounded push.
enum class PushResult : std::uint8_t {
    Added,
    Dropped, // no room (events full, or the arena lacks room); the list is unchanged
};

// Where next_split found a splitting event: its time and its index in the list.
struct SplitPoint {
    std::uint32_t time = 0;
    std::size_t index = 0;
};

class EventList {
public:
    static constexpr std::size_t DEFAULT_CAPACITY = 256;
    static constexpr std::size_t ARENA_CAPACITY = 131072; // 128 KiB of system-exclusive bytes

    // Main thread: allocates room for capacity events and the arena. Throws std::bad_alloc.
    explicit EventList(std::size_t capacity = DEFAULT_CAPACITY);
    // A moved-from list has capacity 0: every push is dropped, nothing else fails.
    EventList(EventList&& other) noexcept;
    EventList& operator=(EventList&& other) noexcept;
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    // All members below: any thread that owns the list (the audio thread in process); none
    // allocates.

    // Appends a copy; Dropped when the event storage is full.
    PushResult push(const Event& event) noexcept;

    // Copies the bytes into the arena and appends a SysEx event on port 0. Dropped (and nothing
    // changes) when the bytes do not fit the arena's remaining room or the event storage is full.
    // An empty message is added with length 0.
    PushResult push_sysex(std::uint32_t time, std::span<const std::uint8_t> bytes) noexcept;

    // The bytes of a SysEx event of this list; empty for any other kind, and (rather than reading
    // out of bounds) for a SysEx event whose range does not lie inside the arena's used bytes.
    std::span<const std::uint8_t> sysex(const Event& event) const noexcept;

    // Stable insertion sort by time; an already ordered list is only scanned.
    void sort() noexcept;

    // The first splitting event at index >= start whose time is >= limit. Transport kinds split;
    // a ParamValue, or a ParamMod with note id -1, splits when splits_blocks(param_id) answers
    // true; every other kind never splits. splits_blocks: callable bool(std::uint32_t id),
    // noexcept. The veska-clap overload over ParamInfo lives in event_conversion.hpp.
    template <typename SplitsBlocks>
    std::optional<SplitPoint> next_split(SplitsBlocks&& splits_blocks, std::size_t start,
                                         std::uint32_t limit) const noexcept;

    // From cursor while the event time is below limit: a ParamValue calls
    // set_plain(param_id, value); a transport kind is copied into transport_slot (a later one
    // replacing an earlier one); other kinds are passed over. The cursor ends at the first event
    // not applied. Answers whether at least one transport event was copied.
    // set_plain: callable void(std::uint32_t id, double plain), noexcept.
    template <typename SetPlain>
    bool apply_until(SetPlain&& set_plain, Transport& transport_slot, std::size_t& cursor,
                     std::uint32_t limit) const noexcept;

    // Clears destination, then copies the events with from <= time < to with times relative to
    // from; this list must be sorted. SysEx bytes are copied into destination's arena; an event
    // whose bytes (or which itself) does not fit is left out. destination must be another list.
    void copy_range(EventList& destination, std::uint32_t from, std::uint32_t to) const noexcept;

    // Adds offset to the time of every event from index on, saturating at 0xFFFFFFFF.
    void shift(std::size_t from_index, std::uint32_t offset) noexcept;

    // Empties the events and the arena.
    void clear() noexcept;

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::size_t capacity() const noexcept { return capacity_; }
    std::size_t arena_used() const noexcept { return arena_used_; }
    const Event& operator[](std::size_t i) const noexcept { return events_[i]; }
    Event& operator[](std::size_t i) noexcept { return events_[i]; }
    std::span<const Event> events() const noexcept { return {events_.get(), size_}; }
    const Event* begin() const noexcept { return events_.get(); }
    const Event* end() const noexcept { return events_.get() + size_; }

private:
    std::unique_ptr<Event[]> events_;
    std::unique_ptr<std::uint8_t[]> arena_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
    std::size_t arena_used_ = 0;
};

template <typename SplitsBlocks>
std::optional<SplitPoint> EventList::next_split(SplitsBlocks&& splits_blocks, std::size_t start,
                                                std::uint32_t limit) const noexcept {
    for (std::size_t i = start; i < size_; ++i) {
        const Event& e = events_[i];
        if (e.time < limit) {
            continue;
        }
        bool splits = false;
        if (is_transport_kind(e.kind)) {
            splits = true;
        } else if (e.kind == EventKind::ParamValue) {
            splits = splits_blocks(e.payload.param_value.param_id);
        } else if (e.kind == EventKind::ParamMod && e.payload.param_mod.note_id == -1) {
            splits = splits_blocks(e.payload.param_mod.param_id);
        }
        if (splits) {
            return SplitPoint{e.time, i};
        }
    }
    return std::nullopt;
}

template <typename SetPlain>
bool EventList::apply_until(SetPlain&& set_plain, Transport& transport_slot, std::size_t& cursor,
                            std::uint32_t limit) const noexcept {
    bool took_transport = false;
    while (cursor < size_ && events_[cursor].time < limit) {
        const Event& e = events_[cursor];
        if (e.kind == EventKind::ParamValue) {
            set_plain(e.payload.param_value.param_id, e.payload.param_value.value);
        } else if (is_transport_kind(e.kind)) {
            transport_slot = e.payload.transport;
            took_transport = true;
        }
        ++cursor;
    }
    return took_transport;
}

} // namespace veska
