// Delay line: reads against a model line that zero-fills for real, the O(1) clear, and the
// memory contract (capacity reserved once, size grown without mapping, failures that change
// nothing).
#include "dsp/delay_line.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <random>
#include <vector>

namespace {

using dsp::DelayLine;
using dsp::RingMemory;

constexpr std::uint64_t MIB_SAMPLES = std::uint64_t{1} << 20;

// A memory source that counts and can refuse: maps through the default source, refuses any
// block above `limit_bytes`.
struct CountingMemory {
    std::size_t limit_bytes = std::numeric_limits<std::size_t>::max();
    int maps = 0;
    int refusals = 0;
    int unmaps = 0;
    std::size_t mapped_bytes = 0; // currently mapped

    static void* map(void* context, std::size_t bytes) noexcept {
        auto* self = static_cast<CountingMemory*>(context);
        if (bytes > self->limit_bytes) {
            ++self->refusals;
            return nullptr;
        }
        const RingMemory system = dsp::anonymous_ring_memory();
        void* p = system.map(system.context, bytes);
        if (p != nullptr) {
            ++self->maps;
            self->mapped_bytes += bytes;
        }
        return p;
    }
    static void unmap(void* context, void* data, std::size_t bytes) noexcept {
        auto* self = static_cast<CountingMemory*>(context);
        ++self->unmaps;
        self->mapped_bytes -= bytes;
        const RingMemory system = dsp::anonymous_ring_memory();
        system.unmap(system.context, data, bytes);
    }
    RingMemory source() { return RingMemory{this, &map, &unmap}; }
};

// The line as the engine's arithmetic defines it: real rings of `size` zeros, real zero-fill on
// clear, real zero-extension on growth.
struct ModelLine {
    std::vector<std::vector<double>> rings;
    std::uint64_t size = MIB_SAMPLES;
    std::uint64_t write_index = 0;

    explicit ModelLine(std::size_t n) : rings(n, std::vector<double>(MIB_SAMPLES, 0.0)) {}
    void reserve(std::uint64_t n) {
        const std::uint64_t wanted = DelayLine::size_for(n);
        if (wanted > size) {
            for (auto& r : rings) {
                r.resize(wanted, 0.0);
            }
            size = wanted;
        }
    }
    void clear() {
        for (auto& r : rings) {
            std::fill(r.begin(), r.end(), 0.0);
        }
        write_index = 0;
    }
    void write(std::size_t ring, double v) { rings[ring][write_index] = v; }
    double read(std::size_t ring, double delay) const {
        if (delay <= 0.0001) {
            return rings[ring][write_index];
        }
        const double d = std::min(delay, double(size - 2));
        const auto n = static_cast<std::uint64_t>(std::floor(d));
        const std::uint64_t i = (write_index + size - n) & (size - 1);
        const std::uint64_t j = (i - 1) & (size - 1);
        const double frac = d - double(n);
        return (1.0 - frac) * rings[ring][i] + frac * rings[ring][j];
    }
    void advance() { write_index = (write_index + 1) & (size - 1); }
};

TEST(DelayLineSize, SizeForRequests) {
    struct Case {
        std::uint64_t n;
        std::uint64_t floor;
        std::uint64_t size;
    };
    const Case cases[] = {
        {0, MIB_SAMPLES, MIB_SAMPLES},
        {MIB_SAMPLES - 32, MIB_SAMPLES, MIB_SAMPLES},
        {MIB_SAMPLES - 31, MIB_SAMPLES, 2 * MIB_SAMPLES},
        {1'411'200, MIB_SAMPLES, 2 * MIB_SAMPLES}, // 32 s at 44.1 kHz
        {2 * MIB_SAMPLES - 32, MIB_SAMPLES, 2 * MIB_SAMPLES},
        {2 * MIB_SAMPLES - 31, MIB_SAMPLES, 4 * MIB_SAMPLES},
        {90'316'800, MIB_SAMPLES, std::uint64_t{1} << 27}, // 32 s at 44.1 kHz x 64
        {std::numeric_limits<std::uint64_t>::max(), MIB_SAMPLES, std::uint64_t{1} << 63},
        // Without a floor: the margin alone, then powers of two.
        {0, 0, 32},
        {0, 1, 32},
        {960, 0, 1024}, // 20 ms at 48 kHz
        {992, 0, 1024},
        {993, 0, 2048},
        {56'448, 0, 65'536}, // 20 ms at 44.1 kHz x 64
        {61'440, 0, 65'536}, // 20 ms at 48 kHz x 64
        {100, 3000, 4096},   // a floor that is not a power of two rounds up
        {std::numeric_limits<std::uint64_t>::max(), 0, std::uint64_t{1} << 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " with the floor " << c.floor);
        EXPECT_EQ(DelayLine::size_for(c.n, c.floor), c.size);
    }
}

// A line sized for its longest read reads, bit for bit, what a line of the usual floor reads, at
// every delay up to that read, through wraps of the small line and a clear: the lookahead line's
// output does not depend on its size. The small line is given its whole size at once.
TEST(DelayLineSize, ALineSizedForItsLongestReadReadsAsALargerLine) {
    for (const std::uint64_t longest :
         {std::uint64_t{0}, std::uint64_t{960}, std::uint64_t{4000}}) {
        SCOPED_TRACE(longest);
        DelayLine small(4, dsp::anonymous_ring_memory(), 0);
        ASSERT_TRUE(small.reserve_capacity(longest));
        ASSERT_TRUE(small.reserve(longest));
        ASSERT_EQ(small.size(), DelayLine::size_for(longest, 0));
        DelayLine large(4);
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        const double top = static_cast<double>(longest) + 1.0; // reads reach one sample further
        std::uniform_real_distribution<double> delay(0.0, top);
        const std::uint64_t steps = 3 * small.size() + 100;
        for (std::uint64_t step = 0; step < steps; ++step) {
            if (step == small.size() + 7) {
                small.clear();
                large.clear();
            }
            const double v[4] = {value(rng), value(rng), value(rng), value(rng)};
            small.write_frame<4>(v);
            large.write_frame<4>(v);
            for (const double d : {delay(rng), std::floor(delay(rng)), top}) {
                double a[4];
                double b[4];
                small.read_frame<4>(small.offset_for(d), a);
                large.read_frame<4>(large.offset_for(d), b);
                for (std::size_t r = 0; r < 4; ++r) {
                    ASSERT_EQ(a[r], b[r]) << "step " << step << " delay " << d << " ring " << r;
                }
            }
            small.advance();
            large.advance();
        }
    }
}

TEST(DelayLineRead, ReadsAfterWrite) {
    DelayLine line(2);
    // Step k writes 100 + k on ring 0 and -(100 + k) on ring 1.
    for (int k = 0; k < 10; ++k) {
        line.write(0, 100.0 + k);
        line.write(1, -(100.0 + k));
        if (k < 9) {
            line.advance();
        }
    }
    struct Case {
        double delay;
        double want; // on ring 0
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.0, 109.0},
        {0.0001, 109.0}, // at most 0.0001: the value written this step
        {-3.0, 109.0},
        {std::nan(""), 109.0},
        {1.0, 108.0},
        {1.25, 0.75 * 108.0 + 0.25 * 107.0},
        {0.5, 0.5 * 109.0 + 0.5 * 108.0},
        {9.0, 100.0},
        {9.5, 0.5 * 100.0}, // half of a position never written
        {10.0, 0.0},
        {inf, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        EXPECT_DOUBLE_EQ(line.read(0, c.delay), c.want);
        EXPECT_DOUBLE_EQ(line.read(1, c.delay), -c.want);
    }
}

TEST(DelayLineRead, DelayBeyondTheSizeReadsSizeMinusTwoBack) {
    DelayLine line(1);
    const std::uint64_t size = line.size();
    // Run one full lap so every position is written; position p holds p.
    for (std::uint64_t k = 0; k < size; ++k) {
        line.write(0, double(k));
        line.advance();
    }
    line.write(0, 0.0);
    // Write index 0; size - 2 back is position 2.
    EXPECT_EQ(line.read(0, double(size - 2)), 2.0);
    EXPECT_EQ(line.read(0, 1e30), 2.0);
    EXPECT_EQ(line.read(0, std::numeric_limits<double>::infinity()), 2.0);
}

TEST(DelayLineRead, RingsBeyondTheCountAreIgnored) {
    DelayLine line(2);
    line.write(2, 5.0);
    line.write(3, 5.0);
    EXPECT_EQ(line.rings(), 2u);
    EXPECT_EQ(line.read(2, 0.0), 0.0);
    EXPECT_EQ(line.read(0, 0.0), 0.0);
    EXPECT_EQ(DelayLine(0).rings(), 4u);
    EXPECT_EQ(DelayLine(9).rings(), 4u);
}

TEST(DelayLineRead, FrameCallsCoverOnlyTheRingsThatExist) {
    DelayLine line(2);
    const double values[4] = {1.0, 2.0, 3.0, 4.0};
    line.write_frame(values);
    line.advance();
    const double one[1] = {5.0};
    line.write_frame(one); // ring 1 keeps its older sample at this position (0)
    double out[4] = {9.0, 9.0, 9.0, 9.0};
    line.read_frame(1.0, out);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], 2.0);
    EXPECT_EQ(out[2], 9.0); // beyond the line's rings: untouched
    EXPECT_EQ(out[3], 9.0);
    line.read_frame(0.0, std::span(out, 2));
    EXPECT_EQ(out[0], 5.0);
    EXPECT_EQ(out[1], 0.0);
}

TEST(DelayLineRead, DelaysAreClampedToTheLine) {
    DelayLine line(2);
    const double top = double(line.size() - 2);
    line.set_delay(5.5);
    EXPECT_EQ(line.delay_a(), 5.5);
    EXPECT_EQ(line.delay_b(), 5.5);
    line.set_delays(-1.0, 1e12);
    EXPECT_EQ(line.delay_a(), 0.0);
    EXPECT_EQ(line.delay_b(), top);
    line.set_delays(std::nan(""), std::numeric_limits<double>::infinity());
    EXPECT_EQ(line.delay_a(), 0.0);
    EXPECT_EQ(line.delay_b(), top);
}

// Random steps against the model: fractional reads, growth across the ring's wrap, clears in the
// middle of a lap, rings that start being written some steps after a clear.
TEST(DelayLineModel, MatchesAZeroFillingLineThroughGrowthAndClears) {
    CountingMemory memory;
    DelayLine line(3, memory.source());
    ASSERT_TRUE(line.reserve_capacity(4 * MIB_SAMPLES));
    ModelLine model(3);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::uniform_real_distribution<double> near_delay(0.0, 40.0);
    std::uniform_real_distribution<double> any_delay(0.0, 5e6);

    std::uint64_t step = 0;
    std::uint64_t since_clear = 0;
    // Steps after a clear before a ring is first written. Ring 2 starts so late that it is still
    // catching up on its first lap when the line grows at step 1.1 M (its write index has
    // wrapped, but not yet come round to its first write at 300 000).
    std::uint64_t start[3] = {0, 5, 300'000};
    const std::uint64_t total = 2 * MIB_SAMPLES + 300'000;
    for (; step < total; ++step, ++since_clear) {
        if (step == 1'100'000) {
            // Growth after the ring has wrapped once: old positions keep their samples.
            ASSERT_TRUE(line.reserve(MIB_SAMPLES + 1));
            model.reserve(MIB_SAMPLES + 1);
        }
        if (step == 1'700'000 || step == 2'300'000) {
            line.clear();
            model.clear();
            since_clear = 0;
            start[0] = 3;
            start[1] = 0;
            start[2] = 90;
        }
        if (step == 2'000'000) {
            ASSERT_TRUE(line.reserve(3 * MIB_SAMPLES));
            model.reserve(3 * MIB_SAMPLES);
        }
        const bool all_started = since_clear >= std::max({start[0], start[1], start[2]});
        if (all_started && step % 2 == 0) {
            const double v[3] = {value(rng), value(rng), value(rng)};
            line.write_frame(v);
            for (std::size_t r = 0; r < 3; ++r) {
                model.write(r, v[r]);
            }
        } else {
            for (std::size_t r = 0; r < 3; ++r) {
                if (since_clear >= start[r]) {
                    const double v = value(rng);
                    line.write(r, v);
                    model.write(r, v);
                }
            }
        }
        // Check a few reads each step; many more around the events.
        const auto near = [&](std::uint64_t event) { return step - event < 200; };
        const bool busy = since_clear < 200 || step % 4096 == 0 || near(1'100'000) ||
                          near(MIB_SAMPLES) || near(MIB_SAMPLES + 300'000) || near(2'000'000);
        const int reads = busy ? 12 : 1;
        for (int k = 0; k < reads; ++k) {
            const std::size_t r = static_cast<std::size_t>(k % 3);
            const double d = (k % 4 == 3) ? any_delay(rng) : near_delay(rng);
            ASSERT_EQ(line.read(r, d), model.read(r, d))
                << "step " << step << " ring " << r << " delay " << d;
            if (r == 0) {
                double frame[3];
                line.read_frame(d, frame);
                for (std::size_t q = 0; q < 3; ++q) {
                    ASSERT_EQ(frame[q], model.read(q, d))
                        << "frame read, step " << step << " ring " << q << " delay " << d;
                }
            }
        }
        line.advance();
        model.advance();
        ASSERT_EQ(line.write_index(), model.write_index);
    }
    EXPECT_EQ(line.size(), 4 * MIB_SAMPLES);
    EXPECT_EQ(memory.maps, 2); // construction and the one capacity reservation
}

TEST(DelayLineClear, ClearResetsIndicesAndSilencesEveryPosition) {
    DelayLine line(4);
    for (int k = 0; k < 5000; ++k) {
        for (std::size_t r = 0; r < 4; ++r) {
            line.write(r, 1.0 + k);
        }
        line.advance();
    }
    line.set_delays(12.0, 30.0);
    line.clear();
    EXPECT_EQ(line.write_index(), 0u);
    EXPECT_EQ(line.delay_a(), 0.0);
    EXPECT_EQ(line.delay_b(), 0.0);
    for (double d : {0.0, 1.0, 2.5, 4999.0, 5000.0, 1e9}) {
        SCOPED_TRACE(d);
        for (std::size_t r = 0; r < 4; ++r) {
            EXPECT_EQ(line.read(r, d), 0.0);
        }
    }
    // Three steps written after the clear: delays 0 .. 2 see them, delay 3 and beyond see 0, on
    // the rings written; a ring left unwritten stays silent even at delay 0.
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            line.advance();
        }
        line.write(0, 7.0 + k);
    }
    EXPECT_EQ(line.read(0, 0.0), 9.0);
    EXPECT_EQ(line.read(0, 2.0), 7.0);
    EXPECT_EQ(line.read(0, 2.5), 3.5);
    EXPECT_EQ(line.read(0, 3.0), 0.0);
    EXPECT_EQ(line.read(0, 4000.0), 0.0);
    EXPECT_EQ(line.read(1, 0.0), 0.0);
    EXPECT_EQ(line.read(1, 1.0), 0.0);
}

std::size_t resident_pages(const void* p, std::size_t bytes) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> v((bytes + page - 1) / page);
    if (::mincore(const_cast<void*>(p), bytes, v.data()) != 0) {
        return SIZE_MAX;
    }
    std::size_t n = 0;
    for (unsigned char c : v) {
        n += c & 1u;
    }
    return n;
}

// Records the block it maps so the test can ask the kernel which pages are resident.
struct WatchedMemory {
    void* data = nullptr;
    std::size_t bytes = 0;
    static void* map(void* context, std::size_t bytes) noexcept {
        auto* self = static_cast<WatchedMemory*>(context);
        const RingMemory system = dsp::anonymous_ring_memory();
        self->data = system.map(system.context, bytes);
        self->bytes = bytes;
        return self->data;
    }
    static void unmap(void*, void* data, std::size_t bytes) noexcept {
        const RingMemory system = dsp::anonymous_ring_memory();
        system.unmap(system.context, data, bytes);
    }
};

TEST(DelayLineClear, ClearAndGrowthTouchNoRingMemory) {
    // A line reserved for 2^24 samples (4 rings, 512 MiB of address space) stays almost
    // entirely unbacked through growth and clear: neither zero-fills.
    WatchedMemory memory;
    DelayLine line(4, RingMemory{&memory, &WatchedMemory::map, &WatchedMemory::unmap});
    ASSERT_TRUE(line.reserve_capacity(std::uint64_t{1} << 24));
    for (int k = 0; k < 1000; ++k) {
        line.write(0, 1.0);
        line.advance();
    }
    ASSERT_TRUE(line.reserve((std::uint64_t{1} << 24) - 32));
    EXPECT_EQ(line.size(), std::uint64_t{1} << 24);
    line.clear();
    line.clear();
    const std::size_t resident = resident_pages(memory.data, memory.bytes);
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Nothing was written before reserve_capacity, so nothing was copied; the 1000 writes touch
    // two pages. A zero-filling clear or growth would have touched all 131072.
    EXPECT_LT(resident, std::size_t{1024})
        << resident << " of " << memory.bytes / page << " pages resident";
}

TEST(DelayLineMemory, CapacityReservedOnceThenSizeGrowsWithoutMapping) {
    CountingMemory memory;
    DelayLine line(2, memory.source());
    EXPECT_EQ(memory.maps, 1);
    EXPECT_EQ(line.capacity(), MIB_SAMPLES);
    ASSERT_TRUE(line.reserve_capacity(90'316'800)); // 32 s at 44.1 kHz x 64
    EXPECT_EQ(memory.maps, 2);
    EXPECT_EQ(memory.unmaps, 1);
    EXPECT_EQ(line.capacity(), std::uint64_t{1} << 27);
    EXPECT_EQ(line.size(), MIB_SAMPLES);
    EXPECT_TRUE(line.reserve_capacity(1000)); // within the capacity: nothing happens
    EXPECT_EQ(memory.maps, 2);

    // Raising the factor 1x .. 64x: 32 s at 44.1 kHz each time.
    line.write(0, 42.0);
    line.advance();
    for (std::uint64_t factor = 1; factor <= 64; factor *= 2) {
        SCOPED_TRACE(factor);
        EXPECT_TRUE(line.reserve(1'411'200 * factor));
        EXPECT_EQ(line.size(), DelayLine::size_for(1'411'200 * factor));
        EXPECT_EQ(line.read(0, 1.0), 42.0);
    }
    EXPECT_EQ(memory.maps, 2);
    EXPECT_EQ(memory.unmaps, 1);
    EXPECT_TRUE(line.reserve(10)); // never shrinks
    EXPECT_EQ(line.size(), std::uint64_t{1} << 27);
}

TEST(DelayLineMemory, CapacityGrowthKeepsContentsAndIndices) {
    CountingMemory memory;
    DelayLine line(2, memory.source());
    for (int k = 0; k < 100; ++k) {
        line.write(0, k);
        line.write(1, -k);
        line.advance();
    }
    line.set_delays(3.0, 4.0);
    ASSERT_TRUE(line.reserve_capacity(8 * MIB_SAMPLES - 32));
    EXPECT_EQ(line.write_index(), 100u);
    EXPECT_EQ(line.delay_a(), 3.0);
    EXPECT_EQ(line.delay_b(), 4.0);
    EXPECT_EQ(line.read(0, 1.0), 99.0);
    EXPECT_EQ(line.read(1, 100.0), 0.0);
    EXPECT_EQ(line.read(1, 99.5), -0.5);
    EXPECT_EQ(line.read(1, 60.0), -40.0);
    EXPECT_EQ(memory.mapped_bytes, 2 * 8 * MIB_SAMPLES * sizeof(double));
}

TEST(DelayLineMemory, FailedCapacityReservationLeavesTheLineAsItWas) {
    CountingMemory memory;
    memory.limit_bytes = 2 * 4 * MIB_SAMPLES * sizeof(double); // room for 2^22 per ring
    DelayLine line(2, memory.source());
    ASSERT_TRUE(line.reserve_capacity(4 * MIB_SAMPLES - 32));
    ASSERT_TRUE(line.reserve(2 * MIB_SAMPLES));
    for (int k = 0; k < 50; ++k) {
        line.write(0, k);
        line.write(1, 2.0 * k);
        line.advance();
    }
    line.set_delays(2.0, 7.5);

    EXPECT_FALSE(line.reserve_capacity(90'316'800));
    EXPECT_EQ(memory.refusals, 1);
    EXPECT_EQ(line.capacity(), 4 * MIB_SAMPLES);
    EXPECT_EQ(line.size(), 4 * MIB_SAMPLES);
    EXPECT_EQ(line.write_index(), 50u);
    EXPECT_EQ(line.delay_a(), 2.0);
    EXPECT_EQ(line.delay_b(), 7.5);

    // Growing the used size beyond the capacity fails the same way.
    EXPECT_FALSE(line.reserve(90'316'800));
    EXPECT_EQ(line.size(), 4 * MIB_SAMPLES);

    // Still a working line, contents intact.
    line.write(0, 50.0);
    line.write(1, 100.0);
    EXPECT_EQ(line.read(0, 1.0), 49.0);
    EXPECT_EQ(line.read(1, 7.5), 0.5 * 2.0 * 43 + 0.5 * 2.0 * 42);
    line.advance();
    line.write(0, 51.0);
    EXPECT_EQ(line.read(0, 2.0), 49.0);
}

TEST(DelayLineMemory, ConstructionThrowsWhenNoMemoryAtAll) {
    CountingMemory memory;
    memory.limit_bytes = 1024;
    EXPECT_THROW(DelayLine(4, memory.source()), std::bad_alloc);
    EXPECT_EQ(memory.maps, 0);
}

TEST(DelayLineMemory, OnlyTheRequestedRingsAreMapped) {
    CountingMemory memory;
    {
        DelayLine line(2, memory.source());
        EXPECT_EQ(memory.mapped_bytes, 2 * MIB_SAMPLES * sizeof(double));
    }
    EXPECT_EQ(memory.mapped_bytes, 0u);
}

TEST(DelayLineMemory, ALineWithoutTheFloorMapsOnlyWhatItsReservationsNeed) {
    CountingMemory memory;
    DelayLine line(4, memory.source(), 0);
    EXPECT_EQ(line.floor(), 0u);
    EXPECT_EQ(line.size(), 32u);
    EXPECT_EQ(memory.mapped_bytes, 4 * 32 * sizeof(double));
    ASSERT_TRUE(line.reserve_capacity(61'440)); // 20 ms at 48 kHz x 64
    EXPECT_EQ(line.capacity(), 65'536u);
    EXPECT_EQ(memory.mapped_bytes, 4 * 65'536 * sizeof(double));
    ASSERT_TRUE(line.reserve(960));
    EXPECT_EQ(line.size(), 1024u);
    EXPECT_EQ(line.bytes_in_use(), 4 * 1024 * sizeof(double));
    DelayLine moved(std::move(line));
    EXPECT_EQ(moved.floor(), 0u);
    EXPECT_TRUE(moved.reserve(61'440));
    EXPECT_EQ(moved.size(), 65'536u);
    EXPECT_FALSE(moved.reserve(65'536)); // beyond the capacity
}

TEST(DelayLineMemory, MovingHandsOverTheRingsOnce) {
    CountingMemory memory;
    {
        DelayLine a(2, memory.source());
        a.write(0, 3.0);
        a.advance();
        DelayLine b(std::move(a));
        EXPECT_EQ(b.read(0, 1.0), 3.0);
        DelayLine c(1, memory.source());
        c = std::move(b);
        EXPECT_EQ(c.read(0, 1.0), 3.0);
        EXPECT_EQ(c.rings(), 2u);
        EXPECT_EQ(memory.unmaps, 1); // c's own block
    }
    EXPECT_EQ(memory.maps, 2);
    EXPECT_EQ(memory.unmaps, 2);
    EXPECT_EQ(memory.mapped_bytes, 0u);
}

} // namespace
