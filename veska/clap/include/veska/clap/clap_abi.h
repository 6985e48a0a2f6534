/* Our declarations of the CLAP 1.2.2 binary interface: the part of it this project uses, laid out
 * exactly as hosts and plug-ins expect it on Linux x86-64 (LP64). Names, field order and field
 * types follow the published ABI so that code reads the same as anywhere else; every record is
 * followed by static asserts on its size and on the offsets a mistake would most likely shift.
 *
 * The header is plain C (C11 or later) and C++ (C++11 or later); it holds types, constants,
 * extension ids and one pure version check, so it carries no thread rules of its own. The thread
 * each table entry may be called on is the one the CLAP ABI fixes for it; the code that implements
 * or calls an entry says so where it does. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
/* Together with static const this gives typed constants in both languages: constexpr in C++, plain
   const objects in C. The helper macros are undefined again at the end, so they do not leak into
   including code. */
#define VESKA_CLAP_CONSTEXPR constexpr
#define VESKA_CLAP_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define VESKA_CLAP_CONSTEXPR
/* The C11 keyword form, which needs no assert.h. */
#define VESKA_CLAP_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* #type turns the type name into text and joins it to the literal, so a failure reads "size of
   clap_version_t". Being a compile-time check, it adds nothing to the binary. */
#define VESKA_CLAP_CHECK_SIZE(type, bytes)                                                         \
    VESKA_CLAP_STATIC_ASSERT(sizeof(type) == (bytes), "size of " #type)
/* Finds the shifted field that a size check alone can miss, for example when two fields of equal
   size are swapped. */
#define VESKA_CLAP_CHECK_OFFSET(type, field, bytes)                                                \
    VESKA_CLAP_STATIC_ASSERT(offsetof(type, field) == (bytes), "offset of " #type "." #field)

/* The layout below is the LP64 one; anything else would silently disagree with every host. */
VESKA_CLAP_STATIC_ASSERT(sizeof(void*) == 8, "CLAP declarations are written for 64-bit targets");
/* Several records hold bool next to wider fields; a wider bool would move whatever follows it. */
VESKA_CLAP_STATIC_ASSERT(sizeof(bool) == 1, "CLAP bool is one byte");
/* Event values and parameter ranges cross the boundary as raw doubles. */
VESKA_CLAP_STATIC_ASSERT(sizeof(double) == 8, "CLAP double is 64-bit");

/* ---------------------------------------------------------------------------------------------- */
/* Version */

typedef struct clap_version {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} clap_version_t;
/* Three 4-byte fields with 4-byte alignment. Records that start with a version and go on with a
   pointer therefore have 4 bytes of padding after it, which puts the pointer at offset 16. */
VESKA_CLAP_CHECK_SIZE(clap_version_t, 12);

/* The u suffix matches the unsigned fields, so comparing them mixes no signed values. */
#define CLAP_VERSION_MAJOR 1u
#define CLAP_VERSION_MINOR 2u
#define CLAP_VERSION_REVISION 2u
/* A braced list, not an expression: it can initialise a clap_version_t or a member of that type,
   and in C++ it can also be assigned to one. */
#define CLAP_VERSION_INIT                                                                          \
    { CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION }

/* Versions 0.x were experimental and are not binary compatible with 1.x. */
static inline bool clap_version_is_compatible(clap_version_t v) {
    /* Only the major number decides: 1.0.0 and 1.2.2 pass, 0.26.0 does not, and a future 2.0.0
       would pass as well. */
    return v.major >= 1;
}

/* ---------------------------------------------------------------------------------------------- */
/* Ids, fixed text sizes, timestamps, universal plug-in id */

typedef uint32_t clap_id;
/* The largest 32-bit value stands for "no id", which leaves 0 free as an ordinary id. */
static const VESKA_CLAP_CONSTEXPR clap_id CLAP_INVALID_ID = UINT32_MAX;

/* Enumerators rather than const objects, because C accepts only constant expressions as array
   bounds in a struct. Both sizes include the terminating zero, so a name holds at most 255 bytes
   of text. Changing either one shifts the fields behind the arrays and trips the asserts below. */
enum {
    CLAP_NAME_SIZE = 256,
    CLAP_PATH_SIZE = 1024,
};

/* Seconds since the Unix epoch; 0 means unknown. */
typedef uint64_t clap_timestamp;
static const VESKA_CLAP_CONSTEXPR clap_timestamp CLAP_TIMESTAMP_UNKNOWN = 0;

/* Names a plug-in across plug-in standards: abi is "clap" for CLAP plug-ins, id its plug-in id. */
typedef struct clap_universal_plugin_id {
    const char* abi;
    const char* id;
} clap_universal_plugin_id_t;
VESKA_CLAP_CHECK_SIZE(clap_universal_plugin_id_t, 16);

/* ---------------------------------------------------------------------------------------------- */
/* Streams */

/* read returns the number of bytes read (may be fewer than asked), 0 at the end, -1 on error. */
typedef struct clap_istream {
    /* The callback receives the stream record and nothing else, so its implementation keeps its
       own state behind ctx. */
    void* ctx;
    /* The result is signed so that -1 fits, while size is unsigned. A reader has to loop: 100
       bytes may arrive as 60, then 40, then 0 for the end. */
    int64_t (*read)(const struct clap_istream* stream, void* buffer, uint64_t size);
} clap_istream_t;
VESKA_CLAP_CHECK_SIZE(clap_istream_t, 16);

/* write returns the number of bytes written (may be fewer than given), -1 on error. */
typedef struct clap_ostream {
    void* ctx;
    /* A short count is not an error. If 100 bytes are given and 64 are taken, the caller goes on
       with the remaining 36 from buffer + 64. */
    int64_t (*write)(const struct clap_ostream* stream, const void* buffer, uint64_t size);
} clap_ostream_t;
VESKA_CLAP_CHECK_SIZE(clap_ostream_t, 16);

/* ---------------------------------------------------------------------------------------------- */
/* Events */

typedef struct clap_event_header {
    /* Lets a receiver copy or step over an event whose type it does not know. A note event, for
       example, carries 40 here, not 16. */
    uint32_t size;     /* of the whole event record, header included */
    uint32_t time;     /* sample offset within the block */
    uint16_t space_id; /* CLAP_CORE_EVENT_SPACE_ID for the types below */
    /* Has meaning only within its space_id: another event space may use the same number for
       something else, so the space is checked before the type. */
    uint16_t type;
    uint32_t flags; /* clap_event_flags */
} clap_event_header_t;
/* 4 + 4 + 2 + 2 + 4 = 16, with no padding. The header is the first member of each event record, so
   a pointer to the header is also a pointer to the whole event once the type is known. */
VESKA_CLAP_CHECK_SIZE(clap_event_header_t, 16);
VESKA_CLAP_CHECK_OFFSET(clap_event_header_t, time, 4);
VESKA_CLAP_CHECK_OFFSET(clap_event_header_t, space_id, 8);
VESKA_CLAP_CHECK_OFFSET(clap_event_header_t, type, 10);
VESKA_CLAP_CHECK_OFFSET(clap_event_header_t, flags, 12);

static const VESKA_CLAP_CONSTEXPR uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

/* Single bits to be combined with |: a live event that should not be recorded carries 3. */
enum clap_event_flags {
    CLAP_EVENT_IS_LIVE = 1 << 0,
    CLAP_EVENT_DONT_RECORD = 1 << 1,
};

/* Plain numbers, not bits. The number tells which record lies behind the header: 0 to 3 are
   clap_event_note, 7 and 8 share clap_event_param_gesture, and the others have one record each. */
enum {
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

/* Note on, off, choke and end. -1 in note_id, port_index, channel or key is a wildcard. */
typedef struct clap_event_note {
    clap_event_header_t header;
    /* The four address fields are signed so that -1 can mean "any". A note-off with key 60 and -1
       elsewhere matches key 60 on whatever port, channel or note id it was started. */
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double velocity; /* 0..1 */
} clap_event_note_t;
/* The address fields end at 26. The double needs 8-byte alignment, so 6 bytes of padding put
   velocity at 32 and the record ends at 40. */
VESKA_CLAP_CHECK_SIZE(clap_event_note_t, 40);
VESKA_CLAP_CHECK_OFFSET(clap_event_note_t, note_id, 16);
VESKA_CLAP_CHECK_OFFSET(clap_event_note_t, port_index, 20);
VESKA_CLAP_CHECK_OFFSET(clap_event_note_t, channel, 22);
VESKA_CLAP_CHECK_OFFSET(clap_event_note_t, key, 24);
VESKA_CLAP_CHECK_OFFSET(clap_event_note_t, velocity, 32);

/* Volume is a linear gain: 20 * log10(4) is about 12.04 dB, so 1 leaves the level unchanged and 0
   is silence. */
enum {
    CLAP_NOTE_EXPRESSION_VOLUME = 0,     /* x >= 0, 4 is +12 dB */
    CLAP_NOTE_EXPRESSION_PAN = 1,        /* 0 left, 0.5 centre, 1 right */
    CLAP_NOTE_EXPRESSION_TUNING = 2,     /* semitones, -120..120 */
    CLAP_NOTE_EXPRESSION_VIBRATO = 3,    /* 0..1 */
    CLAP_NOTE_EXPRESSION_EXPRESSION = 4, /* 0..1 */
    CLAP_NOTE_EXPRESSION_BRIGHTNESS = 5, /* 0..1 */
    CLAP_NOTE_EXPRESSION_PRESSURE = 6,   /* 0..1 */
};
/* A fixed-width typedef instead of the enum type, because a C compiler may choose the width of an
   enum itself. */
typedef int32_t clap_note_expression;

typedef struct clap_event_note_expression {
    clap_event_header_t header;
    clap_note_expression expression_id;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
} clap_event_note_expression_t;
/* expression_id pushes the address fields 4 bytes later than in a note event. They end at 30, and
   2 bytes of padding bring value to 32. The record is as large as clap_event_note_t yet laid out
   differently, so the size cannot tell the two apart; the type must. */
VESKA_CLAP_CHECK_SIZE(clap_event_note_expression_t, 40);
VESKA_CLAP_CHECK_OFFSET(clap_event_note_expression_t, expression_id, 16);
VESKA_CLAP_CHECK_OFFSET(clap_event_note_expression_t, note_id, 20);
VESKA_CLAP_CHECK_OFFSET(clap_event_note_expression_t, port_index, 24);
VESKA_CLAP_CHECK_OFFSET(clap_event_note_expression_t, key, 28);
VESKA_CLAP_CHECK_OFFSET(clap_event_note_expression_t, value, 32);

typedef struct clap_event_param_value {
    clap_event_header_t header;
    clap_id param_id;
    /* Hands back the cookie from clap_param_info_t, a pointer with meaning only to the plug-in.
       param_id still names the parameter when the cookie is null. */
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value; /* plain value */
} clap_event_param_value_t;
/* Two gaps: 4 bytes after param_id, so that the cookie pointer starts at 24, and 6 bytes after
   key, which ends at 42, so that value starts at 48. */
VESKA_CLAP_CHECK_SIZE(clap_event_param_value_t, 56);
VESKA_CLAP_CHECK_OFFSET(clap_event_param_value_t, param_id, 16);
VESKA_CLAP_CHECK_OFFSET(clap_event_param_value_t, cookie, 24);
VESKA_CLAP_CHECK_OFFSET(clap_event_param_value_t, note_id, 32);
VESKA_CLAP_CHECK_OFFSET(clap_event_param_value_t, port_index, 36);
VESKA_CLAP_CHECK_OFFSET(clap_event_param_value_t, key, 40);
VESKA_CLAP_CHECK_OFFSET(clap_event_param_value_t, value, 48);

typedef struct clap_event_param_mod {
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    /* An offset that leaves the base value alone: with a value of 3.0 and an amount of -0.5 the
       parameter sounds at 2.5, and an amount of 0 brings it back to 3.0. */
    double amount; /* in plain units, added to the value */
} clap_event_param_mod_t;
/* The same layout as a value event, with amount where value would be. Reading one as the other
   would still give a plausible number, so check the header type first. */
VESKA_CLAP_CHECK_SIZE(clap_event_param_mod_t, 56);
VESKA_CLAP_CHECK_OFFSET(clap_event_param_mod_t, param_id, 16);
VESKA_CLAP_CHECK_OFFSET(clap_event_param_mod_t, cookie, 24);
VESKA_CLAP_CHECK_OFFSET(clap_event_param_mod_t, amount, 48);

/* Gesture begin and end. */
typedef struct clap_event_param_gesture {
    clap_event_header_t header;
    clap_id param_id;
} clap_event_param_gesture_t;
/* 16 + 4. Nothing here needs 8-byte alignment, so there is no padding at the end. */
VESKA_CLAP_CHECK_SIZE(clap_event_param_gesture_t, 20);
VESKA_CLAP_CHECK_OFFSET(clap_event_param_gesture_t, param_id, 16);

/* The HAS bits say which fields of the transport record may be read; a field without its bit
   carries no information. Tempo, beats timeline and playing together give 1 + 2 + 16 = 19. */
enum clap_transport_flags {
    CLAP_TRANSPORT_HAS_TEMPO = 1 << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1 << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1 << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7,
};

/* Fixed-point times: value * CLAP_BEATTIME_FACTOR (or CLAP_SECTIME_FACTOR). */
typedef int64_t clap_beattime;
/* The same underlying type as clap_beattime, so the compiler does not notice when beats and
   seconds are mixed up. */
typedef int64_t clap_sectime;
/* 2147483648 steps per beat. The LL matters because 1 << 31 does not fit a 32-bit int. 2.5 beats
   are stored as 5368709120, and dividing by the factor gives 2.5 back. */
static const VESKA_CLAP_CONSTEXPR clap_beattime CLAP_BEATTIME_FACTOR = 1LL << 31;
/* The same scale as for beats, so half a second is stored as 1073741824. */
static const VESKA_CLAP_CONSTEXPR clap_sectime CLAP_SECTIME_FACTOR = 1LL << 31;

typedef struct clap_event_transport {
    clap_event_header_t header;
    uint32_t flags; /* clap_transport_flags */
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;     /* bpm */
    /* Describes a ramp: n samples after the event the tempo is tempo + n * tempo_inc. With 120 bpm
       and 0.001 per sample it is 120.256 after 256 samples; 0 means a steady tempo. */
    double tempo_inc; /* tempo increment per sample, until the next transport event */
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    /* The position in beats at which the current bar starts, so song_pos_beats - bar_start is the
       position within the bar. */
    clap_beattime bar_start;
    int32_t bar_number; /* first bar is 0 */
    uint16_t tsig_num;
    uint16_t tsig_denom;
} clap_event_transport_t;
/* flags ends at 20 and 4 bytes of padding follow. Nine 8-byte fields then run from 24 to 96, and
   the bar number with the two signature halves fills the last 8 bytes. */
VESKA_CLAP_CHECK_SIZE(clap_event_transport_t, 104);
VESKA_CLAP_CHECK_OFFSET(clap_event_transport_t, flags, 16);
VESKA_CLAP_CHECK_OFFSET(clap_event_transport_t, song_pos_beats, 24);
VESKA_CLAP_CHECK_OFFSET(clap_event_transport_t, song_pos_seconds, 32);
VESKA_CLAP_CHECK_OFFSET(clap_event_transport_t, tempo, 40);
VESKA_CLAP_CHECK_OFFSET(clap_event_transport_t, tempo_inc, 48);
VESKA_CLAP_CHECK_OFFSET(clap_event_transport_t, loop_start_beats, 56);
VESKA_CLAP_CHECK_OFFSET(clap_event_transport_t, loop_end_seconds, 80);
VESKA_CLAP_CHECK_OFFSET(clap_event_transport_t, bar_start, 88);
VESKA_CLAP_CHECK_OFFSET(clap_event_transport_t, bar_number, 96);
VESKA_CLAP_CHECK_OFFSET(clap_event_transport_t, tsig_num, 100);
VESKA_CLAP_CHECK_OFFSET(clap_event_transport_t, tsig_denom, 102);

typedef struct clap_event_midi {
    clap_event_header_t header;
    uint16_t port_index;
    /* Room for one short message. Longer system exclusive data travels in clap_event_midi_sysex
       instead. */
    uint8_t data[3];
} clap_event_midi_t;
/* The fields end at 21; the 4-byte alignment of the header rounds the record up to 24. */
VESKA_CLAP_CHECK_SIZE(clap_event_midi_t, 24);
VESKA_CLAP_CHECK_OFFSET(clap_event_midi_t, port_index, 16);
VESKA_CLAP_CHECK_OFFSET(clap_event_midi_t, data, 18);

/* The buffer belongs to the sender and is valid only during the call that carries the event. */
typedef struct clap_event_midi_sysex {
    clap_event_header_t header;
    uint16_t port_index;
    const uint8_t* buffer;
    /* The number of bytes in buffer. The size in the header still counts only this record, 40
       bytes, and not the data it points to. */
    uint32_t size;
} clap_event_midi_sysex_t;
/* Copying these 40 bytes copies the pointer, not the message. A receiver that keeps the event past
   the call has to copy the buffer as well. */
VESKA_CLAP_CHECK_SIZE(clap_event_midi_sysex_t, 40);
VESKA_CLAP_CHECK_OFFSET(clap_event_midi_sysex_t, port_index, 16);
VESKA_CLAP_CHECK_OFFSET(clap_event_midi_sysex_t, buffer, 24);
VESKA_CLAP_CHECK_OFFSET(clap_event_midi_sysex_t, size, 32);

typedef struct clap_event_midi2 {
    clap_event_header_t header;
    uint16_t port_index;
    uint32_t data[4];
} clap_event_midi2_t;
/* 2 bytes of padding after port_index align the words at 20, and four of them end at 36. No 8-byte
   field, so no padding at the end. */
VESKA_CLAP_CHECK_SIZE(clap_event_midi2_t, 36);
VESKA_CLAP_CHECK_OFFSET(clap_event_midi2_t, port_index, 16);
VESKA_CLAP_CHECK_OFFSET(clap_event_midi2_t, data, 20);

/* Events sorted by time; the list and its events belong to the host. */
typedef struct clap_input_events {
    /* Belongs to whoever fills in the table; the caller passes the list itself and leaves ctx
       alone. */
    void* ctx;
    /* Valid indexes run from 0 to size() - 1. With three events those are 0, 1 and 2, and with
       size() 0 there is nothing to get. */
    uint32_t (*size)(const struct clap_input_events* list);
    /* Never returns null for an index below size(). */
    const clap_event_header_t* (*get)(const struct clap_input_events* list, uint32_t index);
} clap_input_events_t;
VESKA_CLAP_CHECK_SIZE(clap_input_events_t, 24);
VESKA_CLAP_CHECK_OFFSET(clap_input_events_t, size, 8);
VESKA_CLAP_CHECK_OFFSET(clap_input_events_t, get, 16);

/* try_push copies the event; false means the host could not take it. */
typedef struct clap_output_events {
    void* ctx;
    /* Since the event is copied, the sender may build it on the stack. The header's size field
       tells the host how many bytes to copy, so it must be right. */
    bool (*try_push)(const struct clap_output_events* list, const clap_event_header_t* event);
} clap_output_events_t;
VESKA_CLAP_CHECK_SIZE(clap_output_events_t, 16);
VESKA_CLAP_CHECK_OFFSET(clap_output_events_t, try_push, 8);

/* ---------------------------------------------------------------------------------------------- */
/* Audio buffers and process */

/* One port's channels: either data32 or data64 is set. Bit i of constant_mask: channel i holds the
 * same value in every frame. */
typedef struct clap_audio_buffer {
    /* Indexed by channel first and then by frame: data32[1][5] is frame 5 of the second channel.
       Channels are separate arrays and not interleaved. */
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    /* A stereo port with both channels constant has mask 3, and 0 claims nothing. 64 bits cover
       channels 0 to 63. */
    uint64_t constant_mask;
} clap_audio_buffer_t;
/* 8 + 8 + 4 + 4 + 8 = 32 without padding. Ports are passed as an array of these records, so a
   wrong size would already misplace the second port. */
VESKA_CLAP_CHECK_SIZE(clap_audio_buffer_t, 32);
VESKA_CLAP_CHECK_OFFSET(clap_audio_buffer_t, data64, 8);
VESKA_CLAP_CHECK_OFFSET(clap_audio_buffer_t, channel_count, 16);
VESKA_CLAP_CHECK_OFFSET(clap_audio_buffer_t, latency, 20);
VESKA_CLAP_CHECK_OFFSET(clap_audio_buffer_t, constant_mask, 24);

/* Separate codes, not bits. Error is 0, so a status must not be tested like a success flag in the
   usual C way. */
enum {
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};
typedef int32_t clap_process_status;

typedef struct clap_process {
    int64_t steady_time; /* sample counter, -1 when the host has none */
    /* The length of this block. Event times are offsets within it, so a block of 64 frames has
       times from 0 to 63. */
    uint32_t frames_count;
    const clap_event_transport_t* transport; /* null for a free-running host */
    /* const protects the port records, not the samples: data32 still leads to writable floats.
       In-place processing depends on care here, since an input channel and an output channel may
       be the same memory. */
    const clap_audio_buffer_t* audio_inputs;
    /* Not const, because the plug-in may set constant_mask on its outputs. */
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
} clap_process_t;
/* The one gap is the 4 bytes after frames_count, which align the transport pointer at 16. The two
   counts share the 8 bytes from 40 to 48. */
VESKA_CLAP_CHECK_SIZE(clap_process_t, 64);
VESKA_CLAP_CHECK_OFFSET(clap_process_t, frames_count, 8);
VESKA_CLAP_CHECK_OFFSET(clap_process_t, transport, 16);
VESKA_CLAP_CHECK_OFFSET(clap_process_t, audio_inputs, 24);
VESKA_CLAP_CHECK_OFFSET(clap_process_t, audio_outputs, 32);
VESKA_CLAP_CHECK_OFFSET(clap_process_t, audio_inputs_count, 40);
VESKA_CLAP_CHECK_OFFSET(clap_process_t, audio_outputs_count, 44);
VESKA_CLAP_CHECK_OFFSET(clap_process_t, in_events, 48);
VESKA_CLAP_CHECK_OFFSET(clap_process_t, out_events, 56);

/* ---------------------------------------------------------------------------------------------- */
/* Host */

typedef struct clap_host {
    clap_version_t clap_version;
    /* The host's own pointer, through which its callbacks get back to the host object. A plug-in
       passes the record along and does not look inside. */
    void* host_data;
    const char* name; /* required */
    const char* vendor;
    const char* url;
    const char* version; /* required */
    /* Gives the table for an id, or null when the host does not offer it. The result is untyped:
       the caller casts it to the table that belongs to that id, and nothing checks the match. */
    const void* (*get_extension)(const struct clap_host* host, const char* extension_id);
    /* Only a request, with no result. The host carries it out later by calling back into the
       plug-in. */
    void (*request_restart)(const struct clap_host* host);
    void (*request_process)(const struct clap_host* host);
    /* Asks the host to call plugin->on_main_thread on the main thread. */
    void (*request_callback)(const struct clap_host* host);
} clap_host_t;
/* 12 bytes of version, 4 of padding, then nine pointers: 16 + 72 = 88. */
VESKA_CLAP_CHECK_SIZE(clap_host_t, 88);
VESKA_CLAP_CHECK_OFFSET(clap_host_t, host_data, 16);
VESKA_CLAP_CHECK_OFFSET(clap_host_t, name, 24);
VESKA_CLAP_CHECK_OFFSET(clap_host_t, version, 48);
VESKA_CLAP_CHECK_OFFSET(clap_host_t, get_extension, 56);
VESKA_CLAP_CHECK_OFFSET(clap_host_t, request_restart, 64);
VESKA_CLAP_CHECK_OFFSET(clap_host_t, request_process, 72);
VESKA_CLAP_CHECK_OFFSET(clap_host_t, request_callback, 80);

/* ---------------------------------------------------------------------------------------------- */
/* Plug-in descriptor and plug-in */

typedef struct clap_plugin_descriptor {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    /* The double const makes both the array and its strings read-only. A reader walks it until the
       null entry, so even a plug-in without features needs an array holding just the null. */
    const char* const* features; /* null-terminated array */
} clap_plugin_descriptor_t;
/* 16 bytes for the padded version plus nine pointers. The record owns none of its strings; whoever
   fills it in must keep them alive as long as the record is in use. */
VESKA_CLAP_CHECK_SIZE(clap_plugin_descriptor_t, 88);
VESKA_CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, id, 16);
VESKA_CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, name, 24);
VESKA_CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, vendor, 32);
VESKA_CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, url, 40);
VESKA_CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, manual_url, 48);
VESKA_CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, support_url, 56);
VESKA_CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, version, 64);
VESKA_CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, description, 72);
VESKA_CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, features, 80);

/* Descriptor features this project uses. */
#define CLAP_PLUGIN_FEATURE_INSTRUMENT "instrument"
/* String literals live as long as the module that contains them, so a features array can hold
   their addresses directly without copying. */
#define CLAP_PLUGIN_FEATURE_AUDIO_EFFECT "audio-effect"
#define CLAP_PLUGIN_FEATURE_NOTE_EFFECT "note-effect"
#define CLAP_PLUGIN_FEATURE_ANALYZER "analyzer"
#define CLAP_PLUGIN_FEATURE_SYNTHESIZER "synthesizer"
#define CLAP_PLUGIN_FEATURE_UTILITY "utility"
#define CLAP_PLUGIN_FEATURE_COMPRESSOR "compressor"
#define CLAP_PLUGIN_FEATURE_MONO "mono"
#define CLAP_PLUGIN_FEATURE_STEREO "stereo"

typedef struct clap_plugin {
    const clap_plugin_descriptor_t* desc;
    /* The plug-in's counterpart of host_data: the C callbacks get from here to the instance. */
    void* plugin_data;
    /* The calls nest: init comes first, activate precedes start_processing, process runs between
       start_processing and stop_processing, deactivate undoes activate, and destroy comes last. */
    bool (*init)(const struct clap_plugin* plugin);
    void (*destroy)(const struct clap_plugin* plugin);
    /* The two frame counts bound the size of later process blocks, so buffers can be allocated
       here for max_frames_count instead of on the audio thread. */
    bool (*activate)(const struct clap_plugin* plugin, double sample_rate,
                     uint32_t min_frames_count, uint32_t max_frames_count);
    void (*deactivate)(const struct clap_plugin* plugin);
    bool (*start_processing)(const struct clap_plugin* plugin);
    void (*stop_processing)(const struct clap_plugin* plugin);
    void (*reset)(const struct clap_plugin* plugin);
    /* Returns one of the CLAP_PROCESS codes. Runs on the audio thread, where allocating or locking
       can cause dropouts. */
    clap_process_status (*process)(const struct clap_plugin* plugin, const clap_process_t* process);
    const void* (*get_extension)(const struct clap_plugin* plugin, const char* id);
    void (*on_main_thread)(const struct clap_plugin* plugin);
} clap_plugin_t;
/* Twelve pointers and no gaps. The asserts follow the order of the table, because two swapped
   entries would keep the size and call the wrong function. */
VESKA_CLAP_CHECK_SIZE(clap_plugin_t, 96);
VESKA_CLAP_CHECK_OFFSET(clap_plugin_t, plugin_data, 8);
VESKA_CLAP_CHECK_OFFSET(clap_plugin_t, init, 16);
VESKA_CLAP_CHECK_OFFSET(clap_plugin_t, destroy, 24);
VESKA_CLAP_CHECK_OFFSET(clap_plugin_t, activate, 32);
VESKA_CLAP_CHECK_OFFSET(clap_plugin_t, deactivate, 40);
VESKA_CLAP_CHECK_OFFSET(clap_plugin_t, start_processing, 48);
VESKA_CLAP_CHECK_OFFSET(clap_plugin_t, stop_processing, 56);
VESKA_CLAP_CHECK_OFFSET(clap_plugin_t, reset, 64);
VESKA_CLAP_CHECK_OFFSET(clap_plugin_t, process, 72);
VESKA_CLAP_CHECK_OFFSET(clap_plugin_t, get_extension, 80);
VESKA_CLAP_CHECK_OFFSET(clap_plugin_t, on_main_thread, 88);

/* ---------------------------------------------------------------------------------------------- */
/* Entry and plug-in factory */

typedef struct clap_plugin_entry {
    clap_version_t clap_version;
    /* Must succeed before get_factory is used. The path names the plug-in's file or bundle, from
       which it can find data stored beside it. */
    bool (*init)(const char* plugin_path);
    void (*deinit)(void);
    /* Untyped like the extension lookups: the factory id decides which table the pointer leads to,
       and null means the factory is not offered. */
    const void* (*get_factory)(const char* factory_id);
} clap_plugin_entry_t;
/* The version takes 16 bytes with its padding and the three functions take 24. */
VESKA_CLAP_CHECK_SIZE(clap_plugin_entry_t, 40);
VESKA_CLAP_CHECK_OFFSET(clap_plugin_entry_t, init, 16);
VESKA_CLAP_CHECK_OFFSET(clap_plugin_entry_t, deinit, 24);
VESKA_CLAP_CHECK_OFFSET(clap_plugin_entry_t, get_factory, 32);

/* The exported symbol a host looks up: "clap_entry", of type clap_plugin_entry_t. */
#define CLAP_ENTRY_SYMBOL "clap_entry"

/* An array with its own copy in each file that includes this header, so ids must be compared with
   strcmp and not by address. The same goes for the extension ids below. */
static const VESKA_CLAP_CONSTEXPR char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

typedef struct clap_plugin_factory {
    /* Indexes for get_plugin_descriptor run from 0 to this count - 1. */
    uint32_t (*get_plugin_count)(const struct clap_plugin_factory* factory);
    const clap_plugin_descriptor_t* (*get_plugin_descriptor)(
        const struct clap_plugin_factory* factory, uint32_t index);
    /* Chooses by the id string from the descriptor, not by index. Null means that no such plug-in
       could be made. */
    const clap_plugin_t* (*create_plugin)(const struct clap_plugin_factory* factory,
                                          const clap_host_t* host, const char* plugin_id);
} clap_plugin_factory_t;
VESKA_CLAP_CHECK_SIZE(clap_plugin_factory_t, 24);

/* ---------------------------------------------------------------------------------------------- */
/* Extension: params */

static const VESKA_CLAP_CONSTEXPR char CLAP_EXT_PARAMS[] = "clap.params";

/* Bits to be combined: a stepped parameter that can be automated has 1 + 32 = 33. The last bit is
   65536, which no longer fits 16 bits, so the flags need the 32-bit type below. */
enum {
    CLAP_PARAM_IS_STEPPED = 1 << 0,
    CLAP_PARAM_IS_PERIODIC = 1 << 1,
    CLAP_PARAM_IS_HIDDEN = 1 << 2,
    CLAP_PARAM_IS_READONLY = 1 << 3,
    CLAP_PARAM_IS_BYPASS = 1 << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,
    CLAP_PARAM_IS_MODULATABLE = 1 << 10,
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11,
    CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12,
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13,
    CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14,
    CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
    CLAP_PARAM_IS_ENUM = 1 << 16,
};
typedef uint32_t clap_param_info_flags;

typedef struct clap_param_info {
    clap_id id;
    clap_param_info_flags flags;
    /* Comes back in the cookie field of parameter events and can spare the plug-in a lookup by id.
       May be null. */
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE]; /* "/"-separated path for grouping, may be empty */
    /* Plain values, the same units that events and get_value use, not a normalised 0..1 range. The
       default has to lie within min and max. */
    double min_value;
    double max_value;
    double default_value;
} clap_param_info_t;
/* Dominated by the two text arrays: 16 + 256 = 272, 272 + 1024 = 1296, and three doubles end at
   1320. Both text sizes are part of the binary interface for this reason. */
VESKA_CLAP_CHECK_SIZE(clap_param_info_t, 1320);
VESKA_CLAP_CHECK_OFFSET(clap_param_info_t, flags, 4);
VESKA_CLAP_CHECK_OFFSET(clap_param_info_t, cookie, 8);
VESKA_CLAP_CHECK_OFFSET(clap_param_info_t, name, 16);
VESKA_CLAP_CHECK_OFFSET(clap_param_info_t, module, 272);
VESKA_CLAP_CHECK_OFFSET(clap_param_info_t, min_value, 1296);
VESKA_CLAP_CHECK_OFFSET(clap_param_info_t, max_value, 1304);
VESKA_CLAP_CHECK_OFFSET(clap_param_info_t, default_value, 1312);

typedef struct clap_plugin_params {
    uint32_t (*count)(const clap_plugin_t* plugin);
    /* The only call here that takes a position, from 0 to count() - 1. The others take the id
       reported in param_info; a parameter at index 0 may well have id 7. */
    bool (*get_info)(const clap_plugin_t* plugin, uint32_t param_index,
                     clap_param_info_t* param_info);
    bool (*get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    /* The capacity counts the terminating zero, so a buffer of 16 holds 15 characters of text. */
    bool (*value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value,
                          char* out_buffer, uint32_t out_buffer_capacity);
    /* The reverse of value_to_text. False means the text could not be read as a value. */
    bool (*text_to_value)(const clap_plugin_t* plugin, clap_id param_id,
                          const char* param_value_text, double* out_value);
    /* Only while not processing, or from the audio thread when active and not processing. */
    void (*flush)(const clap_plugin_t* plugin, const clap_input_events_t* in,
                  const clap_output_events_t* out);
} clap_plugin_params_t;
/* Six function pointers. With no data in the table, one constant copy can serve all instances. */
VESKA_CLAP_CHECK_SIZE(clap_plugin_params_t, 48);

/* Combinable bits that say what the host should read again: text and info together are 2 + 4 = 6. */
enum {
    CLAP_PARAM_RESCAN_VALUES = 1 << 0,
    CLAP_PARAM_RESCAN_TEXT = 1 << 1,
    CLAP_PARAM_RESCAN_INFO = 1 << 2,
    CLAP_PARAM_RESCAN_ALL = 1 << 3,
};
typedef uint32_t clap_param_rescan_flags;

/* Numbers that overlap with the rescan flags above: 1 means "all" here but "values" there, and
   both typedefs are uint32_t, so the compiler does not catch a mix-up. */
enum {
    CLAP_PARAM_CLEAR_ALL = 1 << 0,
    CLAP_PARAM_CLEAR_AUTOMATIONS = 1 << 1,
    CLAP_PARAM_CLEAR_MODULATIONS = 1 << 2,
};
typedef uint32_t clap_param_clear_flags;

typedef struct clap_host_params {
    void (*rescan)(const clap_host_t* host, clap_param_rescan_flags flags);
    /* Concerns what the host holds for one parameter, its automation or modulation, not the
       parameter itself. */
    void (*clear)(const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);
    void (*request_flush)(const clap_host_t* host); /* any thread */
} clap_host_params_t;
VESKA_CLAP_CHECK_SIZE(clap_host_params_t, 24);

/* ---------------------------------------------------------------------------------------------- */
/* Extension: state */

static const VESKA_CLAP_CONSTEXPR char CLAP_EXT_STATE[] = "clap.state";

typedef struct clap_plugin_state {
    /* Goes through the partial-write rule of clap_ostream_t: the state is complete only once each
       byte has been accepted. False reports failure. */
    bool (*save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    bool (*load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
} clap_plugin_state_t;
VESKA_CLAP_CHECK_SIZE(clap_plugin_state_t, 16);

typedef struct clap_host_state {
    /* Carries no data; the host fetches the new state with save when it wants it. */
    void (*mark_dirty)(const clap_host_t* host);
} clap_host_state_t;
VESKA_CLAP_CHECK_SIZE(clap_host_state_t, 8);

/* ---------------------------------------------------------------------------------------------- */
/* Extensions: latency and tail */

static const VESKA_CLAP_CONSTEXPR char CLAP_EXT_LATENCY[] = "clap.latency";

typedef struct clap_plugin_latency {
    /* At 48000 Hz a latency of 480 samples is 10 ms. */
    uint32_t (*get)(const clap_plugin_t* plugin); /* samples */
} clap_plugin_latency_t;
VESKA_CLAP_CHECK_SIZE(clap_plugin_latency_t, 8);

typedef struct clap_host_latency {
    /* Passes no number: the host asks the plug-in again through get, so the new value has to be in
       place before this call. */
    void (*changed)(const clap_host_t* host);
} clap_host_latency_t;
VESKA_CLAP_CHECK_SIZE(clap_host_latency_t, 8);

static const VESKA_CLAP_CONSTEXPR char CLAP_EXT_TAIL[] = "clap.tail";

typedef struct clap_plugin_tail {
    uint32_t (*get)(const clap_plugin_t* plugin); /* samples; UINT32_MAX for an endless tail */
} clap_plugin_tail_t;
VESKA_CLAP_CHECK_SIZE(clap_plugin_tail_t, 8);

typedef struct clap_host_tail {
    void (*changed)(const clap_host_t* host);
} clap_host_tail_t;
VESKA_CLAP_CHECK_SIZE(clap_host_tail_t, 8);

/* ---------------------------------------------------------------------------------------------- */
/* Extension: audio-ports */

static const VESKA_CLAP_CONSTEXPR char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
static const VESKA_CLAP_CONSTEXPR char CLAP_PORT_MONO[] = "mono";
static const VESKA_CLAP_CONSTEXPR char CLAP_PORT_STEREO[] = "stereo";

/* Bits: a main port that supports and prefers 64-bit samples has 1 + 2 + 4 = 7. Preferring 64 bits
   makes sense only together with supporting them. */
enum {
    CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

typedef struct clap_audio_port_info {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type; /* CLAP_PORT_MONO, CLAP_PORT_STEREO, other or null */
    /* The id of a port on the opposite side with which this one can share buffers. It is an id and
       not an index, and 0 can be a valid one, so "none" needs CLAP_INVALID_ID. */
    clap_id in_place_pair; /* CLAP_INVALID_ID when none */
} clap_audio_port_info_t;
/* The name starts right after the id at 4 and ends at 260. Padding follows channel_count, ending
   at 268, to align port_type at 272, and another 4 bytes round the end from 284 to 288. */
VESKA_CLAP_CHECK_SIZE(clap_audio_port_info_t, 288);
VESKA_CLAP_CHECK_OFFSET(clap_audio_port_info_t, name, 4);
VESKA_CLAP_CHECK_OFFSET(clap_audio_port_info_t, flags, 260);
VESKA_CLAP_CHECK_OFFSET(clap_audio_port_info_t, channel_count, 264);
VESKA_CLAP_CHECK_OFFSET(clap_audio_port_info_t, port_type, 272);
VESKA_CLAP_CHECK_OFFSET(clap_audio_port_info_t, in_place_pair, 280);

typedef struct clap_plugin_audio_ports {
    /* Inputs and outputs are counted apart, each from index 0: input 0 and output 0 are two
       different ports. */
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input,
                clap_audio_port_info_t* info);
} clap_plugin_audio_ports_t;
VESKA_CLAP_CHECK_SIZE(clap_plugin_audio_ports_t, 16);

/* Bit 0 means names here, while in the note-ports flags bit 0 means all; the two sets must not be
   swapped. */
enum {
    CLAP_AUDIO_PORTS_RESCAN_NAMES = 1 << 0,
    CLAP_AUDIO_PORTS_RESCAN_FLAGS = 1 << 1,
    CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 1 << 2,
    CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 1 << 3,
    CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 1 << 4,
    CLAP_AUDIO_PORTS_RESCAN_LIST = 1 << 5,
};

typedef struct clap_host_audio_ports {
    /* Takes a single flag, while rescan takes a combination. Support is therefore asked bit by bit
       before they are joined. */
    bool (*is_rescan_flag_supported)(const clap_host_t* host, uint32_t flag);
    void (*rescan)(const clap_host_t* host, uint32_t flags);
} clap_host_audio_ports_t;
VESKA_CLAP_CHECK_SIZE(clap_host_audio_ports_t, 16);

/* ---------------------------------------------------------------------------------------------- */
/* Extension: audio-ports-config */

static const VESKA_CLAP_CONSTEXPR char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";
static const VESKA_CLAP_CONSTEXPR char CLAP_EXT_AUDIO_PORTS_CONFIG_INFO[] =
    "clap.audio-ports-config-info/1";
/* An older id for the same table. Code that looks the extension up can try the current id first
   and then this one. */
static const VESKA_CLAP_CONSTEXPR char CLAP_EXT_AUDIO_PORTS_CONFIG_INFO_COMPAT[] =
    "clap.audio-ports-config-info/draft-0";

typedef struct clap_audio_ports_config {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t input_port_count;
    uint32_t output_port_count;
    /* When false, the channel count and port type that follow describe nothing. */
    bool has_main_input;
    uint32_t main_input_channel_count;
    const char* main_input_port_type;
    bool has_main_output;
    uint32_t main_output_channel_count;
    const char* main_output_port_type;
} clap_audio_ports_config_t;
/* Each bool is followed by 3 bytes of padding. The input channel count ends at 276 and needs 4
   more before its pointer at 280; the output count ends at 296, already aligned, so the two halves
   differ in size. */
VESKA_CLAP_CHECK_SIZE(clap_audio_ports_config_t, 304);
VESKA_CLAP_CHECK_OFFSET(clap_audio_ports_config_t, name, 4);
VESKA_CLAP_CHECK_OFFSET(clap_audio_ports_config_t, input_port_count, 260);
VESKA_CLAP_CHECK_OFFSET(clap_audio_ports_config_t, output_port_count, 264);
VESKA_CLAP_CHECK_OFFSET(clap_audio_ports_config_t, has_main_input, 268);
VESKA_CLAP_CHECK_OFFSET(clap_audio_ports_config_t, main_input_channel_count, 272);
VESKA_CLAP_CHECK_OFFSET(clap_audio_ports_config_t, main_input_port_type, 280);
VESKA_CLAP_CHECK_OFFSET(clap_audio_ports_config_t, has_main_output, 288);
VESKA_CLAP_CHECK_OFFSET(clap_audio_ports_config_t, main_output_channel_count, 292);
VESKA_CLAP_CHECK_OFFSET(clap_audio_ports_config_t, main_output_port_type, 296);

typedef struct clap_plugin_audio_ports_config {
    uint32_t (*count)(const clap_plugin_t* plugin);
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, clap_audio_ports_config_t* config);
    /* Only while deactivated. */
    bool (*select)(const clap_plugin_t* plugin, clap_id config_id);
} clap_plugin_audio_ports_config_t;
VESKA_CLAP_CHECK_SIZE(clap_plugin_audio_ports_config_t, 24);

typedef struct clap_plugin_audio_ports_config_info {
    clap_id (*current_config)(const clap_plugin_t* plugin);
    /* Takes the configuration id as an argument, so the ports of a configuration can be read
       without selecting it. */
    bool (*get)(const clap_plugin_t* plugin, clap_id config_id, uint32_t port_index, bool is_input,
                clap_audio_port_info_t* info);
} clap_plugin_audio_ports_config_info_t;
VESKA_CLAP_CHECK_SIZE(clap_plugin_audio_ports_config_info_t, 16);

typedef struct clap_host_audio_ports_config {
    void (*rescan)(const clap_host_t* host);
} clap_host_audio_ports_config_t;
VESKA_CLAP_CHECK_SIZE(clap_host_audio_ports_config_t, 8);

/* ---------------------------------------------------------------------------------------------- */
/* Extension: note-ports */

static const VESKA_CLAP_CONSTEXPR char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";

/* One bit per dialect: a port that takes CLAP and MIDI events reports 1 + 2 = 3. The preferred
   dialect is a single bit and should be among the supported ones. */
enum clap_note_dialect {
    CLAP_NOTE_DIALECT_CLAP = 1 << 0,
    CLAP_NOTE_DIALECT_MIDI = 1 << 1,
    CLAP_NOTE_DIALECT_MIDI_MPE = 1 << 2,
    CLAP_NOTE_DIALECT_MIDI2 = 1 << 3,
};

typedef struct clap_note_port_info {
    clap_id id;
    uint32_t supported_dialects; /* bits of clap_note_dialect */
    uint32_t preferred_dialect;  /* one clap_note_dialect */
    char name[CLAP_NAME_SIZE];
} clap_note_port_info_t;
/* Three 4-byte fields and the 256-byte name give 268 with no padding. The name comes last here,
   unlike in the audio port record where it follows the id. */
VESKA_CLAP_CHECK_SIZE(clap_note_port_info_t, 268);
VESKA_CLAP_CHECK_OFFSET(clap_note_port_info_t, supported_dialects, 4);
VESKA_CLAP_CHECK_OFFSET(clap_note_port_info_t, preferred_dialect, 8);
VESKA_CLAP_CHECK_OFFSET(clap_note_port_info_t, name, 12);

typedef struct clap_plugin_note_ports {
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input,
                clap_note_port_info_t* info);
} clap_plugin_note_ports_t;
VESKA_CLAP_CHECK_SIZE(clap_plugin_note_ports_t, 16);

enum {
    CLAP_NOTE_PORTS_RESCAN_ALL = 1 << 0,
    CLAP_NOTE_PORTS_RESCAN_NAMES = 1 << 1,
};

typedef struct clap_host_note_ports {
    uint32_t (*supported_dialects)(const clap_host_t* host);
    void (*rescan)(const clap_host_t* host, uint32_t flags);
} clap_host_note_ports_t;
VESKA_CLAP_CHECK_SIZE(clap_host_note_ports_t, 16);

/* ---------------------------------------------------------------------------------------------- */
/* Extension: render */

static const VESKA_CLAP_CONSTEXPR char CLAP_EXT_RENDER[] = "clap.render";

/* Two exclusive modes rather than bits, passed as the fixed-width type below. */
enum {
    CLAP_RENDER_REALTIME = 0,
    CLAP_RENDER_OFFLINE = 1,
};
typedef int32_t clap_plugin_render_mode;

typedef struct clap_plugin_render {
    bool (*has_hard_realtime_requirement)(const clap_plugin_t* plugin);
    bool (*set)(const clap_plugin_t* plugin, clap_plugin_render_mode mode);
} clap_plugin_render_t;
VESKA_CLAP_CHECK_SIZE(clap_plugin_render_t, 16);

/* ---------------------------------------------------------------------------------------------- */
/* Extension: remote-controls */

static const VESKA_CLAP_CONSTEXPR char CLAP_EXT_REMOTE_CONTROLS[] = "clap.remote-controls/2";
static const VESKA_CLAP_CONSTEXPR char CLAP_EXT_REMOTE_CONTROLS_COMPAT[] =
    "clap.remote-controls.draft/2";

/* Another enumerator used as an array bound. Ten parameters need two pages, the second with 2 used
   slots and 6 set to CLAP_INVALID_ID. */
enum { CLAP_REMOTE_CONTROLS_COUNT = 8 };

typedef struct clap_remote_controls_page {
    char section_name[CLAP_NAME_SIZE];
    clap_id page_id;
    char page_name[CLAP_NAME_SIZE];
    clap_id param_ids[CLAP_REMOTE_CONTROLS_COUNT]; /* CLAP_INVALID_ID for an empty slot */
    bool is_for_preset;
} clap_remote_controls_page_t;
/* The ids are 4-byte fields, so the text before them needs no extra alignment. The last bool ends
   at 549 and 3 bytes of padding round the record up to 552. */
VESKA_CLAP_CHECK_SIZE(clap_remote_controls_page_t, 552);
VESKA_CLAP_CHECK_OFFSET(clap_remote_controls_page_t, page_id, 256);
VESKA_CLAP_CHECK_OFFSET(clap_remote_controls_page_t, page_name, 260);
VESKA_CLAP_CHECK_OFFSET(clap_remote_controls_page_t, param_ids, 516);
VESKA_CLAP_CHECK_OFFSET(clap_remote_controls_page_t, is_for_preset, 548);

typedef struct clap_plugin_remote_controls {
    uint32_t (*count)(const clap_plugin_t* plugin);
    /* page_index is a position in the list, while page_id inside the record is the lasting name
       used by suggest_page. */
    bool (*get)(const clap_plugin_t* plugin, uint32_t page_index,
                clap_remote_controls_page_t* page);
} clap_plugin_remote_controls_t;
VESKA_CLAP_CHECK_SIZE(clap_plugin_remote_controls_t, 16);

typedef struct clap_host_remote_controls {
    void (*changed)(const clap_host_t* host);
    void (*suggest_page)(const clap_host_t* host, clap_id page_id);
} clap_host_remote_controls_t;
VESKA_CLAP_CHECK_SIZE(clap_host_remote_controls_t, 16);

/* ---------------------------------------------------------------------------------------------- */
/* Extension: gui */

static const VESKA_CLAP_CONSTEXPR char CLAP_EXT_GUI[] = "clap.gui";

static const VESKA_CLAP_CONSTEXPR char CLAP_WINDOW_API_X11[] = "x11";
static const VESKA_CLAP_CONSTEXPR char CLAP_WINDOW_API_WAYLAND[] = "wayland";
static const VESKA_CLAP_CONSTEXPR char CLAP_WINDOW_API_WIN32[] = "win32";
static const VESKA_CLAP_CONSTEXPR char CLAP_WINDOW_API_COCOA[] = "cocoa";

typedef void* clap_hwnd;
typedef void* clap_nsview;
/* 8 bytes under LP64, the same as the pointers it shares the union with. X11 itself declares
   window ids as unsigned long. */
typedef unsigned long clap_xwnd;

typedef struct clap_window {
    const char* api; /* one of CLAP_WINDOW_API_* */
    /* The members overlap at offset 8, and api says which one to read: "x11" goes with x11. The
       union has no name, so a field is reached as window->x11. */
    union {
        clap_nsview cocoa;
        clap_xwnd x11;
        clap_hwnd win32;
        void* ptr;
    };
} clap_window_t;
VESKA_CLAP_CHECK_SIZE(clap_window_t, 16);
VESKA_CLAP_CHECK_OFFSET(clap_window_t, x11, 8);

typedef struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    /* Only when both directions can resize. */
    bool preserve_aspect_ratio;
    /* A proportion and not a size in pixels: 16 and 9 describe the same shape as 1920 and 1080. */
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;
/* Three bools and 1 byte of padding, then two 4-byte numbers. */
VESKA_CLAP_CHECK_SIZE(clap_gui_resize_hints_t, 12);
VESKA_CLAP_CHECK_OFFSET(clap_gui_resize_hints_t, preserve_aspect_ratio, 2);
VESKA_CLAP_CHECK_OFFSET(clap_gui_resize_hints_t, aspect_ratio_width, 4);
VESKA_CLAP_CHECK_OFFSET(clap_gui_resize_hints_t, aspect_ratio_height, 8);

typedef struct clap_plugin_gui {
    bool (*is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    /* Writes the address of a string through api. The string stays with the plug-in, so the caller
       does not free it. */
    bool (*get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
    bool (*create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin_t* plugin);
    bool (*set_scale)(const clap_plugin_t* plugin, double scale);
    bool (*get_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize)(const clap_plugin_t* plugin);
    bool (*get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    /* Both an input and an output: the caller passes the size it would like and reads back the
       nearest one the plug-in accepts. A wish for 700 by 500 might come back as 700 by 525 and is
       then given to set_size, which takes plain values. */
    bool (*adjust_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size)(const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    bool (*set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
    bool (*set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
    void (*suggest_title)(const clap_plugin_t* plugin, const char* title);
    bool (*show)(const clap_plugin_t* plugin);
    bool (*hide)(const clap_plugin_t* plugin);
} clap_plugin_gui_t;
/* Fifteen pointers. The sampled offsets follow from the position: set_scale is the fifth entry, so
   4 * 8 = 32, and hide is the last at 14 * 8 = 112. */
VESKA_CLAP_CHECK_SIZE(clap_plugin_gui_t, 120);
VESKA_CLAP_CHECK_OFFSET(clap_plugin_gui_t, set_scale, 32);
VESKA_CLAP_CHECK_OFFSET(clap_plugin_gui_t, adjust_size, 64);
VESKA_CLAP_CHECK_OFFSET(clap_plugin_gui_t, set_parent, 80);
VESKA_CLAP_CHECK_OFFSET(clap_plugin_gui_t, hide, 112);

typedef struct clap_host_gui {
    void (*resize_hints_changed)(const clap_host_t* host);
    /* False means the host refused, so the window keeps its size and the plug-in must not draw as
       if it had changed. */
    bool (*request_resize)(const clap_host_t* host, uint32_t width, uint32_t height);
    bool (*request_show)(const clap_host_t* host);
    bool (*request_hide)(const clap_host_t* host);
    void (*closed)(const clap_host_t* host, bool was_destroyed);
} clap_host_gui_t;
VESKA_CLAP_CHECK_SIZE(clap_host_gui_t, 40);
VESKA_CLAP_CHECK_OFFSET(clap_host_gui_t, request_resize, 8);
VESKA_CLAP_CHECK_OFFSET(clap_host_gui_t, closed, 32);

/* ---------------------------------------------------------------------------------------------- */
/* Preset discovery */

static const VESKA_CLAP_CONSTEXPR char CLAP_PRESET_DISCOVERY_FACTORY_ID[] =
    "clap.preset-discovery-factory/2";
/* A second id for the same factory; this project's entry answers both with one table. */
static const VESKA_CLAP_CONSTEXPR char CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT[] =
    "clap.preset-discovery-factory/draft-2";

enum clap_preset_discovery_location_kind {
    /* location is a path to a file or a folder */
    CLAP_PRESET_DISCOVERY_LOCATION_FILE = 0,
    /* the preset is inside the plug-in itself; location is null */
    CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN = 1,
};

/* Flags that may be joined, unlike the location kinds above, which exclude each other. */
enum clap_preset_discovery_flags {
    CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT = 1 << 0,
    CLAP_PRESET_DISCOVERY_IS_USER_CONTENT = 1 << 1,
    CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT = 1 << 2,
    CLAP_PRESET_DISCOVERY_IS_FAVORITE = 1 << 3,
};

/* Given by the indexer to get_metadata; valid only during that call. */
typedef struct clap_preset_discovery_metadata_receiver {
    /* The indexer's own pointer, which its callbacks use to find the scan in progress. The
       provider passes the receiver back unchanged. */
    void* receiver_data;
    void (*on_error)(const struct clap_preset_discovery_metadata_receiver* receiver,
                     int32_t os_error, const char* error_message);
    /* load_key is null for a file holding a single preset. false: stop. */
    bool (*begin_preset)(const struct clap_preset_discovery_metadata_receiver* receiver,
                         const char* name, const char* load_key);
    /* Like the calls after it, this describes the preset opened by the latest begin_preset. For a
       file with two presets the order is begin, details, begin, details. */
    void (*add_plugin_id)(const struct clap_preset_discovery_metadata_receiver* receiver,
                          const clap_universal_plugin_id_t* plugin_id);
    void (*set_soundpack_id)(const struct clap_preset_discovery_metadata_receiver* receiver,
                             const char* soundpack_id);
    void (*set_flags)(const struct clap_preset_discovery_metadata_receiver* receiver,
                      uint32_t flags);
    void (*add_creator)(const struct clap_preset_discovery_metadata_receiver* receiver,
                        const char* creator);
    void (*set_description)(const struct clap_preset_discovery_metadata_receiver* receiver,
                            const char* description);
    /* Either time may be CLAP_TIMESTAMP_UNKNOWN, so one can be given without the other. */
    void (*set_timestamps)(const struct clap_preset_discovery_metadata_receiver* receiver,
                           clap_timestamp creation_time, clap_timestamp modification_time);
    void (*add_feature)(const struct clap_preset_discovery_metadata_receiver* receiver,
                        const char* feature);
    void (*add_extra_info)(const struct clap_preset_discovery_metadata_receiver* receiver,
                           const char* key, const char* value);
} clap_preset_discovery_metadata_receiver_t;
/* One data pointer and ten functions, 11 * 8 = 88. */
VESKA_CLAP_CHECK_SIZE(clap_preset_discovery_metadata_receiver_t, 88);
VESKA_CLAP_CHECK_OFFSET(clap_preset_discovery_metadata_receiver_t, begin_preset, 16);
VESKA_CLAP_CHECK_OFFSET(clap_preset_discovery_metadata_receiver_t, set_flags, 40);
VESKA_CLAP_CHECK_OFFSET(clap_preset_discovery_metadata_receiver_t, add_extra_info, 80);

typedef struct clap_preset_discovery_filetype {
    const char* name;
    const char* description;    /* may be null */
    const char* file_extension; /* without the dot; null or "" matches every file */
} clap_preset_discovery_filetype_t;
VESKA_CLAP_CHECK_SIZE(clap_preset_discovery_filetype_t, 24);

typedef struct clap_preset_discovery_location {
    uint32_t flags; /* clap_preset_discovery_flags */
    const char* name;
    uint32_t kind;        /* clap_preset_discovery_location_kind */
    const char* location; /* null for CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN */
} clap_preset_discovery_location_t;
/* Each 4-byte number stands before a pointer, so both flags and kind are followed by 4 bytes of
   padding: 8 + 8 + 8 + 8 = 32. */
VESKA_CLAP_CHECK_SIZE(clap_preset_discovery_location_t, 32);
VESKA_CLAP_CHECK_OFFSET(clap_preset_discovery_location_t, name, 8);
VESKA_CLAP_CHECK_OFFSET(clap_preset_discovery_location_t, kind, 16);
VESKA_CLAP_CHECK_OFFSET(clap_preset_discovery_location_t, location, 24);

typedef struct clap_preset_discovery_soundpack {
    uint32_t flags;
    const char* id;
    const char* name;
    const char* description;
    const char* homepage_url;
    const char* vendor;
    const char* image_path;
    clap_timestamp release_timestamp;
} clap_preset_discovery_soundpack_t;
/* flags with its padding takes 8 bytes, six pointers run from 8 to 56, and the 8-byte timestamp
   closes the record. */
VESKA_CLAP_CHECK_SIZE(clap_preset_discovery_soundpack_t, 64);
VESKA_CLAP_CHECK_OFFSET(clap_preset_discovery_soundpack_t, id, 8);
VESKA_CLAP_CHECK_OFFSET(clap_preset_discovery_soundpack_t, release_timestamp, 56);

typedef struct clap_preset_discovery_provider_descriptor {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor; /* may be null */
} clap_preset_discovery_provider_descriptor_t;
/* The padded version and three pointers, 16 + 24. */
VESKA_CLAP_CHECK_SIZE(clap_preset_discovery_provider_descriptor_t, 40);
VESKA_CLAP_CHECK_OFFSET(clap_preset_discovery_provider_descriptor_t, id, 16);
VESKA_CLAP_CHECK_OFFSET(clap_preset_discovery_provider_descriptor_t, vendor, 32);

typedef struct clap_preset_discovery_provider {
    const clap_preset_discovery_provider_descriptor_t* desc;
    void* provider_data;
    /* Declares filetypes, locations and soundpacks to the indexer. */
    bool (*init)(const struct clap_preset_discovery_provider* provider);
    /* Ends the provider's life, so no other call on it may follow. */
    void (*destroy)(const struct clap_preset_discovery_provider* provider);
    /* Called once per location after init; the answers arrive through metadata_receiver while the
       call runs. The kind and location follow the same pairing as above, so location is null for
       presets inside the plug-in. */
    bool (*get_metadata)(const struct clap_preset_discovery_provider* provider,
                         uint32_t location_kind, const char* location,
                         const clap_preset_discovery_metadata_receiver_t* metadata_receiver);
    const void* (*get_extension)(const struct clap_preset_discovery_provider* provider,
                                 const char* extension_id);
} clap_preset_discovery_provider_t;
VESKA_CLAP_CHECK_SIZE(clap_preset_discovery_provider_t, 48);
VESKA_CLAP_CHECK_OFFSET(clap_preset_discovery_provider_t, init, 16);
VESKA_CLAP_CHECK_OFFSET(clap_preset_discovery_provider_t, get_metadata, 32);
VESKA_CLAP_CHECK_OFFSET(clap_preset_discovery_provider_t, get_extension, 40);

typedef struct clap_preset_discovery_indexer {
    clap_version_t clap_version;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    void* indexer_data;
    /* Like the next two, called by the provider from its init. False means the indexer did not
       accept the declaration. */
    bool (*declare_filetype)(const struct clap_preset_discovery_indexer* indexer,
                             const clap_preset_discovery_filetype_t* filetype);
    bool (*declare_location)(const struct clap_preset_discovery_indexer* indexer,
                             const clap_preset_discovery_location_t* location);
    bool (*declare_soundpack)(const struct clap_preset_discovery_indexer* indexer,
                              const clap_preset_discovery_soundpack_t* soundpack);
    const void* (*get_extension)(const struct clap_preset_discovery_indexer* indexer,
                                 const char* extension_id);
} clap_preset_discovery_indexer_t;
/* 16 bytes of padded version and nine 8-byte members, as in clap_host_t, but with the data pointer
   after the texts instead of before them. */
VESKA_CLAP_CHECK_SIZE(clap_preset_discovery_indexer_t, 88);
VESKA_CLAP_CHECK_OFFSET(clap_preset_discovery_indexer_t, name, 16);
VESKA_CLAP_CHECK_OFFSET(clap_preset_discovery_indexer_t, indexer_data, 48);
VESKA_CLAP_CHECK_OFFSET(clap_preset_discovery_indexer_t, declare_filetype, 56);
VESKA_CLAP_CHECK_OFFSET(clap_preset_discovery_indexer_t, declare_location, 64);
VESKA_CLAP_CHECK_OFFSET(clap_preset_discovery_indexer_t, declare_soundpack, 72);
VESKA_CLAP_CHECK_OFFSET(clap_preset_discovery_indexer_t, get_extension, 80);

typedef struct clap_preset_discovery_factory {
    uint32_t (*count)(const struct clap_preset_discovery_factory* factory);
    const clap_preset_discovery_provider_descriptor_t* (*get_descriptor)(
        const struct clap_preset_discovery_factory* factory, uint32_t index);
    /* Like create_plugin, chooses by id and returns null on failure. The result still needs init
       before it is used. */
    const clap_preset_discovery_provider_t* (*create)(
        const struct clap_preset_discovery_factory* factory,
        const clap_preset_discovery_indexer_t* indexer, const char* provider_id);
} clap_preset_discovery_factory_t;
VESKA_CLAP_CHECK_SIZE(clap_preset_discovery_factory_t, 24);

/* ---------------------------------------------------------------------------------------------- */
/* Extension: preset-load */

static const VESKA_CLAP_CONSTEXPR char CLAP_EXT_PRESET_LOAD[] = "clap.preset-load/2";
/* The draft name of the same extension, for partners that know only that one. */
static const VESKA_CLAP_CONSTEXPR char CLAP_EXT_PRESET_LOAD_COMPAT[] = "clap.preset-load.draft/2";

typedef struct clap_plugin_preset_load {
    /* location_kind: clap_preset_discovery_location_kind; load_key may be null. */
    bool (*from_location)(const clap_plugin_t* plugin, uint32_t location_kind, const char* location,
                          const char* load_key);
} clap_plugin_preset_load_t;
VESKA_CLAP_CHECK_SIZE(clap_plugin_preset_load_t, 8);

typedef struct clap_host_preset_load {
    /* Repeats the location and key of the failed load, so the host can tell which request it
       belongs to. os_error is the system's error number and msg the text for people. */
    void (*on_error)(const clap_host_t* host, uint32_t location_kind, const char* location,
                     const char* load_key, int32_t os_error, const char* msg);
    void (*loaded)(const clap_host_t* host, uint32_t location_kind, const char* location,
                   const char* load_key);
} clap_host_preset_load_t;
VESKA_CLAP_CHECK_SIZE(clap_host_preset_load_t, 16);

/* ---------------------------------------------------------------------------------------------- */
/* Host extensions: log and thread-check */

static const VESKA_CLAP_CONSTEXPR char CLAP_EXT_LOG[] = "clap.log";

/* 0 to 4 rise in severity. 5 and 6 tell which side broke the rules rather than a higher level, so
   a filter of the form "severity >= error" lets them through too. */
enum {
    CLAP_LOG_DEBUG = 0,
    CLAP_LOG_INFO = 1,
    CLAP_LOG_WARNING = 2,
    CLAP_LOG_ERROR = 3,
    CLAP_LOG_FATAL = 4,
    CLAP_LOG_HOST_MISBEHAVING = 5,
    CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};
typedef int32_t clap_log_severity;

typedef struct clap_host_log {
    void (*log)(const clap_host_t* host, clap_log_severity severity, const char* msg); /* any */
} clap_host_log_t;
VESKA_CLAP_CHECK_SIZE(clap_host_log_t, 8);

static const VESKA_CLAP_CONSTEXPR char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";

typedef struct clap_host_thread_check {
    /* Two separate questions: on a worker thread both answers may be false, so "not main" does not
       by itself mean "audio". */
    bool (*is_main_thread)(const clap_host_t* host);
    bool (*is_audio_thread)(const clap_host_t* host);
} clap_host_thread_check_t;
VESKA_CLAP_CHECK_SIZE(clap_host_thread_check_t, 16);

#undef VESKA_CLAP_CHECK_OFFSET
#undef VESKA_CLAP_CHECK_SIZE
#undef VESKA_CLAP_STATIC_ASSERT
#undef VESKA_CLAP_CONSTEXPR

#ifdef __cplusplus
}
#endif
