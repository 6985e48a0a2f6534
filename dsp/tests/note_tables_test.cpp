/*
 * Checks the two note tables against a separately written naming rule, and their frequencies
 * against equal temperament around a given A4. Both sides meet in a key number where 69 is A4:
 * PitchNote counts down from key 108 and FilterNote counts up from key 12. An index past the end
 * of either table answers as index 0. The delay tests go the other way, from a time in
 * milliseconds to the note whose period is closest.
 */
#include "dsp/filter_note.hpp"
#include "dsp/pitch_note.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace {

using dsp::FilterNote;
using dsp::PitchNote;

// The naming rule: sharps only, the octave number changes between B and C, and key 69 is A4.
std::string name_of_key(int key) {
    static const char* const classes[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                          "F#", "G",  "G#", "A",  "A#", "B"};
    // The % operator keeps the sign of a negative key, so 12 is added before the second remainder.
    // Key -25 gives -1, then 11, which is B.
    const int pitch_class = ((key % 12) + 12) % 12;
    // Taking the pitch class off first makes the division exact, so its truncation towards 0 does
    // no harm below key 0: (-25 - 11) / 12 - 1 is -4, and the key is named B-4.
    const int octave = (key - pitch_class) / 12 - 1;
    return std::string(classes[pitch_class]) + std::to_string(octave);
}

TEST(PitchNote, NamesRunDownOneSemitoneFromC8) {
    // Twelve octaves from C8 down to C-4, both ends included, make 12 * 12 + 1 = 145 notes.
    ASSERT_EQ(PitchNote::COUNT, 145u);
    for (std::size_t i = 0; i < PitchNote::COUNT; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(PitchNote::from_index(i).name(), name_of_key(108 - static_cast<int>(i)));
        EXPECT_EQ(PitchNote::names()[i], PitchNote::from_index(i).name());
    }
}

TEST(PitchNote, SpotNames) {
    struct Case {
        std::uint64_t index;
        std::string_view name;
    };
    const Case cases[] = {{0, "C8"},
                          {1, "B7"},
                          {2, "A#7"},
                          {39, "A4"},
                          {48, "C4"},
                          {96, "C0"},
                          {97, "B-1"},
                          {143, "C#-4"},
                          {144, "C-4"},
                          {145, "C8"},
                          {std::numeric_limits<std::uint64_t>::max(), "C8"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(PitchNote::from_index(c.index).name(), c.name);
    }
}

TEST(PitchNote, Frequency) {
    EXPECT_DOUBLE_EQ(PitchNote::from_index(39).frequency_hz(440.0), 440.0);
    EXPECT_DOUBLE_EQ(PitchNote::from_index(27).frequency_hz(440.0), 880.0);
    // Index 48 is nine steps after A4 at 39, so nine semitones lower, and 2^(-9/12) is 2^-0.75.
    EXPECT_DOUBLE_EQ(PitchNote::from_index(48).frequency_hz(440.0), 440.0 * std::exp2(-0.75));
    EXPECT_DOUBLE_EQ(PitchNote::from_index(39).frequency_hz(432.0), 432.0);
}

TEST(PitchNote, NoteForDelay) {
    struct Case {
        double ms;
        double tuning;
        std::size_t index;
    };
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // The expected index is 39 minus the rounded 12 * log2(1000 / ms / tuning), held to 0 through
    // 144. A5 has twice the frequency of A4, which gives 39 - 12 = 27. Where the semitone count is
    // NaN the answer is 39, as if the delay were one period of A4.
    const Case cases[] = {
        {1000.0 / 440.0, 440.0, 39}, // one period of A4
        {1000.0 / 880.0, 440.0, 27}, // A5
        {0.01, 440.0, 0},            // taken as 0.2 ms: 42 semitones up, beyond C8
        {5000.0, 440.0, 144},        // taken as 2000 ms: 117 semitones down, beyond C-4
        {-3.0, 440.0, 0},
        {inf, 440.0, 144},
        {nan, 440.0, 39},
        {5.0, nan, 39},
        {5.0, -440.0, 39}, // no real frequency: log of a negative is NaN
        {5.0, 0.0, 0},     // infinitely far up
        // 1000 / 3.0 Hz is 333.33 Hz, 4.81 semitones below A4: rounds to 5, E4.
        {3.0, 440.0, 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ms << " ms at " << c.tuning);
        EXPECT_EQ(dsp::pitch_note_for_delay(c.ms, c.tuning).index(), c.index);
    }
}

TEST(PitchNote, NoteForDelayRoundTripsEveryReachableNote) {
    for (std::size_t i = 0; i < PitchNote::COUNT; ++i) {
        const PitchNote n = PitchNote::from_index(i);
        const double ms = 1000.0 / n.frequency_hz(440.0);
        // Delays outside 0.2 to 2000 ms are pulled to the nearer end and could not lead back to
        // their note. With A4 at 440 Hz the table runs from about 0.239 ms for C8 to about 978 ms
        // for C-4, so all its notes are compared.
        if (ms >= 0.2 && ms <= 2000.0) {
            EXPECT_EQ(dsp::pitch_note_for_delay(ms, 440.0), n) << n.name();
        }
    }
}

TEST(FilterNote, NamesRunUpOneSemitoneFromC0) {
    // Ten octaves from C0 to C10 and then C# to D# make 120 + 4 = 124 notes.
    ASSERT_EQ(FilterNote::COUNT, 124u);
    for (std::size_t i = 0; i < FilterNote::COUNT; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(FilterNote::from_index(i).name(), name_of_key(12 + static_cast<int>(i)));
        EXPECT_EQ(FilterNote::names()[i], FilterNote::from_index(i).name());
    }
}

TEST(FilterNote, SpotNamesAndFrequency) {
    struct Case {
        std::uint64_t index;
        std::string_view name;
    };
    const Case cases[] = {{0, "C0"},
                          {1, "C#0"},
                          {57, "A4"},
                          {120, "C10"},
                          {123, "D#10"},
                          {124, "C0"},
                          {std::numeric_limits<std::uint64_t>::max(), "C0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(FilterNote::from_index(c.index).name(), c.name);
    }
    EXPECT_DOUBLE_EQ(FilterNote::from_index(57).frequency_hz(440.0), 440.0);
    // The index rises with pitch here, the reverse of PitchNote, so twelve more than A4 at 57
    // doubles the frequency and twelve fewer halves it.
    EXPECT_DOUBLE_EQ(FilterNote::from_index(69).frequency_hz(440.0), 880.0);
    EXPECT_DOUBLE_EQ(FilterNote::from_index(45).frequency_hz(440.0), 220.0);
}

} // namespace
