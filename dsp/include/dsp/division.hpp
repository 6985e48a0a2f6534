// Tempo divisions of the feedback delay's host-synchronised time: 149 note lengths, sorted by
// increasing length, each with its label and its length in whole notes (a quarter note is 0.25).
// The labels are also the texts of the Feedback Division parameters, and the index is what the
// state stores, so the order is part of the stored format.
//
// Pure constant tables: every operation may run on any thread, allocates nothing and never fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace dsp {

namespace division_detail {

// A length as the exact fraction num / den of a whole note; triplets are two thirds of a straight
// value, so "1/8T" is 1/12.
struct DivisionEntry {
    std::string_view label;
    std::uint16_t num;
    std::uint16_t den;
};

// clang-format off
inline constexpr std::array<DivisionEntry, 149> ENTRIES{{
    {"1/256", 1, 256},
    {"1/128T", 1, 192},
    {"1/128", 1, 128},
    {"1/64T", 1, 96},
    {"3/256", 3, 256},
    {"1/64", 1, 64},
    {"1/32T", 1, 48},
    {"1/32", 1, 32},
    {"1/16T", 1, 24},
    {"3/64", 3, 64},
    {"1/16", 1, 16},
    {"5/64", 5, 64},
    {"1/8T", 1, 12},
    {"3/32", 3, 32},
    {"7/64", 7, 64},
    {"1/8", 1, 8},
    {"9/64", 9, 64},
    {"5/32", 5, 32},
    {"1/4T", 1, 6},
    {"11/64", 11, 64},
    {"3/16", 3, 16},
    {"13/64", 13, 64},
    {"7/32", 7, 32},
    {"15/64", 15, 64},
    {"1/4", 1, 4},
    {"17/64", 17, 64},
    {"9/32", 9, 32},
    {"19/64", 19, 64},
    {"5/16", 5, 16},
    {"21/64", 21, 64},
    {"1/2T", 1, 3},
    {"11/32", 11, 32},
    {"23/64", 23, 64},
    {"3/8", 3, 8},
    {"25/64", 25, 64},
    {"13/32", 13, 32},
    {"27/64", 27, 64},
    {"7/16", 7, 16},
    {"29/64", 29, 64},
    {"15/32", 15, 32},
    {"31/64", 31, 64},
    {"1/2", 1, 2},
    {"33/64", 33, 64},
    {"17/32", 17, 32},
    {"35/64", 35, 64},
    {"9/16", 9, 16},
    {"37/64", 37, 64},
    {"19/32", 19, 32},
    {"39/64", 39, 64},
    {"5/8", 5, 8},
    {"41/64", 41, 64},
    {"21/32", 21, 32},
    {"1T", 2, 3},
    {"43/64", 43, 64},
    {"11/16", 11, 16},
    {"45/64", 45, 64},
    {"23/32", 23, 32},
    {"47/64", 47, 64},
    {"3/4", 3, 4},
    {"49/64", 49, 64},
    {"25/32", 25, 32},
    {"51/64", 51, 64},
    {"13/16", 13, 16},
    {"53/64", 53, 64},
    {"27/32", 27, 32},
    {"55/64", 55, 64},
    {"7/8", 7, 8},
    {"57/64", 57, 64},
    {"29/32", 29, 32},
    {"59/64", 59, 64},
    {"15/16", 15, 16},
    {"61/64", 61, 64},
    {"31/32", 31, 32},
    {"63/64", 63, 64},
    {"1/1", 1, 1},
    {"65/64", 65, 64},
    {"33/32", 33, 32},
    {"67/64", 67, 64},
    {"17/16", 17, 16},
    {"69/64", 69, 64},
    {"35/32", 35, 32},
    {"71/64", 71, 64},
    {"9/8", 9, 8},
    {"73/64", 73, 64},
    {"37/32", 37, 32},
    {"75/64", 75, 64},
    {"19/16", 19, 16},
    {"77/64", 77, 64},
    {"39/32", 39, 32},
    {"79/64", 79, 64},
    {"5/4", 5, 4},
    {"81/64", 81, 64},
    {"41/32", 41, 32},
    {"83/64", 83, 64},
    {"21/16", 21, 16},
    {"85/64", 85, 64},
    {"2T", 4, 3},
    {"43/32", 43, 32},
    {"87/64", 87, 64},
    {"11/8", 11, 8},
    {"89/64", 89, 64},
    {"45/32", 45, 32},
    {"91/64", 91, 64},
    {"23/16", 23, 16},
    {"93/64", 93, 64},
    {"47/32", 47, 32},
    {"95/64", 95, 64},
    {"3/2", 3, 2},
    {"97/64", 97, 64},
    {"49/32", 49, 32},
    {"99/64", 99, 64},
    {"25/16", 25, 16},
    {"101/64", 101, 64},
    {"51/32", 51, 32},
    {"103/64", 103, 64},
    {"13/8", 13, 8},
    {"105/64", 105, 64},
    {"53/32", 53, 32},
    {"107/64", 107, 64},
    {"27/16", 27, 16},
    {"109/64", 109, 64},
    {"55/32", 55, 32},
    {"111/64", 111, 64},
    {"7/4", 7, 4},
    {"113/64", 113, 64},
    {"57/32", 57, 32},
    {"115/64", 115, 64},
    {"29/16", 29, 16},
    {"117/64", 117, 64},
    {"59/32", 59, 32},
    {"119/64", 119, 64},
    {"15/8", 15, 8},
    {"121/64", 121, 64},
    {"61/32", 61, 32},
    {"123/64", 123, 64},
    {"31/16", 31, 16},
    {"125/64", 125, 64},
    {"63/32", 63, 32},
    {"127/64", 127, 64},
    {"2/1", 2, 1},
    {"9/4", 9, 4},
    {"5/2", 5, 2},
    {"4T", 8, 3},
    {"11/4", 11, 4},
    {"3/1", 3, 1},
    {"13/4", 13, 4},
    {"7/2", 7, 2},
    {"15/4", 15, 4},
    {"4/1", 4, 1},
}};
// clang-format on

inline constexpr std::array<std::string_view, ENTRIES.size()> LABELS = [] {
    std::array<std::string_view, ENTRIES.size()> out{};
    for (std::size_t i = 0; i < ENTRIES.size(); ++i) {
        out[i] = ENTRIES[i].label;
    }
    return out;
}();

// Dividing the two exact integers gives the double nearest to the fraction.
inline constexpr std::array<double, ENTRIES.size()> WHOLE_NOTES = [] {
    std::array<double, ENTRIES.size()> out{};
    for (std::size_t i = 0; i < ENTRIES.size(); ++i) {
        out[i] = static_cast<double>(ENTRIES[i].num) / static_cast<double>(ENTRIES[i].den);
    }
    return out;
}();

} // namespace division_detail

// One tempo division, an index 0 to 148; a default-constructed division is index 0 ("1/256").
class Division {
public:
    static constexpr std::size_t COUNT = division_detail::ENTRIES.size();

    constexpr Division() noexcept = default;

    // That division for an index 1 to 148, division 0 for anything else (a stored index from a
    // host or a state is never trusted to be in range).
    static constexpr Division from_index(std::uint64_t index) noexcept {
        return index < COUNT ? Division(static_cast<std::uint8_t>(index)) : Division();
    }

    constexpr std::size_t index() const noexcept { return index_; }
    constexpr std::string_view label() const noexcept { return division_detail::LABELS[index_]; }
    // Length in whole notes.
    constexpr double whole_notes() const noexcept { return division_detail::WHOLE_NOTES[index_]; }

    // Duration at a tempo in beats per minute, in milliseconds. The tempo is limited to
    // [10, 1000] first; a NaN tempo gives NaN.
    double ms_at_tempo(double bpm) const noexcept;

    // The division whose duration at the tempo (limited as above) lies closest to ms; on a tie
    // the shorter one. A NaN time or tempo gives division 0.
    static Division nearest(double ms, double bpm) noexcept;

    // Whether the editor lists the division among the common ones: everything except "3/256"
    // and the odd sixty-fourths from "3/64" to "127/64".
    constexpr bool is_common() const noexcept {
        const std::string_view l = label();
        const bool triplet = l.ends_with('T');
        const bool fine = l.ends_with("/64") || l.ends_with("/256");
        return triplet || index_ == 0 || index_ == 2 || index_ == 5 || !fine;
    }

    // Every label in index order (the enumeration labels of the Feedback Division parameters).
    static constexpr std::span<const std::string_view, COUNT> labels() noexcept {
        return division_detail::LABELS;
    }

    friend constexpr bool operator==(Division, Division) noexcept = default;

private:
    constexpr explicit Division(std::uint8_t index) noexcept : index_(index) {}

    std::uint8_t index_ = 0;
};

} // namespace dsp
