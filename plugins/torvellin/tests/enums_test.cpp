// The 24 enumeration types checked against the product's own table of types (pasted below as it is
// written: type, variant count, labels, parameters) and the label rule for texts.
#include "torvellin/enums.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace torvellin;

constexpr std::string_view EXPECTED_TYPES = R"table(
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

// The quoted texts of a cell, in order; "..." between them stands for labels left out.
std::vector<std::string_view> quoted(std::string_view cell) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while ((pos = cell.find('"', pos)) != cell.npos) {
        const std::size_t end = cell.find('"', pos + 1);
        out.push_back(cell.substr(pos + 1, end - pos - 1));
        pos = end + 1;
    }
    return out;
}

struct TypeRow {
    std::string_view type;
    std::uint32_t count = 0;
    std::vector<std::string_view> labels;
    bool elided = false; // the row lists the first three and the last two labels only
};

std::vector<TypeRow> parse_types() {
    std::vector<TypeRow> rows;
    std::size_t start = 0;
    while (start < EXPECTED_TYPES.size()) {
        std::size_t end = EXPECTED_TYPES.find('\n', start);
        if (end == EXPECTED_TYPES.npos) {
            end = EXPECTED_TYPES.size();
        }
        const std::string_view line = EXPECTED_TYPES.substr(start, end - start);
        start = end + 1;
        if (line.empty()) {
            continue;
        }
        // | `Type` | n | labels | parameters |
        std::vector<std::string_view> cells;
        std::size_t p = 1;
        while (p < line.size()) {
            const std::size_t q = line.find('|', p);
            cells.push_back(line.substr(p, q - p));
            p = q + 1;
        }
        TypeRow r;
        const std::size_t tick = cells[0].find('`');
        r.type = cells[0].substr(tick + 1, cells[0].find('`', tick + 1) - tick - 1);
        const std::string_view n = cells[1].substr(1, cells[1].size() - 2);
        std::from_chars(n.data(), n.data() + n.size(), r.count);
        r.labels = quoted(cells[2]);
        r.elided = cells[2].find("...") != cells[2].npos;
        rows.push_back(r);
    }
    return rows;
}

const EnumType* type_named(std::string_view name) {
    struct Entry {
        std::string_view name;
        const EnumType* type;
    };
    static const Entry entries[] = {
        {"FilterFunction", &ENUM_TYPE<FilterFunction>},
        {"FilterResponse", &ENUM_TYPE<FilterResponse>},
        {"GainComputerInput", &ENUM_TYPE<GainComputerInput>},
        {"UpwardDownward", &ENUM_TYPE<UpwardDownward>},
        {"RatioPolarity", &ENUM_TYPE<RatioPolarity>},
        {"ExpandCompress", &ENUM_TYPE<ExpandCompress>},
        {"KneeMode", &ENUM_TYPE<KneeMode>},
        {"EnvelopeTimeMode", &ENUM_TYPE<EnvelopeTimeMode>},
        {"OutputGainMode", &ENUM_TYPE<OutputGainMode>},
        {"StereoMode", &ENUM_TYPE<StereoMode>},
        {"WarmMode", &ENUM_TYPE<WarmMode>},
        {"WarmBlend", &ENUM_TYPE<WarmBlend>},
        {"DiffMixMode", &ENUM_TYPE<DiffMixMode>},
        {"ModSource", &ENUM_TYPE<ModSource>},
        {"DelaySyncMode", &ENUM_TYPE<DelaySyncMode>},
        {"Division", &ENUM_TYPE<dsp::Division>},
        {"PitchNote", &ENUM_TYPE<dsp::PitchNote>},
        {"FilterNote", &ENUM_TYPE<dsp::FilterNote>},
        {"StereoRouting", &ENUM_TYPE<StereoRouting>},
        {"SidechainFeed", &ENUM_TYPE<SidechainFeed>},
        {"StereoLink", &ENUM_TYPE<StereoLink>},
        {"Lookahead", &ENUM_TYPE<Lookahead>},
        {"Oversampling", &ENUM_TYPE<Oversampling>},
        {"OversamplingQuality", &ENUM_TYPE<OversamplingQuality>},
    };
    for (const Entry& e : entries) {
        if (e.name == name) {
            return e.type;
        }
    }
    return nullptr;
}

TEST(EnumTypes, LabelsMatchTheTableOfTypes) {
    const std::vector<TypeRow> rows = parse_types();
    ASSERT_EQ(rows.size(), 24u);
    std::set<const EnumType*> seen;
    for (const TypeRow& r : rows) {
        SCOPED_TRACE(r.type);
        const EnumType* type = type_named(r.type);
        ASSERT_NE(type, nullptr);
        seen.insert(type);
        ASSERT_EQ(type->variant_count(), r.count);
        if (!r.elided) {
            ASSERT_EQ(r.labels.size(), r.count);
            for (std::size_t i = 0; i < r.count; ++i) {
                EXPECT_EQ(type->labels[i], r.labels[i]) << i;
            }
        } else {
            ASSERT_EQ(r.labels.size(), 5u);
            for (std::size_t i = 0; i < 3; ++i) {
                EXPECT_EQ(type->labels[i], r.labels[i]) << i;
            }
            EXPECT_EQ(type->labels[r.count - 2], r.labels[3]);
            EXPECT_EQ(type->labels[r.count - 1], r.labels[4]);
        }
    }
    EXPECT_EQ(seen.size(), 24u);
    // The list of all types holds exactly these 24.
    EXPECT_EQ(std::set<const EnumType*>(ENUM_TYPES.begin(), ENUM_TYPES.end()), seen);
}

TEST(EnumTypes, LabelsThatLookLikeTypingErrors) {
    const std::string_view minus60 = ENUM_LABELS<OutputGainMode>[2];
    EXPECT_EQ(minus60.size(), 7u);
    EXPECT_EQ(minus60, "\xE2\x80\x93"
                       "60dB"); // U+2013 EN DASH, then "60dB"
    EXPECT_NE(minus60.front(), '-');
    EXPECT_EQ(ENUM_LABELS<OutputGainMode>[0], "+60dB");
    EXPECT_EQ(ENUM_LABELS<GainComputerInput>[2], "Rms");
    EXPECT_EQ(ENUM_LABELS<ModSource>[4], "RMS");
    EXPECT_EQ(ENUM_LABELS<EnvelopeTimeMode>[0], "x10");
    EXPECT_EQ(ENUM_LABELS<SidechainFeed>[1], "Ext (In 3/4)");
    EXPECT_EQ(ENUM_LABELS<StereoRouting>[1], "Sum/Diff");
}

TEST(EnumTypes, EnumeratorsFollowTheLabels) {
    // The engine reads these typed values; each must name the variant its label says.
    EXPECT_EQ(static_cast<std::uint32_t>(OutputGainMode::Minus60Db), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(StereoMode::Half), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(WarmBlend::Percent10), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(ModSource::Envelope), 5u);
    EXPECT_EQ(static_cast<std::uint32_t>(Lookahead::TwentyMs), 6u);
    EXPECT_EQ(static_cast<std::uint32_t>(Oversampling::X64), 6u);
    EXPECT_EQ(static_cast<std::uint32_t>(SidechainFeed::ExtIn34), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(DelaySyncMode::Pitch), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(UpwardDownward::Downward), 1u);
}

TEST(EnumTypes, LabelOfRoundsAndNamesTheFirstVariantBeyondTheLast) {
    struct Case {
        const EnumType* type;
        double value;
        std::string_view label;
    };
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {&ENUM_TYPE<StereoMode>, 1.49, "50%"},
        {&ENUM_TYPE<StereoMode>, 1.5, "Mono"},
        {&ENUM_TYPE<StereoMode>, 2.5, "Stereo"},  // rounds to 3, beyond the last
        {&ENUM_TYPE<StereoMode>, -0.5, "Stereo"}, // rounds to -1, saturates to 0
        {&ENUM_TYPE<StereoMode>, nan, "Stereo"},
        {&ENUM_TYPE<StereoMode>, inf, "Stereo"},
        {&ENUM_TYPE<StereoMode>, -inf, "Stereo"},
        {&ENUM_TYPE<StereoMode>, 0.49999999999999994, "Stereo"},
        {&ENUM_TYPE<StereoMode>, 1e300, "Stereo"},
        {&ENUM_TYPE<UpwardDownward>, 1.0, "Downward"},
        {&ENUM_TYPE<UpwardDownward>, 2.0, "Upward"},
        {&ENUM_TYPE<Lookahead>, 6.0, "20 ms"},
        {&ENUM_TYPE<Lookahead>, 7.0, "Off"},
        {&ENUM_TYPE<Oversampling>, 3.0, "8x"},
        {&ENUM_TYPE<ModSource>, 4.4, "RMS"},
        {&ENUM_TYPE<GainComputerInput>, 2.0, "Rms"},
        {&ENUM_TYPE<OutputGainMode>, 2.0,
         "\xE2\x80\x93"
         "60dB"},
        {&ENUM_TYPE<dsp::Division>, 148.6, "1/256"},
        {&ENUM_TYPE<dsp::Division>, 148.4, "4/1"},
        {&ENUM_TYPE<dsp::PitchNote>, 39.0, "A4"},
        {&ENUM_TYPE<dsp::FilterNote>, 123.0, "D#10"},
        {&ENUM_TYPE<dsp::FilterNote>, 124.0, "C0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " -> " << c.label);
        EXPECT_EQ(label_of(*c.type, c.value), c.label);
    }
    EXPECT_EQ(label_of<Oversampling>(2.0), "4x");
}

TEST(EnumTypes, EnumFromIndex) {
    EXPECT_EQ(enum_from_index<StereoMode>(2), StereoMode::Mono);
    EXPECT_EQ(enum_from_index<StereoMode>(3), StereoMode::Stereo);
    EXPECT_EQ(enum_from_index<dsp::Division>(15).label(), "1/8");
    EXPECT_EQ(enum_from_index<dsp::Division>(149).label(), "1/256");
    EXPECT_EQ(enum_from_index<dsp::PitchNote>(48).name(), "C4");
}

} // namespace
