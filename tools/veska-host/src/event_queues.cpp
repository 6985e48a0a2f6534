/*
 * Builds the event lists that a CLAP process call reads from and writes to, plus the event records
 * that fill them. The input queue owns copies of the pushed events and serves them through the
 * size and get callbacks. The output queue copies what a plug-in pushes into two arenas sized at
 * construction, so accepting an event does not allocate. Both lists carry their queue's address in
 * ctx, and the static callbacks use it to get back to the object. Overrides in both queues let
 * them misreport, withhold or refuse events.
 */
#include "veska_host/event_queues.hpp"

#include <algorithm>

#include "veska/core/numeric.hpp"

namespace veska::host {

namespace {

constexpr std::size_t WORD = sizeof(std::uint64_t);

// Rounds up to whole 64-bit words: 16 bytes give 2 words, 20 give 3. Storing events in words keeps
// each one aligned for its 64-bit and pointer members.
constexpr std::size_t words_for(std::size_t bytes) noexcept {
    return (bytes + WORD - 1) / WORD;
}

// The size covers the whole event struct, header included; try_push relies on this field to know
// how many bytes to copy.
clap_event_header_t header_of(std::uint16_t type, std::uint32_t time, std::size_t size) noexcept {
    clap_event_header_t h{};
    h.size = static_cast<std::uint32_t>(size);
    h.time = time;
    h.space_id = CLAP_CORE_EVENT_SPACE_ID;
    h.type = type;
    h.flags = 0;
    return h;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// InputEventQueue

InputEventQueue::InputEventQueue() {
    // This address is fixed here, so the list works only while the queue stays at the same place
    // in memory.
    list_.ctx = this;
    list_.size = &InputEventQueue::size_cb;
    list_.get = &InputEventQueue::get_cb;
}

void InputEventQueue::push_raw(const void* data, std::size_t bytes) {
    // At least two words, the 16 bytes of an event header, so a reader of the header stays inside
    // the block even for shorter data; bytes not supplied are zero.
    std::vector<std::uint64_t> block(std::max<std::size_t>(words_for(bytes), 2), 0);
    std::memcpy(block.data(), data, bytes);
    events_.push_back(std::move(block));
}

void InputEventQueue::push_sysex(std::uint32_t time, std::uint16_t port_index,
                                 std::span<const std::uint8_t> payload) {
    // The payload is copied before the event is built, so the event points at the queue's copy and
    // the caller's span may end after this call.
    payloads_.emplace_back(payload.begin(), payload.end());
    clap_event_midi_sysex_t e{};
    e.header = header_of(CLAP_EVENT_MIDI_SYSEX, time, sizeof e);
    e.port_index = port_index;
    // An empty payload becomes a null pointer with size 0, a pair that try_push also accepts.
    e.buffer = payloads_.back().empty() ? nullptr : payloads_.back().data();
    e.size = static_cast<std::uint32_t>(payload.size());
    push(e);
}

const clap_event_header_t* InputEventQueue::at(std::uint32_t index) const noexcept {
    // An index equal to null_at_ answers null although the event is stored and still counted by
    // size, which plays a host that returns null inside the range.
    if (index >= events_.size() || (null_at_.has_value() && *null_at_ == index)) {
        return nullptr;
    }
    return reinterpret_cast<const clap_event_header_t*>(events_[index].data());
}

// Invalidates the pointers handed out by at(). The null_at_ and reported_size_ overrides stay in
// force.
void InputEventQueue::clear() noexcept {
    events_.clear();
    payloads_.clear();
}

std::uint32_t InputEventQueue::size_cb(const clap_input_events_t* list) noexcept {
    if (list == nullptr || list->ctx == nullptr) {
        return 0;
    }
    const auto& self = *static_cast<const InputEventQueue*>(list->ctx);
    // The override changes only the announced count. With 3 events and a reported size of 5,
    // indices 3 and 4 make get answer null, because at() checks the real count.
    return self.reported_size_.value_or(self.size());
}

const clap_event_header_t* InputEventQueue::get_cb(const clap_input_events_t* list,
                                                   std::uint32_t index) noexcept {
    if (list == nullptr || list->ctx == nullptr) {
        return nullptr;
    }
    return static_cast<const InputEventQueue*>(list->ctx)->at(index);
}

// ---------------------------------------------------------------------------------------------
// OutputEventQueue

OutputEventQueue::OutputEventQueue(std::size_t max_events, std::size_t capacity_bytes)
    : arena_(words_for(capacity_bytes), 0), payload_arena_(capacity_bytes, 0),
      max_events_(max_events) {
    // Reserved up front so that push_back in try_push never has to grow the vector.
    offsets_.reserve(max_events);
    list_.ctx = this;
    list_.try_push = &OutputEventQueue::try_push_cb;
}

void OutputEventQueue::set_null_try_push(bool on) noexcept {
    list_.try_push = on ? nullptr : &OutputEventQueue::try_push_cb;
}

const clap_event_header_t* OutputEventQueue::at(std::size_t index) const noexcept {
    if (index >= offsets_.size()) {
        return nullptr;
    }
    // Offsets count 64-bit words, not bytes, matching the element type of arena_.
    return reinterpret_cast<const clap_event_header_t*>(arena_.data() + offsets_[index]);
}

std::vector<std::uint16_t> OutputEventQueue::types() const {
    std::vector<std::uint16_t> out;
    for (std::size_t i = 0; i < size(); ++i) {
        const clap_event_header_t* h = at(i);
        // Type numbers have meaning only within their event space, so events from other spaces are
        // shown as 0xFFFF.
        out.push_back(h->space_id == CLAP_CORE_EVENT_SPACE_ID ? h->type : 0xFFFF);
    }
    return out;
}

// Only the fill marks and counters go back to zero; the arenas and the reserved offsets keep their
// memory for reuse. Refusal settings are untouched. Events read earlier through at() may be
// overwritten by the next pushes.
void OutputEventQueue::clear() noexcept {
    offsets_.clear();
    arena_used_ = 0;
    payload_used_ = 0;
    push_calls_ = 0;
    refused_ = 0;
    malformed_ = 0;
}

bool OutputEventQueue::try_push_cb(const clap_output_events_t* list,
                                   const clap_event_header_t* event) noexcept {
    if (list == nullptr || list->ctx == nullptr) {
        return false;
    }
    return static_cast<OutputEventQueue*>(list->ctx)->try_push(event);
}

// Every check comes before the first write, so a refused event leaves the stored ones and both
// fill marks unchanged. Malformed events count as refused too, so push_calls_ equals the stored
// events plus refused_ after a clear.
bool OutputEventQueue::try_push(const clap_event_header_t* event) noexcept {
    ++push_calls_;
    if (event == nullptr || event->size < sizeof(clap_event_header_t)) {
        ++malformed_;
        ++refused_;
        return false;
    }
    // Compares stored events, not calls: with a limit of 2, the third event is refused, and so are
    // later ones until clear().
    const bool over_limit = refuse_after_.has_value() && offsets_.size() >= *refuse_after_;
    const std::size_t words = words_for(event->size);
    // The room is found by subtraction, which cannot wrap because arena_used_ advances only after
    // this check has passed.
    if (refuse_all_ || over_limit || offsets_.size() >= max_events_ ||
        arena_.size() - arena_used_ < words) {
        ++refused_;
        return false;
    }
    // The size test ensures that the whole sysex struct can be read; a shorter event is stored as
    // plain bytes without following any buffer.
    const bool is_sysex = event->space_id == CLAP_CORE_EVENT_SPACE_ID &&
                          event->type == CLAP_EVENT_MIDI_SYSEX &&
                          event->size >= sizeof(clap_event_midi_sysex_t);
    clap_event_midi_sysex_t sysex{};
    if (is_sysex) {
        std::memcpy(&sysex, event, sizeof sysex);
        if (sysex.buffer == nullptr && sysex.size != 0) {
            ++malformed_;
            ++refused_;
            return false;
        }
        // A full payload arena is a lack of room, so it counts as refused but not as malformed.
        if (payload_arena_.size() - payload_used_ < sysex.size) {
            ++refused_;
            return false;
        }
    }
    std::uint64_t* slot = arena_.data() + arena_used_;
    std::memcpy(slot, event, event->size);
    if (is_sysex) {
        std::uint8_t* copy = payload_arena_.data() + payload_used_;
        // Skipped for an empty payload because memcpy must not be given a null source, even for
        // zero bytes.
        if (sysex.size != 0) {
            std::memcpy(copy, sysex.buffer, sysex.size);
        }
        payload_used_ += sysex.size;
        sysex.buffer = sysex.size != 0 ? copy : nullptr;
        // Writes the struct back with its buffer redirected to the arena copy. Otherwise the
        // stored event would keep pointing at the plug-in's memory, which may be reused after the
        // push. Bytes beyond the struct, if the event was larger, stay as copied.
        std::memcpy(slot, &sysex, sizeof sysex);
    }
    offsets_.push_back(arena_used_); // within the reserved capacity: no allocation
    // Advances by whole words so the next event starts aligned: after a 20-byte event at offset 0,
    // the next begins at word 3.
    arena_used_ += words;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Builders

clap_event_param_value_t make_param_value(std::uint32_t time, clap_id param_id, double value,
                                          void* cookie) {
    clap_event_param_value_t e{};
    e.header = header_of(CLAP_EVENT_PARAM_VALUE, time, sizeof e);
    e.param_id = param_id;
    e.cookie = cookie;
    // In CLAP, -1 is a wildcard, so the value addresses the parameter as a whole and not one note,
    // port, channel or key.
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    return e;
}

clap_event_param_mod_t make_param_mod(std::uint32_t time, clap_id param_id, double amount,
                                      void* cookie) {
    clap_event_param_mod_t e{};
    e.header = header_of(CLAP_EVENT_PARAM_MOD, time, sizeof e);
    e.param_id = param_id;
    e.cookie = cookie;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    // A modulation amount is an offset to the parameter's value and does not replace it.
    e.amount = amount;
    return e;
}

// The caller picks begin or end through the type; both use the same struct.
clap_event_param_gesture_t make_param_gesture(std::uint16_t type, std::uint32_t time,
                                              clap_id param_id) {
    clap_event_param_gesture_t e{};
    e.header = header_of(type, time, sizeof e);
    e.param_id = param_id;
    return e;
}

clap_event_note_t make_note(std::uint16_t type, std::uint32_t time, std::int16_t key,
                            double velocity, std::int16_t channel, std::int16_t port_index,
                            std::int32_t note_id) {
    clap_event_note_t e{};
    e.header = header_of(type, time, sizeof e);
    e.note_id = note_id;
    e.port_index = port_index;
    e.channel = channel;
    e.key = key;
    e.velocity = velocity;
    return e;
}

clap_event_note_expression_t make_note_expression(std::uint32_t time,
                                                  clap_note_expression expression_id,
                                                  std::int16_t key, double value,
                                                  std::int16_t channel, std::int16_t port_index,
                                                  std::int32_t note_id) {
    clap_event_note_expression_t e{};
    e.header = header_of(CLAP_EVENT_NOTE_EXPRESSION, time, sizeof e);
    e.expression_id = expression_id;
    e.note_id = note_id;
    e.port_index = port_index;
    e.channel = channel;
    e.key = key;
    e.value = value;
    return e;
}

clap_event_midi_t make_midi(std::uint32_t time, std::uint8_t status, std::uint8_t data1,
                            std::uint8_t data2, std::uint16_t port_index) {
    clap_event_midi_t e{};
    e.header = header_of(CLAP_EVENT_MIDI, time, sizeof e);
    e.port_index = port_index;
    e.data[0] = status;
    e.data[1] = data1;
    e.data[2] = data2;
    return e;
}

clap_event_midi2_t make_midi2(std::uint32_t time, std::uint32_t w0, std::uint32_t w1,
                              std::uint32_t w2, std::uint32_t w3, std::uint16_t port_index) {
    clap_event_midi2_t e{};
    e.header = header_of(CLAP_EVENT_MIDI2, time, sizeof e);
    e.port_index = port_index;
    e.data[0] = w0;
    e.data[1] = w1;
    e.data[2] = w2;
    e.data[3] = w3;
    return e;
}

// CLAP fixed point has 31 fractional bits, so 1.5 becomes 3221225472. Seconds use the same scale
// as beats, which lets make_transport call this for both.
std::int64_t to_clap_fixed(double x) noexcept {
    return veska::saturating_round<std::int64_t>(x * static_cast<double>(CLAP_BEATTIME_FACTOR));
}

// Each optional group sets its flag together with its fields. A missing group leaves zeros and no
// flag, so a reader must test the flag before using the values. A state with only a tempo of 120
// and playing set yields HAS_TEMPO and IS_PLAYING.
clap_event_transport_t make_transport(std::uint32_t time, const TransportState& state) {
    clap_event_transport_t e{};
    e.header = header_of(CLAP_EVENT_TRANSPORT, time, sizeof e);
    std::uint32_t flags = 0;
    if (state.tempo_bpm.has_value()) {
        flags |= CLAP_TRANSPORT_HAS_TEMPO;
        e.tempo = *state.tempo_bpm;
        e.tempo_inc = state.tempo_inc;
    }
    // Loop bounds and bar data in beats are written only along with a beat position; without one
    // they stay zero, whatever the state holds.
    if (state.song_pos_beats.has_value()) {
        flags |= CLAP_TRANSPORT_HAS_BEATS_TIMELINE;
        e.song_pos_beats = to_clap_fixed(*state.song_pos_beats);
        e.loop_start_beats = to_clap_fixed(state.loop_start_beats);
        e.loop_end_beats = to_clap_fixed(state.loop_end_beats);
        e.bar_start = to_clap_fixed(state.bar_start_beats);
        e.bar_number = state.bar_number;
    }
    if (state.song_pos_seconds.has_value()) {
        flags |= CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
        e.song_pos_seconds = to_clap_fixed(*state.song_pos_seconds);
        e.loop_start_seconds = to_clap_fixed(state.loop_start_seconds);
        e.loop_end_seconds = to_clap_fixed(state.loop_end_seconds);
    }
    if (state.time_signature.has_value()) {
        flags |= CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
        e.tsig_num = state.time_signature->first;
        e.tsig_denom = state.time_signature->second;
    }
    if (state.playing) {
        flags |= CLAP_TRANSPORT_IS_PLAYING;
    }
    if (state.recording) {
        flags |= CLAP_TRANSPORT_IS_RECORDING;
    }
    if (state.loop_active) {
        flags |= CLAP_TRANSPORT_IS_LOOP_ACTIVE;
    }
    e.flags = flags;
    return e;
}

} // namespace veska::host
