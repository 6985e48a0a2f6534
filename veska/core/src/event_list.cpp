/*
 * Keeps timed events in storage allocated once by the constructor, so adding, sorting, shifting
 * and copying do not allocate. SysEx bytes lie in a separate arena, and the event carries only
 * their offset and length. That pair has meaning just for the list that stored the bytes, so
 * copying between lists stores them anew. Pushing does not order events, while copy_range counts
 * on time order: call sort first when events may have arrived out of order.
 */
#include "veska/core/event_list.hpp"

#include <cstring>
#include <limits>
#include <utility>

namespace veska {

namespace {

// The pointer to member selects the payload field to write, so one template serves all the
// factories below.
template <typename Payload>
Event with_payload(EventKind kind, std::uint32_t time, std::uint8_t port,
                   Payload Event::Payload::*member, const Payload& p) noexcept {
    Event e;
    e.payload.*member = p;
    e.kind = kind;
    e.time = time;
    e.port = port;
    return e;
}

} // namespace

// The payload type picks the overload, and with it the field written. The kind comes from the
// caller and is not checked against that type, so the two must agree: a reader such as sysex()
// goes by kind.
Event Event::make(EventKind kind, std::uint32_t time, std::uint8_t port,
                  const NotePayload& p) noexcept {
    return with_payload(kind, time, port, &Payload::note, p);
}
Event Event::make(EventKind kind, std::uint32_t time, std::uint8_t port,
                  const PolyPressurePayload& p) noexcept {
    return with_payload(kind, time, port, &Payload::poly_pressure, p);
}
Event Event::make(EventKind kind, std::uint32_t time, std::uint8_t port,
                  const ChannelPressurePayload& p) noexcept {
    return with_payload(kind, time, port, &Payload::channel_pressure, p);
}
Event Event::make(EventKind kind, std::uint32_t time, std::uint8_t port,
                  const ControlChangePayload& p) noexcept {
    return with_payload(kind, time, port, &Payload::control_change, p);
}
Event Event::make(EventKind kind, std::uint32_t time, std::uint8_t port,
                  const PitchBendPayload& p) noexcept {
    return with_payload(kind, time, port, &Payload::pitch_bend, p);
}
Event Event::make(EventKind kind, std::uint32_t time, std::uint8_t port,
                  const ProgramChangePayload& p) noexcept {
    return with_payload(kind, time, port, &Payload::program_change, p);
}
Event Event::make(EventKind kind, std::uint32_t time, std::uint8_t port,
                  const Note2Payload& p) noexcept {
    return with_payload(kind, time, port, &Payload::note2, p);
}
Event Event::make(EventKind kind, std::uint32_t time, std::uint8_t port,
                  const PolyPressure2Payload& p) noexcept {
    return with_payload(kind, time, port, &Payload::poly_pressure2, p);
}
Event Event::make(EventKind kind, std::uint32_t time, std::uint8_t port,
                  const PerNoteControllerPayload& p) noexcept {
    return with_payload(kind, time, port, &Payload::per_note_controller, p);
}
Event Event::make(EventKind kind, std::uint32_t time, std::uint8_t port,
                  const PerNotePitchBendPayload& p) noexcept {
    return with_payload(kind, time, port, &Payload::per_note_pitch_bend, p);
}
Event Event::make(EventKind kind, std::uint32_t time, std::uint8_t port,
                  const PerNoteManagementPayload& p) noexcept {
    return with_payload(kind, time, port, &Payload::per_note_management, p);
}
Event Event::make(EventKind kind, std::uint32_t time, std::uint8_t port,
                  const ControlChange2Payload& p) noexcept {
    return with_payload(kind, time, port, &Payload::control_change2, p);
}
Event Event::make(EventKind kind, std::uint32_t time, std::uint8_t port,
                  const ChannelPressure2Payload& p) noexcept {
    return with_payload(kind, time, port, &Payload::channel_pressure2, p);
}
Event Event::make(EventKind kind, std::uint32_t time, std::uint8_t port,
                  const PitchBend2Payload& p) noexcept {
    return with_payload(kind, time, port, &Payload::pitch_bend2, p);
}
Event Event::make(EventKind kind, std::uint32_t time, std::uint8_t port,
                  const ProgramChange2Payload& p) noexcept {
    return with_payload(kind, time, port, &Payload::program_change2, p);
}
Event Event::make(EventKind kind, std::uint32_t time, std::uint8_t port,
                  const Controller2Payload& p) noexcept {
    return with_payload(kind, time, port, &Payload::controller2, p);
}

Event Event::param_value(std::uint32_t time, std::uint32_t param_id, double value) noexcept {
    return with_payload(EventKind::ParamValue, time, 0, &Payload::param_value,
                        ParamValuePayload{value, param_id});
}

Event Event::param_mod(std::uint32_t time, std::uint32_t param_id, double amount,
                       std::int32_t note_id) noexcept {
    return with_payload(EventKind::ParamMod, time, 0, &Payload::param_mod,
                        ParamModPayload{amount, param_id, note_id});
}

Event Event::from_transport(std::uint32_t time, const Transport& t) noexcept {
    // The loop state shows in the kind too, so a reader can tell an active loop without opening
    // the payload.
    return with_payload(t.loop_active ? EventKind::TransportLoop : EventKind::Transport, time, 0,
                        &Payload::transport, t);
}

// Neither buffer grows later: capacity bounds the number of events and ARENA_CAPACITY the sum of
// SysEx bytes, and a push that exceeds either is dropped.
EventList::EventList(std::size_t capacity)
    : events_(std::make_unique<Event[]>(capacity)),
      arena_(std::make_unique<std::uint8_t[]>(ARENA_CAPACITY)), capacity_(capacity) {}

// The source is left with capacity 0 beside its null buffers, so a later push to it returns
// Dropped before touching a null pointer.
EventList::EventList(EventList&& other) noexcept
    : events_(std::move(other.events_)), arena_(std::move(other.arena_)),
      capacity_(std::exchange(other.capacity_, 0)), size_(std::exchange(other.size_, 0)),
      arena_used_(std::exchange(other.arena_used_, 0)) {}

EventList& EventList::operator=(EventList&& other) noexcept {
    if (this != &other) {
        events_ = std::move(other.events_);
        arena_ = std::move(other.arena_);
        capacity_ = std::exchange(other.capacity_, 0);
        size_ = std::exchange(other.size_, 0);
        arena_used_ = std::exchange(other.arena_used_, 0);
    }
    return *this;
}

// A full list keeps what it has and refuses the newcomer. For a SysEx event this copies the offset
// but no bytes, so new SysEx data has to come in through push_sysex.
PushResult EventList::push(const Event& event) noexcept {
    if (size_ >= capacity_) {
        return PushResult::Dropped;
    }
    events_[size_++] = event;
    return PushResult::Added;
}

PushResult EventList::push_sysex(std::uint32_t time, std::span<const std::uint8_t> bytes) noexcept {
    // arena_used_ never exceeds ARENA_CAPACITY, so the subtraction cannot wrap, while a sum with a
    // huge size could. Both limits are tested before anything is written, so a dropped message
    // leaves the list as it was. With 100 bytes left, 100 fit and 101 are dropped.
    if (size_ >= capacity_ || bytes.size() > ARENA_CAPACITY - arena_used_) {
        return PushResult::Dropped;
    }
    const auto offset = static_cast<std::uint32_t>(arena_used_);
    // An empty span may hold a null pointer, which memcpy must not get even for zero bytes. An
    // empty message still takes an event slot.
    if (!bytes.empty()) {
        std::memcpy(arena_.get() + arena_used_, bytes.data(), bytes.size());
    }
    arena_used_ += bytes.size();
    Event e;
    e.payload.sysex = SysExPayload{offset, static_cast<std::uint32_t>(bytes.size())};
    e.kind = EventKind::SysEx;
    e.time = time;
    e.port = 0;
    events_[size_++] = e;
    return PushResult::Added;
}

std::span<const std::uint8_t> EventList::sysex(const Event& event) const noexcept {
    if (event.kind != EventKind::SysEx) {
        return {};
    }
    const std::size_t offset = event.payload.sysex.offset;
    const std::size_t length = event.payload.sysex.length;
    // Checks the range without a sum that could overflow. After clear() nothing counts as used, so
    // an old event that had bytes yields an empty span until the arena fills again. The event must
    // come from this list: one from elsewhere can be in range and name other bytes.
    if (offset > arena_used_ || length > arena_used_ - offset) {
        return {};
    }
    return {arena_.get() + offset, length};
}

void EventList::sort() noexcept {
    // Finds the sorted front part, so a list already in order costs one pass and no moves. With 0
    // or 1 events both loops are skipped.
    std::size_t first_out_of_order = 1;
    while (first_out_of_order < size_ &&
           events_[first_out_of_order - 1].time <= events_[first_out_of_order].time) {
        ++first_out_of_order;
    }
    // Insertion sort from the first misplaced event on: an event moves before another only when
    // its time is strictly smaller, so equal times keep their order.
    for (std::size_t i = first_out_of_order; i < size_; ++i) {
        // For times 0, 10, 5, 10 the scan stops at index 2, and 5 moves ahead of the first 10.
        // SysEx events move freely because their bytes stay put in the arena.
        const Event moving = events_[i];
        std::size_t j = i;
        while (j > 0 && moving.time < events_[j - 1].time) {
            events_[j] = events_[j - 1];
            --j;
        }
        events_[j] = moving;
    }
}

// Takes events with from <= time < to and makes their times relative to from: for 64 to 128, an
// event at 100 arrives at 36. The destination is emptied first, so it must be a different list.
void EventList::copy_range(EventList& destination, std::uint32_t from,
                           std::uint32_t to) const noexcept {
    destination.clear();
    for (std::size_t i = 0; i < size_; ++i) {
        const Event& e = events_[i];
        if (e.time < from) {
            continue;
        }
        // Ends at the first event past the range, which is right only for a list in time order.
        if (e.time >= to) {
            break;
        }
        // The offset refers to this list's arena, so the bytes are stored again in the
        // destination's. push_sysex sets port 0, so the port is put back afterwards.
        if (e.kind == EventKind::SysEx) {
            // Left out silently when the destination arena (or event storage) is full.
            if (destination.push_sysex(e.time - from, sysex(e)) == PushResult::Added) {
                destination.events_[destination.size_ - 1].port = e.port;
            }
            continue;
        }
        Event copy = e;
        copy.time = e.time - from;
        (void)destination.push(copy);
    }
}

void EventList::shift(std::size_t from_index, std::uint32_t offset) noexcept {
    if (offset == 0) {
        return;
    }
    constexpr std::uint32_t max_time = std::numeric_limits<std::uint32_t>::max();
    for (std::size_t i = from_index; i < size_; ++i) {
        std::uint32_t& t = events_[i].time;
        // Saturates, since a wrapped time would put a late event at the front. With offset 100, a
        // time 50 below the maximum becomes the maximum. A sorted list stays sorted.
        t = t > max_time - offset ? max_time : t + offset;
    }
}

void EventList::clear() noexcept {
    // Resetting both counts is enough; old contents are overwritten later. Arena space is
    // reclaimed here as a whole, not per event.
    size_ = 0;
    arena_used_ = 0;
}

} // namespace veska
