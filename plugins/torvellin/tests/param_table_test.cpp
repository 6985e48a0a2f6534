// The parameter table checked row by row against the product's own table (param_tables.hpp: the
// rows as they are written, parsed independently of the declaration table that the code is
// generated from).
#include "torvellin/torvellin_params.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "enum_type_names.hpp"
#include "param_tables.hpp"
#include "torvellin/enums.hpp"

namespace {

using torvellin::TorvellinParams;

using Row = torvellin::table_text::ParamRow;

// Holds the plug-in's parameter set against the product's parameter table, row by row. The fixture
// parses the rows and takes the descriptors from a new TorvellinParams, and the tests then compare
// identity, order, ranges, defaults, smoothing and display texts. Rows and descriptors are matched
// by position, while values, texts and smoothers are looked up by parameter id, so both the
// declaration order and the ids are pinned. The last two tests use literal names and ids and so do
// not depend on the parsed table.
std::vector<Row> parse_table() {
    return torvellin::table_text::parse_param_table();
}

// Maps the unit text of a row to the enumerator by exact match. Two spellings lead to Percent, and
// an unknown text gives an empty optional, so that a misspelt unit fails the test instead of
// passing as None.
std::optional<veska::ParamUnit> unit_of(std::string_view text) {
    static const std::map<std::string_view, veska::ParamUnit> units{
        {"None", veska::ParamUnit::None},
        {"Decibels", veska::ParamUnit::Decibels},
        {"Hertz", veska::ParamUnit::Hertz},
        {"Milliseconds", veska::ParamUnit::Milliseconds},
        {"Seconds", veska::ParamUnit::Seconds},
        {"Percent", veska::ParamUnit::Percent},
        {"Percent, value in percent", veska::ParamUnit::Percent},
    };
    const auto it = units.find(text);
    if (it == units.end()) {
        return std::nullopt;
    }
    return it->second;
}

using torvellin::table_text::enum_type_named;

// The test framework builds a new fixture for every test, so each one starts from parameters at
// their defaults and no test can disturb another.
class ParamTable : public testing::Test {
protected:
    TorvellinParams params;
    std::vector<Row> rows = parse_table();
    // Must stay below params, because members are initialised in declaration order and this one
    // calls into it.
    std::vector<veska::ParamInfo> infos = params.param_infos();
};

TEST_F(ParamTable, DescriptorsMatchTheTableInOrder) {
    // These counts stop the test on a mismatch, because the loop below indexes infos with
    // positions taken from rows.
    ASSERT_EQ(rows.size(), 132u);
    ASSERT_EQ(infos.size(), 132u);
    ASSERT_EQ(params.param_count(), 132u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        const veska::ParamInfo& info = infos[i];
        SCOPED_TRACE(testing::Message() << "#" << r.index << " " << r.name);
        EXPECT_EQ(r.index, i);
        EXPECT_EQ(info.name, r.name);
        EXPECT_EQ(info.short_name, r.name);
        EXPECT_EQ(info.group, "");
        EXPECT_EQ(info.id, r.id);
        EXPECT_EQ(info.flags, 0x11u);
        // Compared exactly, so the default in the code has to be the same double as the one parsed
        // from the table.
        EXPECT_EQ(info.default_value, r.default_value);
        const std::optional<veska::ParamUnit> unit = unit_of(r.unit);
        ASSERT_TRUE(unit.has_value()) << r.unit;
        EXPECT_EQ(info.unit, *unit);
        if (r.kind == "float") {
            EXPECT_EQ(info.kind, veska::ParamKind::Float);
            // Any law other than linear counts as logarithmic here; the check of the law text that
            // follows keeps an unknown word from slipping through.
            EXPECT_EQ(info.range.tag, r.law == "linear" ? veska::ParamRange::Tag::Linear
                                                        : veska::ParamRange::Tag::Logarithmic);
            EXPECT_TRUE(r.law == "linear" || r.law == "logarithmic") << r.law;
            EXPECT_EQ(info.range.min_value(), r.min);
            EXPECT_EQ(info.range.max_value(), r.max);
        } else if (r.kind == "enum") {
            EXPECT_EQ(info.kind, veska::ParamKind::Enum);
            EXPECT_EQ(info.range.tag, veska::ParamRange::Tag::Enum);
            EXPECT_EQ(info.range.count, r.variants);
            EXPECT_EQ(info.range.min_value(), 0.0);
            // The range is inclusive and starts at 0, so an enumeration with 3 variants ends at 2.
            EXPECT_EQ(info.range.max_value(), static_cast<double>(r.variants - 1));
            EXPECT_EQ(r.unit, "None");
        } else {
            EXPECT_EQ(info.kind, veska::ParamKind::Bool);
            // A switch has no range tag of its own: it is described as an integer from 0 to 1.
            EXPECT_EQ(info.range.tag, veska::ParamRange::Tag::Integer);
            EXPECT_EQ(info.range.int_min, 0);
            EXPECT_EQ(info.range.int_max, 1);
            EXPECT_EQ(r.unit, "None");
        }
    }
}

TEST_F(ParamTable, FreshSetCollectsTheDefaultsInTableOrder) {
    const veska::CollectedValues collected = params.collect_values();
    ASSERT_EQ(collected.ids.size(), rows.size());
    ASSERT_EQ(collected.values.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(collected.ids[i], rows[i].id);
        EXPECT_EQ(collected.values[i], rows[i].default_value);
        // The same default has to come out by both routes, the bulk collection and the single
        // lookup by id.
        EXPECT_EQ(params.get_plain(rows[i].id), rows[i].default_value);
    }
}

TEST_F(ParamTable, SmoothingAsDeclared) {
    std::size_t floats = 0;
    for (const Row& r : rows) {
        // Only float rows have a smoothing entry; enumerations and switches must carry a dash.
        if (r.kind != "float") {
            EXPECT_EQ(r.smoothing, "-") << r.name;
            continue;
        }
        SCOPED_TRACE(r.name);
        ++floats;
        // Stays null if no float record has the id of the row, which the assertion after the
        // search catches before the pointer is used.
        const veska::FloatParam* record = nullptr;
        for (const veska::FloatParam* p : params.float_records()) {
            if (p->info.id == r.id) {
                record = p;
            }
        }
        ASSERT_NE(record, nullptr);
        const veska::SmoothingStyle style = record->smoother.style();
        if (r.smoothing == "exponential, 5 ms") {
            EXPECT_EQ(style.kind, veska::SmoothingStyle::Kind::Exponential);
            EXPECT_EQ(style.time_ms, 5.0);
        } else {
            EXPECT_EQ(r.smoothing, "none");
            EXPECT_EQ(style.kind, veska::SmoothingStyle::Kind::None);
        }
        // Before any processing the smoother must already rest at the default; starting elsewhere,
        // a smoothed parameter would glide to its value at first use.
        EXPECT_EQ(record->smoother.current(), r.default_value);
    }
    EXPECT_EQ(floats, 41u);
}

TEST_F(ParamTable, KindCountsAndRecordOrder) {
    // One cursor per kind. Each advances only on rows of its kind, so the three typed lists,
    // merged again by the table, must give the table's order.
    std::size_t f = 0;
    std::size_t e = 0;
    std::size_t b = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.kind == "float") {
            EXPECT_EQ(params.float_records()[f++]->info.id, r.id);
        } else if (r.kind == "enum") {
            EXPECT_EQ(params.enum_records()[e++]->info.id, r.id);
        } else {
            EXPECT_EQ(params.bool_records()[b++]->info.id, r.id);
        }
    }
    // The three counts add up to the 132 rows of the table: 41 + 46 + 45.
    EXPECT_EQ(f, 41u);
    EXPECT_EQ(e, 46u);
    EXPECT_EQ(b, 45u);
}

TEST_F(ParamTable, EnumerationTextsComeFromTheNamedType) {
    for (const Row& r : rows) {
        if (r.kind != "enum") {
            continue;
        }
        SCOPED_TRACE(r.name);
        const torvellin::EnumType* type = enum_type_named(r.enum_type);
        ASSERT_NE(type, nullptr) << r.enum_type;
        ASSERT_EQ(type->variant_count(), r.variants);
        // The label column of the table is checked on its own, apart from the labels of the type
        // used in the loop below.
        EXPECT_EQ(params.format_value(r.id, r.default_value), std::string(r.default_label));
        // Every variant is formatted through its parameter id, which shows that the parameter is
        // tied to the right type and not just to one with as many variants.
        for (std::size_t v = 0; v < type->labels.size(); ++v) {
            EXPECT_EQ(params.format_value(r.id, static_cast<double>(v)),
                      std::string(type->labels[v]));
        }
        // One past the last variant names the first.
        EXPECT_EQ(params.format_value(r.id, static_cast<double>(r.variants)),
                  std::string(type->labels[0]));
    }
}

TEST_F(ParamTable, SwitchTextsOfTheDefaults) {
    for (const Row& r : rows) {
        if (r.kind == "switch") {
            // A switch default is stored as a number, and exactly 1.0 reads as On.
            EXPECT_EQ(params.format_value(r.id, r.default_value),
                      r.default_value == 1.0 ? "On" : "Off")
                << r.name;
        }
    }
}

TEST_F(ParamTable, RatioPolarityIsTheOnePairDeclaredRightFirst) {
    // Positions count from 0, and the right channel comes first here. Sorting this pair into left
    // and right order would change the parameter order and break the row comparison too.
    EXPECT_EQ(infos[22].name, "Ratio Polarity R");
    EXPECT_EQ(infos[23].name, "Ratio Polarity L");
    // The members are checked as well, so the reversed order cannot hide a swap of the ids between
    // the two channels.
    EXPECT_EQ(params.ratio_polarity_r.info.id, 0x7EC55Cu);
    EXPECT_EQ(params.ratio_polarity_l.info.id, 0x7EB59Eu);
}

TEST_F(ParamTable, NamedMembersCarryTheirRows) {
    struct Case {
        // Points into the fixture's params, so each case checks the member that code addresses by
        // name and not a copy found by id. Two members exchanged by mistake would fail on both
        // name and id.
        const veska::ParamInfo* info;
        std::string_view name;
        std::uint32_t id;
    };
    const Case cases[] = {
        {&params.input_gain_l.info, "Input Gain L", 0x2D31A9},
        {&params.filter_note_l.info, "Filter Note L", 0xB468C7},
        {&params.rms_time_r.info, "RMS Time R", 0x020BCD},
        {&params.feedback_division_l.info, "Feedback Division L", 0x1D053F},
        {&params.link_up_down.info, "Link Up/Down", 0x509250},
        {&params.link_knee_db.info, "Link Knee dB", 0xEFE298},
        {&params.link_feedback_delay_time_ms.info, "Link Feedback Delay Time ms", 0x01D964},
        {&params.dc_coupling.info, "DC Coupling", 0x33859E},
        {&params.lookahead.info, "Lookahead", 0x1D2113},
        {&params.master_tuning.info, "Master Tuning", 0x324CC8},
        {&params.oversampling_quality.info, "Oversampling Quality", 0xFFE0C0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.info->name, c.name);
        EXPECT_EQ(c.info->id, c.id) << c.name;
    }
}

} // namespace
