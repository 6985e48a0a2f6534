/*
 * Translates between CLAP event queues and the plug-in's own EventList, in both directions.
 * convert_input_events empties the list, runs each host event through InputConverter and sorts on
 * request; send_output_events sorts the list and gives each event to OutputSender, which builds a
 * CLAP record on the stack and pushes it. The input side marks sounding notes in bitmaps owned by
 * the caller, so that a wildcard note-off or expression can be resolved to single notes. For a
 * plug-in without expression events, high-resolution input is reduced to MIDI 1 kinds or dropped.
 */
#include "veska/clap/event_conversion.hpp"

#include <cmath>
#include <cstring>

#include "veska/core/numeric.hpp"

namespace veska {

namespace {

// Both limits are exclusive and fit std::uint8_t, so a loop counter of that type can reach 128 and
// stop without wrapping.
constexpr std::uint8_t CHANNELS = 16;
constexpr std::uint8_t KEYS = 128;
// Serves as both the centre and the half-width of 32-bit pitch values. It is also the fixed-point
// unit of CLAP beat and second positions, where 2147483648 means 1.0.
constexpr double TWO_POW_31 = 2147483648.0;
// The largest 32-bit value rather than 2^32, so that a fraction of 1.0 maps to all bits set and
// dividing by it gives 1.0 again.
constexpr double U32_FULL_SCALE = 4294967295.0;

// ---- reading host events ----------------------------------------------------------------------

// Copies the host record of type T when the header announces at least sizeof(T) bytes; a shorter
// record would make us read past what the host owns.
template <typename T> bool read_record(const clap_event_header_t* header, T& out) noexcept {
    if (header->size < sizeof(T)) {
        return false;
    }
    // The header is the first member of a CLAP event, so its address is also the address of the
    // whole record.
    std::memcpy(&out, header, sizeof(T));
    return true;
}

// A channel or key of the host: a valid value, or -1 as wildcard when allowed.
bool valid_channel(std::int16_t channel, bool allow_wildcard) noexcept {
    return (channel >= 0 && channel < CHANNELS) || (allow_wildcard && channel == -1);
}
bool valid_key(std::int16_t key, bool allow_wildcard) noexcept {
    return (key >= 0 && key < KEYS) || (allow_wildcard && key == -1);
}

// A host port as a note port: outside 0..255 counts as 0, and so does one at or above the
// plug-in's number of note input ports.
std::uint8_t map_port(int port, std::uint8_t note_ports) noexcept {
    // With two note ports, 1 stays 1 while 2 and -1 become 0. With no note ports the result is
    // still 0, so code that indexes by port needs its own bound check, as bitmap_of has.
    if (port < 0 || port > 255 || port >= note_ports) {
        return 0;
    }
    return static_cast<std::uint8_t>(port);
}

// The ports a note-off or expression addresses: -1 is every note port; anything else one port.
struct PortRange {
    unsigned first = 0;
    unsigned end = 0; // one past the last
};
PortRange ports_of(std::int16_t raw_port, std::uint8_t note_ports) noexcept {
    if (raw_port == -1) {
        // With no note ports this range is empty and the wildcard addresses nothing, whereas a
        // specific port would still come out as port 0.
        return {0, note_ports};
    }
    const std::uint8_t p = map_port(raw_port, note_ports);
    return {p, p + 1u};
}

// round half away from zero of clamp(velocity, 0, 1) x 127, in single precision.
std::uint8_t velocity_7bit(double velocity) noexcept {
    // fmax returns its other operand when one is NaN, so a NaN velocity becomes 0 and the integer
    // cast below gets a value in range.
    const float v = static_cast<float>(std::fmin(std::fmax(velocity, 0.0), 1.0)) * 127.0f;
    // The added constant is the largest float below 0.5. Adding 0.5 itself could round an input
    // just under one half up to 1; with this one 0.49999997 still gives 0, while a velocity of 0.5
    // gives 63.5 and then 64.
    return static_cast<std::uint8_t>(std::trunc(v + 0.49999997f));
}

// A fraction as a 32-bit value: round(clamp(x, 0, 1) x 4294967295).
std::uint32_t fraction_u32(double x) noexcept {
    // NaN becomes 0 here as well. The product is formed in double because a float cannot hold
    // 4294967295 exactly.
    return saturating_round<std::uint32_t>(std::fmin(std::fmax(x, 0.0), 1.0) * U32_FULL_SCALE);
}

// ---- MIDI 1 forms -----------------------------------------------------------------------------

std::uint8_t top7(std::uint32_t value) noexcept {
    // Keeps the upper 7 of 32 bits: 0x80000000 gives 64 and 0xFFFFFFFF gives 127.
    return static_cast<std::uint8_t>(value >> 25);
}
std::uint16_t bend14(std::uint32_t value) noexcept {
    // Keeps the upper 14 bits, so the centre 0x80000000 becomes 8192, which is the centre of a
    // MIDI 1 pitch bend.
    return static_cast<std::uint16_t>(value >> 18);
}

// The MIDI 1 form of a high-resolution event; none when it has no MIDI 1 form (the event is then
// dropped). Events of the MIDI 1 kinds come back unchanged.
std::optional<Event> midi1_form(const Event& e) noexcept {
    const auto& p = e.payload;
    switch (e.kind) {
    case EventKind::NoteOn2: {
        // Reduces 16 bits to 7: 0x8000 gives 128 / 2 = 64. Velocities below 512 would come out as
        // 0, which MIDI 1 reads as a note-off, so the payload raises them to 1. The note-off case
        // below keeps 0.
        const auto v = static_cast<std::uint8_t>((p.note2.velocity >> 8) / 2);
        return Event::make(
            EventKind::NoteOn, e.time, e.port,
            NotePayload{p.note2.group, p.note2.channel, p.note2.key, v < 1 ? std::uint8_t{1} : v});
    }
    case EventKind::NoteOff2:
        return Event::make(EventKind::NoteOff, e.time, e.port,
                           NotePayload{p.note2.group, p.note2.channel, p.note2.key,
                                       static_cast<std::uint8_t>((p.note2.velocity >> 8) / 2)});
    case EventKind::PolyPressure2:
        return Event::make(EventKind::PolyPressure, e.time, e.port,
                           PolyPressurePayload{p.poly_pressure2.group, p.poly_pressure2.channel,
                                               p.poly_pressure2.key, top7(p.poly_pressure2.value)});
    case EventKind::PerNoteController:
        // Only registered controllers share their numbering with MIDI 1 control changes, and those
        // have just 7 bits for the number.
        if (p.per_note_controller.registered == 0 || p.per_note_controller.controller >= 128) {
            return std::nullopt;
        }
        // A control change has no key, so a value meant for one note now applies to the whole
        // channel.
        return Event::make(EventKind::ControlChange, e.time, e.port,
                           ControlChangePayload{p.per_note_controller.group,
                                                p.per_note_controller.channel,
                                                p.per_note_controller.controller,
                                                top7(p.per_note_controller.value)});
    // The key is lost here too: bending one note becomes a bend of its channel.
    case EventKind::PerNotePitchBend:
        return Event::make(EventKind::PitchBend, e.time, e.port,
                           PitchBendPayload{bend14(p.per_note_pitch_bend.value),
                                            p.per_note_pitch_bend.group,
                                            p.per_note_pitch_bend.channel});
    case EventKind::PitchBend2:
        return Event::make(EventKind::PitchBend, e.time, e.port,
                           PitchBendPayload{bend14(p.pitch_bend2.value), p.pitch_bend2.group,
                                            p.pitch_bend2.channel});
    case EventKind::ControlChange2:
        return Event::make(EventKind::ControlChange, e.time, e.port,
                           ControlChangePayload{p.control_change2.group, p.control_change2.channel,
                                                p.control_change2.controller,
                                                top7(p.control_change2.value)});
    case EventKind::ChannelPressure2:
        return Event::make(EventKind::ChannelPressure, e.time, e.port,
                           ChannelPressurePayload{p.channel_pressure2.group,
                                                  p.channel_pressure2.channel,
                                                  top7(p.channel_pressure2.value)});
    case EventKind::ProgramChange2:
        // The MIDI 1 kind has room for one bank byte, so the upper bank byte is passed on, or 0
        // when the event selects no bank.
        return Event::make(
            EventKind::ProgramChange, e.time, e.port,
            ProgramChangePayload{
                p.program_change2.group, p.program_change2.channel, p.program_change2.program,
                p.program_change2.bank_valid != 0 ? p.program_change2.bank_msb : std::uint8_t{0}});
    case EventKind::RegisteredController:
    case EventKind::AssignableController:
    case EventKind::PerNoteManagement:
        return std::nullopt;
    default:
        return e;
    }
}

// ---- the conversion of one queue --------------------------------------------------------------

class InputConverter {
public:
    // The list is kept by reference and the bitmaps as a view, so both must outlive the converter.
    // It is built anew for each queue; what has to last between queues lives in the bitmaps.
    InputConverter(EventList& list, const PluginInfo& info, double sample_rate,
                   std::span<NoteBitmap> bitmaps, bool skip_param_events) noexcept
        : list_(list), bitmaps_(bitmaps), sample_rate_(sample_rate),
          note_ports_(info.note_input_ports), expression_events_(info.expression_events),
          skip_param_events_(skip_param_events) {}

    void convert(const clap_event_header_t* header) noexcept {
        // Type numbers have a meaning only within their event space, so the space is checked
        // before the switch. The null check covers a host whose get returns no event.
        if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID) {
            return;
        }
        switch (header->type) {
        case CLAP_EVENT_NOTE_ON:
            return with_record<clap_event_note_t>(header, &InputConverter::note_on);
        case CLAP_EVENT_NOTE_OFF:
            return with_record<clap_event_note_t>(header, &InputConverter::note_off);
        case CLAP_EVENT_NOTE_CHOKE:
            return with_record<clap_event_note_t>(header, &InputConverter::note_choke);
        case CLAP_EVENT_NOTE_EXPRESSION:
            return with_record<clap_event_note_expression_t>(header,
                                                             &InputConverter::note_expression);
        case CLAP_EVENT_PARAM_VALUE:
            return with_record<clap_event_param_value_t>(header, &InputConverter::param_value);
        case CLAP_EVENT_PARAM_MOD:
            return with_record<clap_event_param_mod_t>(header, &InputConverter::param_mod);
        case CLAP_EVENT_TRANSPORT:
            return with_record<clap_event_transport_t>(header, &InputConverter::transport);
        case CLAP_EVENT_MIDI:
            return with_record<clap_event_midi_t>(header, &InputConverter::midi);
        case CLAP_EVENT_MIDI_SYSEX:
            return with_record<clap_event_midi_sysex_t>(header, &InputConverter::sysex);
        case CLAP_EVENT_MIDI2:
            return with_record<clap_event_midi2_t>(header, &InputConverter::midi2);
        default: // note end, gestures, and types we do not know
            return;
        }
    }

private:
    template <typename T>
    void with_record(const clap_event_header_t* header,
                     void (InputConverter::*handle)(const T&) noexcept) noexcept {
        // The record stays uninitialised when the header announces too few bytes, and the handler
        // is then not called. Handlers can therefore read every field of their struct.
        T record;
        if (read_record(header, record)) {
            (this->*handle)(record);
        }
    }

    NoteBitmap* bitmap_of(unsigned port) noexcept {
        // The caller may pass fewer bitmaps than there are note ports. Notes on a port without one
        // are still converted, but they are not tracked and a channel or key wildcard finds
        // nothing there.
        return port < bitmaps_.size() ? &bitmaps_[port] : nullptr;
    }

    // Adds an event as it is, or in its MIDI 1 form when the plug-in takes no expression events.
    void deliver(const Event& e) noexcept {
        // Handlers that can produce high-resolution kinds go through here; those that build only
        // MIDI 1 kinds, parameters, transport or SysEx push to the list directly.
        if (expression_events_) {
            list_.push(e);
        } else if (const auto midi1 = midi1_form(e)) {
            list_.push(*midi1);
        }
    }

    void note_on(const clap_event_note_t& ev) noexcept {
        // A note-on has to name one note, so wildcards are refused, and so is a negative port. A
        // port that is too high is still accepted and lands on port 0 through map_port.
        if (ev.port_index < 0 || !valid_channel(ev.channel, false) || !valid_key(ev.key, false)) {
            return;
        }
        const std::uint8_t port = map_port(ev.port_index, note_ports_);
        const auto channel = static_cast<std::uint8_t>(ev.channel);
        const auto key = static_cast<std::uint8_t>(ev.key);
        if (NoteBitmap* bitmap = bitmap_of(port)) {
            // Sets the bit that for_each_addressed_note later looks for when a release or
            // expression uses a wildcard.
            set_note_active(*bitmap, channel, key, true);
        }
        list_.push(Event::make(EventKind::NoteOn, ev.header.time, port,
                               NotePayload{0, channel, key, velocity_7bit(ev.velocity)}));
    }

    void note_off(const clap_event_note_t& ev) noexcept { release(ev, velocity_7bit(ev.velocity)); }
    // A choke reaches the plug-in as an ordinary NoteOff with velocity 0; the velocity in the
    // host's record is ignored.
    void note_choke(const clap_event_note_t& ev) noexcept { release(ev, 0); }

    // Note-off and choke: one NoteOff per addressed port for a given channel and key (active or
    // not), or one per matching active note when channel or key is the wildcard.
    void release(const clap_event_note_t& ev, std::uint8_t velocity) noexcept {
        if (!valid_channel(ev.channel, true) || !valid_key(ev.key, true)) {
            return;
        }
        // A port wildcard combines freely with the others: port -1 with channel 0 and key 60 on a
        // plug-in with two note ports gives two NoteOff events, one for each port.
        const PortRange ports = ports_of(ev.port_index, note_ports_);
        for (unsigned port = ports.first; port < ports.end; ++port) {
            // The callback clears the bit of the note it was called for while the scan is still
            // running. That does not disturb the scan, which has already tested this bit and does
            // not come back to it.
            for_each_addressed_note(port, ev.channel, ev.key, [&](std::uint8_t ch, std::uint8_t k) {
                if (NoteBitmap* bitmap = bitmap_of(port)) {
                    set_note_active(*bitmap, ch, k, false);
                }
                list_.push(Event::make(EventKind::NoteOff, ev.header.time,
                                       static_cast<std::uint8_t>(port),
                                       NotePayload{0, ch, k, velocity}));
            });
        }
    }

    // Calls fn(channel, key) for the given note, or, with a wildcard channel or key, for every
    // matching active note of the port in bitmap order (channel, then key).
    template <typename Fn>
    void for_each_addressed_note(unsigned port, std::int16_t channel, std::int16_t key,
                                 Fn&& fn) noexcept {
        // A fully specified note skips the bitmap, so a release or expression gets through even if
        // no note-on was seen for it.
        if (channel >= 0 && key >= 0) {
            fn(static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(key));
            return;
        }
        const NoteBitmap* bitmap = bitmap_of(static_cast<std::uint8_t>(port));
        if (bitmap == nullptr) {
            return;
        }
        // A wildcard opens its dimension to the full range, a given value narrows it to one step.
        // Channel 3 with key -1 scans channel 3 only, keys 0 to 127; channel -1 with key 60 scans
        // key 60 on all 16 channels.
        const std::uint8_t ch_first = channel >= 0 ? static_cast<std::uint8_t>(channel) : 0;
        const std::uint8_t ch_end = channel >= 0 ? ch_first + 1 : CHANNELS;
        const std::uint8_t key_first = key >= 0 ? static_cast<std::uint8_t>(key) : 0;
        const std::uint8_t key_end = key >= 0 ? key_first + 1 : KEYS;
        for (std::uint8_t ch = ch_first; ch < ch_end; ++ch) {
            for (std::uint8_t k = key_first; k < key_end; ++k) {
                if (note_active(*bitmap, ch, k)) {
                    fn(ch, k);
                }
            }
        }
    }

    void note_expression(const clap_event_note_expression_t& ev) noexcept {
        // Non-finite values are refused up front, because the tuning formula below has no clamp of
        // its own.
        if (!valid_channel(ev.channel, true) || !valid_key(ev.key, true) ||
            !std::isfinite(ev.value)) {
            return;
        }
        const double v = ev.value;
        // Builds a registered per-note controller with channel and key still 0. CLAP volume runs
        // from 0 to 4, so it is divided by 4 to fit the fraction: volume 1.0 becomes 0.25, or
        // 1073741824 of the 32-bit range, and 32 if reduced to 7 bits. OutputSender multiplies by
        // 4 on the way back.
        const auto per_note = [&](std::uint8_t controller) {
            return PerNoteControllerPayload{
                fraction_u32(controller == 7 ? v * 0.25 : v), 0, 0, 0, controller, 1};
        };
        // The value is the same for every note the event addresses, so it is converted once into
        // this template and copied for each note below.
        Event proto;
        switch (ev.expression_id) {
        case CLAP_NOTE_EXPRESSION_VOLUME:
            proto = Event::make(EventKind::PerNoteController, 0, 0, per_note(7));
            break;
        case CLAP_NOTE_EXPRESSION_PAN:
            proto = Event::make(EventKind::PerNoteController, 0, 0, per_note(10));
            break;
        case CLAP_NOTE_EXPRESSION_VIBRATO:
            proto = Event::make(EventKind::PerNoteController, 0, 0, per_note(1));
            break;
        case CLAP_NOTE_EXPRESSION_EXPRESSION:
            proto = Event::make(EventKind::PerNoteController, 0, 0, per_note(11));
            break;
        case CLAP_NOTE_EXPRESSION_BRIGHTNESS:
            proto = Event::make(EventKind::PerNoteController, 0, 0, per_note(74));
            break;
        // Pressure has a kind of its own instead of a controller number, so it can become a MIDI 1
        // poly pressure that still names the key.
        case CLAP_NOTE_EXPRESSION_PRESSURE:
            proto = Event::make(EventKind::PolyPressure2, 0, 0,
                                PolyPressure2Payload{fraction_u32(v), 0, 0, 0});
            break;
        // No tuning gives 2147483648; +12 semitones give a quarter of the half-range more,
        // 2684354560; -48 gives 0. At +48 the result is 2^32, one more than fits, which is why the
        // rounding has to saturate.
        case CLAP_NOTE_EXPRESSION_TUNING:
            // +-48 semitones span the 32-bit range around its centre.
            proto = Event::make(
                EventKind::PerNotePitchBend, 0, 0,
                PerNotePitchBendPayload{
                    saturating_round<std::uint32_t>(v / 48.0 * TWO_POW_31 + TWO_POW_31), 0, 0, 0});
            break;
        // Other expression ids are ignored before any port or note is looked at.
        default:
            return;
        }
        const PortRange ports = ports_of(ev.port_index, note_ports_);
        for (unsigned port = ports.first; port < ports.end; ++port) {
            for_each_addressed_note(port, ev.channel, ev.key, [&](std::uint8_t ch, std::uint8_t k) {
                // The template has time and port 0, so both must be filled in for each copy,
                // together with the channel and key.
                Event e = proto;
                e.time = ev.header.time;
                e.port = static_cast<std::uint8_t>(port);
                // The payload member written must be the one that matches the kind. The switch
                // above yields just three kinds, so the last branch is the pitch bend; a new kind
                // in the switch needs its own branch here.
                if (e.kind == EventKind::PerNoteController) {
                    e.payload.per_note_controller.channel = ch;
                    e.payload.per_note_controller.key = k;
                } else if (e.kind == EventKind::PolyPressure2) {
                    e.payload.poly_pressure2.channel = ch;
                    e.payload.poly_pressure2.key = k;
                } else {
                    e.payload.per_note_pitch_bend.channel = ch;
                    e.payload.per_note_pitch_bend.key = k;
                }
                // Goes through deliver because all three kinds are high-resolution and may have to
                // be reduced.
                deliver(e);
            });
        }
    }

    void param_value(const clap_event_param_value_t& ev) noexcept {
        // With skip_param_events_ set, values and modulation are both left out while notes, MIDI
        // and transport still come through.
        if (!skip_param_events_) {
            list_.push(Event::param_value(ev.header.time, ev.param_id, ev.value));
        }
    }

    void param_mod(const clap_event_param_mod_t& ev) noexcept {
        if (!skip_param_events_) {
            // Unlike a plain value, a modulation keeps the note id, since CLAP modulation can be
            // aimed at a single note.
            list_.push(Event::param_mod(ev.header.time, ev.param_id, ev.amount, ev.note_id));
        }
    }

    void transport(const clap_event_transport_t& ev) noexcept {
        // A transport change inside the block becomes a timed event in the list, so it takes its
        // place among the notes and parameters around it.
        list_.push(Event::from_transport(ev.header.time, transport_from_clap(&ev, sample_rate_)));
    }

    void midi(const clap_event_midi_t& ev) noexcept {
        const std::uint8_t status = ev.data[0];
        // Values below 0x80 are data bytes, and 0xF0 and above are system messages, which have no
        // channel in the low nibble.
        if (status < 0x80 || status > 0xEF) {
            return; // only channel messages
        }
        const std::uint32_t time = ev.header.time;
        const std::uint8_t port = map_port(ev.port_index, note_ports_);
        const auto channel = static_cast<std::uint8_t>(status & 0x0F);
        // Clearing the top bit keeps both data bytes within 0 to 127, whatever the host sent.
        const auto d1 = static_cast<std::uint8_t>(ev.data[1] & 0x7F);
        const auto d2 = static_cast<std::uint8_t>(ev.data[2] & 0x7F);
        // The high nibble selects the message and the low one has already been taken as the
        // channel: 0x93 is a note-on for channel 3, counted from 0.
        switch (status & 0xF0) {
        case 0x80:
            list_.push(
                Event::make(EventKind::NoteOff, time, port, NotePayload{0, channel, d1, d2}));
            break;
        case 0x90:
            // By MIDI 1 convention a note-on with velocity 0 is a note-off, so the plug-in is
            // given it as one.
            list_.push(Event::make(d2 == 0 ? EventKind::NoteOff : EventKind::NoteOn, time, port,
                                   NotePayload{0, channel, d1, d2}));
            break;
        case 0xA0:
            list_.push(Event::make(EventKind::PolyPressure, time, port,
                                   PolyPressurePayload{0, channel, d1, d2}));
            break;
        case 0xB0:
            list_.push(Event::make(EventKind::ControlChange, time, port,
                                   ControlChangePayload{0, channel, d1, d2}));
            break;
        case 0xC0:
            // A MIDI 1 program change carries no bank, hence the final 0.
            list_.push(Event::make(EventKind::ProgramChange, time, port,
                                   ProgramChangePayload{0, channel, d1, 0}));
            break;
        case 0xD0:
            list_.push(Event::make(EventKind::ChannelPressure, time, port,
                                   ChannelPressurePayload{0, channel, d1}));
            break;
        default: // 0xE0
            // The first data byte is the low half: bytes 0 and 64 give 0 + 128 x 64 = 8192, the
            // centre, and 127 with 127 gives 16383.
            list_.push(Event::make(
                EventKind::PitchBend, time, port,
                PitchBendPayload{static_cast<std::uint16_t>(d1 + 128u * d2), 0, channel}));
            break;
        }
    }

    void sysex(const clap_event_midi_sysex_t& ev) noexcept {
        std::span<const std::uint8_t> bytes;
        // A null buffer or zero size leaves the span empty, so no pointer without bytes behind it
        // is passed on; the event is still pushed.
        if (ev.buffer != nullptr && ev.size > 0) {
            bytes = {ev.buffer, ev.size};
        }
        // A message that does not fit the arena is dropped without a report.
        (void)list_.push_sysex(ev.header.time, bytes);
    }

    // 64-bit channel-voice messages (message type 4) in the Universal MIDI Packet layout: word 0
    // holds type, group, status, channel and two index bytes; word 1 the data.
    void midi2(const clap_event_midi2_t& ev) noexcept {
        // For example, 0x40903C00 followed by 0x80000000 reads as type 4, group 0, status 9,
        // channel 0, note 60 and a 16-bit velocity of 0x8000. Without expression events it is
        // delivered as a NoteOn with velocity 64.
        const std::uint32_t w0 = ev.data[0];
        const std::uint32_t w1 = ev.data[1];
        if ((w0 >> 28) != 4) {
            return;
        }
        const auto group = static_cast<std::uint8_t>((w0 >> 24) & 0x0F);
        const auto status = static_cast<std::uint8_t>((w0 >> 20) & 0x0F);
        const auto channel = static_cast<std::uint8_t>((w0 >> 16) & 0x0F);
        const auto index1 = static_cast<std::uint8_t>((w0 >> 8) & 0xFF);
        const auto index2 = static_cast<std::uint8_t>(w0 & 0xFF);
        // Several messages below take their note or controller number from this masked byte, so it
        // is at most 127 for all of them.
        const auto note = static_cast<std::uint8_t>(index1 & 0x7F);
        const std::uint32_t time = ev.header.time;
        const std::uint8_t port = map_port(ev.port_index, note_ports_);
        switch (status) {
        // Status 0 is the registered form and 1 the assignable one. The controller index uses the
        // full byte, so values of 128 and above can occur and are dropped if the event has to be
        // reduced to MIDI 1.
        case 0x0:
        case 0x1:
            return deliver(Event::make(
                EventKind::PerNoteController, time, port,
                PerNoteControllerPayload{w1, group, channel, note, index2,
                                         static_cast<std::uint8_t>(status == 0 ? 1 : 0)}));
        // Here the two index bytes are a bank and an index within it, each 7 bits wide.
        case 0x2:
        case 0x3:
            return deliver(Event::make(
                status == 2 ? EventKind::RegisteredController : EventKind::AssignableController,
                time, port,
                Controller2Payload{w1, group, channel, static_cast<std::uint8_t>(index1 & 0x7F),
                                   static_cast<std::uint8_t>(index2 & 0x7F)}));
        case 0x6:
            return deliver(Event::make(EventKind::PerNotePitchBend, time, port,
                                       PerNotePitchBendPayload{w1, group, channel, note}));
        // The upper half of the data word is the velocity and the lower half the attribute data,
        // whose type is in the second index byte.
        case 0x8:
        case 0x9:
            return deliver(Event::make(status == 9 ? EventKind::NoteOn2 : EventKind::NoteOff2, time,
                                       port,
                                       Note2Payload{static_cast<std::uint16_t>(w1 >> 16),
                                                    static_cast<std::uint16_t>(w1 & 0xFFFF), group,
                                                    channel, note, index2}));
        case 0xA:
            return deliver(Event::make(EventKind::PolyPressure2, time, port,
                                       PolyPressure2Payload{w1, group, channel, note}));
        // The variable named note holds the controller number for this message.
        case 0xB:
            return deliver(Event::make(EventKind::ControlChange2, time, port,
                                       ControlChange2Payload{w1, group, channel, note}));
        // The lowest option bit tells whether the bank bytes count. In the data word the program
        // sits in the top byte, and the two bank bytes in the lowest two.
        case 0xC:
            return deliver(Event::make(
                EventKind::ProgramChange2, time, port,
                ProgramChange2Payload{static_cast<std::uint8_t>(index2 & 0x01),
                                      static_cast<std::uint8_t>((w1 >> 8) & 0x7F),
                                      static_cast<std::uint8_t>(w1 & 0x7F), group, channel,
                                      static_cast<std::uint8_t>((w1 >> 24) & 0x7F)}));
        case 0xD:
            return deliver(Event::make(EventKind::ChannelPressure2, time, port,
                                       ChannelPressure2Payload{w1, group, channel}));
        case 0xE:
            return deliver(Event::make(EventKind::PitchBend2, time, port,
                                       PitchBend2Payload{w1, group, channel}));
        // Only the two lowest option bits are defined for this message, so the others are masked
        // off. deliver drops it when the plug-in takes no expression events.
        case 0xF:
            return deliver(
                Event::make(EventKind::PerNoteManagement, time, port,
                            PerNoteManagementPayload{group, channel, note,
                                                     static_cast<std::uint8_t>(index2 & 0x03)}));
        default: // relative controllers (4, 5) and status 7
            return;
        }
    }

    EventList& list_;
    // A view of the caller's bitmaps, indexed by note port; what note_on and release write here is
    // still there for the next queue unless the caller clears it.
    std::span<NoteBitmap> bitmaps_;
    // Needed just for transport events, to turn song seconds into a sample position.
    double sample_rate_;
    std::uint8_t note_ports_;
    bool expression_events_;
    bool skip_param_events_;
};

// ---- output -------------------------------------------------------------------------------------

clap_event_header_t header_for(std::uint32_t size, std::uint32_t time, std::uint16_t type,
                               std::uint32_t flags) noexcept {
    // Value initialisation zeroes the whole header before the fields are set. The size passed in
    // must be that of the complete record, since a reader checks it before it touches anything
    // beyond the header.
    clap_event_header_t h{};
    h.size = size;
    h.time = time;
    h.space_id = CLAP_CORE_EVENT_SPACE_ID;
    h.type = type;
    h.flags = flags;
    return h;
}

class OutputSender {
public:
    // The output queue is stored without a check, so the caller must pass a non-null one that has
    // try_push.
    OutputSender(const clap_output_events_t* out, std::uint8_t note_output_ports) noexcept
        : out_(out), note_ports_(note_output_ports) {}

    void send(const EventList& list, const Event& e) noexcept {
        // An event for a port the plug-in does not have goes to port 0 instead of being lost.
        const std::uint8_t port = e.port < note_ports_ ? e.port : 0;
        const auto& p = e.payload;
        switch (e.kind) {
        case EventKind::NoteOn:
        case EventKind::NoteOff:
            // Velocity goes out as a fraction, so 127 becomes 1.0. The 16-bit kinds below divide
            // by 65535 for the same reason.
            return note(e, port, p.note.channel, p.note.key, p.note.velocity / 127.0);
        case EventKind::NoteOn2:
        case EventKind::NoteOff2:
            return note(e, port, p.note2.channel, p.note2.key, p.note2.velocity / 65535.0);
        case EventKind::PolyPressure:
            return midi(e, port, 0xA0, p.poly_pressure.channel, p.poly_pressure.key,
                        p.poly_pressure.pressure);
        case EventKind::ChannelPressure:
            return midi(e, port, 0xD0, p.channel_pressure.channel, p.channel_pressure.pressure, 0);
        case EventKind::ControlChange:
            return midi(e, port, 0xB0, p.control_change.channel, p.control_change.controller,
                        p.control_change.value);
        // Splits the 14-bit bend into low and high 7 bits: 8192 goes out as 0 and 64.
        case EventKind::PitchBend:
            return midi(e, port, 0xE0, p.pitch_bend.channel, p.pitch_bend.bend & 0x7F,
                        (p.pitch_bend.bend >> 7) & 0x7F);
        // The message sent has only a program number, so a bank stored in the event is not sent.
        case EventKind::ProgramChange:
            return midi(e, port, 0xC0, p.program_change.channel, p.program_change.program, 0);
        case EventKind::PolyPressure2:
            return expression(e, port, CLAP_NOTE_EXPRESSION_PRESSURE, p.poly_pressure2.channel,
                              p.poly_pressure2.key, p.poly_pressure2.value / U32_FULL_SCALE);
        case EventKind::PerNoteController:
            return per_note_controller(e, port);
        // Inverse of the tuning conversion on input: 2684354560 gives 0.25 x 48 = 12 semitones.
        // The subtraction is done in double, so values below the centre come out negative instead
        // of wrapping.
        case EventKind::PerNotePitchBend:
            return expression(e, port, CLAP_NOTE_EXPRESSION_TUNING, p.per_note_pitch_bend.channel,
                              p.per_note_pitch_bend.key,
                              (p.per_note_pitch_bend.value - TWO_POW_31) / TWO_POW_31 * 48.0);
        case EventKind::ControlChange2:
            // midi masks its data bytes, so without this check controller 130 would be sent as
            // controller 2.
            if (p.control_change2.controller >= 128) {
                return;
            }
            return midi(e, port, 0xB0, p.control_change2.channel, p.control_change2.controller,
                        top7(p.control_change2.value));
        case EventKind::ChannelPressure2:
            return midi(e, port, 0xD0, p.channel_pressure2.channel, top7(p.channel_pressure2.value),
                        0);
        // Bits 18 to 24 form the low data byte and the top 7 bits the high one, which gives the
        // same 14 bits as bend14.
        case EventKind::PitchBend2:
            return midi(e, port, 0xE0, p.pitch_bend2.channel, (p.pitch_bend2.value >> 18) & 0x7F,
                        top7(p.pitch_bend2.value));
        case EventKind::ProgramChange2:
            return midi(e, port, 0xC0, p.program_change2.channel, p.program_change2.program & 0x7F,
                        0);
        case EventKind::ParamValue:
            return param_value(e);
        case EventKind::SysEx:
            return sysex(list, e, port);
        default: // transport, per-note management, controllers 2, modulation: no CLAP form
            return;
        }
    }

private:
    // Takes the header by reference because its address has to be that of the full record around
    // it; a copied header would leave the host reading past its end. The record itself is a local
    // of the caller, which suffices since CLAP hosts copy the event during try_push.
    void push(const clap_event_header_t& header) noexcept {
        (void)out_->try_push(out_, &header); // a host that cannot take it loses the event
    }

    void note(const Event& e, std::uint8_t port, std::uint8_t channel, std::uint8_t key,
              double velocity) noexcept {
        clap_event_note_t ev{};
        ev.header = header_for(sizeof(ev), e.time,
                               e.kind == EventKind::NoteOn || e.kind == EventKind::NoteOn2
                                   ? CLAP_EVENT_NOTE_ON
                                   : CLAP_EVENT_NOTE_OFF,
                               0);
        // -1 means no note id is given, so the host matches the note by port, channel and key.
        ev.note_id = -1;
        ev.port_index = port;
        ev.channel = channel;
        ev.key = key;
        ev.velocity = velocity;
        push(ev.header);
    }

    // Status nibble plus channel; the data bytes are cut to 7 bits so that an engine's
    // out-of-range field can never turn into a status byte on the host's side.
    void midi(const Event& e, std::uint8_t port, unsigned status, unsigned channel, unsigned d1,
              unsigned d2) noexcept {
        clap_event_midi_t ev{};
        ev.header = header_for(sizeof(ev), e.time, CLAP_EVENT_MIDI, 0);
        ev.port_index = port;
        // The status constants have an empty low nibble, so the channel can be merged in: 0xB0
        // with channel 5 gives 0xB5.
        ev.data[0] = static_cast<std::uint8_t>(status | (channel & 0x0F));
        ev.data[1] = static_cast<std::uint8_t>(d1 & 0x7F);
        ev.data[2] = static_cast<std::uint8_t>(d2 & 0x7F);
        push(ev.header);
    }

    void expression(const Event& e, std::uint8_t port, clap_note_expression id,
                    std::uint8_t channel, std::uint8_t key, double value) noexcept {
        clap_event_note_expression_t ev{};
        ev.header = header_for(sizeof(ev), e.time, CLAP_EVENT_NOTE_EXPRESSION, 0);
        ev.expression_id = id;
        ev.note_id = -1;
        ev.port_index = port;
        ev.channel = channel;
        ev.key = key;
        ev.value = value;
        push(ev.header);
    }

    void per_note_controller(const Event& e, std::uint8_t port) noexcept {
        const PerNoteControllerPayload& c = e.payload.per_note_controller;
        // Assignable controllers have no agreed meaning, so there is no CLAP expression or control
        // change to map them to.
        if (c.registered == 0) {
            return;
        }
        // The controller numbers below mirror those note_expression chooses on input, so an
        // expression that passes through unchanged leaves as the same CLAP expression.
        const double fraction = c.value / U32_FULL_SCALE;
        switch (c.controller) {
        case 1:
            return expression(e, port, CLAP_NOTE_EXPRESSION_VIBRATO, c.channel, c.key, fraction);
        case 7:
            // Restores CLAP's volume range of 0 to 4: a stored quarter of full scale comes out as
            // about 1.0.
            return expression(e, port, CLAP_NOTE_EXPRESSION_VOLUME, c.channel, c.key,
                              fraction * 4.0);
        case 10:
            return expression(e, port, CLAP_NOTE_EXPRESSION_PAN, c.channel, c.key, fraction);
        case 11:
            return expression(e, port, CLAP_NOTE_EXPRESSION_EXPRESSION, c.channel, c.key, fraction);
        case 74:
            return expression(e, port, CLAP_NOTE_EXPRESSION_BRIGHTNESS, c.channel, c.key, fraction);
        default:
            // Other registered controllers fall back to a channel-wide control change, which loses
            // the key and all but the top 7 bits. Numbers of 128 and above do not fit and are
            // dropped.
            if (c.controller < 128) {
                midi(e, port, 0xB0, c.channel, c.controller, top7(c.value));
            }
            return;
        }
    }

    void param_value(const Event& e) noexcept {
        clap_event_param_value_t ev{};
        ev.header = header_for(sizeof(ev), e.time, CLAP_EVENT_PARAM_VALUE, 0);
        ev.param_id = e.payload.param_value.param_id;
        ev.cookie = nullptr;
        // -1 in all four note fields addresses the parameter as a whole rather than one voice.
        ev.note_id = -1;
        ev.port_index = -1;
        ev.channel = -1;
        ev.key = -1;
        ev.value = e.payload.param_value.value;
        push(ev.header);
    }

    void sysex(const EventList& list, const Event& e, std::uint8_t port) noexcept {
        // The event does not hold the bytes itself; the list resolves them, which is why send
        // takes the list along with the event.
        const std::span<const std::uint8_t> bytes = list.sysex(e);
        clap_event_midi_sysex_t ev{};
        ev.header = header_for(sizeof(ev), e.time, CLAP_EVENT_MIDI_SYSEX, 0);
        ev.port_index = port;
        // Points to the bytes without copying them, so the list must stay unchanged until the push
        // has returned.
        ev.buffer = bytes.data();
        ev.size = static_cast<std::uint32_t>(bytes.size());
        push(ev.header);
    }

    const clap_output_events_t* out_;
    std::uint8_t note_ports_;
};

} // namespace

// ---- note bitmaps -------------------------------------------------------------------------------

bool note_active(const NoteBitmap& bitmap, std::uint8_t channel, std::uint8_t key) noexcept {
    // Each channel takes 16 bytes, one bit for each of its 128 keys. Channel 2, key 60 is byte 2 x
    // 16 + 7 = 39, bit 4. The masks keep the index within 256 bytes even for a channel or key out
    // of range.
    const std::size_t byte = std::size_t{channel & 0x0Fu} * 16 + (key & 0x7Fu) / 8;
    return (bitmap[byte] >> (key % 8) & 1u) != 0;
}

void set_note_active(NoteBitmap& bitmap, std::uint8_t channel, std::uint8_t key,
                     bool active) noexcept {
    const std::size_t byte = std::size_t{channel & 0x0Fu} * 16 + (key & 0x7Fu) / 8;
    // Must use the same layout as note_active. The key needs no mask here, because 128 is a
    // multiple of 8 and the remainder stays the same.
    const auto bit = static_cast<std::uint8_t>(1u << (key % 8));
    // Setting a set bit or clearing a clear one changes nothing, so repeated note-ons are not
    // counted: a single release marks the key inactive.
    bitmap[byte] = static_cast<std::uint8_t>(active ? bitmap[byte] | bit : bitmap[byte] & ~bit);
}

void clear_note_bitmaps(std::span<NoteBitmap> bitmaps) noexcept {
    // Afterwards wildcard releases and expressions find no notes until new note-ons arrive.
    for (NoteBitmap& b : bitmaps) {
        b.fill(0);
    }
}

// ---- transport ----------------------------------------------------------------------------------

Transport transport_from_clap(const clap_event_transport_t* t, double sample_rate) noexcept {
    Transport out;
    // Without a host transport the result is a default Transport; the 120 and 4/4 fallbacks
    // further down are not applied on this path.
    if (t == nullptr) {
        return out;
    }
    // The positions are 64-bit integers in units of 2^-31, so a raw value of 3221225472 is 1.5
    // beats or seconds.
    constexpr double FIXED = 1.0 / TWO_POW_31; // CLAP_BEATTIME_FACTOR and CLAP_SECTIME_FACTOR
    const std::uint32_t flags = t->flags;
    // CLAP fills each group of fields only when its flag is set, so a field without its flag must
    // not be read.
    out.tempo = (flags & CLAP_TRANSPORT_HAS_TEMPO) != 0 ? t->tempo : 120.0;
    // Bar start and loop bounds are in beats too and share this flag; without it all four keep
    // their defaults.
    if ((flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0) {
        out.beats = static_cast<double>(t->song_pos_beats) * FIXED;
        out.bar_start = static_cast<double>(t->bar_start) * FIXED;
        out.loop_start = static_cast<double>(t->loop_start_beats) * FIXED;
        out.loop_end = static_cast<double>(t->loop_end_beats) * FIXED;
    }
    if ((flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) != 0) {
        out.seconds = static_cast<double>(t->song_pos_seconds) * FIXED;
    }
    // Derived from the seconds, so it has to follow the block above: 1.5 seconds at 48000 Hz give
    // sample 72000. Without a seconds timeline it is worked out from the default value of seconds.
    out.sample_position = saturating_round<std::int64_t>(sample_rate * out.seconds);
    if ((flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) != 0) {
        out.time_signature_numerator = static_cast<std::uint8_t>(t->tsig_num & 0xFF);
        out.time_signature_denominator = static_cast<std::uint8_t>(t->tsig_denom & 0xFF);
    } else {
        out.time_signature_numerator = 4;
        out.time_signature_denominator = 4;
    }
    // These three are plain states and not guarded values: a missing flag simply means false.
    out.playing = (flags & CLAP_TRANSPORT_IS_PLAYING) != 0;
    out.recording = (flags & CLAP_TRANSPORT_IS_RECORDING) != 0;
    out.loop_active = (flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0;
    return out;
}

// ---- queues -------------------------------------------------------------------------------------

void convert_input_events(EventList& list, const clap_input_events_t* in, const PluginInfo& info,
                          double sample_rate, std::span<NoteBitmap> note_bitmaps, bool sort,
                          bool skip_param_events) noexcept {
    // Happens before the input is checked, so a missing or incomplete queue leaves an empty list
    // and not the events of the previous call.
    list.clear();
    if (in != nullptr && in->size != nullptr && in->get != nullptr) {
        InputConverter converter(list, info, sample_rate, note_bitmaps, skip_param_events);
        const std::uint32_t count = in->size(in);
        for (std::uint32_t i = 0; i < count; ++i) {
            // Each event is converted at once and appended in host order; one host event can add
            // none, one or several entries to the list.
            converter.convert(in->get(in, i));
        }
    }
    // Without sorting, events stay in the order the host delivered them.
    if (sort) {
        list.sort();
    }
}

SendResult send_output_events(EventList& list, const clap_output_events_t* out,
                              std::uint8_t note_output_ports) noexcept {
    // Having nothing to send counts as done, even if the queue lacks try_push; that is reported
    // only when there are events to lose.
    if (out == nullptr || list.empty()) {
        return SendResult::Done;
    }
    if (out->try_push == nullptr) {
        return SendResult::MissingPush;
    }
    // CLAP expects output events in time order, while an engine may have added them in any order.
    // This is why the list is not const.
    list.sort();
    OutputSender sender(out, note_output_ports);
    for (const Event& e : list) {
        sender.send(list, e);
    }
    return SendResult::Done;
}

void push_edit_message(const clap_output_events_t* out, std::uint32_t kind, std::uint32_t param_id,
                       double plain) noexcept {
    // kind comes in as a plain number. There is no default case, so a number outside the three
    // kinds sends nothing. out and its try_push are used unchecked and must be valid.
    switch (static_cast<EditKind>(kind)) {
    case EditKind::Begin:
    case EditKind::End: {
        clap_event_param_gesture_t ev{};
        // Edits have no position within the block, so they are stamped with time 0. The live flag
        // marks them as coming from the user and not from playback.
        ev.header = header_for(sizeof(ev), 0,
                               static_cast<EditKind>(kind) == EditKind::Begin
                                   ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                   : CLAP_EVENT_PARAM_GESTURE_END,
                               CLAP_EVENT_IS_LIVE);
        ev.param_id = param_id;
        (void)out->try_push(out, &ev.header);
        return;
    }
    case EditKind::Value: {
        clap_event_param_value_t ev{};
        ev.header = header_for(sizeof(ev), 0, CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_IS_LIVE);
        ev.param_id = param_id;
        ev.cookie = nullptr;
        ev.note_id = -1;
        ev.port_index = -1;
        ev.channel = -1;
        ev.key = -1;
        // The begin and end cases carry no value, so plain matters only here.
        ev.value = plain;
        (void)out->try_push(out, &ev.header);
        return;
    }
    }
}

// ---- parameter-aware list operations ------------------------------------------------------------

bool param_splits_blocks(std::span<const ParamInfo> infos, std::uint32_t id) noexcept {
    // A linear search in which the first entry with the id decides. An id that is not listed does
    // not split blocks.
    for (const ParamInfo& info : infos) {
        if (info.id == id) {
            return (info.flags & ParamFlags::SPLITS_BLOCKS) != 0;
        }
    }
    return false;
}

std::optional<SplitPoint> next_split(const EventList& list, std::span<const ParamInfo> infos,
                                     std::size_t start, std::uint32_t limit) noexcept {
    // The list finds the split, but it knows event ids only; the predicate adds which parameters
    // ask for one. It captures a view, so infos must stay valid during the call.
    return list.next_split(
        [infos](std::uint32_t id) noexcept { return param_splits_blocks(infos, id); }, start,
        limit);
}

bool apply_until(const EventList& list, Params& params, Transport& transport_slot,
                 std::size_t& cursor, std::uint32_t limit) noexcept {
    // The list walks its events and this wrapper supplies how a value is stored, in plain form
    // through set_plain. The cursor is passed by reference, so a caller that works through a block
    // in pieces keeps one cursor and hands it back each time.
    return list.apply_until(
        [&params](std::uint32_t id, double plain) noexcept { params.set_plain(id, plain); },
        transport_slot, cursor, limit);
}

} // namespace veska
