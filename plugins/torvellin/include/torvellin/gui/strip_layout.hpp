// Where everything of a channel strip stands, as constant data: the sixteen pots, the fourteen
// switches, the four soft-clip lights and the LED gain meter, with the captions, position legends
// and section frames printed around them.
//
// Two programs read these tables: the editor, which places the controls at these offsets from a
// strip's top-left corner, and the build-time generator that draws the background picture
// ("torvellin:bg") with every caption beside its control. A control moved here therefore moves
// its caption too. The header needs nothing but the standard library, so the generator builds
// without the rest of the plug-in.
//
// Units: logical pixels at 100 % zoom, y downwards, relative to the strip's corner. One strip is
// 760.5 x 642.5; the background picture holds one strip at twice that resolution. Parameters are
// named by their base name; the left strip edits "<base> L", the right strip "<base> R". Meter
// offsets are added to veska::METER_ID_BASE; they are the module A offsets, the right strip reads
// the B meter at offset + 1.
//
// Constant data: any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace torvellin {

inline constexpr float STRIP_WIDTH = 760.5f;
inline constexpr float STRIP_HEIGHT = 642.5f;

// The areas the widget kit's controls take (layered pot: a square; toggle switch: 64 x 72).
inline constexpr float POT_SIZE = 88.2f;
inline constexpr float SWITCH_AREA_WIDTH = 64.0f;
inline constexpr float SWITCH_AREA_HEIGHT = 72.0f;

inline constexpr std::uint32_t NO_METER = 0xFFFFFFFF;

struct StripPot {
    float x = 0.0f; // centre
    float y = 0.0f;
    std::string_view param;
    // Edited instead of param while the global Filter Pitch Track switch is on; empty for none.
    std::string_view pitch_param;
    std::uint32_t meter_offset = NO_METER; // the value box shows this meter instead
    // The pot draws its meter ring while this side's enumeration is not "Bypass"; empty: never.
    std::string_view ring_mode_param;
    std::string_view caption;
    std::string_view min_legend; // printed at the ends of the pot's scale
    std::string_view max_legend;
};

struct StripSwitch {
    float x = 0.0f; // centre
    float y = 0.0f;
    std::string_view param;
    std::uint32_t positions = 2; // 2 or 3
    std::string_view caption;
    // The lever's positions from top to bottom: the parameter's index 0 stands at the top. Two
    // positions use the first two.
    std::array<std::string_view, 3> legends;
    // The legends stand left of the lever (where the neighbours leave more room), else right.
    bool legends_left = false;
};

// One triangular light; its base is centred at (CLIP_LIGHT_X, base_y) and its apex straight above
// or below at apex_y.
struct ClipLight {
    float base_y = 0.0f;
    float apex_y = 0.0f;
    bool points_down = false;
    std::uint32_t meter_offset = 0;
};

// A stage's pair of soft-clip lights: positive excess on top, pointing down, negative below,
// pointing up.
struct ClipLightPair {
    std::string_view caption;
    ClipLight positive;
    ClipLight negative;
};

// The LED gain meter: a row of square segments, blue ones growing leftwards from the centre for
// gain below 0 dB, orange ones growing rightwards for gain above it.
struct LedRow {
    float top = 0.0f;
    float segment_size = 0.0f;
    float pitch = 0.0f;         // from one segment's left edge to the next one's
    float negative_left = 0.0f; // left edge of the blue segment next to the centre
    float positive_left = 0.0f; // left edge of the orange segment next to the centre
    float centre_x = 0.0f;      // the centre tick
    std::uint32_t negative_count = 0;
    std::uint32_t positive_count = 0;
    float db_per_segment = 0.0f;
    std::uint32_t meter_offset = 0;

    // Left edge of blue segment i (0 next to the centre) and of orange segment k.
    constexpr float negative_segment_left(std::uint32_t i) const {
        return negative_left - pitch * static_cast<float>(i);
    }
    constexpr float positive_segment_left(std::uint32_t k) const {
        return positive_left + pitch * static_cast<float>(k);
    }
    // The gain that lights the outermost segment on each side (-40 and +20 dB).
    constexpr float lowest_db() const {
        return -db_per_segment * static_cast<float>(negative_count);
    }
    constexpr float highest_db() const {
        return db_per_segment * static_cast<float>(positive_count);
    }
};

// A framed group of the strip in the background picture, the full strip wide.
struct StripSection {
    std::string_view title;
    float top = 0.0f;
    float bottom = 0.0f;
};

// Row by row, left to right: the order in which the strip draws them.
inline constexpr std::array<StripPot, 16> STRIP_POTS{{
    {78.25f, 95.0f, "Input Gain", "", NO_METER, "", "INPUT", "-10", "+10"},
    {238.25f, 95.0f, "Filter Freq", "Filter Note", NO_METER, "", "FREQ / NOTE", "20", "20k"},
    {398.25f, 95.0f, "RMS Time", "", NO_METER, "", "RMS TIME", "2", "2k"},
    {499.5f, 95.0f, "Feed Mix", "", NO_METER, "", "FEED MIX", "0", "100"},
    {78.25f, 240.0f, "Threshold", "", NO_METER, "", "THRESHOLD", "-60", "0"},
    {238.25f, 240.0f, "Ratio", "", 0x40, "", "RATIO", "0", "1"},
    {398.25f, 240.0f, "Soft Knee", "", NO_METER, "", "KNEE dB", "0", "60"},
    {558.25f, 240.0f, "Auto Knee Smooth", "", NO_METER, "", "KNEE SMOOTH", ".2", "20"},
    {78.25f, 385.0f, "Attack", "", 0x46, "Attack Mode", "ATTACK", ".2", "200"},
    {238.25f, 385.0f, "Release", "", 0x48, "Release Mode", "RELEASE", "2", "2k"},
    {398.25f, 385.0f, "Auto Attack", "", 0x4A, "", "AUTO ATTACK", "0", "100"},
    {499.5f, 385.0f, "Auto Release", "", 0x4C, "", "AUTO RELEASE", "0", "100"},
    {78.25f, 530.0f, "Output Gain", "", 0x4E, "", "OUTPUT", "0", "60"},
    {238.25f, 530.0f, "Warm Gain", "", NO_METER, "", "WARM", "0", "30"},
    {398.25f, 530.0f, "Diff Mix", "", NO_METER, "", "DIFF MIX", "-100", "100"},
    {558.25f, 530.0f, "Wet Gain", "", 0x56, "", "WET GAIN", "-45", "0"},
}};

// In drawing order.
inline constexpr std::array<StripSwitch, 14> STRIP_SWITCHES{{
    {162.0f, 95.0f, "Filter Function", 3, "FUNCTION", {"MULTI", "DYN EQ", "SIDE"}, true},
    {314.5f, 95.0f, "Filter Response", 3, "RESPONSE", {"HP", "BP", "LP"}},
    {158.25f, 190.0f, "Gain Computer Input", 3, "DETECT", {"MAG", "PEAK", "RMS"}},
    {318.25f, 190.0f, "Ratio Polarity", 2, "POLARITY", {"POS", "NEG", ""}},
    {158.25f, 267.5f, "Upward Downward", 2, "DIRECTION", {"UP", "DOWN", ""}},
    {318.25f, 267.5f, "Expand Compress", 2, "ACTION", {"EXP", "COMP", ""}},
    {474.5f, 240.0f, "Knee Mode", 3, "KNEE", {"HARD", "SOFT", "AUTO"}},
    {154.5f, 385.1f, "Attack Mode", 3, "ATK MODE", {"x10", "ON", "BYP"}},
    {314.5f, 385.1f, "Release Mode", 3, "REL MODE", {"x10", "ON", "BYP"}},
    {158.25f, 480.0f, "Output Gain Mode", 3, "GAIN MODE", {"+60", "AUTO", "-60"}},
    {318.25f, 480.0f, "Warm Mode", 3, "WARM MODE", {"WARM", "BLEND", "CLEAN"}},
    {158.25f, 557.5f, "Stereo Mode", 3, "STEREO", {"ST", "50%", "MONO"}},
    {318.25f, 557.5f, "Warm Blend", 3, "BLEND", {"50%", "25%", "10%"}},
    {474.5f, 530.0f, "Diff Mix Mode", 3, "DIFF MODE", {"DRY", "MIX", "WET"}},
}};

inline constexpr float CLIP_LIGHT_X = 22.38f;
inline constexpr float CLIP_LIGHT_HALF_BASE = 5.0f;

// The input stage's pair beside Input Gain, the output stage's beside Output Gain.
inline constexpr std::array<ClipLightPair, 2> CLIP_LIGHTS{{
    {"IN CLIP", {72.63f, 85.12f, true, 0x38}, {110.63f, 98.12f, false, 0x3A}},
    {"OUT CLIP", {506.3f, 518.8f, true, 0x52}, {544.3f, 531.8f, false, 0x54}},
}};

inline constexpr LedRow LED_ROW{318.06f, 8.9f, 12.7f, 334.05f, 352.45f, 347.7f, 20, 10, 2.0f, 0x50};

inline constexpr std::array<StripSection, 4> STRIP_SECTIONS{{
    {"INPUT", 6.0f, 161.0f},
    {"DYNAMICS", 165.0f, 335.0f},
    {"ENVELOPE", 339.0f, 452.0f},
    {"OUTPUT", 456.0f, 636.5f},
}};

} // namespace torvellin
