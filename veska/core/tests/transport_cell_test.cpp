/*
 * Checks the cell that hands the latest transport from a writing thread to readers without a lock.
 * The first test covers the values themselves: nothing before the first write, then each field
 * back unchanged. The second lets one writer race two readers and looks for copies mixed from two
 * writes. Reads may come back empty, so callers have to handle that case.
 */
#include "veska/core/transport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace veska {
namespace {

TEST(TransportCell, NoneBeforeFirstWriteThenLastWrittenValue) {
    TransportCell cell;
    EXPECT_FALSE(cell.read().has_value());

    Transport t;
    t.tempo = 133.5;
    // A negative position checks that the sign survives the trip through an unsigned 64-bit word.
    t.sample_position = -42;
    t.seconds = 1.25;
    t.beats = 2.5;
    t.bar_start = 2.0;
    t.loop_start = 1.0;
    t.loop_end = 9.0;
    t.time_signature_numerator = 7;
    t.time_signature_denominator = 8;
    t.playing = true;
    // The three flags share one word, so one differing from its neighbours would expose swapped
    // bits.
    t.recording = false;
    t.loop_active = true;
    cell.write(t);
    const auto r = cell.read();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->tempo, 133.5);
    EXPECT_EQ(r->sample_position, -42);
    EXPECT_EQ(r->seconds, 1.25);
    EXPECT_EQ(r->beats, 2.5);
    EXPECT_EQ(r->bar_start, 2.0);
    EXPECT_EQ(r->loop_start, 1.0);
    EXPECT_EQ(r->loop_end, 9.0);
    EXPECT_EQ(r->time_signature_numerator, 7);
    EXPECT_EQ(r->time_signature_denominator, 8);
    EXPECT_TRUE(r->playing);
    EXPECT_FALSE(r->recording);
    EXPECT_TRUE(r->loop_active);

    // Flips two flags to show that a second write replaces the first, clearing bits as well as
    // setting them.
    t.recording = true;
    t.playing = false;
    cell.write(t);
    EXPECT_TRUE(cell.read()->recording);
    EXPECT_FALSE(cell.read()->playing);
}

// A reader must never see a mix of two writes: every field of each write carries the same number.
TEST(TransportCell, ConcurrentReadersNeverSeeTornCopies) {
    TransportCell cell;
    std::atomic<bool> stop{false};
    std::atomic<long> torn{0};
    std::atomic<long> reads{0};
    auto make = [](std::int64_t n) {
        Transport t;
        // Exact for the numbers used here, up to 200000, so the readers can compare with ==.
        const double d = static_cast<double>(n);
        t.tempo = d;
        t.sample_position = n;
        t.seconds = d;
        t.beats = d;
        t.bar_start = d;
        t.loop_start = d;
        t.loop_end = d;
        // Keeps the low 8 bits, so 300 becomes 44; the readers apply the same cast before
        // comparing.
        t.time_signature_numerator = static_cast<std::uint8_t>(n);
        t.playing = (n & 1) != 0;
        return t;
    };
    // The single writer: write() loads the counter and stores it back in separate steps, so two
    // writers at once could disturb each other.
    std::thread writer([&] {
        for (std::int64_t n = 1; n <= 200000; ++n) {
            cell.write(make(n));
        }
        stop.store(true);
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                // Empty before the first write or when the attempts run out against a busy writer;
                // neither counts as torn.
                if (auto t = cell.read()) {
                    reads.fetch_add(1);
                    // Taken as the reference number, against which the other fields of the same
                    // copy are checked.
                    const std::int64_t n = t->sample_position;
                    const double d = static_cast<double>(n);
                    const bool same = t->tempo == d && t->seconds == d && t->beats == d &&
                                      t->bar_start == d && t->loop_start == d && t->loop_end == d &&
                                      t->time_signature_numerator == static_cast<std::uint8_t>(n) &&
                                      t->playing == ((n & 1) != 0);
                    if (!same) {
                        torn.fetch_add(1);
                    }
                }
            }
        });
    }
    writer.join();
    for (auto& r : readers) {
        r.join();
    }
    EXPECT_EQ(torn.load(), 0);
    // With the threads joined nothing competes with this read, so it must return the last value
    // written.
    EXPECT_EQ(cell.read()->sample_position, 200000);
}

} // namespace
} // namespace veska
