// The 24 enumeration types checked against the product's own table of types (param_tables.hpp:
// type, variant count, labels, parameters) and the label rule for texts.
#include "torvellin/enums.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "enum_type_names.hpp"
#include "param_tables.hpp"

namespace {

using namespace torvellin;

using torvellin::table_text::TypeRow;

// Compares the plug-in's enumeration descriptors with the parsed table of types and pins the rules
// for turning numbers into variants. The table test goes from row to name to descriptor through
// enum_type_named, then compares counts and labels. The other tests use literal expectations
// instead of the table, so an error shared by table and code can still show up. They cover unusual
// spellings, the numeric values of typed enumerators, and the handling of fractional, negative,
// non-finite and too large values.
std::vector<TypeRow> parse_types() {
    return torvellin::table_text::parse_type_table();
}

using torvellin::table_text::enum_type_named;

TEST(EnumTypes, LabelsMatchTheTableOfTypes) {
    const std::vector<TypeRow> rows = parse_types();
    ASSERT_EQ(rows.size(), 24u);
    // Collects descriptor addresses, so two rows that resolve to the same type leave fewer than 24
    // entries and fail the size check after the loop.
    std::set<const EnumType*> seen;
    for (const TypeRow& r : rows) {
        SCOPED_TRACE(r.type);
        const EnumType* type = enum_type_named(r.type);
        ASSERT_NE(type, nullptr);
        seen.insert(type);
        ASSERT_EQ(type->variant_count(), r.count);
        if (!r.elided) {
            ASSERT_EQ(r.labels.size(), r.count);
            for (std::size_t i = 0; i < r.count; ++i) {
                EXPECT_EQ(type->labels[i], r.labels[i]) << i;
            }
        } else {
            // A row with elided labels gives only the first three and the last two. The last two
            // are compared from the end: with 149 variants, labels 3 and 4 of the row belong to
            // variants 147 and 148.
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
    // The size is in bytes: three for the dash in UTF-8 and four for the ASCII text.
    EXPECT_EQ(minus60.size(), 7u);
    // The literal is split because a hex escape takes in every hex digit that follows; joined,
    // \x93 would swallow the 60dB as well.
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
    // Halves round away from zero, negative results and NaN end at variant 0, and an index past
    // the last gives the first label instead of the last. The value 0.49999999999999994 is the
    // largest double below one half: adding 0.5 and truncating would give 1 and the label 50%.
    // Division has 149 variants, so 148.4 still names the last one, while 148.6 rounds to 149 and
    // falls back to the first.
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
    // The template form takes the type as an argument in place of a descriptor and must give the
    // same labels.
    EXPECT_EQ(label_of<Oversampling>(2.0), "4x");
}

// Indices follow the same fallback as labels: 3 for the three stereo modes and 149 for the
// divisions both give the first variant. Pitch notes run downwards, so index 48 is C4 while the
// lower index 39 is A4, nine semitones higher.
TEST(EnumTypes, EnumFromIndex) {
    EXPECT_EQ(enum_from_index<StereoMode>(2), StereoMode::Mono);
    EXPECT_EQ(enum_from_index<StereoMode>(3), StereoMode::Stereo);
    EXPECT_EQ(enum_from_index<dsp::Division>(15).label(), "1/8");
    EXPECT_EQ(enum_from_index<dsp::Division>(149).label(), "1/256");
    EXPECT_EQ(enum_from_index<dsp::PitchNote>(48).name(), "C4");
}

} // namespace
