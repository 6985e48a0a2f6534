// The sizes and offsets of the CLAP records are checked where they are declared; these checks cover
// what a static_assert in the header does not: the values of the ids, constants and flags (a wrong
// string or bit compiles fine and only fails against a real host), and the C++ properties the
// framework relies on when it copies records byte-wise.
#include "veska/clap/clap_abi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <type_traits>

namespace {

// Records the framework fills with memset/memcpy or reads straight out of host memory.
template <typename T>
constexpr bool is_plain_record = std::is_standard_layout_v<T>&& std::is_trivially_copyable_v<T>;

// Standard layout gives the members the offsets a C compiler would choose, and trivial copyability
// makes memcpy legal. Giving one of these records a virtual function, a std::string or its own
// copy constructor stops the build here.
static_assert(is_plain_record<clap_event_header_t>);
static_assert(is_plain_record<clap_event_note_t>);
static_assert(is_plain_record<clap_event_note_expression_t>);
static_assert(is_plain_record<clap_event_param_value_t>);
static_assert(is_plain_record<clap_event_param_mod_t>);
static_assert(is_plain_record<clap_event_param_gesture_t>);
static_assert(is_plain_record<clap_event_transport_t>);
static_assert(is_plain_record<clap_event_midi_t>);
// Plain does not mean self-contained: this record points to its message bytes, so a byte-wise copy
// shares the buffer with the original and is of use only as long as that buffer lives.
static_assert(is_plain_record<clap_event_midi_sysex_t>);
static_assert(is_plain_record<clap_event_midi2_t>);
// From here on the records describe parameters, ports, pages and windows and are not events. They
// cross the boundary between host and plug-in by pointer, so both sides must see the same bytes.
static_assert(is_plain_record<clap_param_info_t>);
static_assert(is_plain_record<clap_audio_port_info_t>);
static_assert(is_plain_record<clap_audio_ports_config_t>);
static_assert(is_plain_record<clap_note_port_info_t>);
static_assert(is_plain_record<clap_remote_controls_page_t>);
static_assert(is_plain_record<clap_window_t>);

// Every event starts with its header, so a header pointer converts to the full record.
static_assert(offsetof(clap_event_note_t, header) == 0);
// Offset 0 alone is not enough for the cast; together with the standard layout asserted above, the
// language lets a pointer to the first member be converted to a pointer to the whole record.
static_assert(offsetof(clap_event_param_value_t, header) == 0);
static_assert(offsetof(clap_event_transport_t, header) == 0);
static_assert(offsetof(clap_event_midi2_t, header) == 0);

// Records holding a double or a pointer must be 8-aligned in an event buffer; the others 4.
static_assert(alignof(clap_event_header_t) == 4);
// These hold nothing wider than 32 bits. A gesture event is a 16-byte header plus a 4-byte id, 20
// bytes in all, so in a packed buffer the next event may begin at an offset that is a multiple of
// 4 but not of 8.
static_assert(alignof(clap_event_param_gesture_t) == 4);
static_assert(alignof(clap_event_midi_t) == 4);
static_assert(alignof(clap_event_midi2_t) == 4);
// After a 20-byte gesture event a note event must therefore start at offset 24, not 20. Code that
// lays out events back to back has to round the offset up first, or the read of the double is
// misaligned.
static_assert(alignof(clap_event_note_t) == 8);
static_assert(alignof(clap_event_param_value_t) == 8);
static_assert(alignof(clap_event_transport_t) == 8);
// Its 8 comes from the pointer, so this line holds only where pointers are 8-aligned, as on 64-bit
// targets.
static_assert(alignof(clap_event_midi_sysex_t) == 8);

// The id strings are usable in constant expressions (the framework compares them in tables).
static_assert(std::string_view(CLAP_EXT_PARAMS) == "clap.params");

// The fields are string_view so that EXPECT_EQ compares the characters; with const char* it would
// compare addresses. The views refer to string literals, which live as long as the program.
struct IdCase {
    std::string_view actual;
    std::string_view expected;
};

// Hosts and plug-ins find each other's extensions by comparing these strings in full, suffix
// included. One wrong character makes a lookup come back empty, with no error to explain it. The
// COMPAT ids are older spellings of the same extension and differ in more than the number:
// "clap.remote-controls/2" goes with "clap.remote-controls.draft/2". An id is covered only if it
// has a row here.
TEST(ClapAbi, ExtensionAndFactoryIdsHaveTheirPublishedText) {
    const IdCase cases[] = {
        {CLAP_PLUGIN_FACTORY_ID, "clap.plugin-factory"},
        {CLAP_PRESET_DISCOVERY_FACTORY_ID, "clap.preset-discovery-factory/2"},
        {CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT, "clap.preset-discovery-factory/draft-2"},
        {CLAP_EXT_PARAMS, "clap.params"},
        {CLAP_EXT_STATE, "clap.state"},
        {CLAP_EXT_LATENCY, "clap.latency"},
        {CLAP_EXT_TAIL, "clap.tail"},
        {CLAP_EXT_AUDIO_PORTS, "clap.audio-ports"},
        {CLAP_EXT_AUDIO_PORTS_CONFIG, "clap.audio-ports-config"},
        {CLAP_EXT_AUDIO_PORTS_CONFIG_INFO, "clap.audio-ports-config-info/1"},
        {CLAP_EXT_AUDIO_PORTS_CONFIG_INFO_COMPAT, "clap.audio-ports-config-info/draft-0"},
        {CLAP_EXT_NOTE_PORTS, "clap.note-ports"},
        {CLAP_EXT_RENDER, "clap.render"},
        {CLAP_EXT_REMOTE_CONTROLS, "clap.remote-controls/2"},
        {CLAP_EXT_REMOTE_CONTROLS_COMPAT, "clap.remote-controls.draft/2"},
        {CLAP_EXT_GUI, "clap.gui"},
        {CLAP_EXT_PRESET_LOAD, "clap.preset-load/2"},
        {CLAP_EXT_PRESET_LOAD_COMPAT, "clap.preset-load.draft/2"},
        {CLAP_EXT_LOG, "clap.log"},
        {CLAP_EXT_THREAD_CHECK, "clap.thread-check"},
        {CLAP_PORT_MONO, "mono"},
        {CLAP_PORT_STEREO, "stereo"},
        {CLAP_WINDOW_API_X11, "x11"},
        {CLAP_ENTRY_SYMBOL, "clap_entry"},
        {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, "audio-effect"},
        {CLAP_PLUGIN_FEATURE_INSTRUMENT, "instrument"},
        {CLAP_PLUGIN_FEATURE_SYNTHESIZER, "synthesizer"},
        {CLAP_PLUGIN_FEATURE_NOTE_EFFECT, "note-effect"},
        {CLAP_PLUGIN_FEATURE_ANALYZER, "analyzer"},
        {CLAP_PLUGIN_FEATURE_UTILITY, "utility"},
    };
    for (const IdCase& c : cases) {
        // The trace names the row when a check fails. EXPECT_EQ does not end the test, so one run
        // reports each wrong id.
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.actual, c.expected);
    }
}

// Both values are 64-bit signed so that enums, signed and unsigned constants fit one table.
// CLAP_INVALID_ID stays 4294967295 and does not turn into -1, and the two time factors,
// 2147483648, are one more than a 32-bit int can hold.
struct ValueCase {
    // Printed on failure, because a bare mismatch such as 4 against 8 would not tell which
    // constant is wrong.
    const char* name;
    std::int64_t actual;
    std::int64_t expected;
};

// The table mixes two kinds of number. Event types, process results and log levels are ordinals,
// where an entry inserted in the middle shifts the ones after it. The flags are single bits meant
// to be combined, so a transport that has a tempo and is playing carries 1 + 16 = 17, and two
// flags of one group sharing a bit could not be told apart.
TEST(ClapAbi, ConstantsHaveTheirPublishedValues) {
    // Some runs are checked at selected points only. The parameter flags go from bit 5 to bit 9
    // and from bit 10 to bit 14, the per-note, per-key and per-channel variants lying between.
    // Pressure, 6, is the last note expression, and 6 is also the last log level, so a slip
    // earlier in those enums shows up in these rows. The time factors are fixed-point scales: 1.5
    // beats is stored as 3221225472.
    const ValueCase cases[] = {
        {"CLAP_VERSION_MAJOR", CLAP_VERSION_MAJOR, 1},
        {"CLAP_VERSION_MINOR", CLAP_VERSION_MINOR, 2},
        {"CLAP_VERSION_REVISION", CLAP_VERSION_REVISION, 2},
        {"CLAP_INVALID_ID", CLAP_INVALID_ID, 0xFFFFFFFFll},
        {"CLAP_NAME_SIZE", CLAP_NAME_SIZE, 256},
        {"CLAP_PATH_SIZE", CLAP_PATH_SIZE, 1024},
        {"CLAP_CORE_EVENT_SPACE_ID", CLAP_CORE_EVENT_SPACE_ID, 0},
        {"CLAP_BEATTIME_FACTOR", CLAP_BEATTIME_FACTOR, 2147483648ll},
        {"CLAP_SECTIME_FACTOR", CLAP_SECTIME_FACTOR, 2147483648ll},
        // Event types.
        {"CLAP_EVENT_NOTE_ON", CLAP_EVENT_NOTE_ON, 0},
        {"CLAP_EVENT_NOTE_OFF", CLAP_EVENT_NOTE_OFF, 1},
        {"CLAP_EVENT_NOTE_CHOKE", CLAP_EVENT_NOTE_CHOKE, 2},
        {"CLAP_EVENT_NOTE_END", CLAP_EVENT_NOTE_END, 3},
        {"CLAP_EVENT_NOTE_EXPRESSION", CLAP_EVENT_NOTE_EXPRESSION, 4},
        {"CLAP_EVENT_PARAM_VALUE", CLAP_EVENT_PARAM_VALUE, 5},
        {"CLAP_EVENT_PARAM_MOD", CLAP_EVENT_PARAM_MOD, 6},
        {"CLAP_EVENT_PARAM_GESTURE_BEGIN", CLAP_EVENT_PARAM_GESTURE_BEGIN, 7},
        {"CLAP_EVENT_PARAM_GESTURE_END", CLAP_EVENT_PARAM_GESTURE_END, 8},
        {"CLAP_EVENT_TRANSPORT", CLAP_EVENT_TRANSPORT, 9},
        {"CLAP_EVENT_MIDI", CLAP_EVENT_MIDI, 10},
        {"CLAP_EVENT_MIDI_SYSEX", CLAP_EVENT_MIDI_SYSEX, 11},
        {"CLAP_EVENT_MIDI2", CLAP_EVENT_MIDI2, 12},
        {"CLAP_EVENT_IS_LIVE", CLAP_EVENT_IS_LIVE, 1},
        {"CLAP_EVENT_DONT_RECORD", CLAP_EVENT_DONT_RECORD, 2},
        {"CLAP_NOTE_EXPRESSION_PRESSURE", CLAP_NOTE_EXPRESSION_PRESSURE, 6},
        // Transport flags.
        {"CLAP_TRANSPORT_HAS_TEMPO", CLAP_TRANSPORT_HAS_TEMPO, 1},
        {"CLAP_TRANSPORT_HAS_BEATS_TIMELINE", CLAP_TRANSPORT_HAS_BEATS_TIMELINE, 2},
        {"CLAP_TRANSPORT_HAS_SECONDS_TIMELINE", CLAP_TRANSPORT_HAS_SECONDS_TIMELINE, 4},
        {"CLAP_TRANSPORT_HAS_TIME_SIGNATURE", CLAP_TRANSPORT_HAS_TIME_SIGNATURE, 8},
        {"CLAP_TRANSPORT_IS_PLAYING", CLAP_TRANSPORT_IS_PLAYING, 16},
        {"CLAP_TRANSPORT_IS_RECORDING", CLAP_TRANSPORT_IS_RECORDING, 32},
        {"CLAP_TRANSPORT_IS_LOOP_ACTIVE", CLAP_TRANSPORT_IS_LOOP_ACTIVE, 64},
        {"CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL", CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL, 128},
        // Process status.
        {"CLAP_PROCESS_ERROR", CLAP_PROCESS_ERROR, 0},
        {"CLAP_PROCESS_CONTINUE", CLAP_PROCESS_CONTINUE, 1},
        {"CLAP_PROCESS_CONTINUE_IF_NOT_QUIET", CLAP_PROCESS_CONTINUE_IF_NOT_QUIET, 2},
        {"CLAP_PROCESS_TAIL", CLAP_PROCESS_TAIL, 3},
        {"CLAP_PROCESS_SLEEP", CLAP_PROCESS_SLEEP, 4},
        // Parameter flags.
        {"CLAP_PARAM_IS_STEPPED", CLAP_PARAM_IS_STEPPED, 1 << 0},
        {"CLAP_PARAM_IS_PERIODIC", CLAP_PARAM_IS_PERIODIC, 1 << 1},
        {"CLAP_PARAM_IS_HIDDEN", CLAP_PARAM_IS_HIDDEN, 1 << 2},
        {"CLAP_PARAM_IS_READONLY", CLAP_PARAM_IS_READONLY, 1 << 3},
        {"CLAP_PARAM_IS_BYPASS", CLAP_PARAM_IS_BYPASS, 1 << 4},
        {"CLAP_PARAM_IS_AUTOMATABLE", CLAP_PARAM_IS_AUTOMATABLE, 1 << 5},
        {"CLAP_PARAM_IS_AUTOMATABLE_PER_PORT", CLAP_PARAM_IS_AUTOMATABLE_PER_PORT, 1 << 9},
        {"CLAP_PARAM_IS_MODULATABLE", CLAP_PARAM_IS_MODULATABLE, 1 << 10},
        {"CLAP_PARAM_IS_MODULATABLE_PER_PORT", CLAP_PARAM_IS_MODULATABLE_PER_PORT, 1 << 14},
        {"CLAP_PARAM_REQUIRES_PROCESS", CLAP_PARAM_REQUIRES_PROCESS, 1 << 15},
        {"CLAP_PARAM_IS_ENUM", CLAP_PARAM_IS_ENUM, 1 << 16},
        {"CLAP_PARAM_RESCAN_VALUES", CLAP_PARAM_RESCAN_VALUES, 1},
        {"CLAP_PARAM_RESCAN_TEXT", CLAP_PARAM_RESCAN_TEXT, 2},
        {"CLAP_PARAM_RESCAN_INFO", CLAP_PARAM_RESCAN_INFO, 4},
        {"CLAP_PARAM_RESCAN_ALL", CLAP_PARAM_RESCAN_ALL, 8},
        {"CLAP_PARAM_CLEAR_ALL", CLAP_PARAM_CLEAR_ALL, 1},
        {"CLAP_PARAM_CLEAR_AUTOMATIONS", CLAP_PARAM_CLEAR_AUTOMATIONS, 2},
        {"CLAP_PARAM_CLEAR_MODULATIONS", CLAP_PARAM_CLEAR_MODULATIONS, 4},
        // Ports.
        {"CLAP_AUDIO_PORT_IS_MAIN", CLAP_AUDIO_PORT_IS_MAIN, 1},
        {"CLAP_AUDIO_PORT_SUPPORTS_64BITS", CLAP_AUDIO_PORT_SUPPORTS_64BITS, 2},
        {"CLAP_AUDIO_PORT_PREFERS_64BITS", CLAP_AUDIO_PORT_PREFERS_64BITS, 4},
        {"CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE", CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE,
         8},
        {"CLAP_NOTE_DIALECT_CLAP", CLAP_NOTE_DIALECT_CLAP, 1},
        {"CLAP_NOTE_DIALECT_MIDI", CLAP_NOTE_DIALECT_MIDI, 2},
        {"CLAP_NOTE_DIALECT_MIDI_MPE", CLAP_NOTE_DIALECT_MIDI_MPE, 4},
        {"CLAP_NOTE_DIALECT_MIDI2", CLAP_NOTE_DIALECT_MIDI2, 8},
        // Render, remote controls, presets, log.
        {"CLAP_RENDER_REALTIME", CLAP_RENDER_REALTIME, 0},
        {"CLAP_RENDER_OFFLINE", CLAP_RENDER_OFFLINE, 1},
        {"CLAP_REMOTE_CONTROLS_COUNT", CLAP_REMOTE_CONTROLS_COUNT, 8},
        {"CLAP_PRESET_DISCOVERY_LOCATION_FILE", CLAP_PRESET_DISCOVERY_LOCATION_FILE, 0},
        {"CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN", CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, 1},
        {"CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT", CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, 1},
        {"CLAP_PRESET_DISCOVERY_IS_USER_CONTENT", CLAP_PRESET_DISCOVERY_IS_USER_CONTENT, 2},
        {"CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT", CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT, 4},
        {"CLAP_PRESET_DISCOVERY_IS_FAVORITE", CLAP_PRESET_DISCOVERY_IS_FAVORITE, 8},
        {"CLAP_LOG_DEBUG", CLAP_LOG_DEBUG, 0},
        {"CLAP_LOG_ERROR", CLAP_LOG_ERROR, 3},
        {"CLAP_LOG_PLUGIN_MISBEHAVING", CLAP_LOG_PLUGIN_MISBEHAVING, 6},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

// Compatibility depends on the major number alone: anything from 1 up is accepted, whatever the
// minor and revision say.
TEST(ClapAbi, VersionInitIsTheOneWeShipAndOnlyMajorZeroIsIncompatible) {
    // The macro is a braced list, so it can initialise a variable but cannot stand as an argument
    // inside EXPECT_EQ.
    const clap_version_t ours = CLAP_VERSION_INIT;
    // The fields are unsigned, hence the u suffix; a plain 1 would compare signed with unsigned.
    EXPECT_EQ(ours.major, 1u);
    EXPECT_EQ(ours.minor, 2u);
    EXPECT_EQ(ours.revision, 2u);
    EXPECT_TRUE(clap_version_is_compatible(ours));
    // The lowest accepted version, older than ours in minor and revision.
    EXPECT_TRUE(clap_version_is_compatible(clap_version_t{1, 0, 0}));
    // A newer major passes too, so the check is a lower bound and not a test for equality.
    EXPECT_TRUE(clap_version_is_compatible(clap_version_t{2, 0, 0}));
    // A minor of 26, far above our 2, does not make up for major 0.
    EXPECT_FALSE(clap_version_is_compatible(clap_version_t{0, 26, 0}));
}

} // namespace
