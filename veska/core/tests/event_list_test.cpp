/*
 * Exercises the event list that carries parameter, note, transport and SysEx events through a
 * block: filling and sorting it, finding the next time to split at, applying values up to a time,
 * and copying a range with relative times. Events sit in storage of fixed capacity and SysEx bytes
 * in a separate arena, so several tests check that a push refused by one leaves the other
 * untouched. The small helpers build events whose key or tempo serves as a tag, which lets a test
 * tell events with equal times apart.
 */
#include "veska/core/event_list.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace veska {
namespace {

constexpr std::uint32_t SPLITTING_ID = 7;
constexpr std::uint32_t QUIET_ID = 8;

// The parameter test handed to next_split. QUIET_ID and the unknown id 999 both get false, so
// neither causes a split.
bool splits(std::uint32_t id) noexcept {
    return id == SPLITTING_ID;
}

// The key identifies the event in the checks; the other note values stay the same throughout.
Event note_on(std::uint32_t time, std::uint8_t key) {
    return Event::make(EventKind::NoteOn, time, 0, NotePayload{0, 0, key, 100});
}

Event transport_at(std::uint32_t time, double tempo) {
    Transport t;
    t.tempo = tempo;
    return Event::from_transport(time, t);
}

std::vector<std::uint32_t> times(const EventList& list) {
    std::vector<std::uint32_t> out;
    for (const Event& e : list) {
        out.push_back(e.time);
    }
    return out;
}

TEST(EventList, SortOrdersByTimeAndKeepsEqualTimesInArrivalOrder) {
    EventList list;
    list.push(Event::param_value(40, 1, 0.25));
    list.push(Event::param_value(10, 1, 0.5));
    list.push(note_on(40, 60));
    list.push(note_on(10, 61));
    list.push(note_on(0, 62));
    list.sort();

    // An assertion that stops the test, because the indexing below needs all five entries.
    ASSERT_EQ(times(list), (std::vector<std::uint32_t>{0, 10, 10, 40, 40}));
    EXPECT_EQ(list[0].payload.note.key, 62);
    // Among equal times the earlier arrival stays first.
    EXPECT_EQ(list[1].kind, EventKind::ParamValue);
    EXPECT_EQ(list[1].payload.param_value.value, 0.5);
    EXPECT_EQ(list[2].payload.note.key, 61);
    EXPECT_EQ(list[3].kind, EventKind::ParamValue);
    EXPECT_EQ(list[3].payload.param_value.value, 0.25);
    EXPECT_EQ(list[4].payload.note.key, 60);
}

// With five equal times, a sort that is not stable could reorder the keys.
TEST(EventList, SortOfOrderedListMovesNothing) {
    EventList list;
    for (std::uint8_t k = 0; k < 5; ++k) {
        list.push(note_on(5, k));
    }
    list.sort();
    for (std::uint8_t k = 0; k < 5; ++k) {
        EXPECT_EQ(list[k].payload.note.key, k);
    }
}

TEST(EventList, PushBeyondCapacityIsDroppedWithoutChangingTheList) {
    // The argument is the number of events the list can hold; the arena does not depend on it.
    EventList list(3);
    for (std::uint8_t k = 0; k < 3; ++k) {
        EXPECT_EQ(list.push(note_on(k, k)), PushResult::Added);
    }
    EXPECT_EQ(list.push(note_on(9, 9)), PushResult::Dropped);
    EXPECT_EQ(list.push_sysex(9, std::vector<std::uint8_t>{0xF0, 0xF7}), PushResult::Dropped);
    EXPECT_EQ(list.size(), 3u);
    // The SysEx push failed for want of an event slot, so its two bytes must not stay behind in
    // the arena.
    EXPECT_EQ(list.arena_used(), 0u);
    EXPECT_EQ(list[2].payload.note.key, 2);
}

TEST(EventList, SysexBytesAreCopiedIntoTheArena) {
    EventList list;
    std::vector<std::uint8_t> bytes{0xF0, 0x7E, 0x01, 0xF7};
    ASSERT_EQ(list.push_sysex(12, bytes), PushResult::Added);
    bytes.assign(bytes.size(), 0); // the list must own its copy

    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].kind, EventKind::SysEx);
    EXPECT_EQ(list[0].time, 12u);
    EXPECT_EQ(list[0].port, 0);
    const auto stored = list.sysex(list[0]);
    EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.end()),
              (std::vector<std::uint8_t>{0xF0, 0x7E, 0x01, 0xF7}));
    // An event of another kind has no byte range, so the lookup gives an empty view instead of
    // reading its payload as one.
    EXPECT_TRUE(list.sysex(note_on(0, 1)).empty());
}

TEST(EventList, ArenaLimitDropsWhatDoesNotFitAndKeepsExactFits) {
    EventList list;
    ASSERT_EQ(list.push_sysex(0, std::vector<std::uint8_t>(131000, 0x11)), PushResult::Added);
    // 131000 + 1000 exceeds the capacity of 131072. The message is dropped whole, never cut short,
    // and the fill level stays at 131000.
    EXPECT_EQ(list.push_sysex(1, std::vector<std::uint8_t>(1000, 0x22)), PushResult::Dropped);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(list.arena_used(), 131000u);

    // 131000 + 72 is exactly 131072, so the limit itself is still allowed.
    ASSERT_EQ(list.push_sysex(2, std::vector<std::uint8_t>(72, 0x33)), PushResult::Added);
    EXPECT_EQ(list.arena_used(), EventList::ARENA_CAPACITY);
    EXPECT_EQ(list.sysex(list[1]).size(), 72u);
    EXPECT_EQ(list.sysex(list[1])[0], 0x33);
    // A full arena still takes an empty message.
    EXPECT_EQ(list.push_sysex(3, {}), PushResult::Added);
    EXPECT_EQ(list.push_sysex(4, std::vector<std::uint8_t>{0xF0}), PushResult::Dropped);

    // Clearing must also reset the arena, or the 1000 bytes pushed next would find no room.
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.push_sysex(0, std::vector<std::uint8_t>(1000, 0x44)), PushResult::Added);
}

TEST(EventList, SysexWithRangeOutsideTheArenaGivesNoBytes) {
    EventList list;
    list.push_sysex(0, std::vector<std::uint8_t>(8, 1));
    Event forged = list[0];
    forged.payload.sysex.offset = 4;
    // 4 + 0xFFFFFFFF wraps to 3 in 32 bits, which looks as if it lay within the 8 stored bytes.
    // The range check must not rely on such a sum.
    forged.payload.sysex.length = 0xFFFFFFFF;
    EXPECT_TRUE(list.sysex(forged).empty());
    // Offset 9 lies past the 8 stored bytes, so the range is outside the arena's content even with
    // length 0.
    forged.payload.sysex.offset = 9;
    forged.payload.sysex.length = 0;
    EXPECT_TRUE(list.sysex(forged).empty());
}

TEST(EventList, NextSplitSemantics) {
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::uint32_t limit;
        // The expected split time; without one, no split is expected and index is not compared.
        std::optional<std::uint32_t> time;
        std::size_t index = 0;
    };
    Event global_mod = Event::param_mod(40, SPLITTING_ID, 0.1, -1);
    // Differs from global_mod only in the last argument: -1 addresses the parameter as a whole, 3
    // a single note.
    Event note_mod = Event::param_mod(40, SPLITTING_ID, 0.1, 3);
    Event unassigned = transport_at(50, 1.0);
    // Built as a transport and then relabelled, so the row shows how the kind alone is treated.
    unassigned.kind = EventKind::Unassigned;
    const std::vector<Case> cases{
        {"transport before limit passed over, splitting value answers",
         {transport_at(10, 1), Event::param_value(40, SPLITTING_ID, 0.3), transport_at(64, 1)},
         32,
         40,
         1},
        {"transport at 64 when no parameter event comes first",
         {transport_at(10, 1), Event::param_value(40, QUIET_ID, 0.3), transport_at(64, 1)},
         32,
         64,
         2},
        {"event exactly at the limit splits",
         {Event::param_value(32, SPLITTING_ID, 0.3)},
         32,
         32,
         0},
        {"global modulation splits", {global_mod}, 32, 40, 0},
        {"per-note modulation never splits", {note_mod}, 32, std::nullopt},
        {"unknown parameter does not split", {Event::param_value(40, 999, 0.3)}, 32, std::nullopt},
        {"notes and sysex never split", {note_on(40, 60), note_on(50, 61)}, 0, std::nullopt},
        {"kind 23 splits like a transport", {unassigned}, 32, 50, 0},
        {"empty list", {}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventList list;
        for (const Event& e : c.events) {
            list.push(e);
        }
        // Looks for the first event at or after the limit that may split. In the first row the
        // transport at 10 is before 32 and is passed over, and the value at 40 answers before the
        // transport at 64 is reached.
        const auto split = list.next_split(splits, 0, c.limit);
        ASSERT_EQ(split.has_value(), c.time.has_value());
        if (split) {
            EXPECT_EQ(split->time, *c.time);
            EXPECT_EQ(split->index, c.index);
        }
    }
}

TEST(EventList, NextSplitStartsAtTheGivenIndex) {
    EventList list;
    list.push(Event::param_value(40, SPLITTING_ID, 0.1));
    list.push(Event::param_value(50, SPLITTING_ID, 0.2));
    list.push(Event::param_value(90, SPLITTING_ID, 0.3));
    // Sub-block [40, ...): limit 72, scan from the event after the previous split.
    const auto split = list.next_split(splits, 1, 72);
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->time, 90u);
    // The event at 50 is before limit 72 and is skipped. The index counts from the start of the
    // list, not from the index 1 where the scan began.
    EXPECT_EQ(split->index, 2u);
}

TEST(EventList, ApplyUntilSetsValuesTakesLastTransportAndAdvancesCursor) {
    EventList list;
    list.push(Event::param_value(0, 1, 0.25));
    list.push(transport_at(5, 100.0));
    list.push(note_on(6, 60));
    list.push(Event::param_mod(7, 1, 0.5, -1));
    list.push(transport_at(8, 110.0));
    list.push(Event::param_value(20, 2, 0.75));
    list.push(transport_at(30, 130.0));

    std::vector<std::pair<std::uint32_t, double>> applied;
    auto set_plain = [&](std::uint32_t id, double v) noexcept { applied.emplace_back(id, v); };
    Transport slot;
    slot.tempo = 90.0;
    // Passed by reference and moved past the events handled, so each call goes on where the last
    // one stopped.
    std::size_t cursor = 0;

    // The end time is exclusive: the events at 0, 5, 6, 7 and 8 are consumed, which puts the
    // cursor at 5, and the value at 20 waits for the next call. The result tells whether a
    // transport was taken.
    EXPECT_TRUE(list.apply_until(set_plain, slot, cursor, 20));
    EXPECT_EQ(cursor, 5u);
    EXPECT_EQ(slot.tempo, 110.0);  // the later transport wins
    ASSERT_EQ(applied.size(), 1u); // modulation is not a value
    EXPECT_EQ(applied[0], (std::pair<std::uint32_t, double>{1, 0.25}));

    // From the cursor on; no transport before 30, so the slot stays.
    EXPECT_FALSE(list.apply_until(set_plain, slot, cursor, 30));
    EXPECT_EQ(cursor, 6u);
    EXPECT_EQ(slot.tempo, 110.0);
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_EQ(applied[1], (std::pair<std::uint32_t, double>{2, 0.75}));

    // The largest time works as an open end and drains the rest of the list.
    EXPECT_TRUE(list.apply_until(set_plain, slot, cursor, 0xFFFFFFFF));
    EXPECT_EQ(cursor, 7u);
    EXPECT_EQ(slot.tempo, 130.0);
}

TEST(EventList, CopyRangeMakesTimesRelativeAndCopiesSysex) {
    EventList source;
    source.push(note_on(5, 1));
    source.push(note_on(10, 2));
    source.push_sysex(12, std::vector<std::uint8_t>{0xF0, 0x01, 0xF7});
    source.push(note_on(19, 3));
    source.push(note_on(20, 4));
    // push_sysex takes no port, so it is set afterwards to show that the copy carries it over.
    source[2].port = 3;

    EventList destination;
    destination.push(note_on(0, 99)); // stale content is cleared
    destination.push_sysex(0, std::vector<std::uint8_t>(100, 0));
    // The range includes 10 and excludes 20. Times 10, 12 and 19 become 0, 2 and 9, while the
    // notes at 5 and 20 stay out.
    source.copy_range(destination, 10, 20);

    ASSERT_EQ(times(destination), (std::vector<std::uint32_t>{0, 2, 9}));
    EXPECT_EQ(destination[0].payload.note.key, 2);
    EXPECT_EQ(destination[2].payload.note.key, 3);
    ASSERT_EQ(destination[1].kind, EventKind::SysEx);
    EXPECT_EQ(destination[1].port, 3);
    // 3 and not 103: the 100 stale bytes went with the old events.
    EXPECT_EQ(destination.arena_used(), 3u);
    const auto bytes = destination.sysex(destination[1]);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
              (std::vector<std::uint8_t>{0xF0, 0x01, 0xF7}));
}

// Every list has the same arena capacity, so only the destination's event storage can run out.
TEST(EventList, CopyRangeLeavesOutWhatDoesNotFitTheDestination) {
    EventList source;
    source.push(note_on(0, 1));
    source.push_sysex(1, std::vector<std::uint8_t>(131000, 1));
    // Room for one event: the note takes it, and the SysEx is left out without using arena space.
    EventList destination(1);
    source.copy_range(destination, 0, 100);
    ASSERT_EQ(destination.size(), 1u);
    EXPECT_EQ(destination[0].kind, EventKind::NoteOn);
    EXPECT_EQ(destination.arena_used(), 0u);
}

TEST(EventList, ShiftAddsOffsetFromIndexAndSaturates) {
    EventList list;
    list.push(note_on(3, 1));
    list.push(note_on(4, 2));
    list.push(note_on(0xFFFFFFF0u, 3));
    // Starts at index 1, so the first event keeps time 3. 4 + 0x20 is 0x24, and 0xFFFFFFF0 + 0x20
    // would wrap to 0x10 and break the time order, so it stops at the maximum.
    list.shift(1, 0x20);
    EXPECT_EQ(times(list), (std::vector<std::uint32_t>{3, 0x24, 0xFFFFFFFFu}));
    list.shift(0, 0);
    EXPECT_EQ(times(list), (std::vector<std::uint32_t>{3, 0x24, 0xFFFFFFFFu}));
}

TEST(EventList, MovedFromListDropsPushes) {
    EventList a(4);
    a.push(note_on(1, 1));
    EventList b(std::move(a));
    EXPECT_EQ(b.size(), 1u);
    EXPECT_EQ(a.push(note_on(2, 2)), PushResult::Dropped); // NOLINT(bugprone-use-after-move)
    // Even a message without bytes needs an event slot, and the moved-from list has none left.
    EXPECT_EQ(a.push_sysex(2, {}), PushResult::Dropped);
}

TEST(EventList, TransportEventKindFollowsLoopFlag) {
    Transport t;
    t.loop_active = true;
    EXPECT_EQ(Event::from_transport(0, t).kind, EventKind::TransportLoop);
    t.loop_active = false;
    EXPECT_EQ(Event::from_transport(0, t).kind, EventKind::Transport);
}

} // namespace
} // namespace veska
