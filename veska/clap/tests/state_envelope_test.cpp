/*
 * Tests the saved-state path end to end: parameter values are written into a byte envelope, read
 * back with validation, applied to a parameter set, handed between threads through a one-slot
 * queue, and moved through host streams in pieces. The byte helpers build envelopes by hand, so
 * the reader is checked against the layout itself and not just against the writer. One table of
 * malformed and borderline inputs drives the plain reader, the reporting reader and the byte-level
 * apply, which keeps their answers consistent. The replaced global allocation operators feed
 * per-thread counters that let tests bound an allocation or prove that a stretch of code frees
 * nothing.
 */
#include "stub_params.hpp"
#include "veska/clap/state_envelope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <new>
#include <stdexcept>
#include <thread>

#include "veska/clap/clap_abi.h"
#include "veska/core/fnv1a.hpp"

// ---- allocation watching (this thread, inside a window only) ----

namespace {
// Thread-local, so frees made by other threads do not disturb the count. A test zeroes the
// counter, raises this flag around the code under test and lowers it before making any
// expectation, since the test framework may free memory too.
thread_local bool counting_frees = false;
thread_local int frees_counted = 0;
// A high-water mark that is updated on every allocation of this thread, with no window flag. A
// test must reset it to zero right before the call it measures.
thread_local std::size_t largest_allocation = 0;
} // namespace

void* operator new(std::size_t size) {
    largest_allocation = std::max(largest_allocation, size);
    // A zero-size request must still yield a non-null pointer, and malloc(0) may return null, so
    // one byte is asked for instead.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    // Forwards to the scalar form so that array allocations enter the same high-water mark. The
    // delete variants below forward likewise, which counts each free once whichever form the
    // compiler picks.
    return operator new(size);
}
void operator delete(void* p) noexcept {
    // Deleting null releases nothing, so it is not counted as a free.
    if (p != nullptr && counting_frees) {
        ++frees_counted;
    }
    std::free(p);
}
void operator delete[](void* p) noexcept {
    operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace veska {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = EnvelopeError::Kind;

const std::uint64_t IDENTITY = fnv1a64("com.kestrin.torvellin");
const std::uint64_t OTHER_IDENTITY = fnv1a64("com.example.other");

// A small parameter set: two floats, an enumeration and a switch, with the storing rules of the
// real one (floats drop non-finite values and clamp, enumerations round half away and clamp,
// switches threshold at 0.5, unknown ids are ignored).
class FakeParams final : public veska::test::StubParams {
public:
    static constexpr std::uint32_t GAIN = 10;   // float -60..0, default -20
    static constexpr std::uint32_t MIX = 11;    // float 0..100, default 100
    static constexpr std::uint32_t MODE = 20;   // enumeration of 4, default 1
    static constexpr std::uint32_t BYPASS = 30; // switch, default off

    std::uint32_t param_count() const noexcept override { return 4; }
    // Goes through set_plain, so restored values get the same clamping and add to the write count.
    // It does not snap.
    void restore_values(std::span<const std::pair<std::uint32_t, double>> v) noexcept override {
        for (const auto& [id, value] : v) {
            set_plain(id, value);
        }
    }

    std::optional<double> get_plain(std::uint32_t id) const noexcept override {
        switch (id) {
        case GAIN:
            return gain;
        case MIX:
            return mix;
        case MODE:
            return static_cast<double>(mode);
        case BYPASS:
            return bypass ? 1.0 : 0.0;
        default:
            return std::nullopt;
        }
    }

    void set_plain(std::uint32_t id, double plain) noexcept override {
        // Counted before the id is looked at, so unknown ids and dropped non-finite values count
        // as well. Tests rely on this to see that each entry of a message reached the parameters.
        ++writes;
        switch (id) {
        case GAIN:
            // Without this check a NaN would not keep the old value: fmax(NaN, -60) returns -60,
            // so the gain would jump to its minimum.
            if (std::isfinite(plain)) {
                gain = std::fmin(std::fmax(plain, -60.0), 0.0);
            }
            break;
        case MIX:
            if (std::isfinite(plain)) {
                mix = std::fmin(std::fmax(plain, 0.0), 100.0);
            }
            break;
        case MODE:
            if (std::isfinite(plain)) {
                // Rounds first, clamps second and converts last, because converting a double
                // outside the int range is undefined. 2.5 rounds to 3 and stays; 7.2 rounds to 7
                // and is clamped to 3.
                mode = static_cast<int>(std::fmin(std::fmax(std::round(plain), 0.0), 3.0));
            }
            break;
        case BYPASS:
            // Needs no finite check: a NaN compares false and switches bypass off, while positive
            // infinity switches it on.
            bypass = plain > 0.5;
            break;
        default:
            break;
        }
    }

    void snap_smoothers() noexcept override { ++snaps; }

    CollectedValues collect_values() const override {
        // The two lists are parallel: the value at an index belongs to the id at the same index,
        // as the envelope writer expects.
        return {{GAIN, MIX, MODE, BYPASS},
                {gain, mix, static_cast<double>(mode), bypass ? 1.0 : 0.0}};
    }

    double gain = -20.0;
    double mix = 100.0;
    int mode = 1;
    bool bypass = false;
    int writes = 0;
    int snaps = 0;
};

// ---- byte helpers ----

void put_u32(Bytes& out, std::uint32_t v) {
    for (int s = 0; s < 32; s += 8) {
        out.push_back(static_cast<std::uint8_t>(v >> s));
    }
}

void put_u64(Bytes& out, std::uint64_t v) {
    for (int s = 0; s < 64; s += 8) {
        out.push_back(static_cast<std::uint8_t>(v >> s));
    }
}

// Does no bounds check: the caller must know that four bytes exist from `at`, which is why the
// writer test asserts the total size first.
std::uint32_t get_u32(const Bytes& b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
    }
    return v;
}

std::uint64_t get_u64(const Bytes& b, std::size_t at) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        // The cast has to come before the shift. A byte would otherwise be promoted to int, and
        // shifting an int by 56 is undefined.
        v |= static_cast<std::uint64_t>(b[at + i]) << (8 * i);
    }
    return v;
}

// The fixed part of an envelope: magic, version, identity, N.
Bytes head(std::uint32_t version, std::uint64_t identity, std::uint32_t count) {
    Bytes out = {'O', 'A', 'S', 'T'};
    put_u32(out, version);
    put_u64(out, identity);
    put_u32(out, count);
    return out;
}

// One entry takes 12 bytes: a 4-byte id, then the 8 bytes of the double. Copying the bit pattern
// keeps negative zero and NaN payloads intact.
void put_entry(Bytes& out, std::uint32_t id, double value) {
    put_u32(out, id);
    put_u64(out, std::bit_cast<std::uint64_t>(value));
}

// Two entries and two empty blocks make 20 + 2 * 12 + 8 + 8 = 60 bytes. Tests that cut or stream
// this envelope depend on that shape.
Bytes sample_envelope(std::uint64_t identity = IDENTITY) {
    const std::vector<std::uint32_t> ids = {FakeParams::GAIN, FakeParams::MODE};
    const std::vector<double> values = {-6.0, 2.0};
    return StateEnvelope::write(identity, ids, values, {}, {});
}

// ---- writer ----

TEST(StateEnvelopeWrite, DefaultLikeStateOf132ValuesIs1620Bytes) {
    std::vector<std::uint32_t> ids;
    std::vector<double> values;
    for (std::uint32_t i = 0; i < 132; ++i) {
        ids.push_back(1000 + 7 * i);
        values.push_back(-0.25 * i);
    }
    const Bytes out = StateEnvelope::write(IDENTITY, ids, values, {}, {});
    // 20 bytes of head, 132 * 12 = 1584 bytes of entries and two 8-byte length fields give 1620.
    // This is an ASSERT because the offsets read below would run past a shorter buffer.
    ASSERT_EQ(out.size(), 1620u);
    EXPECT_EQ((Bytes(out.begin(), out.begin() + 8)), (Bytes{'O', 'A', 'S', 'T', 1, 0, 0, 0}));
    EXPECT_EQ(get_u64(out, 8), IDENTITY);
    EXPECT_EQ(get_u32(out, 16), 132u);
    for (std::size_t i = 0; i < 132; ++i) {
        SCOPED_TRACE(i);
        // Entry i starts at 20 + 12 * i and its value follows 4 bytes later. The last entry starts
        // at 1592 and ends at 1604, where L1 begins.
        EXPECT_EQ(get_u32(out, 20 + 12 * i), ids[i]);
        EXPECT_EQ(get_u64(out, 24 + 12 * i), std::bit_cast<std::uint64_t>(values[i]));
    }
    EXPECT_EQ(get_u64(out, 1604), 0u); // L1
    EXPECT_EQ(get_u64(out, 1612), 0u); // L2
}

TEST(StateEnvelopeWrite, IdentityIsFnv1aOfThePluginId) {
    // Frozen forever: every saved state and preset carries it.
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(IDENTITY, 0x19c2bcfbb056f3a5ull);
    // With no entries and no blocks the envelope is 36 bytes, small enough to compare whole. Any
    // change of field order or byte order shows here.
    const Bytes out = StateEnvelope::write(IDENTITY, {}, {}, {}, {});
    Bytes expected = {'O', 'A', 'S', 'T', 1, 0, 0, 0};
    for (const std::uint8_t b : {0xa5, 0xf3, 0x56, 0xb0, 0xfb, 0xbc, 0xc2, 0x19}) {
        expected.push_back(b); // the identity, little-endian
    }
    expected.resize(expected.size() + 4 + 16, 0); // N, L1, L2
    EXPECT_EQ(out, expected);
}

TEST(StateEnvelopeWrite, MismatchedListsAreRefused) {
    const std::vector<std::uint32_t> ids = {1, 2};
    const std::vector<double> values = {1.0};
    // N is stored once for both lists, so lists of different length have no valid encoding and the
    // writer throws instead of dropping the surplus.
    EXPECT_THROW(StateEnvelope::write(IDENTITY, ids, values, {}, {}), std::invalid_argument);
}

TEST(StateEnvelopeRead, RoundTripKeepsEveryBitAndBothBlocks) {
    // Id 7 appears twice on purpose: the envelope keeps duplicates and their order, and leaves it
    // to applying to let the later one win.
    const std::vector<std::uint32_t> ids = {0, 7, 0xFFFFFF, FakeParams::GAIN, 7};
    const std::vector<double> values = {-0.0, std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity(),
                                        std::numeric_limits<double>::denorm_min(), 1e308};
    const Bytes custom = {1, 2, 3, 0, 255};
    const Bytes second = {9, 8};
    const Bytes out = StateEnvelope::write(IDENTITY, ids, values, custom, second);
    EXPECT_EQ(out.size(), 20 + 12 * ids.size() + 8 + custom.size() + 8 + second.size());

    const EnvelopeReadResult result = StateEnvelope::read(out, IDENTITY);
    const auto* message = std::get_if<StateMessage>(&result);
    ASSERT_NE(message, nullptr);
    ASSERT_EQ(message->params.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(message->params[i].first, ids[i]);
        // Compares bits, not numbers: NaN never equals itself, and -0.0 == 0.0 would hide a lost
        // sign.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(message->params[i].second),
                  std::bit_cast<std::uint64_t>(values[i]));
    }
    EXPECT_EQ(message->custom_state, custom);
    EXPECT_EQ(message->second_block, second);
}

// ---- reader ----

struct ReadCase {
    const char* what;
    Bytes bytes;
    std::optional<EnvelopeError> error; // none: parses, with `entries` pairs
    std::size_t entries = 0;
    // Stays nullopt when L1 is 0: an empty custom state reads as absent, not as an empty list. The
    // second block has no such distinction and is simply empty when it is missing.
    std::optional<Bytes> custom_state = std::nullopt;
    Bytes second_block = {};
};

// The cases also pin the order of the reader's checks: magic first, then version, then the
// structure, and the identity last. Reordering them in the reader would change which error some
// inputs get.
std::vector<ReadCase> read_cases() {
    std::vector<ReadCase> cases;
    const auto add = [&](ReadCase c) { cases.push_back(std::move(c)); };
    const EnvelopeError not_envelope{Kind::NotEnvelope, 0};
    const EnvelopeError corrupt{Kind::Corrupt, 0};
    const EnvelopeError foreign{Kind::ForeignIdentity, 0};

    add({"empty", {}, not_envelope});
    add({"three bytes", {'O', 'A', 'S'}, not_envelope});
    // The magic matches, but 7 bytes cannot hold the version field, so the input does not yet
    // count as an envelope and is not called corrupt.
    add({"magic and three bytes", {'O', 'A', 'S', 'T', 1, 0, 0}, not_envelope});
    {
        Bytes b = sample_envelope();
        b[3] = 't';
        add({"wrong magic", b, not_envelope});
    }
    add({"version 2, whole", head(2, IDENTITY, 0), EnvelopeError{Kind::UnsupportedVersion, 2}});
    // The version is judged from the first 8 bytes alone. A later version may lay out the rest
    // differently, so the missing remainder must not turn this into a corrupt error.
    add({"version 2, only 8 bytes", Bytes{'O', 'A', 'S', 'T', 2, 0, 0, 0},
         EnvelopeError{Kind::UnsupportedVersion, 2}});
    add({"version 0", head(0, IDENTITY, 0), EnvelopeError{Kind::UnsupportedVersion, 0}});
    {
        Bytes b = head(1, IDENTITY, 0);
        b.pop_back();
        add({"version 1, 19 bytes", b, corrupt});
    }
    add({"N = 0, 20 bytes: no room for L1", head(1, IDENTITY, 0), corrupt});
    {
        Bytes b = head(1, IDENTITY, 0);
        put_u64(b, 0);
        // L2 may be missing altogether, whereas L1 is required: 20 bytes fail in the case above
        // and 28 parse.
        add({"N = 0, L1 = 0, 28 bytes", b, std::nullopt, 0});
    }
    {
        // The head promises 3 entries, 36 bytes, while 24 + 16 = 40 bytes follow. Three entries
        // would therefore fit by swallowing the first length field and half of the second; the 4
        // bytes left are too few for L1, which makes it corrupt.
        Bytes b = head(1, IDENTITY, 3);
        put_entry(b, 1, 1.0);
        put_entry(b, 2, 2.0);
        put_u64(b, 0);
        put_u64(b, 0);
        add({"N above the entries present", b, corrupt});
    }
    {
        // The entries would need about 51 GB and only 8 bytes follow, so the count has to be
        // checked against the bytes present before it is used.
        Bytes b = head(1, IDENTITY, 0xFFFFFFFFu);
        put_u64(b, 0);
        add({"N = 2^32 - 1 in 28 bytes", b, corrupt});
    }
    {
        Bytes b = head(1, IDENTITY, 1);
        put_entry(b, 1, 1.0);
        b.pop_back();
        add({"entry cut short", b, corrupt});
    }
    {
        Bytes b = head(1, IDENTITY, 1);
        put_entry(b, 1, 1.0);
        put_u64(b, 3);
        b.insert(b.end(), {1, 2});
        add({"L1 past the end", b, corrupt});
    }
    {
        Bytes b = head(1, IDENTITY, 0);
        // L1 is 2^64 - 1. Its data would start at offset 28, and 28 + L1 wraps to 27, which looks
        // inside the buffer. The length must be compared with the bytes that remain, not added to
        // the offset.
        put_u64(b, ~std::uint64_t{0});
        add({"L1 that overflows", b, corrupt});
    }
    {
        Bytes b = head(1, IDENTITY, 1);
        put_entry(b, 1, 1.0);
        put_u64(b, 2);
        b.insert(b.end(), {7, 8});
        add({"ends after the custom state", b, std::nullopt, 1, Bytes{7, 8}});
        Bytes partial = b;
        partial.insert(partial.end(), {5, 0, 0, 0, 0, 0, 0}); // 7 bytes: no room for L2
        add({"partial L2 field counts as no second block", partial, std::nullopt, 1, Bytes{7, 8}});
        Bytes past = b;
        put_u64(past, 4);
        past.insert(past.end(), {1, 2, 3});
        add({"L2 past the end", past, corrupt});
        Bytes overflow = b;
        // L2 is 2^64 - 3 with its data at offset 50, so the sum would wrap to 47 and pass a naive
        // end check.
        put_u64(overflow, ~std::uint64_t{0} - 2);
        add({"L2 that overflows", overflow, corrupt});
        Bytes trailing = b;
        put_u64(trailing, 1);
        // Just the one byte that L2 announces is returned; the two after it are ignored without an
        // error.
        trailing.insert(trailing.end(), {42, 0xAA, 0xBB});
        add({"bytes after the second block", trailing, std::nullopt, 1, Bytes{7, 8}, Bytes{42}});
    }
    add({"another plug-in", sample_envelope(OTHER_IDENTITY), foreign});
    {
        Bytes b = sample_envelope(OTHER_IDENTITY);
        // Removing 9 bytes takes all of L2 and the last byte of L1. Corrupt wins over a foreign
        // identity here, so the structure is checked before the owner.
        b.resize(b.size() - 9); // into L1
        add({"another plug-in, truncated", b, corrupt});
    }
    return cases;
}

TEST(StateEnvelopeRead, AnswersEachMalformedInputWithItsError) {
    for (const ReadCase& c : read_cases()) {
        SCOPED_TRACE(c.what);
        const EnvelopeReadResult result = StateEnvelope::read(c.bytes, IDENTITY);
        if (c.error) {
            const auto* error = std::get_if<EnvelopeError>(&result);
            ASSERT_NE(error, nullptr);
            // Compares the whole error, so the version number carried by an unsupported envelope
            // has to match as well.
            EXPECT_EQ(*error, *c.error);
        } else {
            const auto* message = std::get_if<StateMessage>(&result);
            ASSERT_NE(message, nullptr);
            EXPECT_EQ(message->params.size(), c.entries);
            EXPECT_EQ(message->custom_state, c.custom_state);
            EXPECT_EQ(message->second_block, c.second_block);
        }
    }
}

TEST(StateEnvelopeRead, HugeEntryCountDoesNotAllocateForItsEntries) {
    Bytes b = head(1, IDENTITY, 0xFFFFFFFFu);
    put_entry(b, 1, 1.0);
    put_u64(b, 0);
    put_u64(b, 0);
    // Reset after the input is built, so its own allocations do not count towards the limit.
    largest_allocation = 0;
    const EnvelopeReadResult result = StateEnvelope::read(b, IDENTITY);
    EXPECT_TRUE(std::holds_alternative<EnvelopeError>(result));
    // Room for the one entry that is there, not for four billion.
    EXPECT_LE(largest_allocation, 64u);
}

TEST(StateEnvelopeRead, ReportingWritesOnlyTheVersionAndCorruptLines) {
    for (const ReadCase& c : read_cases()) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        const std::optional<StateMessage> message =
            StateEnvelope::read_reporting(c.bytes, IDENTITY);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(message.has_value(), !c.error.has_value());
        // Stays empty for successful reads, for input that is no envelope and for a foreign
        // identity: those must print nothing.
        std::string expected;
        if (c.error && c.error->kind == Kind::UnsupportedVersion) {
            expected = "veska: state blob carries envelope version " +
                       std::to_string(c.error->version) +
                       "; this build reads version 1 - load failed\n";
        } else if (c.error && c.error->kind == Kind::Corrupt) {
            expected = "veska: state blob is a corrupt veska envelope - load failed\n";
        }
        EXPECT_EQ(err, expected);
    }
}

TEST(StateEnvelopeRead, VersionLineCarriesTheDecimalVersion) {
    // The largest 32-bit value shows that the version is formatted as unsigned; a signed
    // conversion would print -1. The line has no newline, which the reporting reader's output does
    // have.
    EXPECT_EQ(envelope_error_line({Kind::UnsupportedVersion, 4294967295u}),
              "veska: state blob carries envelope version 4294967295; this build reads version 1 "
              "- load failed");
    EXPECT_EQ(envelope_error_line({Kind::NotEnvelope, 0}), std::nullopt);
    EXPECT_EQ(envelope_error_line({Kind::ForeignIdentity, 0}), std::nullopt);
}

// ---- applying ----

TEST(ApplyState, WritesThroughParamsInOrderThenSnapsOnce) {
    FakeParams params;
    StateMessage message;
    message.params = {
        {FakeParams::GAIN, -6.0},
        {FakeParams::MIX, std::numeric_limits<double>::quiet_NaN()}, // ignored, keeps 100
        {FakeParams::MODE, 2.5},                                     // rounds half away to 3
        {FakeParams::BYPASS, 0.7},
        {999, 5.0},                 // names no parameter
        {FakeParams::GAIN, -100.0}, // later entry wins, clamped
    };
    message.custom_state = Bytes{1, 2};
    apply_state(params, message);
    EXPECT_EQ(params.gain, -60.0);
    EXPECT_EQ(params.mix, 100.0);
    EXPECT_EQ(params.mode, 3);
    EXPECT_TRUE(params.bypass);
    // One write per entry, including the NaN and the unknown id: filtering is left to the
    // parameter set, not done by apply_state. The custom state adds no write.
    EXPECT_EQ(params.writes, 6);
    EXPECT_EQ(params.snaps, 1);
}

TEST(ApplyState, CollectWriteReadApplyRestoresTheValues) {
    FakeParams saved;
    // All four values differ from the defaults, so one that is not restored cannot pass unnoticed.
    saved.gain = -3.5;
    saved.mix = 42.0;
    saved.mode = 0;
    saved.bypass = true;
    const CollectedValues values = saved.collect_values();
    const Bytes bytes = StateEnvelope::write(IDENTITY, values.ids, values.values, {}, {});

    FakeParams loaded;
    const auto message = StateEnvelope::read_reporting(bytes, IDENTITY);
    ASSERT_TRUE(message);
    apply_state(loaded, *message);
    EXPECT_EQ(loaded.gain, -3.5);
    EXPECT_EQ(loaded.mix, 42.0);
    EXPECT_EQ(loaded.mode, 0);
    EXPECT_TRUE(loaded.bypass);
}

TEST(ApplyStateBytes, SetsValuesWithoutSnappingAndMapsEveryErrorToOne) {
    {
        FakeParams params;
        EXPECT_EQ(apply_state_bytes(params, sample_envelope(), IDENTITY), std::nullopt);
        EXPECT_EQ(params.gain, -6.0);
        EXPECT_EQ(params.mode, 2);
        // Unlike apply_state, this path leaves the smoothers alone, so a caller that needs them at
        // the new values has to snap them itself.
        EXPECT_EQ(params.snaps, 0);
    }
    for (const ReadCase& c : read_cases()) {
        if (!c.error) {
            continue;
        }
        SCOPED_TRACE(c.what);
        FakeParams params;
        testing::internal::CaptureStderr();
        const auto error = apply_state_bytes(params, c.bytes, IDENTITY);
        // The capture is ended before the ASSERT below, which would leave the test with stderr
        // still redirected.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message(), "state envelope is invalid");
        // No write at all on failure: the envelope is validated as a whole before the first value
        // is set, so a bad one cannot leave a half-applied state.
        EXPECT_EQ(params.writes, 0);
    }
}

// ---- the one-slot queue ----

StateMessage message_with(std::uint32_t id, double value) {
    StateMessage m;
    m.params.emplace_back(id, value);
    return m;
}

TEST(StateQueue, NewerStateReplacesTheWaitingOne) {
    StateQueue queue;
    EXPECT_FALSE(queue.take());
    queue.push(message_with(1, 1.0));
    queue.push(message_with(2, 2.0)); // the first is freed here, never applied
    EXPECT_TRUE(queue.has_waiting());
    {
        const StateQueue::TakenState taken = queue.take();
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->params.at(0).first, 2u);
        EXPECT_FALSE(queue.take()); // applied at most once
        EXPECT_FALSE(queue.has_waiting());
    }
    queue.collect_retired();
}

TEST(StateQueue, TakingAndDroppingOnTheAudioSideNeverFrees) {
    StateQueue queue;
    // Both pushes happen before counting starts, because replacing a waiting state frees it on the
    // pushing side.
    queue.push(message_with(1, 1.0));
    queue.push(message_with(2, 2.0));
    FakeParams params;

    frees_counted = 0;
    counting_frees = true;
    {
        StateQueue::TakenState taken = queue.take();
        if (taken) {
            apply_state(params, *taken);
        }
        // Moving the handle must pass on the duty to retire the message. Both handles are
        // destroyed at the closing brace while frees are still counted, as is the empty one from
        // the second take.
        StateQueue::TakenState moved = std::move(taken);
        StateQueue::TakenState empty = queue.take();
    }
    counting_frees = false;
    EXPECT_EQ(frees_counted, 0);
    EXPECT_EQ(params.gain, -20.0); // id 2 is not a parameter of the fake
    // Shows that the take returned a message and that it was applied, so the zero frees above are
    // not those of an empty run.
    EXPECT_EQ(params.snaps, 1);

    // The main thread frees the retired message.
    frees_counted = 0;
    counting_frees = true;
    queue.collect_retired();
    counting_frees = false;
    EXPECT_GT(frees_counted, 0);
}

TEST(StateQueue, RetiredMessagesAreFreedByTheNextPushOrTheQueue) {
    // Run under ASan: a message lost between slot, handle and retired list shows as a leak,
    // one freed twice as a double free.
    StateQueue queue;
    for (int i = 0; i < 3; ++i) {
        queue.push(message_with(static_cast<std::uint32_t>(i), 0.0));
        // Dropped at the end of each round, so the next push finds a message that has already been
        // retired.
        const StateQueue::TakenState taken = queue.take();
        EXPECT_TRUE(taken);
    }
    queue.push(message_with(9, 0.0)); // left waiting; the destructor frees it with the rest
}

TEST(StateQueue, ConcurrentPushersAndATakerSeeEachStateAtMostOnceAndInOrder) {
    StateQueue queue;
    constexpr int PUSHES = 100000;
    std::atomic<bool> done{false};
    std::vector<double> seen;
    seen.reserve(PUSHES);

    std::thread taker([&] {
        for (;;) {
            // Must be read before take(). If it is already true, no push can follow, so an empty
            // take means the queue is drained. Read afterwards, a push landing between the two
            // steps could be left behind.
            const bool finished = done.load(std::memory_order_acquire);
            if (StateQueue::TakenState taken = queue.take()) {
                seen.push_back(taken->params.at(0).second);
            } else if (finished) {
                break;
            }
        }
    });
    // One main-thread pusher and one window-thread pusher, each with its own increasing values.
    std::thread window([&] {
        for (int i = 0; i < PUSHES / 2; ++i) {
            // Values from 1e6 upwards mark this pusher; the other one stays below 50000, so the
            // value alone tells who sent it.
            queue.push(message_with(2, 1e6 + i));
        }
    });
    for (int i = 0; i < PUSHES / 2; ++i) {
        queue.push(message_with(1, static_cast<double>(i)));
    }
    window.join();
    // Set after the window thread is joined and the loop above has ended, so the flag truly means
    // that no more pushes come. `seen` is read only once the taker is joined.
    done.store(true, std::memory_order_release);
    taker.join();

    ASSERT_FALSE(seen.empty());
    double last_main = -1.0;
    double last_window = -1.0;
    for (const double v : seen) {
        double& last = v >= 1e6 ? last_window : last_main;
        // Strictly greater, so a state taken twice fails just like one out of order. Gaps are
        // allowed, since a newer push may replace a waiting state.
        EXPECT_GT(v, last);
        last = v;
    }
    EXPECT_LE(seen.size(), static_cast<std::size_t>(PUSHES));
    // The final pushes of both sides cannot both be lost: at least the last one is taken.
    EXPECT_TRUE(last_main == PUSHES / 2 - 1 || last_window == 1e6 + PUSHES / 2 - 1);
}

// ---- host streams ----

// A host input stream that hands out `bytes` in pieces of at most `chunk`, then answers `end`.
struct ChunkedIn {
    clap_istream_t stream{};
    Bytes bytes;
    std::size_t chunk = 0;
    std::size_t at = 0;
    std::int64_t end = 0;
    std::int64_t lie = 0; // when non-zero, the first read reports this many bytes
    int reads = 0;

    ChunkedIn(Bytes b, std::size_t c, std::int64_t end_answer = 0)
        : bytes(std::move(b)), chunk(c), end(end_answer) {
        // The callback finds its object through this pointer, so an instance must stay where it
        // was constructed; a copy would still point at the first one.
        stream.ctx = this;
        stream.read = &read;
    }

    static std::int64_t read(const clap_istream_t* s, void* buffer, std::uint64_t size) {
        auto* self = static_cast<ChunkedIn*>(s->ctx);
        ++self->reads;
        // Returns the claimed count without touching the buffer or the position.
        if (self->lie != 0) {
            return self->lie;
        }
        const std::size_t n = std::min<std::size_t>(
            {self->chunk, static_cast<std::size_t>(size), self->bytes.size() - self->at});
        if (n == 0) {
            return self->end;
        }
        std::copy_n(self->bytes.begin() + static_cast<std::ptrdiff_t>(self->at), n,
                    static_cast<std::uint8_t*>(buffer));
        self->at += n;
        return static_cast<std::int64_t>(n);
    }
};

TEST(StateStreams, ReadingInAnyPieceSizeGivesTheSameBytes) {
    Bytes data(10000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Neighbouring bytes differ, so swapped or misplaced pieces show up in the comparison.
        data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4095},
                                    std::size_t{4096}, std::size_t{1} << 20}) {
        // Once bytes have arrived, 0 and -1 both count as the end of the stream and the data is
        // kept. With no bytes at all, both make the read fail, as the next test shows.
        for (const std::int64_t end : {std::int64_t{0}, std::int64_t{-1}}) {
            SCOPED_TRACE(testing::Message() << "chunk " << chunk << ", end " << end);
            ChunkedIn in(data, chunk, end);
            EXPECT_EQ(read_stream_bytes(&in.stream), data);
        }
    }
}

TEST(StateStreams, ReadFailsForEmptyOrMissingStreams) {
    EXPECT_EQ(read_stream_bytes(nullptr), std::nullopt);
    ChunkedIn no_read({1, 2, 3}, 4096);
    no_read.stream.read = nullptr;
    EXPECT_EQ(read_stream_bytes(&no_read.stream), std::nullopt);
    ChunkedIn empty({}, 4096, 0);
    EXPECT_EQ(read_stream_bytes(&empty.stream), std::nullopt);
    ChunkedIn failing({}, 4096, -1);
    EXPECT_EQ(read_stream_bytes(&failing.stream), std::nullopt);
}

TEST(StateStreams, ReadThatClaimsMoreThanTheBufferThrows) {
    ChunkedIn in({1, 2, 3}, 4096);
    in.lie = 4097;
    // A count above the size asked for breaks the stream contract, and trusting it would read past
    // the buffer. It throws instead of giving the nullopt of an ordinary failure.
    EXPECT_THROW(read_stream_bytes(&in.stream), std::runtime_error);
}

TEST(StateStreams, EndlessStreamStopsAtTheBound) {
    struct Endless {
        static std::int64_t read(const clap_istream_t* s, void*, std::uint64_t size) {
            // Only counts the calls and claims every request was filled, leaving the buffer
            // untouched.
            ++*static_cast<std::size_t*>(s->ctx);
            return static_cast<std::int64_t>(size);
        }
    };
    std::size_t reads = 0;
    const clap_istream_t stream{&reads, &Endless::read};
    EXPECT_EQ(read_stream_bytes(&stream), std::nullopt);
    // The reads that fill the bound exactly are still accepted and the one after them goes over
    // it. A bound of 8 chunks would give 9 reads. Nothing partial is returned.
    EXPECT_EQ(reads, MAX_STATE_STREAM_BYTES / STATE_READ_CHUNK_BYTES + 1);
}

// A host output stream that accepts at most `chunk` bytes per call, or answers `answer`.
struct ChunkedOut {
    clap_ostream_t stream{};
    Bytes bytes;
    std::size_t chunk = 0;
    std::optional<std::int64_t> answer; // fixed answer after `good_calls` calls
    int good_calls = 0;
    int calls = 0;

    explicit ChunkedOut(std::size_t c) : chunk(c) {
        stream.ctx = this;
        stream.write = &write;
    }

    static std::int64_t write(const clap_ostream_t* s, const void* buffer, std::uint64_t size) {
        auto* self = static_cast<ChunkedOut*>(s->ctx);
        // The first `good_calls` calls behave normally, then the fixed answer takes over. Calls
        // are counted on both paths so that a retry would be visible.
        if (self->answer && self->calls >= self->good_calls) {
            ++self->calls;
            return *self->answer;
        }
        ++self->calls;
        const std::size_t n = std::min<std::size_t>(self->chunk, static_cast<std::size_t>(size));
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        self->bytes.insert(self->bytes.end(), p, p + n);
        return static_cast<std::int64_t>(n);
    }
};

TEST(StateStreams, WritingAcceptsShortWrites) {
    const Bytes data = sample_envelope();
    // The envelope has 60 bytes, so a host taking 5 at a time needs at least 12 calls. The writer
    // has to advance by the accepted count, not by the offered one.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{4096}}) {
        SCOPED_TRACE(chunk);
        ChunkedOut out(chunk);
        EXPECT_TRUE(write_stream_bytes(&out.stream, data));
        EXPECT_EQ(out.bytes, data);
    }
}

TEST(StateStreams, WriteFailsOnZeroNegativeOrOverlongAnswers) {
    const Bytes data = sample_envelope();
    EXPECT_FALSE(write_stream_bytes(nullptr, data));
    ChunkedOut no_write(4096);
    no_write.stream.write = nullptr;
    EXPECT_FALSE(write_stream_bytes(&no_write.stream, data));
    for (const std::int64_t answer :
         {std::int64_t{0}, std::int64_t{-1}, static_cast<std::int64_t>(data.size()) + 1}) {
        SCOPED_TRACE(answer);
        ChunkedOut out(3);
        out.answer = answer;
        out.good_calls = 2; // fails part-way
        EXPECT_FALSE(write_stream_bytes(&out.stream, data));
        // Two good calls and one bad one: the writer gives up at the first bad answer. Retrying on
        // 0 could loop forever with a host that accepts nothing.
        EXPECT_EQ(out.calls, 3);
    }
}

} // namespace
} // namespace veska
