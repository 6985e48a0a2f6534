// The edge between CLAP event queues and the framework's EventList: host input events become
// `Event`s (with the active-note bitmaps that resolve wildcard note-offs and expressions), the
// plug-in's output events and the editor's edits become CLAP events, and the parameter-aware forms
// of the list's split search and value application.
//
// Every host event is checked here, once: a missing event, a foreign space id, an unknown type, or
// a header whose size is smaller than the record of its type is passed over without a report, as
// are invalid channels, keys and ports. Records are copied out of host memory before use, so a
// host's alignment never matters.
//
// Threads: the functions below run inside the instance region, on the audio thread in process and
// flush (the main thread in flush while inactive). None allocates, locks or logs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "veska/clap/clap_abi.h"
#include "veska/core/event_list.hpp"
#include "veska/core/plugin_info.hpp"
#include "veska/core/transport.hpp"
#include "veska/params/param_info.hpp"
#include "veska/params/params.hpp"

namespace veska {

// One note input port's active notes: one bit per (channel 0..15, key 0..127). Read as 32
// little-endian 64-bit words, bit (key mod 64) of word channel x 2 + key div 64; as bytes, bit
// (key mod 8) of byte channel x 16 + key div 8.
using NoteBitmap = std::array<std::uint8_t, 256>;

bool note_active(const NoteBitmap& bitmap, std::uint8_t channel, std::uint8_t key) noexcept;
void set_note_active(NoteBitmap& bitmap, std::uint8_t channel, std::uint8_t key,
                     bool active) noexcept;
// Reset clears every port's notes.
void clear_note_bitmaps(std::span<NoteBitmap> bitmaps) noexcept;

// The plug-in's Transport from the host's transport record (null: every field zero): tempo 120
// without a tempo; beat and second positions from their fixed-point timelines when present (else
// 0); sample_position = seconds x sample_rate rounded half away and saturated (NaN gives 0); the
// time signature cut to bytes, 4/4 without one; play, record and loop flags.
// Used for the block transport and for transport events alike.
Transport transport_from_clap(const clap_event_transport_t* transport, double sample_rate) noexcept;

// Empties list (events and arena), then appends one or more events per host input event, in the
// queue's order, and sorts when sort is set (process; flush passes false).
// - note_bitmaps: one block per note input port; a port without a block (index >= size) has no
//   active notes: its note-ons set nothing and its wildcard note-offs find nothing.
// - info: note_input_ports (ports at or above it become port 0; a raw port -1 means every note
//   port) and expression_events (false: note expressions and MIDI 2 messages arrive in their MIDI 1
//   form, or not at all).
// - sample_rate: for the sample position of transport events.
// - skip_param_events: the block's state was replaced; parameter values and modulation of the
//   host are passed over.
// Events that do not fit the list (see EventList) are dropped.
void convert_input_events(EventList& list, const clap_input_events_t* in, const PluginInfo& info,
                          double sample_rate, std::span<NoteBitmap> note_bitmaps, bool sort,
                          bool skip_param_events) noexcept;

enum class SendResult : std::uint8_t {
    Done,        // sent, or nothing to send (no queue, or an empty list)
    MissingPush, // events wait but the host's queue has no try_push: process ends at once
};

// Sorts list and pushes each event as its CLAP form (time = event time, flags 0, core space);
// kinds without a CLAP form are left out and push failures ignored. Ports at or above
// note_output_ports go out as port 0.
SendResult send_output_events(EventList& list, const clap_output_events_t* out,
                              std::uint8_t note_output_ports) noexcept;

// The kinds of an editor edit message, in queue order of one gesture.
enum class EditKind : std::uint32_t { Begin = 0, Value = 1, End = 2 };

// Pushes one edit as a live CLAP event at time 0: Begin as a gesture begin, Value as a parameter
// value with the plain value (cookie null, note id, port, channel and key -1), End as a gesture
// end. Unknown kinds push nothing. out must be non-null with a try_push.
void push_edit_message(const clap_output_events_t* out, std::uint32_t kind, std::uint32_t param_id,
                       double plain) noexcept;

// Pops every waiting edit in order and pushes it (push_edit_message). When out or its try_push is
// missing nothing is popped: the messages wait for the next drain. Runs before send_output_events.
// Queue: pop(Queue::value_type&) answering false when empty, noexcept (boost::lockfree::queue
// fits); value_type has kind (integer or enum), id and value.
template <typename Queue>
void drain_edit_queue(Queue& queue, const clap_output_events_t* out) noexcept {
    if (out == nullptr || out->try_push == nullptr) {
        return;
    }
    typename Queue::value_type message{};
    while (queue.pop(message)) {
        push_edit_message(out, static_cast<std::uint32_t>(message.kind), message.id, message.value);
    }
}

// Whether the parameter with this id carries ParamFlags::SPLITS_BLOCKS; false for an id without a
// description. A linear scan of infos.
bool param_splits_blocks(std::span<const ParamInfo> infos, std::uint32_t id) noexcept;

// EventList::next_split with the split flag read from the parameter descriptions.
std::optional<SplitPoint> next_split(const EventList& list, std::span<const ParamInfo> infos,
                                     std::size_t start, std::uint32_t limit) noexcept;

// EventList::apply_until with values stored through Params::set_plain.
bool apply_until(const EventList& list, Params& params, Transport& transport_slot,
                 std::size_t& cursor, std::uint32_t limit) noexcept;

} // namespace veska
