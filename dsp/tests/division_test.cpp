/*
 * Checks a fixed, ordered table of note lengths against a hand-written label list and against
 * lengths worked out from the labels themselves. The tests first tie each index to its label, then
 * derive the exact fraction from that label and compare it with the stored length, so a wrong
 * length can't hide behind a right name. Later tests build on that order: conversion to
 * milliseconds at a tempo, the search back from milliseconds to the closest entry, and the split
 * into common and uncommon entries. The tests share only constant data, so they can run in any
 * order.
 */
#include "dsp/division.hpp"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <string_view>

namespace {

using dsp::Division;

// The labels in index order, as the product defines them.
constexpr std::array<std::string_view, 149> EXPECTED_LABELS{
    "1/256",  "1/128T", "1/128",  "1/64T", "3/256",  "1/64",  "1/32T",  "1/32",  "1/16T",  "3/64",
    "1/16",   "5/64",   "1/8T",   "3/32",  "7/64",   "1/8",   "9/64",   "5/32",  "1/4T",   "11/64",
    "3/16",   "13/64",  "7/32",   "15/64", "1/4",    "17/64", "9/32",   "19/64", "5/16",   "21/64",
    "1/2T",   "11/32",  "23/64",  "3/8",   "25/64",  "13/32", "27/64",  "7/16",  "29/64",  "15/32",
    "31/64",  "1/2",    "33/64",  "17/32", "35/64",  "9/16",  "37/64",  "19/32", "39/64",  "5/8",
    "41/64",  "21/32",  "1T",     "43/64", "11/16",  "45/64", "23/32",  "47/64", "3/4",    "49/64",
    "25/32",  "51/64",  "13/16",  "53/64", "27/32",  "55/64", "7/8",    "57/64", "29/32",  "59/64",
    "15/16",  "61/64",  "31/32",  "63/64", "1/1",    "65/64", "33/32",  "67/64", "17/16",  "69/64",
    "35/32",  "71/64",  "9/8",    "73/64", "37/32",  "75/64", "19/16",  "77/64", "39/32",  "79/64",
    "5/4",    "81/64",  "41/32",  "83/64", "21/16",  "85/64", "2T",     "43/32", "87/64",  "11/8",
    "89/64",  "45/32",  "91/64",  "23/16", "93/64",  "47/32", "95/64",  "3/2",   "97/64",  "49/32",
    "99/64",  "25/16",  "101/64", "51/32", "103/64", "13/8",  "105/64", "53/32", "107/64", "27/16",
    "109/64", "55/32",  "111/64", "7/4",   "113/64", "57/32", "115/64", "29/16", "117/64", "59/32",
    "119/64", "15/8",   "121/64", "61/32", "123/64", "31/16", "125/64", "63/32", "127/64", "2/1",
    "9/4",    "5/2",    "4T",     "11/4",  "3/1",    "13/4",  "7/2",    "15/4",  "4/1"};

// The exact length a label names, as a fraction of a whole note: "a/b" is a/b, "nT" and "a/bT"
// are two thirds of the straight value.
struct Fraction {
    std::uint64_t num;
    std::uint64_t den;
};

// Parses the digits on either side of the slash and leaves the fraction unreduced: "1/4T" gives
// 2/12, "3/8" gives 3/8. Without a slash the denominator stays 1, so "4T" gives 8/3.
Fraction fraction_of(std::string_view label) {
    const bool triplet = label.ends_with('T');
    if (triplet) {
        label.remove_suffix(1);
    }
    std::uint64_t num = 0;
    std::uint64_t den = 1;
    const auto slash = label.find('/');
    // The end pointer must stop at the slash, or at the end of the view when there is none,
    // because a string_view carries no terminator to rely on.
    std::from_chars(label.data(), label.data() + (slash == label.npos ? label.size() : slash), num);
    if (slash != label.npos) {
        std::from_chars(label.data() + slash + 1, label.data() + label.size(), den);
    }
    if (triplet) {
        num *= 2;
        den *= 3;
    }
    return {num, den};
}

TEST(Division, LabelsInIndexOrder) {
    // A fatal check, since the loop below indexes labels() over the whole expected list.
    ASSERT_EQ(Division::COUNT, 149u);
    for (std::size_t i = 0; i < EXPECTED_LABELS.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Division::from_index(i).label(), EXPECTED_LABELS[i]);
        EXPECT_EQ(Division::from_index(i).index(), i);
        EXPECT_EQ(Division::labels()[i], EXPECTED_LABELS[i]);
    }
}

// Both integers convert to double exactly, so the division rounds only once and yields the nearest
// double. That is why exact equality is right here and why 2/12 matches a stored 1/6.
TEST(Division, LengthIsTheNearestDoubleToTheLabelledFraction) {
    for (std::size_t i = 0; i < Division::COUNT; ++i) {
        SCOPED_TRACE(EXPECTED_LABELS[i]);
        const Fraction f = fraction_of(EXPECTED_LABELS[i]);
        EXPECT_EQ(Division::from_index(i).whole_notes(),
                  static_cast<double>(f.num) / static_cast<double>(f.den));
    }
}

// Strict order also rules out equal lengths. Triplets have to be slotted in by value: "1T"
// (0.6667) sits between "21/32" (0.65625) and "43/64" (0.671875).
TEST(Division, LengthsStrictlyIncrease) {
    for (std::size_t i = 1; i < Division::COUNT; ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(Division::from_index(i - 1).whole_notes(), Division::from_index(i).whole_notes());
    }
}

TEST(Division, SpotIndices) {
    struct Case {
        std::size_t index;
        std::string_view label;
        double whole_notes;
    };
    const Case cases[] = {
        {0, "1/256", 1.0 / 256}, {15, "1/8", 0.125},   {18, "1/4T", 1.0 / 6},
        {24, "1/4", 0.25},       {52, "1T", 2.0 / 3},  {74, "1/1", 1.0},
        {139, "2/1", 2.0},       {142, "4T", 8.0 / 3}, {148, "4/1", 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Division::from_index(c.index).label(), c.label);
        EXPECT_EQ(Division::from_index(c.index).whole_notes(), c.whole_notes);
    }
}

// An index past the end falls back to the first entry and isn't clamped to the last: 149 gives 0,
// not 148.
TEST(Division, FromIndexOutOfRangeIsDivisionZero) {
    const std::uint64_t bad[] = {149, 255, 256, std::numeric_limits<std::uint64_t>::max()};
    for (std::uint64_t i : bad) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Division::from_index(i).index(), 0u);
    }
    EXPECT_EQ(Division::from_index(148).label(), "4/1");
    EXPECT_EQ(Division().label(), "1/256");
}

// A whole note lasts 240000 / bpm milliseconds, with bpm held to 10 .. 1000. A quarter at 120 is
// 0.25 * 2000 = 500, and -1 counts as 10, giving 24000.
TEST(Division, MsAtTempoClampsTheTempo) {
    struct Case {
        std::size_t index;
        double bpm;
        double ms;
    };
    const Case cases[] = {
        {24, 120.0, 500.0},  // a quarter at 120 bpm
        {74, 5.0, 24000.0},  // tempo counts as 10
        {74, 2000.0, 240.0}, // tempo counts as 1000
        {74, 10.0, 24000.0}, {74, 1000.0, 240.0},
        {15, 60.0, 500.0}, // an eighth at 60 bpm
        {74, -1.0, 24000.0}, {74, std::numeric_limits<double>::infinity(), 240.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpm);
        EXPECT_DOUBLE_EQ(Division::from_index(c.index).ms_at_tempo(c.bpm), c.ms);
    }
    // A NaN tempo passes through to the result instead of landing on a bound. NaN compares unequal
    // to itself, hence isnan.
    EXPECT_TRUE(std::isnan(Division::from_index(24).ms_at_tempo(std::nan(""))));
}

TEST(Division, Nearest) {
    struct Case {
        double ms;
        double bpm;
        std::string_view label;
    };
    const double nan = std::nan("");
    // Durations outside the table go to its ends, and NaN in either argument gives the first
    // entry. At 120 bpm, 510 ms is 0.255 of a whole note, below the midpoint 0.2578 between "1/4"
    // and "17/64".
    const Case cases[] = {
        {500.0, 120.0, "1/4"},
        {0.0, 120.0, "1/256"},
        {-50.0, 120.0, "1/256"},
        {1e9, 120.0, "4/1"},
        {510.0, 120.0, "1/4"},
        {nan, 120.0, "1/256"},
        {500.0, nan, "1/256"},
        // Exactly halfway between "1/2" (0.5) and "33/64" (0.515625): the shorter one wins.
        {2031.25, 60.0, "1/2"},
        {2031.26, 60.0, "33/64"},
        // The tempo is clamped here as well: at "5" bpm a whole note lasts 24 s.
        {24000.0, 5.0, "1/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ms << " ms at " << c.bpm);
        EXPECT_EQ(Division::nearest(c.ms, c.bpm).label(), c.label);
    }
}

// 240000 / 97 isn't a whole number, so durations carry rounding error. The search must still
// return the same entry, which it can because neighbouring lengths lie much further apart than
// that error.
TEST(Division, NearestFindsEveryDivisionAtItsOwnDuration) {
    for (std::size_t i = 0; i < Division::COUNT; ++i) {
        const Division d = Division::from_index(i);
        EXPECT_EQ(Division::nearest(d.ms_at_tempo(97.0), 97.0), d) << d.label();
    }
}

TEST(Division, IsCommon) {
    struct Case {
        std::string_view label;
        bool common;
    };
    const Case cases[] = {
        {"1/64", true},  {"3/64", false}, {"3/256", false},  {"1/256", true},
        {"1/64T", true}, {"5/32", true},  {"127/64", false}, {"1/128", true},
        {"4T", true},    {"9/4", true},   {"2/1", true},     {"65/64", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Without this flag, a label missing from the table would skip the expectation and the
        // case would pass unchecked.
        bool found = false;
        for (std::size_t i = 0; i < Division::COUNT; ++i) {
            if (Division::from_index(i).label() == c.label) {
                found = true;
                EXPECT_EQ(Division::from_index(i).is_common(), c.common);
            }
        }
        EXPECT_TRUE(found);
    }
}

TEST(Division, UncommonAreThreeOver256AndTheOddSixtyFourths) {
    std::set<std::string> expected{"3/256"};
    // Starts at 3 because "1/64" is common. The 63 odd numerators from 3 to 127, plus "3/256",
    // make 64 uncommon entries, leaving 149 - 64 = 85.
    for (int n = 3; n <= 127; n += 2) {
        expected.insert(std::to_string(n) + "/64");
    }
    std::set<std::string> uncommon;
    for (std::size_t i = 0; i < Division::COUNT; ++i) {
        if (!Division::from_index(i).is_common()) {
            uncommon.insert(std::string(Division::from_index(i).label()));
        }
    }
    EXPECT_EQ(uncommon, expected);
    EXPECT_EQ(Division::COUNT - uncommon.size(), 85u);
}

} // namespace
