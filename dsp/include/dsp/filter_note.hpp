// The notes of the filter's pitch tracking: 124 notes from C0 (index 0) one semitone at a time
// up to D#10 (index 123). Index 57 is A4. The names are the texts of the Filter Note parameters
// and the index is what the state stores.
//
// Pure constant tables: any thread, no allocation, no failure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace dsp {

namespace filter_note_detail {

inline constexpr std::array<std::string_view, 124> NAMES{
    "C0",  "C#0", "D0",  "D#0", "E0",   "F0",  "F#0", "G0",  "G#0", "A0",  "A#0", "B0",  "C1",
    "C#1", "D1",  "D#1", "E1",  "F1",   "F#1", "G1",  "G#1", "A1",  "A#1", "B1",  "C2",  "C#2",
    "D2",  "D#2", "E2",  "F2",  "F#2",  "G2",  "G#2", "A2",  "A#2", "B2",  "C3",  "C#3", "D3",
    "D#3", "E3",  "F3",  "F#3", "G3",   "G#3", "A3",  "A#3", "B3",  "C4",  "C#4", "D4",  "D#4",
    "E4",  "F4",  "F#4", "G4",  "G#4",  "A4",  "A#4", "B4",  "C5",  "C#5", "D5",  "D#5", "E5",
    "F5",  "F#5", "G5",  "G#5", "A5",   "A#5", "B5",  "C6",  "C#6", "D6",  "D#6", "E6",  "F6",
    "F#6", "G6",  "G#6", "A6",  "A#6",  "B6",  "C7",  "C#7", "D7",  "D#7", "E7",  "F7",  "F#7",
    "G7",  "G#7", "A7",  "A#7", "B7",   "C8",  "C#8", "D8",  "D#8", "E8",  "F8",  "F#8", "G8",
    "G#8", "A8",  "A#8", "B8",  "C9",   "C#9", "D9",  "D#9", "E9",  "F9",  "F#9", "G9",  "G#9",
    "A9",  "A#9", "B9",  "C10", "C#10", "D10", "D#10"};

} // namespace filter_note_detail

// One note, an index 0 to 123; a default-constructed note is index 0 ("C0").
class FilterNote {
public:
    static constexpr std::size_t COUNT = filter_note_detail::NAMES.size();
    static constexpr std::size_t A4_INDEX = 57;

    constexpr FilterNote() noexcept = default;

    // That note for an index 1 to 123, note 0 for anything else.
    static constexpr FilterNote from_index(std::uint64_t index) noexcept {
        return index < COUNT ? FilterNote(static_cast<std::uint8_t>(index)) : FilterNote();
    }

    constexpr std::size_t index() const noexcept { return index_; }
    constexpr std::string_view name() const noexcept { return filter_note_detail::NAMES[index_]; }
    // tuning_hz x 2^((index - 57) / 12), tuning_hz being the frequency of A4.
    double frequency_hz(double tuning_hz) const noexcept;

    // Every name in index order (the enumeration labels of the Filter Note parameters).
    static constexpr std::span<const std::string_view, COUNT> names() noexcept {
        return filter_note_detail::NAMES;
    }

    friend constexpr bool operator==(FilterNote, FilterNote) noexcept = default;

private:
    constexpr explicit FilterNote(std::uint8_t index) noexcept : index_(index) {}

    std::uint8_t index_ = 0;
};

} // namespace dsp
