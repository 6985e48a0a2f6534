// The product's own tables of the parameter set, pasted as they are written (markdown rows), and
// their parsing. The tests that check the plug-in against them (its declaration table, its
// enumeration types, and the end-to-end tests through the host) read these texts, never the
// declaration table that the code is generated from.
//
// Header-only, GoogleTest-based: a cell that does not parse is reported as a test failure.
#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace torvellin::table_text {

// The parameters: #, name, id, kind and range, default, unit, smoothing, side.
inline constexpr std::string_view PARAM_TABLE = R"table(
| 0 | Input Gain L | 0x2D31A9 | float, linear, -10 to 10 | 0 | Decibels | exponential, 5 ms | L, #85 |
| 1 | Input Gain R | 0x2D2837 | float, linear, -10 to 10 | 0 | Decibels | exponential, 5 ms | R, #85 |
| 2 | Filter Function L | 0x5BF693 | enum `FilterFunction` (3) | 2 "Sidechain" | None | - | L, #86 |
| 3 | Filter Function R | 0x5C25CD | enum `FilterFunction` (3) | 2 "Sidechain" | None | - | R, #86 |
| 4 | Filter Response L | 0xF2C95C | enum `FilterResponse` (3) | 0 "Highpass" | None | - | L, #87 |
| 5 | Filter Response R | 0xF2B99E | enum `FilterResponse` (3) | 0 "Highpass" | None | - | R, #87 |
| 6 | Filter Freq L | 0xB35706 | float, logarithmic, 20 to 20000 | 20 | Hertz | none | L, #88 |
| 7 | Filter Freq R | 0xB37FF4 | float, logarithmic, 20 to 20000 | 20 | Hertz | none | R, #88 |
| 8 | Filter Note L | 0xB468C7 | enum `FilterNote` (124) | 57 "A4" | None | - | L, #89 |
| 9 | Filter Note R | 0xB43FD9 | enum `FilterNote` (124) | 57 "A4" | None | - | R, #89 |
| 10 | RMS Time L | 0x01DC93 | float, logarithmic, 2 to 2000 | 300 | Milliseconds | exponential, 5 ms | L, #90 |
| 11 | RMS Time R | 0x020BCD | float, logarithmic, 2 to 2000 | 300 | Milliseconds | exponential, 5 ms | R, #90 |
| 12 | Feed Mix L | 0x8F62A3 | float, linear, 0 to 1 | 1 | Percent | exponential, 5 ms | L, #91 |
| 13 | Feed Mix R | 0x8F5F7D | float, linear, 0 to 1 | 1 | Percent | exponential, 5 ms | R, #91 |
| 14 | Threshold L | 0xB4E548 | float, linear, -60 to 0 | -30 | Decibels | exponential, 5 ms | L, #92 |
| 15 | Threshold R | 0xB4C8F2 | float, linear, -60 to 0 | -30 | Decibels | exponential, 5 ms | R, #92 |
| 16 | Gain Computer Input L | 0x6ED5BE | enum `GainComputerInput` (3) | 0 "Magnitude" | None | - | L, #93 |
| 17 | Gain Computer Input R | 0x6EE57C | enum `GainComputerInput` (3) | 0 "Magnitude" | None | - | R, #93 |
| 18 | Upward Downward L | 0xE2BE0A | enum `UpwardDownward` (2) | 1 "Downward" | None | - | L, #94 |
| 19 | Upward Downward R | 0xE2C130 | enum `UpwardDownward` (2) | 1 "Downward" | None | - | R, #94 |
| 20 | Ratio L | 0xFE2ECF | float, linear, 0 to 1 | 0.75 | None | exponential, 5 ms | L, #95 |
| 21 | Ratio R | 0xFE1F11 | float, linear, 0 to 1 | 0.75 | None | exponential, 5 ms | R, #95 |
| 22 | Ratio Polarity R | 0x7EC55C | enum `RatioPolarity` (2) | 0 "Positive" | None | - | R, #96 |
| 23 | Ratio Polarity L | 0x7EB59E | enum `RatioPolarity` (2) | 0 "Positive" | None | - | L, #96 |
| 24 | Expand Compress L | 0x430E29 | enum `ExpandCompress` (2) | 1 "Compress" | None | - | L, #97 |
| 25 | Expand Compress R | 0x4304B7 | enum `ExpandCompress` (2) | 1 "Compress" | None | - | R, #97 |
| 26 | Soft Knee L | 0x0B500A | float, linear, 0 to 60 | 48 | Decibels | exponential, 5 ms | L, #98 |
| 27 | Soft Knee R | 0x0B5330 | float, linear, 0 to 60 | 48 | Decibels | exponential, 5 ms | R, #98 |
| 28 | Knee Mode L | 0x10C13B | enum `KneeMode` (3) | 0 "Hard" | None | - | L, #99 |
| 29 | Knee Mode R | 0x10A4E5 | enum `KneeMode` (3) | 0 "Hard" | None | - | R, #99 |
| 30 | Auto Knee Smooth L | 0x1921D5 | float, logarithmic, 0.2 to 20 | 2 | Seconds | exponential, 5 ms | L, #100 |
| 31 | Auto Knee Smooth R | 0x190BCB | float, logarithmic, 0.2 to 20 | 2 | Seconds | exponential, 5 ms | R, #100 |
| 32 | Attack L | 0x394BBF | float, logarithmic, 0.2 to 200 | 20 | Milliseconds | exponential, 5 ms | L, #101 |
| 33 | Attack R | 0x396E61 | float, logarithmic, 0.2 to 200 | 20 | Milliseconds | exponential, 5 ms | R, #101 |
| 34 | Attack Mode L | 0x43904E | enum `EnvelopeTimeMode` (3) | 1 "Active" | None | - | L, #102 |
| 35 | Attack Mode R | 0x436DAC | enum `EnvelopeTimeMode` (3) | 1 "Active" | None | - | R, #102 |
| 36 | Release L | 0x997FD4 | float, logarithmic, 2 to 2000 | 200 | Milliseconds | exponential, 5 ms | L, #103 |
| 37 | Release R | 0x9956E6 | float, logarithmic, 2 to 2000 | 200 | Milliseconds | exponential, 5 ms | R, #103 |
| 38 | Release Mode L | 0xF0E46F | enum `EnvelopeTimeMode` (3) | 1 "Active" | None | - | L, #104 |
| 39 | Release Mode R | 0xF0D4B1 | enum `EnvelopeTimeMode` (3) | 1 "Active" | None | - | R, #104 |
| 40 | Auto Attack L | 0x8B3D00 | float, linear, 0 to 1 | 0 | Percent | exponential, 5 ms | L, #105 |
| 41 | Auto Attack R | 0x8B6C3A | float, linear, 0 to 1 | 0 | Percent | exponential, 5 ms | R, #105 |
| 42 | Auto Release L | 0xEA8743 | float, linear, 0 to 1 | 0 | Percent | exponential, 5 ms | L, #106 |
| 43 | Auto Release R | 0xEA841D | float, linear, 0 to 1 | 0 | Percent | exponential, 5 ms | R, #106 |
| 44 | Output Gain L | 0xFD7AEA | float, linear, 0 to 60 | 48 | Decibels | exponential, 5 ms | L, #107 |
| 45 | Output Gain R | 0xFD7E10 | float, linear, 0 to 60 | 48 | Decibels | exponential, 5 ms | R, #107 |
| 46 | Output Gain Mode L | 0x34A09B | enum `OutputGainMode` (3) | 1 "Auto" | None | - | L, #108 |
| 47 | Output Gain Mode R | 0x348445 | enum `OutputGainMode` (3) | 1 "Auto" | None | - | R, #108 |
| 48 | Stereo Mode L | 0x1A21FE | enum `StereoMode` (3) | 0 "Stereo" | None | - | L, #109 |
| 49 | Stereo Mode R | 0x1A31BC | enum `StereoMode` (3) | 0 "Stereo" | None | - | R, #109 |
| 50 | Warm Gain L | 0x043F56 | float, linear, 0 to 30 | 6 | Decibels | exponential, 5 ms | L, #110 |
| 51 | Warm Gain R | 0x0435E4 | float, linear, 0 to 30 | 6 | Decibels | exponential, 5 ms | R, #110 |
| 52 | Warm Mode L | 0x1F6F61 | enum `WarmMode` (3) | 2 "Clean" | None | - | L, #111 |
| 53 | Warm Mode R | 0x1F4CBF | enum `WarmMode` (3) | 2 "Clean" | None | - | R, #111 |
| 54 | Warm Blend L | 0xC9EF6B | enum `WarmBlend` (3) | 0 "50%" | None | - | L, #112 |
| 55 | Warm Blend R | 0xCA0575 | enum `WarmBlend` (3) | 0 "50%" | None | - | R, #112 |
| 56 | Diff Mix L | 0xAD80BC | float, linear, -1 to 1 | 0.5 | Percent | exponential, 5 ms | L, #113 |
| 57 | Diff Mix R | 0xAD70FE | float, linear, -1 to 1 | 0.5 | Percent | exponential, 5 ms | R, #113 |
| 58 | Diff Mix Mode L | 0xAE8208 | enum `DiffMixMode` (3) | 2 "Wet" | None | - | L, #114 |
| 59 | Diff Mix Mode R | 0xAE65B2 | enum `DiffMixMode` (3) | 2 "Wet" | None | - | R, #114 |
| 60 | Wet Gain L | 0xF98C4D | float, linear, -45 to 0 | 0 | Decibels | exponential, 5 ms | L, #115 |
| 61 | Wet Gain R | 0xF95D13 | float, linear, -45 to 0 | 0 | Decibels | exponential, 5 ms | R, #115 |
| 62 | Feedback Delay Mode L | 0x7B0B87 | enum `ModSource` (6) | 0 "Off" | None | - | L, #116 |
| 63 | Feedback Delay Mode R | 0x7AE299 | enum `ModSource` (6) | 0 "Off" | None | - | R, #116 |
| 64 | Feedback Auto Mod L | 0x682A7C | float, linear, -100 to 100 | 0 | Percent, value in percent | none | L, #117 |
| 65 | Feedback Auto Mod R | 0x681ABE | float, linear, -100 to 100 | 0 | Percent, value in percent | none | R, #117 |
| 66 | Feedback Delay Sync L | 0x8C7FAF | switch | off | None | - | L, #118 |
| 67 | Feedback Delay Sync R | 0x8C6FF1 | switch | off | None | - | R, #118 |
| 68 | Feedback Delay Sync Mode L | 0xA75425 | enum `DelaySyncMode` (3) | 0 "Free" | None | - | L, #119 |
| 69 | Feedback Delay Sync Mode R | 0xA7707B | enum `DelaySyncMode` (3) | 0 "Free" | None | - | R, #119 |
| 70 | Feedback Delay Time L | 0xD3867C | float, logarithmic, 0.2 to 2000 | 20 | Milliseconds | exponential, 5 ms | L, #120 |
| 71 | Feedback Delay Time R | 0xD376BE | float, logarithmic, 0.2 to 2000 | 20 | Milliseconds | exponential, 5 ms | R, #120 |
| 72 | Feedback Division L | 0x1D053F | enum `Division` (149) | 15 "1/8" | None | - | L, #121 |
| 73 | Feedback Division R | 0x1D27E1 | enum `Division` (149) | 15 "1/8" | None | - | R, #121 |
| 74 | Feedback Delay Pitch L | 0xB0DDDC | enum `PitchNote` (145) | 48 "C4" | None | - | L, #122 |
| 75 | Feedback Delay Pitch R | 0xB0CE1E | enum `PitchNote` (145) | 48 "C4" | None | - | R, #122 |
| 76 | Feedback Pitch Shift L | 0xC2EBCB | float, linear, 0 to 100 | 100 | Percent, value in percent | none | L, #123 |
| 77 | Feedback Pitch Shift R | 0xC301D5 | float, linear, 0 to 100 | 100 | Percent, value in percent | none | R, #123 |
| 78 | Filter Freq Mod Mode L | 0xD17BD6 | enum `ModSource` (6) | 0 "Off" | None | - | L, #124 |
| 79 | Filter Freq Mod Mode R | 0xD17264 | enum `ModSource` (6) | 0 "Off" | None | - | R, #124 |
| 80 | Filter Freq Mod L | 0xA5913E | float, linear, -100 to 100 | 0 | Percent, value in percent | none | L, #125 |
| 81 | Filter Freq Mod R | 0xA5A0FC | float, linear, -100 to 100 | 0 | Percent, value in percent | none | R, #125 |
| 82 | Stereo Routing | 0xC36069 | enum `StereoRouting` (2) | 0 "Stereo" | None | - | global |
| 83 | Sidechain Feed | 0xE1D7C8 | enum `SidechainFeed` (2) | 0 "Wet Out" | None | - | global |
| 84 | Stereo Link | 0xF4DFCC | enum `StereoLink` (3) | 0 "Linked" | None | - | global |
| 85 | Link Input Gain | 0xCE0677 | switch | on | None | - | link of #0/#1 |
| 86 | Link Filter Func | 0x97A77D | switch | on | None | - | link of #2/#3 |
| 87 | Link Filter Resp | 0xFE8D62 | switch | on | None | - | link of #4/#5 |
| 88 | Link Filter Freq | 0xE15772 | switch | on | None | - | link of #6/#7 |
| 89 | Link Filter Note | 0xBA9851 | switch | on | None | - | link of #8/#9 |
| 90 | Link RMS Time | 0x7C82B9 | switch | on | None | - | link of #10/#11 |
| 91 | Link Feed Mix | 0xA2F227 | switch | on | None | - | link of #12/#13 |
| 92 | Link Threshold | 0x16D29C | switch | on | None | - | link of #14/#15 |
| 93 | Link GC Input | 0x90AD08 | switch | on | None | - | link of #16/#17 |
| 94 | Link Up/Down | 0x509250 | switch | on | None | - | link of #18/#19 |
| 95 | Link Ratio | 0x42EFC9 | switch | on | None | - | link of #20/#21 |
| 96 | Link Ratio Pol | 0x2289A2 | switch | on | None | - | link of #23/#22 |
| 97 | Link Exp/Comp | 0x71EEEF | switch | on | None | - | link of #24/#25 |
| 98 | Link Knee dB | 0xEFE298 | switch | on | None | - | link of #26/#27 |
| 99 | Link Knee Mode | 0xEF1F11 | switch | on | None | - | link of #28/#29 |
| 100 | Link Auto Knee | 0x07CC89 | switch | on | None | - | link of #30/#31 |
| 101 | Link Attack | 0xDEB41F | switch | on | None | - | link of #32/#33 |
| 102 | Link Attack Mode | 0xA5E44C | switch | on | None | - | link of #34/#35 |
| 103 | Link Release | 0x6F09EE | switch | on | None | - | link of #36/#37 |
| 104 | Link Release Mode | 0x647337 | switch | on | None | - | link of #38/#39 |
| 105 | Link Auto Attack | 0x5C7E42 | switch | on | None | - | link of #40/#41 |
| 106 | Link Auto Release | 0x55CBA7 | switch | on | None | - | link of #42/#43 |
| 107 | Link Output Gain | 0x738D02 | switch | on | None | - | link of #44/#45 |
| 108 | Link Out Gain Mode | 0x2FF38B | switch | on | None | - | link of #46/#47 |
| 109 | Link Stereo CV | 0x3635A0 | switch | on | None | - | link of #48/#49 |
| 110 | Link Warm Gain | 0x4F8976 | switch | on | None | - | link of #50/#51 |
| 111 | Link Warm Mode | 0x3366D3 | switch | on | None | - | link of #52/#53 |
| 112 | Link Warm Blend | 0x50D1FB | switch | on | None | - | link of #54/#55 |
| 113 | Link Diff Mix | 0x18F164 | switch | on | None | - | link of #56/#57 |
| 114 | Link Diff Mode | 0x202C76 | switch | on | None | - | link of #58/#59 |
| 115 | Link Wet Gain | 0x2AB3EF | switch | on | None | - | link of #60/#61 |
| 116 | Link Feedback Delay Mode | 0xB768D5 | switch | on | None | - | link of #62/#63 |
| 117 | Link Feedback Auto Mod | 0xDA80CA | switch | on | None | - | link of #64/#65 |
| 118 | Link Feedback Delay Sync | 0x8B3AED | switch | on | None | - | link of #66/#67 |
| 119 | Link Feedback Delay Sync Mode | 0xD583BD | switch | on | None | - | link of #68/#69 |
| 120 | Link Feedback Delay Time ms | 0x01D964 | switch | on | None | - | link of #70/#71 |
| 121 | Link Feedback Delay Time Div | 0x3591B9 | switch | on | None | - | link of #72/#73 |
| 122 | Link Feedback Delay Pitch Note | 0xAAB4CC | switch | on | None | - | link of #74/#75 |
| 123 | Link Feedback Delay Pitch Shift | 0x871E31 | switch | on | None | - | link of #76/#77 |
| 124 | Link Filter Freq Mod Mode | 0x48181A | switch | on | None | - | link of #78/#79 |
| 125 | Link Filter Freq Mod Amount | 0x3D17A8 | switch | on | None | - | link of #80/#81 |
| 126 | DC Coupling | 0x33859E | switch | off | None | - | global |
| 127 | Lookahead | 0x1D2113 | enum `Lookahead` (7) | 0 "Off" | None | - | global |
| 128 | Filter Pitch Track | 0xF243F2 | switch | off | None | - | global |
| 129 | Master Tuning | 0x324CC8 | float, linear, 400 to 480 | 440 | Hertz | none | global |
| 130 | Oversampling | 0x6F1CD6 | enum `Oversampling` (7) | 0 "Off" | None | - | global |
| 131 | Oversampling Quality | 0xFFE0C0 | enum `OversamplingQuality` (3) | 1 "Standard" | None | - | global |
)table";

// The enumeration types: type, variant count, labels (index 0 first), parameters. The three long
// types list only their first three and last two labels, with "..." between.
inline constexpr std::string_view TYPE_TABLE = R"table(
| `FilterFunction` | 3 | "Multiband", "DynEq", "Sidechain" | Filter Function L, R |
| `FilterResponse` | 3 | "Highpass", "Bandpass", "Lowpass" | Filter Response L, R |
| `GainComputerInput` | 3 | "Magnitude", "Peak", "Rms" | Gain Computer Input L, R |
| `UpwardDownward` | 2 | "Upward", "Downward" | Upward Downward L, R |
| `RatioPolarity` | 2 | "Positive", "Negative" | Ratio Polarity L, R |
| `ExpandCompress` | 2 | "Expand", "Compress" | Expand Compress L, R |
| `KneeMode` | 3 | "Hard", "Soft", "Auto" | Knee Mode L, R |
| `EnvelopeTimeMode` | 3 | "x10", "Active", "Bypass" | Attack Mode L, R; Release Mode L, R |
| `OutputGainMode` | 3 | "+60dB", "Auto", "–60dB" | Output Gain Mode L, R |
| `StereoMode` | 3 | "Stereo", "50%", "Mono" | Stereo Mode L, R |
| `WarmMode` | 3 | "Warm", "Blend", "Clean" | Warm Mode L, R |
| `WarmBlend` | 3 | "50%", "25%", "10%" | Warm Blend L, R |
| `DiffMixMode` | 3 | "Dry", "Mix", "Wet" | Diff Mix Mode L, R |
| `ModSource` | 6 | "Off", "Manual", "Crest", "Peak", "RMS", "Envelope" | Feedback Delay Mode L, R; Filter Freq Mod Mode L, R |
| `DelaySyncMode` | 3 | "Free", "Host", "Pitch" | Feedback Delay Sync Mode L, R |
| `Division` | 149 | "1/256", "1/128T", "1/128" ... "15/4", "4/1" | Feedback Division L, R |
| `PitchNote` | 145 | "C8", "B7", "A#7" ... "C#-4", "C-4" | Feedback Delay Pitch L, R |
| `FilterNote` | 124 | "C0", "C#0", "D0" ... "D10", "D#10" | Filter Note L, R |
| `StereoRouting` | 2 | "Stereo", "Sum/Diff" | Stereo Routing |
| `SidechainFeed` | 2 | "Wet Out", "Ext (In 3/4)" | Sidechain Feed |
| `StereoLink` | 3 | "Linked", "Adjustable", "Unlinked" | Stereo Link |
| `Lookahead` | 7 | "Off", "0.5 ms", "1 ms", "2 ms", "5 ms", "10 ms", "20 ms" | Lookahead |
| `Oversampling` | 7 | "Off", "2x", "4x", "8x", "16x", "32x", "64x" | Oversampling |
| `OversamplingQuality` | 3 | "Economy", "Standard", "Ultra" | Oversampling Quality |
)table";

// Strips spaces from both ends by narrowing the view, so nothing is copied and the result points
// into the same text as `s`. Tabs and line breaks are not spaces here and stay in place. A text of
// nothing but spaces is used up by the first loop and comes back empty.
inline std::string_view trim(std::string_view s) {
    // The empty check has to come first, because front() on an empty view is undefined.
    while (!s.empty() && s.front() == ' ') {
        s.remove_prefix(1);
    }
    // After the first loop the view is either empty or starts with a character other than a space,
    // so this loop stops at that character at the latest.
    while (!s.empty() && s.back() == ' ') {
        s.remove_suffix(1);
    }
    return s;
}

// The pieces of `s` between separators, each trimmed of spaces.
inline std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    // Start of the piece being collected; it moves to just after a separator when one is found.
    std::size_t start = 0;
    // The index runs one past the last character on purpose: that extra step closes the last
    // piece, which has no separator after it. For "a|b" the piece "a" is pushed at i = 1 and "b"
    // at i = 3.
    for (std::size_t i = 0; i <= s.size(); ++i) {
        // The size test must stand before s[i], since i == s.size() is outside the view.
        if (i == s.size() || s[i] == sep) {
            // When the text ends in a separator, start equals s.size() here. substr accepts that
            // position and returns an empty view, so the trailing piece is kept as an empty one.
            out.push_back(trim(s.substr(start, i - start)));
            start = i + 1;
        }
    }
    return out;
}

// The cells of a markdown row "| a | b |", trimmed; empty for a line that is no row.
inline std::vector<std::string_view> cells_of(std::string_view line) {
    // The size test guards front() and back() on an empty line. It also turns away a lone "|",
    // where one character would pass as both borders and the two removals below would take more
    // than there is.
    if (line.size() < 2 || line.front() != '|' || line.back() != '|') {
        return {};
    }
    // The outer bars go before splitting; otherwise a row would gain an empty cell at either end,
    // and an eight-column row would come out as ten pieces with the index at position 1.
    line.remove_prefix(1);
    line.remove_suffix(1);
    return split(line, '|');
}

// Reads the whole text as a decimal number, independent of the locale. from_chars skips no leading
// blanks and takes no plus sign, so the caller passes trimmed text. The check is non-fatal: the
// test is marked as failed, with the text in the message, and parsing goes on with whatever value
// is in `v`.
inline double number(std::string_view s) {
    // from_chars leaves its target alone when nothing could be read, so an empty or non-numeric
    // text yields this 0.0 along with the failure.
    double v = 0.0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // Success alone is not enough, because from_chars stops at the first character it can't use.
    // Comparing the end pointer catches leftovers: "12x" would read as 12 without an error but
    // leaves "x" unread.
    EXPECT_TRUE(r.ec == std::errc{} && r.ptr == s.data() + s.size()) << s;
    return v;
}

// Reads identifiers such as 0x01DC93, which gives 122003. Leading zeros carry no meaning for the
// value, and a text that doesn't fit 32 bits is reported as a failure.
inline std::uint32_t hex(std::string_view s) {
    EXPECT_TRUE(s.starts_with("0x")) << s;
    // from_chars in base 16 does not understand the "0x" prefix: it would read the 0, stop at the
    // x and leave the rest. A failure message from the second check therefore shows the digits
    // without the prefix.
    s.remove_prefix(2);
    std::uint32_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    EXPECT_TRUE(r.ec == std::errc{} && r.ptr == s.data() + s.size()) << s;
    return v;
}

// The texts between double quotes in a cell, in order.
inline std::vector<std::string_view> quoted_texts(std::string_view cell) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while ((pos = cell.find('"', pos)) != cell.npos) {
        // The search for the closing quote starts one further on, or it would find the opening
        // quote again.
        const std::size_t end = cell.find('"', pos + 1);
        if (end == cell.npos) {
            // The labels completed before the stray quote are still returned, so a later
            // comparison may fail as well; the message with the whole cell points at the cause.
            ADD_FAILURE() << "unbalanced quotes: " << cell;
            break;
        }
        out.push_back(cell.substr(pos + 1, end - pos - 1));
        // Resumes behind the closing quote, so that it isn't taken for the opening quote of the
        // next label. At the end of the cell this position equals its size, which find accepts and
        // answers with npos.
        pos = end + 1;
    }
    return out;
}

// One row of PARAM_TABLE. The text members are views into that constant, which lives for the whole
// program, so rows can be copied and returned freely. `kind` decides which of the other members
// carry a value; those that belong to another kind keep their initial zero or empty view and
// should not be read as table content.
struct ParamRow {
    std::size_t index = 0;
    std::string_view name;
    std::uint32_t id = 0;
    std::string_view kind; // "float", "enum" or "switch"
    std::string_view law;  // floats: "linear" or "logarithmic"
    double min = 0.0;
    double max = 0.0;
    std::string_view min_text; // floats: the bounds as written
    std::string_view max_text;
    std::string_view enum_type; // enums
    std::uint64_t variants = 0; // enums
    // In plain units for a float, the variant index for an enumeration, and 1.0 or 0.0 for a
    // switch that is on or off.
    double default_value = 0.0;
    std::string_view default_text;  // the default cell as written (0, 2 "Sidechain", on)
    std::string_view default_label; // enums
    std::string_view unit;
    std::string_view smoothing;
};

// Returns the rows in the order of the text, with `index` taken from the first cell and not from
// the position, so the two can be compared. A row with the wrong number of cells is reported and
// left out, which makes the result shorter than the table. The last column, the side, is not kept.
inline std::vector<ParamRow> parse_param_table() {
    std::vector<ParamRow> rows;
    for (std::string_view line : split(PARAM_TABLE, '\n')) {
        // The raw string begins and ends with a line break, so the first and the last piece are
        // empty. They are skipped here because they would otherwise be reported as rows with no
        // cells.
        if (line.empty()) {
            continue;
        }
        const std::vector<std::string_view> c = cells_of(line);
        EXPECT_EQ(c.size(), 8u) << line;
        // EXPECT_EQ records the failure but does not leave the function, and a fatal ASSERT can't
        // be used in a function that returns a value. This test keeps the fixed indexes below
        // inside the vector.
        if (c.size() != 8) {
            continue;
        }
        ParamRow r;
        r.index = static_cast<std::size_t>(number(c[0]));
        r.name = c[1];
        r.id = hex(c[2]);
        // Kept for all three kinds before the branches interpret the same cell, so a test can
        // compare the default as written too.
        r.default_text = c[4];
        const std::string_view kr = c[3];
        // The comma and blank are part of the prefix, so the cell must go on with a law and
        // bounds.
        if (kr.starts_with("float, ")) {
            r.kind = "float";
            // "float, linear, -10 to 10" becomes "float", "linear" and "-10 to 10", already
            // trimmed. The bounds are written without commas, so they stay together in the third
            // piece.
            const auto parts = split(kr, ',');
            r.law = parts[1];
            const std::string_view bounds = parts[2];
            // The blanks around "to" are part of the search text, so both bounds come out without
            // blanks, as number() requires. For "-10 to 10" it is found at 3: the minimum is the
            // three characters before it and the maximum starts at 3 + 4 = 7.
            const auto to = bounds.find(" to ");
            r.min_text = bounds.substr(0, to);
            r.max_text = bounds.substr(to + 4);
            r.min = number(r.min_text);
            r.max = number(r.max_text);
            r.default_value = number(c[4]);
        } else if (kr.starts_with("enum `")) {
            r.kind = "enum";
            // The prefix "enum `" is six characters long, so position 6 is the first letter of the
            // type name. Starting the search there finds the closing backtick and not the opening
            // one.
            const auto close = kr.find('`', 6);
            r.enum_type = kr.substr(6, close - 6);
            // The variant count stands in parentheses behind the type name: "(3)" gives the text
            // "3" between the two.
            const auto open = kr.find('(');
            r.variants =
                static_cast<std::uint64_t>(number(kr.substr(open + 1, kr.find(')') - open - 1)));
            const std::string_view d = c[4];
            // The first blank ends the index. Labels may hold blanks of their own, as in 0 "Wet
            // Out", so the search must run from the front.
            const auto space = d.find(' ');
            r.default_value = number(d.substr(0, space));
            // Skips the blank and the opening quote, and drops the closing quote from the length.
            // For 2 "Sidechain" the cell has 13 characters and the blank is at 1, so the label
            // starts at 3 and takes 13 - 1 - 3 = 9 characters.
            r.default_label = d.substr(space + 2, d.size() - space - 3);
        } else {
            // This branch also receives kinds that are neither float nor enum. They are reported
            // here, but the row is still stored as a switch so that the remaining rows keep being
            // checked.
            EXPECT_EQ(kr, "switch");
            r.kind = "switch";
            EXPECT_TRUE(c[4] == "on" || c[4] == "off") << c[4];
            // A default other than "on" counts as off, after the check above has reported anything
            // that isn't one of the two words.
            r.default_value = c[4] == "on" ? 1.0 : 0.0;
        }
        // Unit and smoothing stay as written, including "-" and "none" and additions such as
        // "Percent, value in percent"; interpreting them is left to the tests.
        r.unit = c[5];
        r.smoothing = c[6];
        rows.push_back(r);
    }
    return rows;
}

// One row of TYPE_TABLE, again with views into the constant. When `elided` is false, a label's
// position is its variant index. When it is true, positions 0 to 2 are the first three variants
// and the last two labels belong to count - 2 and count - 1: for `Division` with 149 variants,
// "15/4" is 147 and "4/1" is 148.
struct TypeRow {
    std::string_view type;
    // The count as written in the table, not the number of labels read. The two differ for an
    // elided row: `PitchNote` has 145 variants but five labels here.
    std::uint32_t count = 0;
    std::vector<std::string_view> labels;
    bool elided = false; // the row lists the first three and the last two labels only
};

// Works like parse_param_table, with four columns instead of eight. The last column, the
// parameters that use the type, is not kept. Whether `count` agrees with the number of labels is
// not checked here, so a caller has to compare them with `elided` in mind.
inline std::vector<TypeRow> parse_type_table() {
    std::vector<TypeRow> rows;
    for (std::string_view line : split(TYPE_TABLE, '\n')) {
        if (line.empty()) {
            continue;
        }
        const std::vector<std::string_view> c = cells_of(line);
        EXPECT_EQ(c.size(), 4u) << line;
        if (c.size() != 4) {
            continue;
        }
        TypeRow r;
        // At least three characters means two backticks with a name between them. The name is
        // stored without backticks, so it compares equal to ParamRow::enum_type, which is cut the
        // same way.
        EXPECT_TRUE(c[0].size() > 2 && c[0].front() == '`' && c[0].back() == '`') << c[0];
        r.type = c[0].substr(1, c[0].size() - 2);
        r.count = static_cast<std::uint32_t>(number(c[1]));
        r.labels = quoted_texts(c[2]);
        // The dots stand between the quoted labels and so don't appear in `labels`; this flag is
        // the sole sign that some are left out.
        r.elided = c[2].find("...") != c[2].npos;
        rows.push_back(r);
    }
    return rows;
}

} // namespace torvellin::table_text
