// The notes of the feedback delay's pitch mode: 145 notes from C8 (index 0) one semitone at a
// time down to C-4 (index 144). Index 39 is A4, the tuning reference; index 48 is C4. The names
// are the texts of the Feedback Delay Pitch parameters and the index is what the state stores.
//
// Pure constant tables: any thread, no allocation, no failure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace dsp {

namespace pitch_note_detail {

inline constexpr std::array<std::string_view, 145> NAMES{
    "C8",  "B7",  "A#7",  "A7",  "G#7",  "G7",  "F#7",  "F7",  "E7",  "D#7",  "D7",  "C#7",
    "C7",  "B6",  "A#6",  "A6",  "G#6",  "G6",  "F#6",  "F6",  "E6",  "D#6",  "D6",  "C#6",
    "C6",  "B5",  "A#5",  "A5",  "G#5",  "G5",  "F#5",  "F5",  "E5",  "D#5",  "D5",  "C#5",
    "C5",  "B4",  "A#4",  "A4",  "G#4",  "G4",  "F#4",  "F4",  "E4",  "D#4",  "D4",  "C#4",
    "C4",  "B3",  "A#3",  "A3",  "G#3",  "G3",  "F#3",  "F3",  "E3",  "D#3",  "D3",  "C#3",
    "C3",  "B2",  "A#2",  "A2",  "G#2",  "G2",  "F#2",  "F2",  "E2",  "D#2",  "D2",  "C#2",
    "C2",  "B1",  "A#1",  "A1",  "G#1",  "G1",  "F#1",  "F1",  "E1",  "D#1",  "D1",  "C#1",
    "C1",  "B0",  "A#0",  "A0",  "G#0",  "G0",  "F#0",  "F0",  "E0",  "D#0",  "D0",  "C#0",
    "C0",  "B-1", "A#-1", "A-1", "G#-1", "G-1", "F#-1", "F-1", "E-1", "D#-1", "D-1", "C#-1",
    "C-1", "B-2", "A#-2", "A-2", "G#-2", "G-2", "F#-2", "F-2", "E-2", "D#-2", "D-2", "C#-2",
    "C-2", "B-3", "A#-3", "A-3", "G#-3", "G-3", "F#-3", "F-3", "E-3", "D#-3", "D-3", "C#-3",
    "C-3", "B-4", "A#-4", "A-4", "G#-4", "G-4", "F#-4", "F-4", "E-4", "D#-4", "D-4", "C#-4",
    "C-4"};

} // namespace pitch_note_detail

// One note, an index 0 to 144; a default-constructed note is index 0 ("C8").
class PitchNote {
public:
    static constexpr std::size_t COUNT = pitch_note_detail::NAMES.size();
    static constexpr std::size_t A4_INDEX = 39;

    constexpr PitchNote() noexcept = default;

    // That note for an index 1 to 144, note 0 for anything else.
    static constexpr PitchNote from_index(std::uint64_t index) noexcept {
        return index < COUNT ? PitchNote(static_cast<std::uint8_t>(index)) : PitchNote();
    }

    constexpr std::size_t index() const noexcept { return index_; }
    constexpr std::string_view name() const noexcept { return pitch_note_detail::NAMES[index_]; }
    // tuning_hz x 2^((39 - index) / 12), tuning_hz being the frequency of A4.
    double frequency_hz(double tuning_hz) const noexcept;

    // Every name in index order (the enumeration labels of the Feedback Delay Pitch parameters).
    static constexpr std::span<const std::string_view, COUNT> names() noexcept {
        return pitch_note_detail::NAMES;
    }

    friend constexpr bool operator==(PitchNote, PitchNote) noexcept = default;

private:
    constexpr explicit PitchNote(std::uint8_t index) noexcept : index_(index) {}

    std::uint8_t index_ = 0;
};

// The note whose period lies nearest to a delay time: the time is limited to [0.2, 2000] ms, the
// distance of 1000 / ms Hz from A4 rounded to whole semitones (half away from zero) and the index
// limited to the table. A NaN time or tuning answers A4.
PitchNote pitch_note_for_delay(double ms, double tuning_hz) noexcept;

} // namespace dsp
