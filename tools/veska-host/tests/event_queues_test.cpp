/*
 * Exercises the queues that carry events between the host and a plug-in, calling the C function
 * pointers in each list as a plug-in would. Input events go in through the push functions and are
 * read with the list's size and get; output events go in through try_push and are read back with
 * the queue's own accessors. Both kinds must hold copies, sysex payloads included, because the
 * sender may reuse its memory. Knobs on the queues make the host misbehave on purpose. The last
 * two tests check the event builders that supply most of the input.
 */
#include "veska_host/event_queues.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace veska::host {
namespace {

// Copies into a real Event instead of casting the pointer, so nothing is assumed about alignment.
// The record behind h must hold at least sizeof(Event) bytes; neither its size nor its type is
// looked at here.
template <typename Event> Event read_as(const clap_event_header_t* h) {
    Event e;
    std::memcpy(&e, h, sizeof e);
    return e;
}

TEST(InputEventQueue, HandsOutCopiesInTheOrderGivenWithTheirOwnSizes) {
    InputEventQueue q;
    auto late = make_param_value(30, 7, 0.25);
    q.push(late);
    q.push(make_note(CLAP_EVENT_NOTE_ON, 10, 60, 0.5));
    q.push(make_midi(20, 0x90, 64, 100));
    late.value = 99.0; // the queue kept its own copy

    const clap_input_events_t* list = q.list();
    ASSERT_EQ(list->size(list), 3u);
    const clap_event_header_t* first = list->get(list, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(first->time, 30u); // unsorted, exactly as given
    EXPECT_EQ(first->size, sizeof(clap_event_param_value_t));
    EXPECT_EQ(read_as<clap_event_param_value_t>(first).value, 0.25);
    // A plug-in casts this header pointer to the whole event, which holds a double, so a record
    // stored at a mere 4-byte boundary would make that cast misaligned.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % alignof(double), 0u);
    EXPECT_EQ(list->get(list, 1)->type, CLAP_EVENT_NOTE_ON);
    const auto midi = read_as<clap_event_midi_t>(list->get(list, 2));
    EXPECT_EQ(midi.data[0], 0x90);
    EXPECT_EQ(midi.data[2], 100);
    // Index 3 equals the size, so it is the first one past the end.
    EXPECT_EQ(list->get(list, 3), nullptr);
}

TEST(InputEventQueue, OwnsSysexPayloads) {
    InputEventQueue q;
    std::vector<std::uint8_t> payload = {0xF0, 0x7D, 0x01, 0xF7};
    q.push_sysex(5, 1, payload);
    payload.assign(4, 0); // overwrite the source: the queue must have copied it
    // Only the record is copied: e.buffer still points to memory of the queue, so q has to live
    // until the last read.
    const auto e = read_as<clap_event_midi_sysex_t>(q.at(0));
    EXPECT_EQ(e.header.type, CLAP_EVENT_MIDI_SYSEX);
    EXPECT_EQ(e.port_index, 1);
    ASSERT_EQ(e.size, 4u);
    EXPECT_EQ(e.buffer[0], 0xF0);
    EXPECT_EQ(e.buffer[3], 0xF7);
}

TEST(InputEventQueue, BadHostKnobsAndLyingSizes) {
    InputEventQueue q;
    q.push(make_param_value(0, 1, 1.0));
    q.push(make_param_value(1, 2, 2.0));
    // A record whose header claims more than was sent: the bytes after the header are zero.
    clap_event_header_t liar{};
    liar.size = 4096;
    liar.type = CLAP_EVENT_PARAM_VALUE;
    // The length sent is passed apart from the length claimed, so the stored header can say 4096
    // although only a bare header was given.
    q.push_raw(&liar, sizeof liar);
    const clap_input_events_t* list = q.list();
    EXPECT_EQ(list->get(list, 2)->size, 4096u);

    // Index 1 holds a real event, so the null below comes from the knob and not from the end of
    // the list.
    q.set_null_at(1u);
    EXPECT_NE(list->get(list, 0), nullptr);
    EXPECT_EQ(list->get(list, 1), nullptr);
    // With three events held and ten reported, a plug-in that relies on the count will ask for
    // index 5 and has to cope with null.
    q.set_reported_size(10u);
    EXPECT_EQ(list->size(list), 10u);
    EXPECT_EQ(list->get(list, 5), nullptr);
    q.clear();
    // Takes the override of 10 away, so size answers the real count again, which is 0 after clear.
    q.set_reported_size(std::nullopt);
    EXPECT_EQ(list->size(list), 0u);
}

TEST(OutputEventQueue, RecordsCopiesOfPushedEventsAndOfSysexPayloads) {
    OutputEventQueue q;
    const clap_output_events_t* list = q.list();
    auto value = make_param_value(3, 9, 0.75);
    EXPECT_TRUE(list->try_push(list, &value.header));
    // Changed after the push; the check for 0.75 below fails if the queue kept the pointer.
    value.value = -1.0;

    std::uint8_t payload[3] = {0xF0, 0x42, 0xF7};
    clap_event_midi_sysex_t sysex{};
    sysex.header = {sizeof sysex, 4, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI_SYSEX, 0};
    sysex.buffer = payload;
    sysex.size = 3;
    EXPECT_TRUE(list->try_push(list, &sysex.header));
    // Overwrites the 0x42 that the recorded payload must still show.
    payload[1] = 0;

    const auto gesture = make_param_gesture(CLAP_EVENT_PARAM_GESTURE_BEGIN, 5, 9);
    EXPECT_TRUE(list->try_push(list, &gesture.header));

    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q.types(), (std::vector<std::uint16_t>{CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_MIDI_SYSEX,
                                                     CLAP_EVENT_PARAM_GESTURE_BEGIN}));
    const auto values = q.of_type<clap_event_param_value_t>(CLAP_EVENT_PARAM_VALUE);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].value, 0.75);
    EXPECT_EQ(values[0].param_id, 9u);
    const auto recorded = read_as<clap_event_midi_sysex_t>(q.at(1));
    // Equal pointers would mean that the payload was not copied, so the test ends here instead of
    // reading through the record.
    ASSERT_NE(recorded.buffer, payload);
    EXPECT_EQ(recorded.buffer[1], 0x42);
    EXPECT_EQ(q.push_calls(), 3u);
    EXPECT_EQ(q.refused(), 0u);
}

TEST(OutputEventQueue, RefusesMalformedEventsAndWhatDoesNotFit) {
    // Limits of 2 events and 256 bytes. Two 56-byte events take 112 bytes, so the event limit is
    // the one reached below.
    OutputEventQueue q(2, 256);
    const clap_output_events_t* list = q.list();
    clap_event_header_t short_header{};
    // Less than the 16-byte header itself, so the type field would lie outside the claimed record.
    short_header.size = 8;
    EXPECT_FALSE(list->try_push(list, nullptr));
    EXPECT_FALSE(list->try_push(list, &short_header));
    EXPECT_EQ(q.malformed(), 2u);

    clap_event_midi_sysex_t sysex{};
    sysex.header = {sizeof sysex, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI_SYSEX, 0};
    sysex.size = 3; // with a null buffer
    EXPECT_FALSE(list->try_push(list, &sysex.header));
    EXPECT_EQ(q.malformed(), 3u);

    const auto e = make_param_value(0, 1, 1.0);
    EXPECT_TRUE(list->try_push(list, &e.header));
    EXPECT_TRUE(list->try_push(list, &e.header));
    EXPECT_FALSE(list->try_push(list, &e.header)); // max_events reached
    EXPECT_EQ(q.size(), 2u);
    // The null event, the short header, the sysex without a buffer and the third value event.
    // Malformed events thus count as refused too.
    EXPECT_EQ(q.refused(), 4u);

    OutputEventQueue small(100, 64); // room for one 56-byte event only
    EXPECT_TRUE(small.list()->try_push(small.list(), &e.header));
    EXPECT_FALSE(small.list()->try_push(small.list(), &e.header));
    // clear must give back the bytes as well as the events: the push refused just before now fits.
    small.clear();
    EXPECT_TRUE(small.list()->try_push(small.list(), &e.header));
}

TEST(OutputEventQueue, BadHostKnobs) {
    OutputEventQueue q;
    const auto e = make_param_value(0, 1, 1.0);
    q.refuse_after(1u);
    EXPECT_TRUE(q.list()->try_push(q.list(), &e.header));
    EXPECT_FALSE(q.list()->try_push(q.list(), &e.header));
    // The limit is lifted first, so the next refusal can only come from refuse_pushes.
    q.refuse_after(std::nullopt);
    q.refuse_pushes();
    EXPECT_FALSE(q.list()->try_push(q.list(), &e.header));
    EXPECT_EQ(q.size(), 1u);
    q.set_null_try_push();
    EXPECT_EQ(q.list()->try_push, nullptr);
    q.set_null_try_push(false);
    EXPECT_NE(q.list()->try_push, nullptr);
}

TEST(HostEventBuilders, FillHeadersAndWildcards) {
    const auto v = make_param_value(12, 3, 0.5);
    EXPECT_EQ(v.header.size, sizeof v);
    EXPECT_EQ(v.header.time, 12u);
    EXPECT_EQ(v.header.space_id, CLAP_CORE_EVENT_SPACE_ID);
    EXPECT_EQ(v.header.flags, 0u);
    // In CLAP -1 is the wildcard, so the value is for the whole parameter and not for one note,
    // port, channel or key.
    EXPECT_EQ(v.note_id, -1);
    EXPECT_EQ(v.port_index, -1);
    EXPECT_EQ(v.channel, -1);
    EXPECT_EQ(v.key, -1);
    const auto n = make_note(CLAP_EVENT_NOTE_OFF, 1, 64);
    EXPECT_EQ(n.header.type, CLAP_EVENT_NOTE_OFF);
    EXPECT_EQ(n.header.size, sizeof n);
    // No channel was passed; the builder's default is channel 0, not the wildcard.
    EXPECT_EQ(n.channel, 0);
    // 16 header bytes, a port index padded to 4 and four 32-bit words make 36.
    EXPECT_EQ(make_midi2(0, 0x40901234).header.size, 36u);
    EXPECT_EQ(make_note_expression(0, CLAP_NOTE_EXPRESSION_PAN, 60, 0.5).header.type,
              CLAP_EVENT_NOTE_EXPRESSION);
}

TEST(HostEventBuilders, TransportUsesFixedPointAndSetsOnlyTheFlagsOfGivenFields) {
    TransportState state;
    state.playing = true;
    state.tempo_bpm = 90.0;
    state.song_pos_beats = 2.5;
    // An absent field must leave both its value at 0 and its flag unset, so the seconds flag is
    // missing from the flags expected below.
    state.song_pos_seconds = std::nullopt;
    state.time_signature = std::pair<std::uint16_t, std::uint16_t>{7, 8};
    const auto t = make_transport(0, state);
    EXPECT_EQ(t.header.type, CLAP_EVENT_TRANSPORT);
    EXPECT_EQ(t.header.size, 104u);
    EXPECT_EQ(t.flags, static_cast<std::uint32_t>(
                           CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
                           CLAP_TRANSPORT_HAS_TIME_SIGNATURE | CLAP_TRANSPORT_IS_PLAYING));
    EXPECT_EQ(t.song_pos_beats, 5ll << 30); // 2.5 * 2^31
    EXPECT_EQ(t.song_pos_seconds, 0);
    EXPECT_EQ(t.tempo, 90.0);
    EXPECT_EQ(t.tsig_num, 7);
    EXPECT_EQ(t.tsig_denom, 8);

    // One unit is 2^-31, so -1.0 becomes -2^31. Converting NaN or 1e300 straight to an integer is
    // undefined in C++, hence the fixed answers: 0 for NaN and the largest value for overflow.
    EXPECT_EQ(to_clap_fixed(-1.0), -(1ll << 31));
    EXPECT_EQ(to_clap_fixed(std::nan("")), 0);
    EXPECT_EQ(to_clap_fixed(1e300), INT64_MAX);
}

} // namespace
} // namespace veska::host
