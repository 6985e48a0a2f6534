/*
 * Checks the conversion between CLAP event records and veska's own event list in both directions,
 * plus the edit queue, block splitting and parameter application that sit beside it. Small
 * builders make host records, HostInput serves them through a C callback table, and Converted runs
 * the conversion and keeps the resulting list together with the note bitmaps. Bitmaps carry over
 * from one run to the next while the list is rebuilt, which is how a note off in a later block can
 * find notes started in an earlier one. On the way out, HostOutput copies what the sender pushes
 * so that the bytes can be compared afterwards. The last test chains the steps for a whole block
 * and requires that none of them allocates.
 */
#include "stub_params.hpp"
#include "veska/clap/event_conversion.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <string>
#include <vector>

// ---- allocation counting ---------------------------------------------------------------------
// Every form of the global operator new of this test binary counts inside a counting window.
#include "allocation_counter.hpp"

namespace veska {
namespace {

// ---- host-side fixtures ----------------------------------------------------------------------

clap_event_header_t header(std::uint32_t size, std::uint32_t time, std::uint16_t type) {
    // Value-initialising first leaves flags at 0, the one header field not set here. The size is
    // taken from the caller because several tests deliberately announce a size that differs from
    // the record's real one.
    clap_event_header_t h{};
    h.size = size;
    h.time = time;
    h.space_id = CLAP_CORE_EVENT_SPACE_ID;
    h.type = type;
    return h;
}

// Port, channel and key are plain ints so that tests can pass wildcards (-1) and out-of-range
// numbers such as 300 or 128. They are narrowed to the 16-bit signed fields of the CLAP record,
// which hold those values unchanged.
clap_event_note_t host_note(std::uint16_t type, std::uint32_t time, int port, int channel, int key,
                            double velocity) {
    clap_event_note_t e{};
    e.header = header(sizeof(e), time, type);
    // In CLAP a note id of -1 means that none is given, so the note is addressed by port, channel
    // and key alone.
    e.note_id = -1;
    e.port_index = static_cast<std::int16_t>(port);
    e.channel = static_cast<std::int16_t>(channel);
    e.key = static_cast<std::int16_t>(key);
    e.velocity = velocity;
    return e;
}

// The valid range of value depends on the expression id: the cases below use 0 to 4 for volume,
// semitones for tuning and 0 to 1 for the others.
clap_event_note_expression_t host_expression(int id, std::uint32_t time, int port, int channel,
                                             int key, double value) {
    clap_event_note_expression_t e{};
    e.header = header(sizeof(e), time, CLAP_EVENT_NOTE_EXPRESSION);
    e.expression_id = id;
    e.note_id = -1;
    e.port_index = static_cast<std::int16_t>(port);
    e.channel = static_cast<std::int16_t>(channel);
    e.key = static_cast<std::int16_t>(key);
    e.value = value;
    return e;
}

// The note address is filled with specific, distinct numbers instead of wildcards. The parameter
// test then expects port 0 in the converted event, which shows that port_index 3 of the record
// does not leak into it.
clap_event_param_value_t host_param_value(std::uint32_t time, std::uint32_t id, double value) {
    clap_event_param_value_t e{};
    e.header = header(sizeof(e), time, CLAP_EVENT_PARAM_VALUE);
    e.param_id = id;
    e.note_id = 5;
    e.port_index = 3;
    e.channel = 2;
    e.key = 1;
    e.value = value;
    return e;
}

// Unlike the value builder, this one leaves port, channel and key as wildcards and lets the caller
// choose the note id, because the converted modulation event keeps that id and splitting depends
// on it.
clap_event_param_mod_t host_param_mod(std::uint32_t time, std::uint32_t id, double amount,
                                      std::int32_t note_id) {
    clap_event_param_mod_t e{};
    e.header = header(sizeof(e), time, CLAP_EVENT_PARAM_MOD);
    e.param_id = id;
    e.note_id = note_id;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.amount = amount;
    return e;
}

// The port field of this record is unsigned, so there is no wildcard here: a port of -1 would
// arrive as 65535. The data bytes are stored without masking, which lets tests send bytes with the
// top bit set.
clap_event_midi_t host_midi(std::uint32_t time, int port, std::uint8_t s, std::uint8_t d1,
                            std::uint8_t d2) {
    clap_event_midi_t e{};
    e.header = header(sizeof(e), time, CLAP_EVENT_MIDI);
    e.port_index = static_cast<std::uint16_t>(port);
    e.data[0] = s;
    e.data[1] = d1;
    e.data[2] = d2;
    return e;
}

// A 64-bit channel-voice message: type 4, group, status, channel, two index bytes, data word.
clap_event_midi2_t host_midi2(std::uint32_t time, unsigned group, unsigned status, unsigned channel,
                              unsigned index1, unsigned index2, std::uint32_t data,
                              unsigned type = 4) {
    clap_event_midi2_t e{};
    e.header = header(sizeof(e), time, CLAP_EVENT_MIDI2);
    e.port_index = 0;
    // Worked example: type 4, group 2, status 0, channel 5, index bytes 60 and 74 give 0x42053C4A.
    // The arguments are not masked, so a value wider than its field would spill into the
    // neighbouring one.
    e.data[0] = type << 28 | group << 24 | status << 20 | channel << 16 | index1 << 8 | index2;
    e.data[1] = data;
    return e;
}

// The record holds only the pointer, so the caller's bytes must stay alive and in place until the
// conversion has run. Size is independent of the pointer, which allows a null buffer with a
// non-zero size.
clap_event_midi_sysex_t host_sysex(std::uint32_t time, const std::uint8_t* bytes,
                                   std::uint32_t size) {
    clap_event_midi_sysex_t e{};
    e.header = header(sizeof(e), time, CLAP_EVENT_MIDI_SYSEX);
    e.port_index = 0;
    e.buffer = bytes;
    e.size = size;
    return e;
}

// The host's input queue: each record lives in its own 8-byte aligned buffer of exactly the size
// the record has (so a header claiming more than the record would be caught by ASan).
class HostInput {
public:
    // The CLAP queue is a plain struct of function pointers, so the captureless lambdas find their
    // object through ctx.
    HostInput() {
        queue_.ctx = this;
        queue_.size = [](const clap_input_events_t* q) noexcept -> std::uint32_t {
            return static_cast<std::uint32_t>(static_cast<HostInput*>(q->ctx)->records_.size());
        };
        queue_.get = [](const clap_input_events_t* q,
                        std::uint32_t i) noexcept -> const clap_event_header_t* {
            auto& r = static_cast<HostInput*>(q->ctx)->records_[i];
            // An empty storage vector stands for a record the host fails to deliver, and is
            // reported as a null header. The index is not checked, so the converter must stay
            // below the reported size.
            return r.empty() ? nullptr : reinterpret_cast<const clap_event_header_t*>(r.data());
        };
    }
    // A copied object would carry a ctx that still points at the source object, so its callbacks
    // would read the wrong records. Copying is therefore ruled out, and declaring these also
    // suppresses the implicit moves.
    HostInput(const HostInput&) = delete;
    HostInput& operator=(const HostInput&) = delete;

    template <typename T> HostInput& add(const T& record) {
        // Storage is made of 64-bit words to get the alignment, rounding the size up: a 20-byte
        // gesture record takes (20 + 7) / 8 = 3 words, that is 24 bytes.
        std::vector<std::uint64_t> storage((sizeof(T) + 7) / 8);
        // Copies the real size of T and ignores header.size, so a record can announce a shorter or
        // longer size than the bytes behind it.
        std::memcpy(storage.data(), &record, sizeof(T));
        records_.push_back(std::move(storage));
        return *this;
    }
    HostInput& add_null() {
        records_.emplace_back();
        return *this;
    }
    const clap_input_events_t* queue() const { return &queue_; }

private:
    clap_input_events_t queue_{};
    std::vector<std::vector<std::uint64_t>> records_;
};

// The host's output queue, keeping a copy of every pushed record.
class HostOutput {
public:
    // The constructor stores this in ctx for the callback, which is again why the object can be
    // neither copied nor moved.
    HostOutput() {
        queue_.ctx = this;
        queue_.try_push = [](const clap_output_events_t* q,
                             const clap_event_header_t* h) noexcept -> bool {
            auto* self = static_cast<HostOutput*>(q->ctx);
            // The copy is made at once and takes as many bytes as the header announces, so a wrong
            // size from the sender shows up in as(). It is shallow: a sysex record keeps only its
            // buffer pointer, and the bytes it points to must still be alive when a test reads
            // them.
            std::vector<std::uint8_t> bytes(h->size);
            std::memcpy(bytes.data(), h, h->size);
            self->records.push_back(std::move(bytes));
            return false; // a refusing host: the result must be ignored
        };
    }
    HostOutput(const HostOutput&) = delete;
    HostOutput& operator=(const HostOutput&) = delete;

    const clap_output_events_t* queue() const { return &queue_; }
    // Reads a stored record back as T. A size mismatch is reported as a test failure, and the copy
    // is then limited to the smaller size so that neither buffer is overrun. An index past the end
    // makes at() throw, which also fails the test.
    template <typename T> T as(std::size_t i) const {
        T out{};
        EXPECT_EQ(records.at(i).size(), sizeof(T));
        std::memcpy(&out, records.at(i).data(), std::min(sizeof(T), records.at(i).size()));
        return out;
    }

    std::vector<std::vector<std::uint8_t>> records;

private:
    clap_output_events_t queue_{};
};

// Sets just the fields these tests vary and leaves the rest of PluginInfo at its defaults.
// expression_events picks the target form: true gives per-note and 32-bit events, false reduces
// the same input to MIDI 1 style events.
PluginInfo plugin_info(std::uint8_t note_inputs, bool expression_events,
                       std::uint8_t note_outputs = 0) {
    PluginInfo info;
    info.note_input_ports = note_inputs;
    info.note_output_ports = note_outputs;
    info.expression_events = expression_events;
    return info;
}

// State that lives across conversions. Each run() replaces the contents of list but goes on with
// the bitmaps the previous run left, so tests that need a fresh start create a new object.
struct Converted {
    EventList list;
    std::vector<NoteBitmap> bitmaps;

    // The number of bitmaps is given separately from the note port count in PluginInfo, which lets
    // a test declare more ports than it has bitmaps. The blocks are filled with zero explicitly so
    // that no note starts out active.
    explicit Converted(std::size_t ports) : bitmaps(ports) {
        for (auto& b : bitmaps) {
            b.fill(0);
        }
    }
    void run(const HostInput& in, const PluginInfo& info, bool sort = true, bool skip = false,
             double sample_rate = 48000.0) {
        convert_input_events(list, in.queue(), info, sample_rate, bitmaps, sort, skip);
    }
};

// ---- note bitmaps -----------------------------------------------------------------------------

TEST(NoteBitmap, BitLayoutIsKeyModSixtyFourOfWordChannelTimesTwoPlusKeyDivSixtyFour) {
    // The raw layout is checked through a memcpy of all 256 bytes: 16 channels times two 64-bit
    // words. Channel 3, key 70 lies in word 3 * 2 + 70 / 64 = 7 at bit 70 % 64 = 6, and the other
    // 31 words must stay zero.
    NoteBitmap b{};
    set_note_active(b, 3, 70, true);
    std::uint64_t words[32];
    std::memcpy(words, b.data(), sizeof(words));
    for (int w = 0; w < 32; ++w) {
        EXPECT_EQ(words[w], w == 3 * 2 + 1 ? std::uint64_t{1} << (70 - 64) : 0u) << w;
    }
    EXPECT_TRUE(note_active(b, 3, 70));
    EXPECT_FALSE(note_active(b, 3, 71));
    set_note_active(b, 3, 70, false);
    EXPECT_FALSE(note_active(b, 3, 70));
}

// ---- notes ------------------------------------------------------------------------------------

TEST(ConvertInput, NoteOnVelocityRoundsInSinglePrecision) {
    struct Case {
        double velocity;
        std::uint8_t expected;
    };
    // Velocity is scaled by 127, rounded to nearest and clamped. 0.5 gives 63.5 and so 64, 0.5 /
    // 127 lands on one half and goes up to 1, 0.49 / 127 goes down to 0, and NaN ends as 0. A
    // result of 0 still has to arrive as a NoteOn, as the checks below demand for every case.
    const Case cases[] = {
        {0.5, 64},        {1.2, 127},       {1.0, 127},
        {0.0, 0},         {-0.3, 0},        {std::numeric_limits<double>::quiet_NaN(), 0},
        {1.0 / 127.0, 1}, {0.5 / 127.0, 1}, {0.49 / 127.0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.velocity);
        HostInput in;
        in.add(host_note(CLAP_EVENT_NOTE_ON, 7, 0, 2, 60, c.velocity));
        Converted out(1);
        out.run(in, plugin_info(1, false));
        ASSERT_EQ(out.list.size(), 1u);
        const Event& e = out.list[0];
        EXPECT_EQ(e.kind, EventKind::NoteOn);
        EXPECT_EQ(e.time, 7u);
        EXPECT_EQ(e.payload.note.channel, 2);
        EXPECT_EQ(e.payload.note.key, 60);
        EXPECT_EQ(e.payload.note.velocity, c.expected);
        EXPECT_TRUE(note_active(out.bitmaps[0], 2, 60));
    }
}

// A note on has to name one exact note: wildcards that are legal in a note off are refused here,
// just like numbers past the ends of the ranges. Neither the list nor the bitmap may change, or a
// later wildcard release would send a note off for a note that never started.
TEST(ConvertInput, InvalidNoteOnsArePassedOver) {
    struct Case {
        const char* name;
        int port, channel, key;
    };
    const Case cases[] = {{"negative port", -1, 0, 60},
                          {"wildcard channel", 0, -1, 60},
                          {"channel 16", 0, 16, 60},
                          {"wildcard key", 0, 0, -1},
                          {"key 128", 0, 0, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostInput in;
        in.add(host_note(CLAP_EVENT_NOTE_ON, 0, c.port, c.channel, c.key, 1.0));
        Converted out(1);
        out.run(in, plugin_info(1, false));
        EXPECT_TRUE(out.list.empty());
        EXPECT_EQ(out.bitmaps[0], NoteBitmap{});
    }
}

// Falling back to port 0 applies to the bitmap as well as to the event, so the later note off
// finds the bit in the same place. Ports count from 0, so with two ports the 5, 300 and 9 all fall
// back while 1 is kept.
TEST(ConvertInput, OutOfRangePortsBecomePortZero) {
    HostInput in;
    in.add(host_note(CLAP_EVENT_NOTE_ON, 0, 5, 0, 60, 1.0));   // at or above the port count
    in.add(host_note(CLAP_EVENT_NOTE_ON, 1, 300, 0, 61, 1.0)); // beyond a byte
    in.add(host_midi(2, 9, 0x90, 62, 100));
    in.add(host_note(CLAP_EVENT_NOTE_ON, 3, 1, 0, 63, 1.0)); // a real second port
    Converted out(2);
    out.run(in, plugin_info(2, false));
    ASSERT_EQ(out.list.size(), 4u);
    EXPECT_EQ(out.list[0].port, 0);
    EXPECT_EQ(out.list[1].port, 0);
    EXPECT_EQ(out.list[2].port, 0);
    EXPECT_EQ(out.list[3].port, 1);
    EXPECT_TRUE(note_active(out.bitmaps[0], 0, 60));
    EXPECT_TRUE(note_active(out.bitmaps[0], 0, 61));
    EXPECT_FALSE(note_active(out.bitmaps[0], 0, 62)); // MIDI notes never touch the bitmaps
    EXPECT_TRUE(note_active(out.bitmaps[1], 0, 63));
}

// Port 1 is valid by the port count but has no bitmap. The event must still be delivered, and its
// bit must not land in the bitmap of another port.
TEST(ConvertInput, NoteOnOfPortWithoutBitmapStillArrives) {
    HostInput in;
    in.add(host_note(CLAP_EVENT_NOTE_ON, 0, 1, 0, 60, 1.0));
    Converted out(1); // two ports declared, one bitmap block
    out.run(in, plugin_info(2, false));
    ASSERT_EQ(out.list.size(), 1u);
    EXPECT_EQ(out.list[0].port, 1);
    EXPECT_EQ(out.bitmaps[0], NoteBitmap{});
}

// Reduces a list to (channel, key) pairs in list order so that a whole release can be compared at
// once. EXPECT is used because the ASSERT macros return without a value and cannot be used in a
// function that returns one.
std::vector<std::pair<int, int>> note_offs(const EventList& list) {
    std::vector<std::pair<int, int>> out;
    for (const Event& e : list) {
        EXPECT_EQ(e.kind, EventKind::NoteOff);
        out.emplace_back(e.payload.note.channel, e.payload.note.key);
    }
    return out;
}

// Starts four notes in one conversion and releases them in later ones. The out-of-order arrival
// makes it visible that releases follow the bitmap, by channel and then by key, and not the order
// in which the notes were played.
class NoteOffTest : public ::testing::Test {
protected:
    // Active notes: channel 3 keys 70, 60, 64 (in that order of arrival), channel 4 key 60.
    void SetUp() override {
        HostInput in;
        in.add(host_note(CLAP_EVENT_NOTE_ON, 0, 0, 3, 70, 1.0));
        in.add(host_note(CLAP_EVENT_NOTE_ON, 0, 0, 3, 60, 1.0));
        in.add(host_note(CLAP_EVENT_NOTE_ON, 0, 0, 3, 64, 1.0));
        in.add(host_note(CLAP_EVENT_NOTE_ON, 0, 0, 4, 60, 1.0));
        conv.run(in, plugin_info(1, false));
    }
    // Runs one release event as a block of its own. The run clears the note ons left by SetUp from
    // conv.list, so afterwards the list holds only what this release produced, while the bitmaps
    // still know the active notes.
    void off(int port, int channel, int key, std::uint16_t type = CLAP_EVENT_NOTE_OFF,
             double velocity = 0.5) {
        HostInput in;
        in.add(host_note(type, 9, port, channel, key, velocity));
        conv.run(in, plugin_info(1, false));
    }
    Converted conv{1};
};

TEST_F(NoteOffTest, WildcardKeyReleasesActiveKeysOfChannelInAscendingOrder) {
    off(0, 3, -1);
    EXPECT_EQ(note_offs(conv.list), (std::vector<std::pair<int, int>>{{3, 60}, {3, 64}, {3, 70}}));
    // The default release velocity 0.5 goes through the same scaling as a note on, 63.5 rounded up
    // to 64.
    EXPECT_EQ(conv.list[0].payload.note.velocity, 64);
    EXPECT_EQ(conv.list[0].time, 9u);
    EXPECT_FALSE(note_active(conv.bitmaps[0], 3, 64));
    EXPECT_TRUE(note_active(conv.bitmaps[0], 4, 60));
    // The first release cleared the bits, so repeating the same wildcard finds nothing and must
    // give no events.
    off(0, 3, -1);
    EXPECT_TRUE(conv.list.empty());
}

TEST_F(NoteOffTest, WildcardChannelReleasesKeyOnEveryChannelInChannelOrder) {
    off(0, -1, 60);
    EXPECT_EQ(note_offs(conv.list), (std::vector<std::pair<int, int>>{{3, 60}, {4, 60}}));
    EXPECT_TRUE(note_active(conv.bitmaps[0], 3, 70));
}

// Port, channel and key are all -1 here. With one port the port wildcard visits just port 0, and
// the bitmap has to be entirely empty afterwards.
TEST_F(NoteOffTest, AllWildcardsReleaseEverythingIncludingPortWildcard) {
    off(-1, -1, -1);
    EXPECT_EQ(note_offs(conv.list),
              (std::vector<std::pair<int, int>>{{3, 60}, {3, 64}, {3, 70}, {4, 60}}));
    EXPECT_EQ(conv.bitmaps[0], NoteBitmap{});
}

// A fully specified release is passed on whether or not its bit is set; only wildcards consult the
// bitmap to decide what to send. A choke also ignores the velocity in the record: 1.0 goes in and
// 0 comes out.
TEST_F(NoteOffTest, ChokeOfInactiveNoteStillGivesNoteOffWithVelocityZero) {
    off(0, 5, 10, CLAP_EVENT_NOTE_CHOKE, 1.0);
    EXPECT_EQ(note_offs(conv.list), (std::vector<std::pair<int, int>>{{5, 10}}));
    EXPECT_EQ(conv.list[0].payload.note.velocity, 0);
    off(0, 3, 64, CLAP_EVENT_NOTE_CHOKE, 1.0);
    EXPECT_FALSE(note_active(conv.bitmaps[0], 3, 64));
}

// Only -1 is a wildcard. Other negative numbers such as -2 and -5 are invalid, just like channel
// 16 and key 128, and must not be widened into a release of several notes.
TEST_F(NoteOffTest, InvalidChannelOrKeyProducesNothing) {
    for (auto [channel, key] :
         {std::pair{16, 60}, std::pair{-2, 60}, std::pair{3, 128}, std::pair{3, -5}}) {
        off(0, channel, key);
        EXPECT_TRUE(conv.list.empty()) << channel << " " << key;
    }
    EXPECT_TRUE(note_active(conv.bitmaps[0], 3, 60));
}

// The two releases differ in how they treat ports without active notes. Key 41 is named, so both
// ports get a note off although it sounds on neither; the wildcard key expands through each port's
// bitmap and so gives only key 40 on port 1.
TEST(ConvertInput, PortWildcardAddressesEveryNotePort) {
    HostInput on;
    on.add(host_note(CLAP_EVENT_NOTE_ON, 0, 1, 0, 40, 1.0));
    Converted conv(2);
    conv.run(on, plugin_info(2, false));

    HostInput off;
    off.add(host_note(CLAP_EVENT_NOTE_OFF, 0, -1, 0, 41, 0.0)); // specific: one per port
    off.add(host_note(CLAP_EVENT_NOTE_OFF, 1, -1, 0, -1, 0.0)); // wildcard: only port 1 has one
    conv.run(off, plugin_info(2, false));
    ASSERT_EQ(conv.list.size(), 3u);
    EXPECT_EQ(conv.list[0].port, 0);
    EXPECT_EQ(conv.list[0].payload.note.key, 41);
    EXPECT_EQ(conv.list[1].port, 1);
    EXPECT_EQ(conv.list[1].payload.note.key, 41);
    EXPECT_EQ(conv.list[2].port, 1);
    EXPECT_EQ(conv.list[2].payload.note.key, 40);
    EXPECT_FALSE(note_active(conv.bitmaps[1], 0, 40));
}

// Both records are in one block, so the release depends on the bit that the note on before it has
// just set. Records therefore have to update the bitmaps in queue order. Port 7 falls back to 0,
// the same rule as for note ons.
TEST(ConvertInput, NoteOffOnOutOfRangePortReleasesPortZero) {
    HostInput in;
    in.add(host_note(CLAP_EVENT_NOTE_ON, 0, 0, 1, 50, 1.0));
    in.add(host_note(CLAP_EVENT_NOTE_OFF, 1, 7, 1, -1, 0.0));
    Converted conv(1);
    conv.run(in, plugin_info(1, false));
    ASSERT_EQ(conv.list.size(), 2u);
    EXPECT_EQ(conv.list[1].kind, EventKind::NoteOff);
    EXPECT_EQ(conv.list[1].port, 0);
    EXPECT_EQ(conv.list[1].payload.note.key, 50);
}

// ---- what the edge refuses ---------------------------------------------------------------------

TEST(ConvertInput, BadHeadersAndUnknownEventsArePassedOver) {
    HostInput in;
    auto short_note = host_note(CLAP_EVENT_NOTE_ON, 0, 0, 0, 60, 1.0);
    // One byte less than the note record needs is enough for refusal: the announced size decides,
    // even though the full record is present in memory.
    short_note.header.size = sizeof(clap_event_note_t) - 1;
    in.add(short_note);
    auto short_transport = clap_event_transport_t{};
    short_transport.header = header(sizeof(clap_event_transport_t) - 8, 0, CLAP_EVENT_TRANSPORT);
    in.add(short_transport);
    auto short_header = host_param_value(0, 1, 0.5);
    // 8 bytes is less than the 16-byte CLAP header itself, so the remaining fields of this header
    // cannot be relied on.
    short_header.header.size = 8;
    in.add(short_header);
    auto foreign = host_note(CLAP_EVENT_NOTE_ON, 0, 0, 0, 61, 1.0);
    // Event types are only meaningful within their space id. With a different space, the number
    // equal to CLAP_EVENT_NOTE_ON must not be read as a note.
    foreign.header.space_id = 7;
    in.add(foreign);
    auto unknown = host_note(CLAP_EVENT_NOTE_ON, 0, 0, 0, 62, 1.0);
    unknown.header.type = 99;
    in.add(unknown);
    // A note end is a valid core event, but it has no counterpart in the list and must not be
    // taken for a note off.
    in.add(host_note(CLAP_EVENT_NOTE_END, 0, 0, 0, 63, 1.0));
    clap_event_param_gesture_t gesture{};
    gesture.header = header(sizeof(gesture), 0, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    in.add(gesture);
    in.add_null();
    // A larger record than we know (a newer host) is fine.
    struct Longer {
        clap_event_note_t note;
        std::uint64_t extra;
    } longer{host_note(CLAP_EVENT_NOTE_ON, 4, 0, 0, 64, 1.0), 0};
    // The announced size covers the extra word too. The converter may require a minimum size, but
    // not an exact one.
    longer.note.header.size = sizeof(Longer);
    in.add(longer);

    Converted out(1);
    out.run(in, plugin_info(1, false));
    ASSERT_EQ(out.list.size(), 1u);
    EXPECT_EQ(out.list[0].payload.note.key, 64);
}

TEST(ConvertInput, QueueWithoutCallbacksGivesAnEmptyList) {
    Converted out(1);
    out.list.push(Event::param_value(0, 1, 1.0)); // stale events are cleared
    convert_input_events(out.list, nullptr, plugin_info(1, false), 48000, out.bitmaps, true, false);
    EXPECT_TRUE(out.list.empty());
    // Here the queue itself exists but its size and get pointers are null. Each pointer has to be
    // checked before the call, and stale events must be cleared on this path too, or the previous
    // block would be played again.
    clap_input_events_t broken{};
    out.list.push(Event::param_value(0, 1, 1.0));
    convert_input_events(out.list, &broken, plugin_info(1, false), 48000, out.bitmaps, true, false);
    EXPECT_TRUE(out.list.empty());
}

// ---- parameters, transport, sorting ----------------------------------------------------------

TEST(ConvertInput, ParameterEventsAndTheSkipFlag) {
    HostInput in;
    in.add(host_param_value(3, 0x123456, -2.5));
    in.add(host_param_mod(4, 0x654321, 0.25, 17));
    Converted out(1);
    out.run(in, plugin_info(1, false));
    ASSERT_EQ(out.list.size(), 2u);
    EXPECT_EQ(out.list[0].kind, EventKind::ParamValue);
    EXPECT_EQ(out.list[0].port, 0);
    EXPECT_EQ(out.list[0].payload.param_value.param_id, 0x123456u);
    EXPECT_EQ(out.list[0].payload.param_value.value, -2.5);
    EXPECT_EQ(out.list[1].kind, EventKind::ParamMod);
    EXPECT_EQ(out.list[1].payload.param_mod.param_id, 0x654321u);
    EXPECT_EQ(out.list[1].payload.param_mod.amount, 0.25);
    EXPECT_EQ(out.list[1].payload.param_mod.note_id, 17);

    in.add(host_note(CLAP_EVENT_NOTE_ON, 5, 0, 0, 60, 1.0));
    out.run(in, plugin_info(1, false), true, /*skip=*/true);
    ASSERT_EQ(out.list.size(), 1u);
    EXPECT_EQ(out.list[0].kind, EventKind::NoteOn);
}

TEST(ConvertInput, TransportEventFollowsTheBlockTransportRules) {
    clap_event_transport_t t{};
    t.header = header(sizeof(t), 12, CLAP_EVENT_TRANSPORT);
    t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
              CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_HAS_TIME_SIGNATURE |
              CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_IS_LOOP_ACTIVE;
    t.tempo = 98.5;
    // CLAP stores beats and seconds as fixed-point integers. This is 5.5 beats, and the next line
    // is 3.25 seconds, which at 48000 Hz gives the expected sample position 3.25 * 48000 = 156000.
    t.song_pos_beats = 5 * CLAP_BEATTIME_FACTOR + CLAP_BEATTIME_FACTOR / 2;
    t.song_pos_seconds = 3 * CLAP_SECTIME_FACTOR + CLAP_SECTIME_FACTOR / 4;
    t.bar_start = 4 * CLAP_BEATTIME_FACTOR;
    t.loop_start_beats = 2 * CLAP_BEATTIME_FACTOR;
    t.loop_end_beats = 10 * CLAP_BEATTIME_FACTOR;
    t.tsig_num = 0x107; // cut to a byte: 7
    t.tsig_denom = 8;
    HostInput in;
    in.add(t);
    Converted out(1);
    out.run(in, plugin_info(1, false), true, false, 48000.0);
    ASSERT_EQ(out.list.size(), 1u);
    const Event& e = out.list[0];
    EXPECT_EQ(e.kind, EventKind::TransportLoop);
    EXPECT_EQ(e.time, 12u);
    const Transport& tr = e.payload.transport;
    EXPECT_EQ(tr.tempo, 98.5);
    EXPECT_EQ(tr.beats, 5.5);
    EXPECT_EQ(tr.seconds, 3.25);
    EXPECT_EQ(tr.sample_position, 156000);
    EXPECT_EQ(tr.bar_start, 4.0);
    EXPECT_EQ(tr.loop_start, 2.0);
    EXPECT_EQ(tr.loop_end, 10.0);
    EXPECT_EQ(tr.time_signature_numerator, 7);
    EXPECT_EQ(tr.time_signature_denominator, 8);
    EXPECT_TRUE(tr.playing);
    EXPECT_FALSE(tr.recording);
    EXPECT_TRUE(tr.loop_active);
}

// Each value counts only if its flag is set, so the numbers written into the record here must be
// ignored. A record without tempo or time signature falls back to 120 and 4/4, whereas the playing
// and recording flags are read directly.
TEST(TransportFromClap, MissingPartsGetTheirDefaults) {
    clap_event_transport_t t{};
    t.header = header(sizeof(t), 0, CLAP_EVENT_TRANSPORT);
    t.flags = CLAP_TRANSPORT_IS_RECORDING;
    t.tempo = 200.0;                         // ignored without HAS_TEMPO
    t.song_pos_beats = CLAP_BEATTIME_FACTOR; // ignored without the beats timeline
    t.song_pos_seconds = CLAP_SECTIME_FACTOR;
    const Transport tr = transport_from_clap(&t, 44100.0);
    EXPECT_EQ(tr.tempo, 120.0);
    EXPECT_EQ(tr.beats, 0.0);
    EXPECT_EQ(tr.seconds, 0.0);
    EXPECT_EQ(tr.sample_position, 0);
    EXPECT_EQ(tr.time_signature_numerator, 4);
    EXPECT_EQ(tr.time_signature_denominator, 4);
    EXPECT_TRUE(tr.recording);
    EXPECT_FALSE(tr.playing);

    // A missing transport is different from one without flags: tempo and time signature are 0
    // here, not 120 and 4/4.
    const Transport none = transport_from_clap(nullptr, 44100.0);
    EXPECT_EQ(none.tempo, 0.0);
    EXPECT_EQ(none.time_signature_numerator, 0);

    t.flags = CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
    // The largest fixed-point time is about 4.3e9 seconds. Times a rate of 1e12 that is about
    // 4.3e21, beyond the 64-bit range, so the position has to saturate. Converting such a double
    // directly to an integer would be undefined, and so would NaN, which must give 0.
    t.song_pos_seconds = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(transport_from_clap(&t, 1e12).sample_position,
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(transport_from_clap(&t, std::nan("")).sample_position, 0);
}

// The same queue is converted twice, so only the flag differs. Without sorting, the list keeps the
// order of the host's queue, here 40 before 10.
TEST(ConvertInput, SortFlagOrdersTheList) {
    HostInput in;
    in.add(host_param_value(40, 1, 0.4));
    in.add(host_param_value(10, 1, 0.1));
    Converted out(1);
    out.run(in, plugin_info(1, false), /*sort=*/false);
    EXPECT_EQ(out.list[0].time, 40u);
    out.run(in, plugin_info(1, false), /*sort=*/true);
    EXPECT_EQ(out.list[0].time, 10u);
    EXPECT_EQ(out.list[1].time, 40u);
}

// ---- MIDI -------------------------------------------------------------------------------------

TEST(ConvertInput, Midi1ChannelMessages) {
    struct Case {
        std::uint8_t status, d1, d2;
        EventKind kind;
        std::uint8_t channel;
        unsigned a, b; // the two kind-specific fields checked below
    };
    // The low four bits of the status byte are the channel. Pitch bend joins two 7-bit bytes with
    // the low one first: 0 and 0x40 give 64 * 128 = 8192, the centre, and 0x7F twice gives 16383.
    // One-byte messages carry 99 as a second byte to show that it is ignored.
    const Case cases[] = {
        {0x83, 60, 40, EventKind::NoteOff, 3, 60, 40},
        {0x91, 61, 0, EventKind::NoteOff, 1, 61, 0}, // note on with velocity 0
        {0x91, 62, 99, EventKind::NoteOn, 1, 62, 99},
        {0x92, 0xBC, 0xFF, EventKind::NoteOn, 2, 0x3C, 0x7F}, // data bytes cut to 7 bits
        {0xA4, 63, 50, EventKind::PolyPressure, 4, 63, 50},
        {0xB5, 7, 100, EventKind::ControlChange, 5, 7, 100},
        {0xC6, 12, 99, EventKind::ProgramChange, 6, 12, 0},
        {0xD7, 33, 99, EventKind::ChannelPressure, 7, 33, 0},
        {0xEF, 0x7F, 0x7F, EventKind::PitchBend, 15, 16383, 0},
        {0xE0, 0, 0x40, EventKind::PitchBend, 0, 8192, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        HostInput in;
        in.add(host_midi(5, 0, c.status, c.d1, c.d2));
        Converted out(1);
        out.run(in, plugin_info(1, false));
        ASSERT_EQ(out.list.size(), 1u);
        const Event& e = out.list[0];
        ASSERT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.time, 5u);
        const auto& p = e.payload;
        switch (c.kind) {
        case EventKind::NoteOn:
        case EventKind::NoteOff:
            EXPECT_EQ(p.note.channel, c.channel);
            EXPECT_EQ(p.note.key, c.a);
            EXPECT_EQ(p.note.velocity, c.b);
            break;
        case EventKind::PolyPressure:
            EXPECT_EQ(p.poly_pressure.channel, c.channel);
            EXPECT_EQ(p.poly_pressure.key, c.a);
            EXPECT_EQ(p.poly_pressure.pressure, c.b);
            break;
        case EventKind::ControlChange:
            EXPECT_EQ(p.control_change.channel, c.channel);
            EXPECT_EQ(p.control_change.controller, c.a);
            EXPECT_EQ(p.control_change.value, c.b);
            break;
        case EventKind::ProgramChange:
            EXPECT_EQ(p.program_change.channel, c.channel);
            EXPECT_EQ(p.program_change.program, c.a);
            EXPECT_EQ(p.program_change.bank_msb, c.b);
            break;
        case EventKind::ChannelPressure:
            EXPECT_EQ(p.channel_pressure.channel, c.channel);
            EXPECT_EQ(p.channel_pressure.pressure, c.a);
            break;
        // PitchBend is the only kind in the table not listed above, so the default branch checks
        // its fields.
        default:
            EXPECT_EQ(p.pitch_bend.channel, c.channel);
            EXPECT_EQ(p.pitch_bend.bend, c.a);
            break;
        }
        // Raw MIDI notes do not set bits even when they are note ons, so CLAP wildcards do not
        // reach them.
        EXPECT_EQ(out.bitmaps[0], NoteBitmap{});
    }
}

// 0xF0 and 0xF8 belong to the system range, which has no channel. 0x40 has its top bit clear, so
// it is a data byte and not a status; no earlier status is remembered to complete it.
TEST(ConvertInput, Midi1SystemAndRunningStatusBytesArePassedOver) {
    HostInput in;
    in.add(host_midi(0, 0, 0xF0, 1, 2));
    in.add(host_midi(0, 0, 0xF8, 0, 0));
    in.add(host_midi(0, 0, 0x40, 1, 2));
    Converted out(1);
    out.run(in, plugin_info(1, false));
    EXPECT_TRUE(out.list.empty());
}

TEST(ConvertInput, SysexIsCopiedIntoTheArenaOrDropped) {
    std::vector<std::uint8_t> bytes{0xF0, 0x43, 0x10, 0xF7};
    std::vector<std::uint8_t> huge(131070, 0x01);
    HostInput in;
    in.add(host_sysex(3, bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    in.add(host_sysex(4, nullptr, 10)); // null buffer: an empty message
    in.add(host_sysex(5, huge.data(), static_cast<std::uint32_t>(huge.size()))); // does not fit
    Converted out(1);
    out.run(in, plugin_info(1, false));
    // Overwriting the source after the conversion proves that the list does not just keep the
    // host's pointer, whose bytes the host may reuse once the call is over.
    bytes[1] = 0; // the list owns a copy
    // Two of three: the null buffer yields an event with no bytes in spite of its size of 10,
    // while the oversized message vanishes as a whole and is not cut short.
    ASSERT_EQ(out.list.size(), 2u);
    const auto first = out.list.sysex(out.list[0]);
    EXPECT_EQ(std::vector<std::uint8_t>(first.begin(), first.end()),
              (std::vector<std::uint8_t>{0xF0, 0x43, 0x10, 0xF7}));
    EXPECT_EQ(out.list[0].time, 3u);
    EXPECT_EQ(out.list[1].kind, EventKind::SysEx);
    EXPECT_TRUE(out.list.sysex(out.list[1]).empty());
}

// With expression events on, values keep their full 32 bits. The times count up with the records,
// so the first 13 records match list indices 0 to 12, and the two at the end must leave no trace.
TEST(ConvertInput, Midi2MessagesWithExpressionEvents) {
    HostInput in;
    in.add(host_midi2(0, 2, 0x0, 5, 60, 74, 0xAABBCCDD));    // registered per-note controller
    in.add(host_midi2(1, 0, 0x1, 5, 61, 200, 0x11111111));   // assignable per-note controller
    // The top bit of the first index byte is not part of the bank: 0x81 has to come out as bank 1.
    in.add(host_midi2(2, 0, 0x2, 6, 0x81, 7, 0x22222222));   // registered controller
    in.add(host_midi2(3, 0, 0x3, 6, 3, 4, 0x33333333));      // assignable controller
    in.add(host_midi2(4, 0, 0x6, 1, 62, 0, 0x90000000));     // per-note pitch bend
    // The data word of a note splits in half: the upper 16 bits 0xFF00 are the velocity and the
    // lower 16 bits 0x1234 the attribute data. The attribute type comes from the second index
    // byte.
    in.add(host_midi2(5, 0, 0x9, 2, 63, 3, 0xFF001234));     // note on, attribute 3
    in.add(host_midi2(6, 0, 0x8, 2, 63, 0, 0x80000000));     // note off
    in.add(host_midi2(7, 0, 0xA, 2, 64, 0, 0x44444444));     // poly pressure
    in.add(host_midi2(8, 0, 0xB, 3, 11, 0, 0x55555555));     // control change
    // The program sits in the top byte (0x0C is 12) and the bank in the two lowest bytes, 5 and 6.
    // The 1 in the second index byte is the flag that makes the bank count.
    in.add(host_midi2(9, 0, 0xC, 3, 0, 1, 0x0C000506));      // program change, bank valid
    in.add(host_midi2(10, 0, 0xD, 3, 0, 0, 0x66666666));     // channel pressure
    in.add(host_midi2(11, 0, 0xE, 3, 0, 0, 0x77777777));     // pitch bend
    in.add(host_midi2(12, 0, 0xF, 4, 65, 3, 0));             // per-note management
    in.add(host_midi2(13, 0, 0x4, 4, 1, 1, 0));              // relative controller: passed over
    in.add(host_midi2(14, 0, 0x9, 0, 60, 0, 0xFFFF0000, 2)); // a MIDI 1 packet: passed over
    Converted out(1);
    out.run(in, plugin_info(1, true));
    ASSERT_EQ(out.list.size(), 13u);
    const auto& l = out.list;

    EXPECT_EQ(l[0].kind, EventKind::PerNoteController);
    EXPECT_EQ(l[0].payload.per_note_controller.value, 0xAABBCCDDu);
    EXPECT_EQ(l[0].payload.per_note_controller.group, 2);
    EXPECT_EQ(l[0].payload.per_note_controller.channel, 5);
    EXPECT_EQ(l[0].payload.per_note_controller.key, 60);
    EXPECT_EQ(l[0].payload.per_note_controller.controller, 74);
    EXPECT_EQ(l[0].payload.per_note_controller.registered, 1);
    EXPECT_EQ(l[1].payload.per_note_controller.controller, 200);
    EXPECT_EQ(l[1].payload.per_note_controller.registered, 0);

    EXPECT_EQ(l[2].kind, EventKind::RegisteredController);
    EXPECT_EQ(l[2].payload.controller2.bank, 1);
    EXPECT_EQ(l[2].payload.controller2.index, 7);
    EXPECT_EQ(l[2].payload.controller2.value, 0x22222222u);
    EXPECT_EQ(l[3].kind, EventKind::AssignableController);

    EXPECT_EQ(l[4].kind, EventKind::PerNotePitchBend);
    EXPECT_EQ(l[4].payload.per_note_pitch_bend.value, 0x90000000u);
    EXPECT_EQ(l[4].payload.per_note_pitch_bend.key, 62);

    EXPECT_EQ(l[5].kind, EventKind::NoteOn2);
    EXPECT_EQ(l[5].payload.note2.velocity, 0xFF00);
    EXPECT_EQ(l[5].payload.note2.attribute_data, 0x1234);
    EXPECT_EQ(l[5].payload.note2.attribute_type, 3);
    EXPECT_EQ(l[5].payload.note2.key, 63);
    EXPECT_EQ(l[6].kind, EventKind::NoteOff2);

    EXPECT_EQ(l[7].kind, EventKind::PolyPressure2);
    EXPECT_EQ(l[7].payload.poly_pressure2.value, 0x44444444u);
    EXPECT_EQ(l[8].kind, EventKind::ControlChange2);
    EXPECT_EQ(l[8].payload.control_change2.controller, 11);

    EXPECT_EQ(l[9].kind, EventKind::ProgramChange2);
    EXPECT_EQ(l[9].payload.program_change2.program, 12);
    EXPECT_EQ(l[9].payload.program_change2.bank_valid, 1);
    EXPECT_EQ(l[9].payload.program_change2.bank_msb, 5);
    EXPECT_EQ(l[9].payload.program_change2.bank_lsb, 6);

    EXPECT_EQ(l[10].kind, EventKind::ChannelPressure2);
    EXPECT_EQ(l[10].payload.channel_pressure2.value, 0x66666666u);
    EXPECT_EQ(l[11].kind, EventKind::PitchBend2);
    EXPECT_EQ(l[11].payload.pitch_bend2.value, 0x77777777u);
    EXPECT_EQ(l[12].kind, EventKind::PerNoteManagement);
    EXPECT_EQ(l[12].payload.per_note_management.key, 65);
    EXPECT_EQ(l[12].payload.per_note_management.flags, 3);
}

// Values are reduced by keeping their top bits: 16-bit velocities shift right by 9, 32-bit
// controllers by 25 and bends by 18. So 0x7FFFFFFF becomes 63 and 0x80000000 becomes bend 8192. Of
// the 16 records, five have no MIDI 1 form and disappear, which leaves 11.
TEST(ConvertInput, Midi2MessagesInTheirMidi1Form) {
    HostInput in;
    // 0x0100 shifted right by 9 is 0, and a MIDI 1 note on with velocity 0 means note off. The
    // result is therefore raised to 1; the note off two lines below has no such problem and may
    // become 0.
    in.add(host_midi2(0, 1, 0x9, 2, 60, 0, 0x01000000));   // velocity 0x0100 -> 1, not 0
    in.add(host_midi2(1, 0, 0x9, 2, 60, 0, 0xFFFF0000));   // -> 127
    in.add(host_midi2(2, 0, 0x8, 2, 60, 0, 0x01000000));   // note off -> 0
    in.add(host_midi2(3, 0, 0xA, 2, 61, 0, 0xFE000000));   // poly pressure -> top 7 bits
    in.add(host_midi2(4, 0, 0x0, 2, 61, 7, 0x80000000));   // registered per-note 7 -> CC 7
    in.add(host_midi2(5, 0, 0x0, 2, 61, 200, 0x80000000)); // controller >= 128: dropped
    in.add(host_midi2(6, 0, 0x1, 2, 61, 7, 0x80000000));   // assignable: dropped
    in.add(host_midi2(7, 0, 0x6, 2, 61, 0, 0x80000000));   // per-note bend -> 8192
    in.add(host_midi2(8, 0, 0xE, 2, 0, 0, 0xFFFFFFFF));    // bend -> 16383
    in.add(host_midi2(9, 0, 0xB, 2, 64, 0, 0x7FFFFFFF));   // CC 64 -> 63
    in.add(host_midi2(10, 0, 0xD, 2, 0, 0, 0x02000000));   // channel pressure -> 1
    in.add(host_midi2(11, 0, 0xC, 2, 0, 1, 0x05000900));   // program 5, bank msb 9
    in.add(host_midi2(12, 0, 0xC, 2, 0, 0, 0x05000900));   // bank not valid: msb 0
    in.add(host_midi2(13, 0, 0x2, 2, 1, 1, 5));            // registered controller: dropped
    in.add(host_midi2(14, 0, 0x3, 2, 1, 1, 5));            // assignable controller: dropped
    in.add(host_midi2(15, 0, 0xF, 2, 60, 1, 0));           // per-note management: dropped
    Converted out(1);
    out.run(in, plugin_info(1, false));
    ASSERT_EQ(out.list.size(), 11u);
    const auto& l = out.list;
    EXPECT_EQ(l[0].kind, EventKind::NoteOn);
    EXPECT_EQ(l[0].payload.note.velocity, 1);
    EXPECT_EQ(l[0].payload.note.group, 1);
    EXPECT_EQ(l[0].payload.note.channel, 2);
    EXPECT_EQ(l[0].payload.note.key, 60);
    EXPECT_EQ(l[1].payload.note.velocity, 127);
    EXPECT_EQ(l[2].kind, EventKind::NoteOff);
    EXPECT_EQ(l[2].payload.note.velocity, 0);
    EXPECT_EQ(l[3].kind, EventKind::PolyPressure);
    EXPECT_EQ(l[3].payload.poly_pressure.pressure, 127);
    EXPECT_EQ(l[4].kind, EventKind::ControlChange);
    EXPECT_EQ(l[4].payload.control_change.controller, 7);
    EXPECT_EQ(l[4].payload.control_change.value, 64);
    EXPECT_EQ(l[5].kind, EventKind::PitchBend);
    // The two dropped records at times 5 and 6 leave a gap, so index 5 holds the event of time 7.
    // From here on, list indices no longer equal the record times.
    EXPECT_EQ(l[5].time, 7u);
    EXPECT_EQ(l[5].payload.pitch_bend.bend, 8192);
    EXPECT_EQ(l[6].payload.pitch_bend.bend, 16383);
    EXPECT_EQ(l[7].kind, EventKind::ControlChange);
    EXPECT_EQ(l[7].payload.control_change.controller, 64);
    EXPECT_EQ(l[7].payload.control_change.value, 63);
    EXPECT_EQ(l[8].kind, EventKind::ChannelPressure);
    EXPECT_EQ(l[8].payload.channel_pressure.pressure, 1);
    EXPECT_EQ(l[9].kind, EventKind::ProgramChange);
    EXPECT_EQ(l[9].payload.program_change.program, 5);
    EXPECT_EQ(l[9].payload.program_change.bank_msb, 9);
    EXPECT_EQ(l[10].kind, EventKind::ProgramChange);
    EXPECT_EQ(l[10].payload.program_change.program, 5);
    EXPECT_EQ(l[10].payload.program_change.bank_msb, 0);
}

// ---- note expressions ---------------------------------------------------------------------------

TEST(ConvertInput, NoteExpressionsInTheirMidi1Form) {
    // The last two columns depend on the kind. For a control change they are controller and value;
    // for pressure and bend, controller holds the expected result and value7 is unused.
    struct Case {
        int id;
        double value;
        EventKind kind;
        unsigned controller; // or the pressure / bend
        unsigned value7;
    };
    // Volume runs from 0 to 4, so 2.0 is half of it: 63.5, rounded to 64. Tuning spans 48
    // semitones each way around the centre: 12 gives 8192 + 12 / 48 * 8192 = 10240. Finite values
    // past either end are clamped to the limits, as 9.0, -1.0 and 120.0 show.
    const Case cases[] = {
        {CLAP_NOTE_EXPRESSION_VOLUME, 2.0, EventKind::ControlChange, 7, 64},
        {CLAP_NOTE_EXPRESSION_VOLUME, 9.0, EventKind::ControlChange, 7, 127},
        {CLAP_NOTE_EXPRESSION_PAN, 1.0, EventKind::ControlChange, 10, 127},
        {CLAP_NOTE_EXPRESSION_VIBRATO, 0.0, EventKind::ControlChange, 1, 0},
        {CLAP_NOTE_EXPRESSION_EXPRESSION, 0.5, EventKind::ControlChange, 11, 64},
        {CLAP_NOTE_EXPRESSION_BRIGHTNESS, -1.0, EventKind::ControlChange, 74, 0},
        {CLAP_NOTE_EXPRESSION_PRESSURE, 1.0, EventKind::PolyPressure, 127, 0},
        {CLAP_NOTE_EXPRESSION_TUNING, 12.0, EventKind::PitchBend, 10240, 0},
        {CLAP_NOTE_EXPRESSION_TUNING, 0.0, EventKind::PitchBend, 8192, 0},
        {CLAP_NOTE_EXPRESSION_TUNING, 120.0, EventKind::PitchBend, 16383, 0},
        {CLAP_NOTE_EXPRESSION_TUNING, -120.0, EventKind::PitchBend, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.value);
        HostInput in;
        in.add(host_expression(c.id, 6, 0, 9, 70, c.value));
        Converted out(1);
        out.run(in, plugin_info(1, false));
        ASSERT_EQ(out.list.size(), 1u);
        const Event& e = out.list[0];
        ASSERT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.time, 6u);
        if (c.kind == EventKind::ControlChange) {
            EXPECT_EQ(e.payload.control_change.channel, 9);
            EXPECT_EQ(e.payload.control_change.controller, c.controller);
            EXPECT_EQ(e.payload.control_change.value, c.value7);
        } else if (c.kind == EventKind::PolyPressure) {
            EXPECT_EQ(e.payload.poly_pressure.key, 70);
            EXPECT_EQ(e.payload.poly_pressure.pressure, c.controller);
        } else {
            EXPECT_EQ(e.payload.pitch_bend.channel, 9);
            EXPECT_EQ(e.payload.pitch_bend.bend, c.controller);
        }
    }
}

// Same scales as in the MIDI 1 form but at 32 bits. Tuning 12 gives 2^31 + 12 / 48 * 2^31 =
// 2684354560, volume 4.0 is full scale, pressure 0.5 is 2^31 and brightness 0.25 is 2^30. Pressure
// becomes a PolyPressure2 and not a per-note controller.
TEST(ConvertInput, NoteExpressionsAsPerNoteEvents) {
    HostInput in;
    in.add(host_expression(CLAP_NOTE_EXPRESSION_TUNING, 0, 0, 1, 2, 12.0));
    in.add(host_expression(CLAP_NOTE_EXPRESSION_VOLUME, 0, 0, 1, 2, 4.0));
    in.add(host_expression(CLAP_NOTE_EXPRESSION_PRESSURE, 0, 0, 1, 2, 0.5));
    in.add(host_expression(CLAP_NOTE_EXPRESSION_BRIGHTNESS, 0, 0, 1, 2, 0.25));
    Converted out(1);
    out.run(in, plugin_info(1, true));
    ASSERT_EQ(out.list.size(), 4u);
    EXPECT_EQ(out.list[0].kind, EventKind::PerNotePitchBend);
    EXPECT_EQ(out.list[0].payload.per_note_pitch_bend.value, 2684354560u);
    EXPECT_EQ(out.list[0].payload.per_note_pitch_bend.channel, 1);
    EXPECT_EQ(out.list[0].payload.per_note_pitch_bend.key, 2);
    EXPECT_EQ(out.list[1].kind, EventKind::PerNoteController);
    EXPECT_EQ(out.list[1].payload.per_note_controller.controller, 7);
    EXPECT_EQ(out.list[1].payload.per_note_controller.registered, 1);
    EXPECT_EQ(out.list[1].payload.per_note_controller.value, 4294967295u);
    EXPECT_EQ(out.list[2].kind, EventKind::PolyPressure2);
    EXPECT_EQ(out.list[2].payload.poly_pressure2.value, 2147483648u);
    EXPECT_EQ(out.list[3].payload.per_note_controller.controller, 74);
    EXPECT_EQ(out.list[3].payload.per_note_controller.value, 1073741824u);
}

// Wildcards in expressions expand through the bitmap, as they do for note offs. Key 40 was played
// before key 30, yet 30 comes first because the scan goes up by key.
TEST(ConvertInput, WildcardNoteExpressionReachesEachActiveNote) {
    HostInput in;
    in.add(host_note(CLAP_EVENT_NOTE_ON, 0, 0, 0, 50, 1.0));
    in.add(host_note(CLAP_EVENT_NOTE_ON, 0, 0, 2, 40, 1.0));
    in.add(host_note(CLAP_EVENT_NOTE_ON, 0, 0, 2, 30, 1.0));
    in.add(host_expression(CLAP_NOTE_EXPRESSION_PRESSURE, 1, -1, -1, -1, 1.0));
    in.add(host_expression(CLAP_NOTE_EXPRESSION_PAN, 2, 0, 2, -1, 1.0));
    in.add(host_expression(CLAP_NOTE_EXPRESSION_PAN, 3, 0, 5, -1, 1.0)); // no active note
    Converted out(1);
    out.run(in, plugin_info(1, false));
    // Three note ons, then three pressures for the three active notes, then two pans for the two
    // notes on channel 2. The pan on channel 5 matches nothing and adds no event.
    ASSERT_EQ(out.list.size(), 3u + 3u + 2u);
    const int pressure_keys[][2] = {{0, 50}, {2, 30}, {2, 40}};
    for (int i = 0; i < 3; ++i) {
        const Event& e = out.list[3 + static_cast<std::size_t>(i)];
        EXPECT_EQ(e.kind, EventKind::PolyPressure);
        EXPECT_EQ(e.payload.poly_pressure.channel, pressure_keys[i][0]);
        EXPECT_EQ(e.payload.poly_pressure.key, pressure_keys[i][1]);
    }
    // Pan is a controller, so its MIDI 1 form carries no key: two CC 10 on channel 2.
    EXPECT_EQ(out.list[6].kind, EventKind::ControlChange);
    EXPECT_EQ(out.list[6].payload.control_change.channel, 2);
    EXPECT_EQ(out.list[7].payload.control_change.controller, 10);
    // Expressions never change the bitmap.
    EXPECT_TRUE(note_active(out.bitmaps[0], 2, 30));
}

// Non-finite values are refused, unlike finite ones beyond the range, which are clamped. A NaN or
// infinity has no meaningful position on the scale and must not reach the conversion to an
// integer.
TEST(ConvertInput, InvalidNoteExpressionsProduceNothing) {
    HostInput in;
    in.add(host_expression(CLAP_NOTE_EXPRESSION_PAN, 0, 0, 16, 60, 0.5));
    in.add(host_expression(CLAP_NOTE_EXPRESSION_PAN, 0, 0, 0, 128, 0.5));
    in.add(host_expression(99, 0, 0, 0, 60, 0.5));
    in.add(host_expression(CLAP_NOTE_EXPRESSION_TUNING, 0, 0, 0, 60, std::nan("")));
    in.add(host_expression(CLAP_NOTE_EXPRESSION_VOLUME, 0, 0, 0, 60,
                           std::numeric_limits<double>::infinity()));
    Converted out(1);
    out.run(in, plugin_info(1, true));
    EXPECT_TRUE(out.list.empty());
}

// No note has been started here. A named channel and key need no active bit, so the port wildcard
// gives one event for each of the three ports. Tuning 0.0 is the centre value 0x80000000.
TEST(ConvertInput, ExpressionOnPortWildcardWithSpecificNoteGoesToEveryPort) {
    HostInput in;
    in.add(host_expression(CLAP_NOTE_EXPRESSION_TUNING, 0, -1, 0, 60, 0.0));
    Converted out(3);
    out.run(in, plugin_info(3, true));
    ASSERT_EQ(out.list.size(), 3u);
    for (std::uint8_t p = 0; p < 3; ++p) {
        EXPECT_EQ(out.list[p].port, p);
        EXPECT_EQ(out.list[p].payload.per_note_pitch_bend.value, 0x80000000u);
    }
}

// ---- output -------------------------------------------------------------------------------------

TEST(SendOutput, NotesAndNoteExpressions) {
    EventList list;
    list.push(Event::make(EventKind::NoteOn, 3, 0, NotePayload{0, 4, 60, 127}));
    list.push(Event::make(EventKind::NoteOff2, 4, 0, Note2Payload{65535, 0, 0, 5, 61, 0}));
    list.push(
        Event::make(EventKind::PolyPressure2, 5, 0, PolyPressure2Payload{4294967295u, 0, 6, 62}));
    list.push(Event::make(EventKind::PerNotePitchBend, 6, 0,
                          PerNotePitchBendPayload{2684354560u, 0, 7, 63}));
    list.push(Event::make(EventKind::PerNoteController, 7, 0,
                          PerNoteControllerPayload{2147483648u, 0, 8, 64, 7, 1}));
    HostOutput host;
    ASSERT_EQ(send_output_events(list, host.queue(), 1), SendResult::Done);
    ASSERT_EQ(host.records.size(), 5u);

    const auto on = host.as<clap_event_note_t>(0);
    // The record sizes are written as numbers and not as sizeof, so a change in the layout of the
    // record becomes visible here. The 40 bytes include the padding before the double.
    EXPECT_EQ(on.header.size, 40u);
    EXPECT_EQ(on.header.type, CLAP_EVENT_NOTE_ON);
    EXPECT_EQ(on.header.time, 3u);
    EXPECT_EQ(on.header.flags, 0u);
    EXPECT_EQ(on.header.space_id, CLAP_CORE_EVENT_SPACE_ID);
    EXPECT_EQ(on.note_id, -1);
    EXPECT_EQ(on.channel, 4);
    EXPECT_EQ(on.key, 60);
    EXPECT_EQ(on.velocity, 1.0);
    const auto off = host.as<clap_event_note_t>(1);
    EXPECT_EQ(off.header.type, CLAP_EVENT_NOTE_OFF);
    EXPECT_EQ(off.velocity, 1.0);

    const auto pressure = host.as<clap_event_note_expression_t>(2);
    EXPECT_EQ(pressure.header.size, 40u);
    EXPECT_EQ(pressure.expression_id, CLAP_NOTE_EXPRESSION_PRESSURE);
    EXPECT_EQ(pressure.note_id, -1);
    EXPECT_EQ(pressure.channel, 6);
    EXPECT_EQ(pressure.key, 62);
    EXPECT_EQ(pressure.value, 1.0);
    const auto tuning = host.as<clap_event_note_expression_t>(3);
    EXPECT_EQ(tuning.expression_id, CLAP_NOTE_EXPRESSION_TUNING);
    EXPECT_DOUBLE_EQ(tuning.value, 12.0);
    const auto volume = host.as<clap_event_note_expression_t>(4);
    EXPECT_EQ(volume.expression_id, CLAP_NOTE_EXPRESSION_VOLUME);
    // 2^31 is slightly more than half of 4294967295, so four times that ratio is about
    // 2.0000000005 and not exactly 2. Hence the tolerance.
    EXPECT_NEAR(volume.value, 2.0, 1e-9);
}

// The reverse of the expression table on the input side. Registered controllers with a matching
// expression become that expression, other registered ones below 128 fall back to a control change
// on the channel and so lose the key, and the rest send nothing. 128 does not fit in a 7-bit
// controller byte, and an assignable 7 does not mean volume.
TEST(SendOutput, PerNoteControllersMapToExpressionsOrControlChanges) {
    struct Case {
        std::uint8_t controller, registered;
        int expression; // -1: a MIDI control change, -2: nothing
    };
    const Case cases[] = {{1, 1, CLAP_NOTE_EXPRESSION_VIBRATO},
                          {7, 1, CLAP_NOTE_EXPRESSION_VOLUME},
                          {10, 1, CLAP_NOTE_EXPRESSION_PAN},
                          {11, 1, CLAP_NOTE_EXPRESSION_EXPRESSION},
                          {74, 1, CLAP_NOTE_EXPRESSION_BRIGHTNESS},
                          {20, 1, -1},
                          {128, 1, -2},
                          {7, 0, -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.controller));
        EventList list;
        list.push(Event::make(
            EventKind::PerNoteController, 0, 0,
            PerNoteControllerPayload{0xFFFFFFFFu, 0, 3, 60, c.controller, c.registered}));
        HostOutput host;
        send_output_events(list, host.queue(), 1);
        if (c.expression == -2) {
            EXPECT_TRUE(host.records.empty());
        } else if (c.expression == -1) {
            ASSERT_EQ(host.records.size(), 1u);
            const auto m = host.as<clap_event_midi_t>(0);
            EXPECT_EQ(m.data[0], 0xB3);
            EXPECT_EQ(m.data[1], c.controller);
            EXPECT_EQ(m.data[2], 127);
        } else {
            ASSERT_EQ(host.records.size(), 1u);
            const auto x = host.as<clap_event_note_expression_t>(0);
            EXPECT_EQ(x.expression_id, c.expression);
            // Controller 7 is volume, whose full scale is 4.0; the other expressions in the table
            // end at 1.0.
            EXPECT_EQ(x.value, c.controller == 7 ? 4.0 : 1.0);
        }
    }
}

TEST(SendOutput, MidiForms) {
    struct Case {
        Event event;
        std::uint8_t bytes[3];
    };
    // A 14-bit bend is sent low seven bits first: 0x2ABC splits into 0x3C and 0x55. The 32-bit
    // forms keep their top bits, so pressure 0x04000000 gives 2 and bend 0x80000000 gives 8192,
    // sent as 0 and 64. Program changes send the program alone, without their bank.
    const Case cases[] = {
        {Event::make(EventKind::PolyPressure, 0, 0, PolyPressurePayload{0, 1, 60, 90}),
         {0xA1, 60, 90}},
        {Event::make(EventKind::ChannelPressure, 0, 0, ChannelPressurePayload{0, 2, 70}),
         {0xD2, 70, 0}},
        {Event::make(EventKind::ControlChange, 0, 0, ControlChangePayload{0, 3, 7, 100}),
         {0xB3, 7, 100}},
        {Event::make(EventKind::PitchBend, 0, 0, PitchBendPayload{0x2ABC, 0, 4}),
         {0xE4, 0x3C, 0x55}},
        {Event::make(EventKind::ProgramChange, 0, 0, ProgramChangePayload{0, 5, 42, 9}),
         {0xC5, 42, 0}},
        {Event::make(EventKind::ControlChange2, 0, 0, ControlChange2Payload{0xFFFFFFFFu, 0, 6, 74}),
         {0xB6, 74, 127}},
        {Event::make(EventKind::ChannelPressure2, 0, 0, ChannelPressure2Payload{0x04000000u, 0, 7}),
         {0xD7, 2, 0}},
        {Event::make(EventKind::PitchBend2, 0, 0, PitchBend2Payload{0x80000000u, 0, 8}),
         {0xE8, 0, 64}},
        {Event::make(EventKind::ProgramChange2, 0, 0, ProgramChange2Payload{1, 2, 3, 0, 9, 0xFF}),
         {0xC9, 0x7F, 0}},
        // Out-of-range fields of an engine's event never become status bytes.
        {Event::make(EventKind::ControlChange, 0, 0, ControlChangePayload{0, 0x43, 0x87, 0xFF}),
         {0xB3, 0x07, 0x7F}},
    };
    // Each event gets a list and host of its own, so a kind that sends more than one record, or
    // none, fails at the count instead of shifting the following cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.event.kind));
        EventList list;
        list.push(c.event);
        HostOutput host;
        send_output_events(list, host.queue(), 1);
        ASSERT_EQ(host.records.size(), 1u);
        const auto m = host.as<clap_event_midi_t>(0);
        EXPECT_EQ(m.header.size, 24u);
        EXPECT_EQ(m.header.type, CLAP_EVENT_MIDI);
        EXPECT_EQ(m.data[0], c.bytes[0]);
        EXPECT_EQ(m.data[1], c.bytes[1]);
        EXPECT_EQ(m.data[2], c.bytes[2]);
    }
}

// Most events in this list must be left out without disturbing the rest or the result, which is
// still Done. The control change is left out because index 128 needs more than seven bits.
TEST(SendOutput, ParamValueSysexAndKindsWithoutClapForm) {
    EventList list;
    list.push(Event::param_value(9, 0x42, 3.5));
    list.push_sysex(8, std::vector<std::uint8_t>{0xF0, 0x01, 0xF7});
    list.push(Event::from_transport(1, Transport{}));
    list.push(Event::param_mod(2, 1, 0.5, -1));
    list.push(Event::make(EventKind::PerNoteManagement, 3, 0, PerNoteManagementPayload{}));
    list.push(Event::make(EventKind::RegisteredController, 4, 0, Controller2Payload{}));
    list.push(Event::make(EventKind::AssignableController, 5, 0, Controller2Payload{}));
    list.push(Event::make(EventKind::ControlChange2, 6, 0, ControlChange2Payload{1, 0, 0, 128}));
    HostOutput host;
    ASSERT_EQ(send_output_events(list, host.queue(), 0), SendResult::Done);
    ASSERT_EQ(host.records.size(), 2u); // sorted: sysex at 8, then the value at 9

    const auto sx = host.as<clap_event_midi_sysex_t>(0);
    EXPECT_EQ(sx.header.size, 40u);
    EXPECT_EQ(sx.header.type, CLAP_EVENT_MIDI_SYSEX);
    EXPECT_EQ(sx.header.time, 8u);
    ASSERT_EQ(sx.size, 3u);
    // This follows the pointer in the copied record into the bytes it refers to, which is why list
    // has to be still in scope here.
    EXPECT_EQ(sx.buffer[1], 0x01);

    const auto pv = host.as<clap_event_param_value_t>(1);
    EXPECT_EQ(pv.header.size, 56u);
    EXPECT_EQ(pv.header.type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(pv.param_id, 0x42u);
    // The sender has no cookie to give, and the -1 fields address the parameter as a whole instead
    // of a single note.
    EXPECT_EQ(pv.cookie, nullptr);
    EXPECT_EQ(pv.note_id, -1);
    EXPECT_EQ(pv.port_index, -1);
    EXPECT_EQ(pv.channel, -1);
    EXPECT_EQ(pv.key, -1);
    EXPECT_EQ(pv.value, 3.5);
}

// With two note outputs, ports 0 and 1 are valid and 2 is the first to fall back to 0. The rule
// holds for note records and raw MIDI records alike.
TEST(SendOutput, PortsBeyondTheNoteOutputPortsGoOutAsZero) {
    EventList list;
    list.push(Event::make(EventKind::NoteOn, 0, 1, NotePayload{0, 0, 60, 100}));
    list.push(Event::make(EventKind::NoteOn, 0, 2, NotePayload{0, 0, 61, 100}));
    list.push(Event::make(EventKind::ControlChange, 0, 2, ControlChangePayload{0, 0, 1, 1}));
    HostOutput host;
    send_output_events(list, host.queue(), 2);
    ASSERT_EQ(host.records.size(), 3u);
    EXPECT_EQ(host.as<clap_event_note_t>(0).port_index, 1);
    EXPECT_EQ(host.as<clap_event_note_t>(1).port_index, 0);
    EXPECT_EQ(host.as<clap_event_midi_t>(2).port_index, 0);
}

// A null queue counts as Done even with an event waiting. A queue that exists but lacks try_push
// is reported only when there is something to send, so an empty block passes with the same queue.
TEST(SendOutput, MissingQueueOrPushCallback) {
    EventList list;
    EXPECT_EQ(send_output_events(list, nullptr, 0), SendResult::Done);
    clap_output_events_t no_push{};
    EXPECT_EQ(send_output_events(list, &no_push, 0), SendResult::Done); // nothing waits
    list.push(Event::param_value(0, 1, 1.0));
    EXPECT_EQ(send_output_events(list, nullptr, 0), SendResult::Done);
    EXPECT_EQ(send_output_events(list, &no_push, 0), SendResult::MissingPush);
}

// ---- edit queue ---------------------------------------------------------------------------------

struct EditMessage {
    std::uint32_t kind = 0;
    std::uint32_t id = 0;
    double value = 0.0;
};

// Stands in for the queue between editor and audio side. pop() returns false when empty and then
// leaves the message untouched; draining relies on that to stop.
struct FakeEditQueue {
    using value_type = EditMessage;
    bool pop(EditMessage& m) noexcept {
        if (messages.empty()) {
            return false;
        }
        m = messages.front();
        messages.pop_front();
        return true;
    }
    std::deque<EditMessage> messages;
};

TEST(DrainEditQueue, GestureAndValueEventsInOrder) {
    FakeEditQueue queue;
    // The kinds used are 0 for gesture begin, 1 for a value and 2 for gesture end; 7 is not known.
    // HostOutput refuses each push, so the emptied queue also shows that a refusal neither stops
    // the draining nor puts a message back.
    queue.messages = {{0, 11, 0.0}, {1, 11, 6.5}, {2, 11, 0.0}, {7, 11, 0.0}};
    HostOutput host;
    drain_edit_queue(queue, host.queue());
    EXPECT_TRUE(queue.messages.empty());
    ASSERT_EQ(host.records.size(), 3u); // the unknown kind is consumed and sends nothing

    const auto begin = host.as<clap_event_param_gesture_t>(0);
    EXPECT_EQ(begin.header.size, 20u);
    EXPECT_EQ(begin.header.type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    // Edits carry the live flag, unlike the events of send_output_events, whose flags are 0. In
    // CLAP it marks something done by the user at that moment and not played back.
    EXPECT_EQ(begin.header.flags, static_cast<std::uint32_t>(CLAP_EVENT_IS_LIVE));
    EXPECT_EQ(begin.header.time, 0u);
    EXPECT_EQ(begin.param_id, 11u);
    const auto value = host.as<clap_event_param_value_t>(1);
    EXPECT_EQ(value.header.type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(value.header.flags, static_cast<std::uint32_t>(CLAP_EVENT_IS_LIVE));
    EXPECT_EQ(value.value, 6.5);
    EXPECT_EQ(value.note_id, -1);
    EXPECT_EQ(value.port_index, -1);
    EXPECT_EQ(value.channel, -1);
    EXPECT_EQ(value.key, -1);
    EXPECT_EQ(host.as<clap_event_param_gesture_t>(2).header.type, CLAP_EVENT_PARAM_GESTURE_END);
}

// The target has to be checked before the first pop: a message taken out with nowhere to send it
// would be lost, and a lost gesture end would leave the host thinking the knob is still held.
TEST(DrainEditQueue, MessagesWaitWithoutAQueueOrPush) {
    FakeEditQueue queue;
    queue.messages = {{0, 1, 0.0}};
    drain_edit_queue(queue, nullptr);
    clap_output_events_t no_push{};
    drain_edit_queue(queue, &no_push);
    EXPECT_EQ(queue.messages.size(), 1u);
}

// ---- parameter-aware splitting and application ------------------------------------------------

std::vector<ParamInfo> infos() {
    ParamInfo splitting;
    splitting.id = 100;
    splitting.flags = ParamFlags::AUTOMATABLE | ParamFlags::SPLITS_BLOCKS;
    ParamInfo quiet;
    quiet.id = 200;
    quiet.flags = ParamFlags::AUTOMATABLE;
    return {splitting, quiet};
}

TEST(NextSplit, UsesTheSplitFlagOfTheDescription) {
    const auto descriptions = infos();
    EventList list;
    list.push(Event::param_value(20, 100, 0.0));  // before the limit
    list.push(Event::param_value(40, 200, 0.0));  // does not split
    list.push(Event::param_value(45, 300, 0.0));  // no description
    list.push(Event::param_mod(48, 100, 0.1, 4)); // per-note modulation
    list.push(Event::param_mod(50, 100, 0.1, -1));
    // Searching from index 0 with limit 32, four events are passed over for four different
    // reasons. The modulation at 50 is the first that qualifies: its parameter splits and its note
    // id is -1, so it concerns the whole parameter. With the limit at 51 nothing is left.
    const auto split = next_split(list, descriptions, 0, 32);
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->time, 50u);
    EXPECT_EQ(split->index, 4u);
    EXPECT_FALSE(next_split(list, descriptions, 0, 51).has_value());
}

// A Params that records set_plain calls; nothing else is used.
class RecordingParams final : public veska::test::StubParams {
public:
    std::vector<std::pair<std::uint32_t, double>> set;

    void set_plain(std::uint32_t id, double plain) noexcept override {
        set.emplace_back(id, plain);
    }
};

// Applies events with a time below 40 and stops at the one at exactly 40, so the cursor ends at 3
// and the next sub-block begins with that event. The modulation is stepped over without reaching
// set_plain, and the transport goes into slot.
TEST(ApplyUntil, StoresValuesThroughParams) {
    EventList list;
    list.push(Event::param_value(0, 100, 1.5));
    list.push(Event::param_mod(1, 100, 9.0, -1));
    Transport t;
    t.tempo = 77.0;
    list.push(Event::from_transport(2, t));
    list.push(Event::param_value(40, 200, 2.5));
    RecordingParams params;
    Transport slot;
    std::size_t cursor = 0;
    EXPECT_TRUE(apply_until(list, params, slot, cursor, 40));
    EXPECT_EQ(cursor, 3u);
    EXPECT_EQ(slot.tempo, 77.0);
    EXPECT_EQ(params.set, (std::vector<std::pair<std::uint32_t, double>>{{100, 1.5}}));
}

// ---- real time ----------------------------------------------------------------------------------

struct EmptyEditQueue {
    using value_type = EditMessage;
    bool pop(EditMessage&) noexcept { return false; }
};

// One block's path through this module, repeated: convert (every event type), split, apply, copy,
// shift, send and drain. After construction nothing may allocate.
TEST(RealTime, ConversionSortingCopyingAndSendingAllocateNothing) {
    std::vector<std::uint8_t> sysex_bytes(600, 0x10);
    HostInput in;
    for (std::uint32_t i = 0; i < 24; ++i) {
        // Times go from 200 down to 16 in steps of 8, so the unsigned subtraction stays above zero
        // and all events lie inside the 256-sample block.
        const std::uint32_t t = 200 - i * 8; // out of order, so sorting has work
        in.add(host_note(CLAP_EVENT_NOTE_ON, t, 0, static_cast<int>(i % 16),
                         40 + static_cast<int>(i), 0.8));
        in.add(host_param_value(t, 100, 0.5));
        in.add(host_param_mod(t, 100, 0.5, -1));
        in.add(host_midi(t, 0, 0x90, 60, 100));
        in.add(host_midi2(t, 0, 0x9, 1, 60, 0, 0x80000000));
        // All wildcards: the expression expands to each note active so far, one in the first round
        // and 24 in the last. This makes the list grow much faster than the queue.
        in.add(host_expression(CLAP_NOTE_EXPRESSION_TUNING, t, -1, -1, -1, 1.0));
        in.add(host_sysex(t, sysex_bytes.data(), static_cast<std::uint32_t>(sysex_bytes.size())));
    }
    clap_event_transport_t transport{};
    transport.header = header(sizeof(transport), 100, CLAP_EVENT_TRANSPORT);
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING;
    transport.tempo = 120.0;
    in.add(transport);
    // Last in the queue, so it is converted after all the note ons although its time lies among
    // theirs. It empties the bitmap at the end of each conversion, and the next pass starts from
    // the same state as the first.
    in.add(host_note(CLAP_EVENT_NOTE_OFF, 150, -1, -1, -1, 0.0));

    // Replaces HostOutput, which allocates for each record it stores and would spoil the count.
    // This one only counts the pushes.
    struct CountingHost {
        clap_output_events_t queue{};
        long pushed = 0;
    } counting;
    counting.queue.ctx = &counting;
    counting.queue.try_push = [](const clap_output_events_t* q,
                                 const clap_event_header_t*) noexcept -> bool {
        ++static_cast<CountingHost*>(q->ctx)->pushed;
        return true;
    };

    const PluginInfo info = plugin_info(1, false);
    const auto descriptions = infos();
    RecordingParams params;
    // RecordingParams appends to a vector, so room is reserved before counting starts. At most 24
    // parameter values fall into one block, and clear() keeps the capacity.
    params.set.reserve(64);
    std::vector<NoteBitmap> bitmaps(1);
    EventList input;
    EventList block;
    EventList output;
    EmptyEditQueue edits;

    // Has to come after all the set-up above, since the lists, the bitmaps and the queue may
    // allocate when they are built.
    veska::test::AllocationCounter counter;
    for (int call = 0; call < 2000; ++call) {
        convert_input_events(input, in.queue(), info, 48000.0, bitmaps, true, false);
        Transport slot;
        std::size_t cursor = 0;
        std::uint32_t start = 0;
        while (start < 256) {
            // The limit start + 32 keeps sub-blocks from getting shorter than 32 samples, except
            // for the last one. It also means that end is greater than start in each pass, so the
            // loop is bound to finish.
            const auto split = next_split(input, descriptions, cursor, start + 32);
            const std::uint32_t end = split && split->time < 256 ? split->time : 256;
            params.set.clear();
            apply_until(input, params, slot, cursor, end);
            input.copy_range(block, start, end);
            // Remembers where this pass begins in the output. Only the events appended from here
            // on are shifted by start, since those of earlier passes have already been moved to
            // their place in the block.
            const std::size_t before = output.size();
            for (const Event& e : block) {
                if (e.kind == EventKind::SysEx) {
                    // The bytes of a sysex event live in the arena of the list that holds it.
                    // Pushing the bare event would leave them behind in block, so they are fetched
                    // there and copied into the output's own arena.
                    output.push_sysex(e.time, block.sysex(e));
                } else {
                    output.push(e);
                }
            }
            output.shift(before, start);
            start = end;
        }
        drain_edit_queue(edits, &counting.queue);
        send_output_events(output, &counting.queue, 0);
        output.clear();
    }
    EXPECT_EQ(counter.count(), 0);
    // Together with the next line this guards against an empty success: no allocations would mean
    // little if nothing had been sent or the input list had stayed nearly empty. The bound is 24
    // rounds times 6 events, 144.
    EXPECT_GT(counting.pushed, 0);
    EXPECT_GT(input.size(), 24u * 6u);
}

} // namespace
} // namespace veska
