/*
 * Checks the in-memory streams that stand in for a host's state storage, calling their C read and
 * write functions as a plug-in does. A shared table of chunk cases drives both directions: a known
 * byte pattern is moved in short pieces, then bytes and calls are compared. Further tests make a
 * stream fail at an offset, stall, or be called with a record or buffer that is not valid.
 * Throughout, a positive answer is a byte count, 0 means no progress or the end, and -1 means
 * failure.
 */
#include "veska_host/memory_streams.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace veska::host {
namespace {

// Byte i holds i modulo 256, so bytes lost, repeated or out of order show up in a comparison.
std::vector<std::uint8_t> counting_bytes(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), std::uint8_t{0});
    return v;
}

// Writes everything as a careful plug-in does: loop over short writes, stop on 0 or -1.
std::int64_t write_all(const clap_ostream_t* s, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Offers all that is left and advances by what was taken: 10 bytes with a chunk of 3 go as
        // 3, 3, 3 and 1, four calls. Empty input makes no call and answers 0.
        const std::int64_t n = s->write(s, bytes.data() + done, bytes.size() - done);
        // 0 must end the loop too, or a stalled stream would keep it running forever. The caller
        // then gets n, not the number of bytes already written.
        if (n <= 0) {
            return n;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

struct ChunkCase {
    std::uint64_t max_chunk;
    std::size_t bytes;
    std::uint32_t expected_calls;
};

// expected_calls is bytes divided by max_chunk, rounded up. The cases cover chunks below, equal to
// and above the data, no limit, and no data.
constexpr ChunkCase CHUNK_CASES[] = {
    {1, 10, 10}, {3, 10, 4}, {10, 10, 1}, {64, 10, 1}, {UNLIMITED_CHUNK, 1000, 1}, {7, 0, 0},
};

TEST(MemoryOutputStream, AcceptsAtMostOneChunkPerWriteAndKeepsTheBytesInOrder) {
    for (const ChunkCase& c : CHUNK_CASES) {
        SCOPED_TRACE(c.max_chunk);
        SCOPED_TRACE(c.bytes);
        MemoryOutputStream out(c.max_chunk);
        const auto bytes = counting_bytes(c.bytes);
        EXPECT_EQ(write_all(out.stream(), bytes), static_cast<std::int64_t>(c.bytes));
        EXPECT_EQ(out.bytes(), bytes);
        EXPECT_EQ(out.write_calls(), c.expected_calls);
    }
}

TEST(MemoryInputStream, DeliversAtMostOneChunkPerReadThenZeroAtTheEnd) {
    for (const ChunkCase& c : CHUNK_CASES) {
        SCOPED_TRACE(c.max_chunk);
        SCOPED_TRACE(c.bytes);
        const auto bytes = counting_bytes(c.bytes);
        MemoryInputStream in(bytes, c.max_chunk);
        std::vector<std::uint8_t> got;
        std::uint8_t buffer[512];
        std::uint32_t nonzero_reads = 0;
        for (;;) {
            const std::int64_t n = in.stream()->read(in.stream(), buffer, sizeof buffer);
            // An ASSERT, because a negative n must not reach the insert below.
            ASSERT_GE(n, 0);
            if (n == 0) {
                break;
            }
            ASSERT_LE(static_cast<std::uint64_t>(n), c.max_chunk);
            got.insert(got.end(), buffer, buffer + n);
            ++nonzero_reads;
        }
        EXPECT_EQ(got, bytes);
        EXPECT_TRUE(in.at_end());
        // 1000 bytes through a 512-byte buffer need two reads even without a chunk limit.
        const std::uint32_t by_buffer = static_cast<std::uint32_t>((c.bytes + 511) / 512);
        // The tighter limit decides: 1000 bytes need max(1, 2) = 2 reads, 10 bytes in chunks of 3
        // need max(4, 1) = 4, and no bytes need none.
        EXPECT_EQ(nonzero_reads, std::max(c.expected_calls, by_buffer));
        // The end stays the end.
        EXPECT_EQ(in.stream()->read(in.stream(), buffer, sizeof buffer), 0);
    }
}

TEST(MemoryOutputStream, FailAtAcceptsUpToTheOffsetThenAnswersMinusOne) {
    MemoryOutputStream out;
    out.fail_at(5);
    const auto bytes = counting_bytes(8);
    const clap_ostream_t* s = out.stream();
    EXPECT_EQ(s->write(s, bytes.data(), 8), 5); // a short write up to the offset
    EXPECT_EQ(s->write(s, bytes.data() + 5, 3), -1);
    EXPECT_EQ(s->write(s, bytes.data() + 5, 3), -1);
    EXPECT_EQ(out.bytes(), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 5));

    MemoryOutputStream never;
    // With offset 0 there is nothing to accept first, so even the first write fails.
    never.fail_at(0);
    EXPECT_EQ(never.stream()->write(never.stream(), bytes.data(), 1), -1);
    EXPECT_TRUE(never.bytes().empty());
}

TEST(MemoryOutputStream, StallAcceptsNothingSoALoopMustGiveUp) {
    MemoryOutputStream out;
    out.stall();
    EXPECT_EQ(write_all(out.stream(), counting_bytes(4)), 0);
    EXPECT_TRUE(out.bytes().empty());
}

TEST(MemoryInputStream, FailAtDeliversUpToTheOffsetThenAnswersMinusOne) {
    MemoryInputStream in(counting_bytes(10), 4);
    // With chunks of 4 and a failure at 6, the reads give 4, then only 2, then -1. The second read
    // starts the buffer anew, so buffer[0] is byte 4 of the data.
    in.fail_at(6);
    std::uint8_t buffer[16];
    const clap_istream_t* s = in.stream();
    EXPECT_EQ(s->read(s, buffer, sizeof buffer), 4);
    EXPECT_EQ(s->read(s, buffer, sizeof buffer), 2);
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(buffer[1], 5);
    EXPECT_EQ(s->read(s, buffer, sizeof buffer), -1);
    EXPECT_EQ(in.position(), 6u);

    in.rewind();
    EXPECT_EQ(in.position(), 0u);
    // Three bytes end before the failure offset of 6, so this read shows the return to the start
    // without depending on whether rewind lifts the failure.
    EXPECT_EQ(s->read(s, buffer, 3), 3);
    EXPECT_EQ(buffer[2], 2);
}

TEST(MemoryStreams, ForeignOrNullRecordsAnswerMinusOne) {
    std::uint8_t byte = 0;
    clap_ostream_t bad_out{nullptr, nullptr};
    MemoryOutputStream out;
    // Puts the stream's own function into a record with a null context. The function must notice
    // that and answer -1 instead of following the pointer.
    bad_out.write = out.stream()->write;
    EXPECT_EQ(bad_out.write(&bad_out, &byte, 1), -1);
    EXPECT_EQ(out.stream()->write(out.stream(), nullptr, 1), -1);

    MemoryInputStream in(counting_bytes(3));
    clap_istream_t bad_in{nullptr, in.stream()->read};
    EXPECT_EQ(bad_in.read(&bad_in, &byte, 1), -1);
    EXPECT_EQ(in.stream()->read(in.stream(), nullptr, 1), -1);
}

} // namespace
} // namespace veska::host
