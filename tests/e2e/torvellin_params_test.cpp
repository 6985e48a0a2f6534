// Torvellin's parameter set and bus layouts as a host meets them in the built Torvellin.clap:
// every parameter's CLAP description and texts checked against the product's own tables (pasted
// as text in param_tables.hpp and parsed there), the host's bad values through a flush, the
// audio-port configurations and ports of each selection, the truncation of texts in small host
// buffers, and the `veska-host info` report of the library.

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "param_tables.hpp"
#include "e2e_support.hpp"
#include "veska_host/text.hpp"

namespace {

using namespace veska::host;
using torvellin::table_text::ParamRow;
using torvellin::table_text::TypeRow;

// A quiet NaN never equals anything, itself included, so a test that expects a stored value by ==
// cannot pass by accident when a NaN turns up.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// The third label of Output Gain Mode: the en dash U+2013 (three bytes), then "60dB".
const std::string MINUS_60_DB = "\xE2\x80\x93"
                                "60dB";

// The host's text of a float parameter's default, by the unit and default cells of its row. Every
// float row of the table has one entry here, so a row that finds none is a failure of the test.
const std::map<std::string, std::string, std::less<>> FLOAT_DEFAULT_TEXTS = {
    {"Decibels|0", "0.0 dB"},
    {"Decibels|-30", "-30.0 dB"},
    {"Decibels|48", "48.0 dB"},
    {"Decibels|6", "6.0 dB"},
    {"Hertz|20", "20 Hz"},
    {"Hertz|440", "440 Hz"},
    {"Milliseconds|300", "300.0 ms"},
    {"Milliseconds|20", "20.0 ms"},
    {"Milliseconds|200", "200.0 ms"},
    {"Seconds|2", "2.00 s"},
    {"Percent|1", "100%"},
    {"Percent|0", "0%"},
    {"Percent|0.5", "50%"},
    {"Percent, value in percent|0", "0%"},
    {"Percent, value in percent|100", "100%"},
    {"None|0.75", "0.75"},
};

// Searches linearly and returns a pointer into the caller's vector, so the result holds only while
// that vector is unchanged. An unknown name gives null, which the caller has to test before it
// reads the row.
const TypeRow* type_row(const std::vector<TypeRow>& types, std::string_view name) {
    for (const TypeRow& t : types) {
        if (t.type == name) {
            return &t;
        }
    }
    return nullptr;
}

// The label of variant `index` as the table of types gives it; empty when the row elides it.
std::string_view label_at(const TypeRow& t, std::size_t index) {
    // A row that is not elided lists its labels by index, and an index past the end gives an empty
    // view.
    if (!t.elided) {
        return index < t.labels.size() ? t.labels[index] : std::string_view{};
    }
    // An elided row keeps just five labels, the first three and the last two, so the low indices
    // still map directly.
    if (index < 3) {
        return t.labels[index];
    }
    // Maps the last two variants to labels 3 and 4. With a count of 149, index 147 gives 5 - 2 = 3
    // and index 148 gives 5 - 1 = 4. Adding 2 to the index, rather than subtracting it from the
    // count, avoids unsigned wrap-around for a small count.
    if (index + 2 >= t.count && index < t.count) {
        return t.labels[5 - (t.count - index)];
    }
    // The elided middle, such as index 50 of 149, has no label to compare with; the caller takes
    // the empty view as a sign to skip the check.
    return {};
}

// The host's text of a row's default, from the tables alone.
std::string expected_default_text(const ParamRow& r) {
    // The label comes straight from the row, without going through the table of types.
    if (r.kind == "enum") {
        return std::string(r.default_label);
    }
    if (r.kind == "switch") {
        return r.default_value == 1.0 ? "On" : "Off";
    }
    // The key joins the texts of the two cells, not the parsed number: "Decibels" and "-30" give
    // "Decibels|-30". A default spelled differently in the table, say "-30.0", would need an entry
    // of its own.
    const std::string key = std::string(r.unit) + "|" + std::string(r.default_text);
    const auto it = FLOAT_DEFAULT_TEXTS.find(key);
    if (it == FLOAT_DEFAULT_TEXTS.end()) {
        // The failure is recorded without leaving the test, so the loop over the rows goes on and
        // reports each further row that lacks an entry.
        ADD_FAILURE() << r.name << ": no expected text for " << key;
        return {};
    }
    return it->second;
}

// Both the check of the CLAP descriptions and the expected line of the command-line report take
// their flags from here, so a change of one kind's flags is made once for the two.
std::uint32_t expected_clap_flags(const ParamRow& r) {
    if (r.kind == "enum") {
        return CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM;
    }
    if (r.kind == "switch") {
        return CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED;
    }
    return CLAP_PARAM_IS_AUTOMATABLE;
}

// A length of zero gives true. Callers start at the end of the text, so the terminating NUL is
// part of what is checked.
bool all_zero(const char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (bytes[i] != '\0') {
            return false;
        }
    }
    return true;
}

// GoogleTest builds a new fixture object for each test, so flushed values and a selected bus
// layout do not carry over from one test to the next.
class TorvellinParams : public testing::Test {
protected:
    // Returns a reference into the fixture's rows. A name that is not found records a failure and
    // falls back to the first row, so callers need no null check; the table must therefore hold at
    // least one row.
    const ParamRow& row(std::string_view name) const {
        for (const ParamRow& r : rows) {
            if (r.name == name) {
                return r;
            }
        }
        ADD_FAILURE() << "no row named " << name;
        return rows.front();
    }
    clap_id id_of(std::string_view name) const { return row(name).id; }

    // Sends one value in a queue of its own at time 0. The assertion returns from this helper
    // only, so after a refused flush the calling test continues and its own comparison runs too.
    void flush_value(clap_id id, double value) {
        InputEventQueue in;
        in.push(make_param_value(0, id, value));
        ASSERT_TRUE(plugin->flush_params(in));
    }

    // The values come in table order, which lets two snapshots be compared element by element.
    std::vector<double> all_values() const {
        std::vector<double> values;
        for (const ParamRow& r : rows) {
            // A parameter the plug-in does not know becomes NaN. As NaN differs from itself, two
            // snapshots that both lack the parameter still compare unequal.
            values.push_back(plugin->param_value(r.id).value_or(NaN));
        }
        return values;
    }

    const std::vector<ParamRow> rows = torvellin::table_text::parse_param_table();
    const std::vector<TypeRow> types = torvellin::table_text::parse_type_table();
    PluginLibrary lib{e2e::TORVELLIN};
    TestHost host;
    // Declared last because members are initialised in order of declaration and this one needs the
    // library and the host; it is also destroyed first, while both still exist. It is not const
    // because the flush test replaces the instance.
    std::unique_ptr<PluginInstance> plugin =
        PluginInstance::create_initialized(lib, host, e2e::TORVELLIN_ID);
};

// ---- descriptions ------------------------------------------------------------------------------

TEST_F(TorvellinParams, EveryDescriptionMatchesItsRowInTableOrder) {
    // The loop below uses one index for the table and the plug-in, so both counts are asserted
    // before it starts. Equal counts also mean that no parameter of the plug-in goes unchecked.
    ASSERT_EQ(rows.size(), 132u);
    const clap_plugin_params_t* ext = plugin->params();
    ASSERT_NE(ext, nullptr);
    ASSERT_EQ(ext->count(plugin->plugin()), 132u);
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
        const ParamRow& r = rows[i];
        SCOPED_TRACE(testing::Message() << "#" << r.index << " " << r.name);
        clap_param_info_t info;
        std::memset(&info, 0x5A, sizeof info); // every field the plug-in leaves alone shows
        ASSERT_TRUE(ext->get_info(plugin->plugin(), i, &info));
        EXPECT_EQ(info.id, r.id);
        EXPECT_EQ(fixed_text(info.name), r.name);
        // As the structure was filled with 0x5A, a plug-in that wrote only the name and one NUL
        // would fail here: the rest of the field has to be zero as well.
        EXPECT_TRUE(all_zero(info.name + r.name.size(), sizeof info.name - r.name.size()));
        EXPECT_TRUE(all_zero(info.module, sizeof info.module));
        EXPECT_EQ(info.cookie, nullptr);
        EXPECT_EQ(info.flags, expected_clap_flags(r)) << format_hex(info.flags);
        if (r.kind == "float") {
            // The bounds are compared exactly, with no tolerance, so the plug-in's doubles must
            // equal those parsed from the table.
            EXPECT_EQ(info.min_value, r.min);
            EXPECT_EQ(info.max_value, r.max);
        } else if (r.kind == "enum") {
            EXPECT_EQ(info.min_value, 0.0);
            // Variants count from 0, so a list of three has a maximum of 2.
            EXPECT_EQ(info.max_value, static_cast<double>(r.variants - 1));
        } else {
            EXPECT_EQ(info.min_value, 0.0);
            EXPECT_EQ(info.max_value, 1.0);
        }
        EXPECT_EQ(info.default_value, r.default_value);
        // A fresh instance holds its defaults.
        EXPECT_EQ(plugin->param_value(r.id), r.default_value);
        // The default is formatted from the number the plug-in has just reported, which ties the
        // description and the text to the same row.
        EXPECT_EQ(plugin->value_to_text(r.id, info.default_value), expected_default_text(r));
    }
    clap_param_info_t untouched;
    // Keeps a filled copy for comparison. Index 132 is the first past the end, and the refused
    // call must leave every byte of the host's structure as it was.
    std::memset(&untouched, 0x5A, sizeof untouched);
    clap_param_info_t info = untouched;
    EXPECT_FALSE(ext->get_info(plugin->plugin(), 132, &info));
    EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);
}

TEST_F(TorvellinParams, EveryEnumerationNamesTheLabelsOfItsType) {
    std::size_t enums = 0;
    for (const ParamRow& r : rows) {
        if (r.kind != "enum") {
            continue;
        }
        // Counted so that the test cannot pass on an empty or shortened loop, for instance when
        // the parser reads a kind differently.
        ++enums;
        SCOPED_TRACE(r.name);
        const TypeRow* t = type_row(types, r.enum_type);
        ASSERT_NE(t, nullptr) << r.enum_type;
        // The two tables state the number of variants separately; they must agree before the count
        // is used as the loop's bound and as the first value out of range.
        ASSERT_EQ(t->count, r.variants);
        for (std::size_t v = 0; v < t->count; ++v) {
            const std::string_view label = label_at(*t, v);
            if (!label.empty()) {
                EXPECT_EQ(plugin->value_to_text(r.id, static_cast<double>(v)), label) << v;
            }
        }
        // A value that rounds beyond the last variant names the first; the text does not clamp.
        EXPECT_EQ(plugin->value_to_text(r.id, static_cast<double>(t->count)), t->labels[0]);
        // Whether -0.5 rounds to 0 or to -1, the expected label is the first: -1 lies outside the
        // list and falls back to it.
        EXPECT_EQ(plugin->value_to_text(r.id, -0.5), t->labels[0]);
        EXPECT_EQ(plugin->value_to_text(r.id, NaN), t->labels[0]);
    }
    EXPECT_EQ(enums, 46u);
}

// The unit follows the value. 999.96 stays in Hz and 1000 becomes 1.0 kHz; 0.999 s reads 999 ms
// and 1.0 reads 1.00 s. A NaN is expected with the smaller unit. Exact ties go to the even digit
// after scaling, so 1250 Hz is 1.25 and reads 1.2 kHz, and 0.125 reads 0.12.
TEST_F(TorvellinParams, TextsOfChosenValuesInEveryUnitTheSetUses) {
    // The set uses dB, Hz/kHz, ms, s, percent (of a fraction and of a percentage) and plain
    // numbers; no parameter carries semitones, pan or degrees.
    struct Case {
        std::string_view name;
        // Handed to the text conversion as it stands, without being stored first. So 2.5 on Stereo
        // Mode rounds past the last variant, 2, and reads as the first label, while a flush would
        // clamp such a value to the last variant.
        double value;
        std::string_view text;
    } cases[] = {
        {"Threshold L", -12.25, "-12.2 dB"}, // an exact tie goes to the even digit
        {"Threshold L", 12.0, "12.0 dB"},    // the host's value, not clamped to the range
        {"Soft Knee R", 60.0, "60.0 dB"},
        {"Wet Gain L", -45.0, "-45.0 dB"},
        {"Threshold R", NaN, "NaN dB"},
        {"Filter Freq L", 999.5, "999.5 Hz"},
        {"Filter Freq L", 999.96, "999.96 Hz"},
        {"Filter Freq L", 1000.0, "1.0 kHz"},
        {"Filter Freq R", 1250.0, "1.2 kHz"},
        {"Filter Freq R", 20000.0, "20.0 kHz"},
        {"Filter Freq R", INF, "inf kHz"},
        {"Filter Freq R", -INF, "-inf Hz"},
        {"Master Tuning", 432.5, "432.5 Hz"},
        {"Attack L", 0.2, "0.2 ms"},
        {"RMS Time R", 12.34, "12.3 ms"},
        {"Release L", 2000.0, "2000.0 ms"},
        {"Feedback Delay Time R", 0.25, "0.2 ms"},
        {"Auto Knee Smooth L", 0.25, "250 ms"},
        {"Auto Knee Smooth L", 0.2, "200 ms"},
        {"Auto Knee Smooth R", 0.999, "999 ms"},
        {"Auto Knee Smooth R", 1.0, "1.00 s"},
        {"Auto Knee Smooth R", 20.0, "20.00 s"},
        {"Auto Knee Smooth L", NaN, "NaN ms"},
        {"Feed Mix L", 0.25, "25%"},
        {"Feed Mix R", 0.07, "7.000000000000001%"}, // the product is not exact
        {"Diff Mix L", -1.0, "-100%"},
        {"Auto Release R", NaN, "NaN%"},
        {"Feedback Auto Mod L", 100.0, "100%"},
        {"Feedback Auto Mod R", -37.5, "-37.5%"},
        {"Feedback Pitch Shift R", 12.5, "12.5%"},
        {"Filter Freq Mod L", 0.07, "0.07%"}, // a percentage already: not multiplied
        {"Filter Freq Mod R", -100.0, "-100%"},
        {"Ratio L", 0.125, "0.12"},
        {"Ratio R", 1.005, "1.00"}, // the stored double lies just below 1.005
        {"Ratio R", 0.0, "0.00"},
        {"Stereo Mode L", 2.49, "Mono"},
        {"Stereo Mode L", 2.5, "Stereo"},
        {"Stereo Mode L", -0.4, "Stereo"},
        {"Feedback Division L", 148.6, "1/256"},
        {"Feedback Division L", 15.0, "1/8"},
        {"Feedback Division R", 24.0, "1/4"},
        {"Feedback Division R", 74.0, "1/1"},
        {"Feedback Division R", 139.0, "2/1"},
        {"Feedback Delay Pitch L", 39.0, "A4"},
        {"Feedback Delay Pitch R", 145.0, "C8"},
        {"Filter Note R", 123.0, "D#10"},
        {"Filter Note L", 124.0, "C0"},
        {"Output Gain Mode L", 2.0, MINUS_60_DB},
        {"Lookahead", 3.0, "2 ms"},
        {"Oversampling", 2.0, "4x"},
        {"Link Input Gain", 0.5, "Off"},
        {"Link Input Gain", 0.51, "On"},
        {"Link Input Gain", NaN, "Off"},
        {"DC Coupling", 1.0, "On"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plugin->value_to_text(id_of(c.name), c.value), c.text)
            << c.name << " " << c.value;
    }
    // Texts never touch the stored values.
    for (const ParamRow& r : rows) {
        EXPECT_EQ(plugin->param_value(r.id), r.default_value) << r.name;
    }
    // The marker 42 shows whether a refused conversion wrote to the output. The text holds a
    // readable number, so the refusal is not owed to malformed input.
    double out = 42.0;
    EXPECT_FALSE(
        plugin->params()->text_to_value(plugin->plugin(), id_of("Threshold L"), "-12 dB", &out));
    EXPECT_EQ(out, 42.0);
}

// ---- texts in small host buffers ---------------------------------------------------------------

TEST_F(TorvellinParams, TextsAreCutAtACharacterBoundaryInSmallBuffers) {
    const std::string& minus60 = MINUS_60_DB;
    struct Case {
        std::string_view name;
        double value;
        // The size given to the plug-in, NUL included, so at most capacity - 1 bytes of text fit.
        // "Ext (In 3/4)" has 12 bytes: 13 holds it whole and 12 loses the bracket.
        std::uint32_t capacity;
        // An owning string, unlike the name, because some entries come from substr(), whose
        // temporary would be gone before the loop reads a view of it.
        std::string expected;
    } cases[] = {
        {"Output Gain Mode L", 2.0, 64, minus60},
        {"Output Gain Mode L", 2.0, 8, minus60}, // seven bytes and the NUL fit exactly
        {"Output Gain Mode L", 2.0, 7, minus60.substr(0, 6)},
        {"Output Gain Mode L", 2.0, 4, minus60.substr(0, 3)}, // the dash alone
        {"Output Gain Mode R", 2.0, 3, ""},                   // the cut falls inside the dash
        {"Output Gain Mode R", 2.0, 2, ""},
        {"Output Gain Mode R", 2.0, 1, ""},
        {"Sidechain Feed", 1.0, 13, "Ext (In 3/4)"},
        {"Sidechain Feed", 1.0, 12, "Ext (In 3/4"},
        {"Threshold L", -30.0, 4, "-30"},
        {"Filter Freq L", 1000.0, 6, "1.0 k"},
    };
    const clap_plugin_params_t* ext = plugin->params();
    // Extra bytes after the capacity announced to the plug-in. A write past the end lands in
    // memory the test owns, where it can be seen.
    constexpr std::size_t GUARD = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " capacity " << c.capacity);
        // The filler is neither NUL nor part of an expected text, so a byte the plug-in failed to
        // clear and a guard byte it changed both stand out.
        std::vector<char> buffer(c.capacity + GUARD, '\x7f');
        // A shortened text still counts as success; the host is not told that something was cut
        // off.
        ASSERT_TRUE(ext->value_to_text(plugin->plugin(), id_of(c.name), c.value, buffer.data(),
                                       c.capacity));
        EXPECT_EQ(std::string(buffer.data()), c.expected);
        // The whole buffer was zeroed before the text went in; nothing beyond it was written.
        EXPECT_TRUE(all_zero(buffer.data() + c.expected.size(), c.capacity - c.expected.size()));
        // Starts at the capacity rather than at the end of the text, so it covers the guard bytes
        // alone.
        for (std::size_t i = c.capacity; i < buffer.size(); ++i) {
            EXPECT_EQ(buffer[i], '\x7f') << "byte " << i;
        }
    }
    // Known content for the refused calls: with a capacity of zero there is no room even for a
    // NUL, so the old text has to survive.
    char buffer[8] = "keep";
    EXPECT_FALSE(ext->value_to_text(plugin->plugin(), id_of("Threshold L"), 1.0, buffer, 0));
    EXPECT_STREQ(buffer, "keep");
    EXPECT_FALSE(ext->value_to_text(plugin->plugin(), id_of("Threshold L"), 1.0, nullptr, 8));
    // The buffer and its size are valid here, so a refusal can only come from the identifier. Both
    // ends of the 32-bit range are tried as well as values between them.
    for (clap_id foreign : {0u, 0xFFFFFFFFu, 0x1000000u, 0x123456u}) {
        EXPECT_FALSE(ext->value_to_text(plugin->plugin(), foreign, 1.0, buffer, sizeof buffer))
            << foreign;
    }
}

// ---- the host's bad values ---------------------------------------------------------------------

TEST_F(TorvellinParams, FlushCleansTheHostsBadValuesInactiveAndActive) {
    // In order: each value is sent in a flush of its own and the stored value read back, so a
    // dropped value shows the one before it.
    struct Case {
        std::string_view name;
        // Float parameters drop NaN and the infinities, and clamp finite values to their range.
        // Enumerations and switches turn NaN into 0 and take an infinity to the nearer end.
        double sent;
        // The list depends on its order. Threshold L is set to -12.5 and must still read -12.5
        // after NaN and both infinities; then 12.0 is clamped to 0.0 and -1e300 to -60.0. For
        // enumerations 14.5 gives 15, where rounding to even would give 14.
        double stored;
    } cases[] = {
        {"Threshold L", -12.5, -12.5},
        {"Threshold L", NaN, -12.5},
        {"Threshold L", INF, -12.5},
        {"Threshold L", -INF, -12.5},
        {"Threshold L", 12.0, 0.0},
        {"Threshold L", -1e300, -60.0},
        {"Filter Freq R", 5.0, 20.0}, // logarithmic: clamped to its bounds, zero included
        {"Filter Freq R", 0.0, 20.0},
        {"Filter Freq R", 1e9, 20000.0},
        {"Filter Freq R", 1234.5, 1234.5},
        {"Feedback Pitch Shift L", -3.0, 0.0},
        {"Master Tuning", 500.0, 480.0},
        {"Stereo Mode L", 1.5, 2.0}, // half away from zero
        {"Stereo Mode L", 1.49, 1.0},
        {"Stereo Mode L", -0.4, 0.0},
        {"Stereo Mode L", 2.0, 2.0},
        {"Stereo Mode L", NaN, 0.0},
        {"Stereo Mode L", 99.0, 2.0}, // beyond the last variant: the last one
        {"Stereo Mode L", -0.5, 0.0},
        {"Stereo Mode L", INF, 2.0},
        {"Stereo Mode L", -INF, 0.0},
        {"Feedback Division L", 148.6, 148.0},
        {"Feedback Division L", 14.5, 15.0},
        {"Feedback Division L", 1e300, 148.0},
        {"Oversampling", 3.4, 3.0},
        {"DC Coupling", 0.5, 0.0}, // thresholded at 0.5, exclusive
        {"DC Coupling", 0.5000001, 1.0},
        {"DC Coupling", NaN, 0.0},
        {"DC Coupling", 7.0, 1.0},
        {"DC Coupling", -INF, 0.0},
        {"DC Coupling", INF, 1.0},
        {"Link Input Gain", 0.2, 0.0},
        {"Link Input Gain", 1.0, 1.0},
    };
    // The same list runs twice, so the rules must hold whether or not the plug-in is active and
    // processing.
    for (const bool active : {false, true}) {
        SCOPED_TRACE(active ? "active" : "inactive");
        // Each pass starts from a new instance, so the second inherits nothing from the first. The
        // new one is created before the assignment destroys the old one, so for a moment two
        // instances of the library exist.
        plugin = PluginInstance::create_initialized(lib, host, e2e::TORVELLIN_ID);
        if (active) {
            // Activation has to come before the start of processing. The test never calls process,
            // so the values must be readable from the flush alone.
            ASSERT_TRUE(plugin->activate(48000.0, 1, 512));
            ASSERT_TRUE(plugin->start_processing());
        }
        for (const Case& c : cases) {
            // Read back before the next value is sent; sending the whole list in one flush would
            // show only the last value of each parameter.
            flush_value(id_of(c.name), c.sent);
            EXPECT_EQ(plugin->param_value(id_of(c.name)), c.stored) << c.name << " <- " << c.sent;
        }
    }
}

TEST_F(TorvellinParams, FlushIgnoresUnknownIdentifiersAndModulation) {
    // Taken before the flush so that a change to any parameter in the table shows, not just to the
    // two that receive modulation.
    const std::vector<double> before = all_values();
    InputEventQueue in;
    // The last entry lies one above a real identifier and must not be taken for its neighbour.
    const clap_id foreign[] = {0u,         0xFFFFFFFFu, 0x1000000u,
                               0x1000059u, 0x123456u,   id_of("Input Gain L") + 1};
    for (const clap_id id : foreign) {
        in.push(make_param_value(0, id, 1.0));
    }
    // Modulation is not a value: a flush does not apply it.
    in.push(make_param_mod(0, id_of("Threshold L"), 10.0));
    // An enumeration is modulated as well as a float, since the two kinds follow different rules
    // for values.
    in.push(make_param_mod(0, id_of("Stereo Mode L"), 1.0));
    ASSERT_TRUE(plugin->flush_params(in));
    EXPECT_EQ(all_values(), before);
    for (const clap_id id : foreign) {
        // An unknown identifier must stay unknown to both queries after the flush; it must not
        // have gained a value from the event.
        EXPECT_EQ(plugin->param_value(id), std::nullopt) << id;
        EXPECT_EQ(plugin->param_info(id), std::nullopt) << id;
    }

    // Known identifiers among unknown ones are applied in list order.
    in.clear();
    in.push(make_param_value(0, 0x123456u, 3.0));
    // The time of 9 is later than the times of the events that follow it. Applied in list order,
    // Lookahead goes to 3 and then 5; sorted by time it would end at 3, so the final 5 tells the
    // two apart.
    in.push(make_param_value(9, id_of("Lookahead"), 3.0));
    in.push(make_param_value(0, 0x1000000u, 3.0));
    in.push(make_param_value(0, id_of("Lookahead"), 5.0));
    ASSERT_TRUE(plugin->flush_params(in));
    EXPECT_EQ(plugin->param_value(id_of("Lookahead")), 5.0);
    EXPECT_EQ(plugin->value_to_text(id_of("Lookahead"), 5.0), "10 ms");
}

// ---- bus layouts -------------------------------------------------------------------------------

// The product's table of bus layouts: index, inputs in order, outputs.
constexpr std::string_view LAYOUT_TABLE = R"table(
| 0 | "Main" stereo (main), "Sidechain" stereo (auxiliary) | "Main" stereo |
| 1 | "Main" mono (main), "Sidechain" stereo (auxiliary) | "Main" stereo |
| 2 | "Main" mono (main), "Sidechain" stereo (auxiliary) | "Main" mono |
)table";

// One bus of a layout, which the CLAP tests compare with one audio port.
struct BusRow {
    std::string name;
    std::uint32_t channels = 0;
    // Stays false for a bus without the marker, which is the case for the outputs in the table.
    bool auxiliary = false;
};

// The order of the buses is the order of the ports, and the first bus of each direction is the
// main one. Code that reads element 0 relies on both lists being non-empty.
struct LayoutRow {
    std::vector<BusRow> inputs;
    std::vector<BusRow> outputs;
    // Sums all the buses, auxiliary ones included. Layout 1 has 1 + 2 = 3 input channels and 2
    // output channels, hence the configuration name "3 in / 2 out".
    std::uint32_t channels(const std::vector<BusRow>& buses) const {
        std::uint32_t n = 0;
        for (const BusRow& b : buses) {
            n += b.channels;
        }
        return n;
    }
};

// Splits the cell at commas, which works as long as no bus name contains one.
std::vector<BusRow> parse_buses(std::string_view cell) {
    std::vector<BusRow> buses;
    for (const std::string_view bus : torvellin::table_text::split(cell, ',')) {
        const std::vector<std::string_view> name = torvellin::table_text::quoted_texts(bus);
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void. A missing name becomes an empty one and parsing goes on.
        EXPECT_EQ(name.size(), 1u) << bus;
        BusRow b;
        b.name = name.empty() ? "" : std::string(name[0]);
        EXPECT_TRUE(bus.find(" stereo") != bus.npos || bus.find(" mono") != bus.npos) << bus;
        // Whatever is not stereo counts as one channel; the check above has already recorded a
        // failure when the text names neither.
        b.channels = bus.find(" stereo") != bus.npos ? 2 : 1;
        b.auxiliary = bus.find("(auxiliary)") != bus.npos;
        buses.push_back(b);
    }
    return buses;
}

// Parses the table anew on each call, so the port test and the report test each work on their own
// copy.
std::vector<LayoutRow> parse_layouts() {
    std::vector<LayoutRow> layouts;
    for (const std::string_view line : torvellin::table_text::split(LAYOUT_TABLE, '\n')) {
        const std::vector<std::string_view> c = torvellin::table_text::cells_of(line);
        // The raw string begins and ends with a line break; lines without exactly three cells,
        // such as those blank ends, are not layouts.
        if (c.size() == 3) {
            // Compared before the row is added, so the numbers in the table must run 0, 1, 2.
            // Callers then use the position in the vector as the configuration's identifier.
            EXPECT_EQ(torvellin::table_text::number(c[0]), static_cast<double>(layouts.size()));
            layouts.push_back({parse_buses(c[1]), parse_buses(c[2])});
        }
    }
    return layouts;
}

// Any count other than 1 gives "stereo", so callers should pass only 1 or 2, the counts
// parse_buses() produces.
const char* port_type_of(std::uint32_t channels) {
    return channels == 1 ? "mono" : "stereo";
}

TEST_F(TorvellinParams, EachLayoutThroughTheAudioPortExtensions) {
    const std::vector<LayoutRow> layouts = parse_layouts();
    ASSERT_EQ(layouts.size(), 3u);
    const std::vector<clap_audio_ports_config_t> configs = plugin->audio_ports_configs();
    ASSERT_EQ(configs.size(), 3u);
    // The list from the wrapper and the count from the raw extension are checked separately, so
    // the wrapper cannot hide a different number.
    ASSERT_EQ(plugin->audio_ports_config()->count(plugin->plugin()), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "layout " << i);
        const LayoutRow& l = layouts[i];
        const clap_audio_ports_config_t& c = configs[i];
        EXPECT_EQ(c.id, i);
        // Names count the channels of whole directions: layout 0 has 2 + 2 inputs and 2 outputs
        // and reads "4 in / 2 out".
        EXPECT_EQ(fixed_text(c.name), format_uint(l.channels(l.inputs)) + " in / " +
                                          format_uint(l.channels(l.outputs)) + " out");
        EXPECT_EQ(c.input_port_count, l.inputs.size());
        EXPECT_EQ(c.output_port_count, l.outputs.size());
        EXPECT_TRUE(c.has_main_input);
        // The main count covers the first bus alone: 1 for layout 1, although its name says 3 in.
        EXPECT_EQ(c.main_input_channel_count, l.inputs[0].channels);
        EXPECT_STREQ(c.main_input_port_type, port_type_of(l.inputs[0].channels));
        EXPECT_TRUE(c.has_main_output);
        EXPECT_EQ(c.main_output_channel_count, l.outputs[0].channels);
        EXPECT_STREQ(c.main_output_port_type, port_type_of(l.outputs[0].channels));

        // Has to come before the port queries below, since they describe the layout selected at
        // the time. The instance is never activated in this test, as CLAP allows a change of
        // configuration only while the plug-in is inactive.
        ASSERT_TRUE(plugin->select_audio_ports_config(i));
        for (const bool is_input : {true, false}) {
            const std::vector<BusRow>& buses = is_input ? l.inputs : l.outputs;
            const std::vector<clap_audio_port_info_t> ports = plugin->audio_port_infos(is_input);
            ASSERT_EQ(plugin->audio_ports()->count(plugin->plugin(), is_input), buses.size());
            ASSERT_EQ(ports.size(), buses.size());
            for (std::uint32_t k = 0; k < ports.size(); ++k) {
                SCOPED_TRACE(testing::Message() << (is_input ? "in " : "out ") << k);
                const clap_audio_port_info_t& p = ports[k];
                // Identifiers start again at 0 in each direction, so input 0 and output 0 share a
                // number.
                EXPECT_EQ(p.id, k);
                EXPECT_EQ(fixed_text(p.name), buses[k].name);
                EXPECT_EQ(p.channel_count, buses[k].channels);
                EXPECT_STREQ(p.port_type, port_type_of(buses[k].channels));
                // No port offers a partner for in-place processing, not even where the main input
                // and output have the same channel count.
                EXPECT_EQ(p.in_place_pair, CLAP_INVALID_ID);
                // The host sees the auxiliary bus as a port that is not the main one: port 0 of
                // each direction is main, every other port is not.
                EXPECT_EQ(buses[k].auxiliary, k != 0);
                const std::uint32_t base =
                    CLAP_AUDIO_PORT_SUPPORTS_64BITS | CLAP_AUDIO_PORT_PREFERS_64BITS;
                EXPECT_EQ(p.flags, buses[k].auxiliary ? base : base | CLAP_AUDIO_PORT_IS_MAIN);
            }
        }
    }
    clap_audio_ports_config_t config{};
    EXPECT_FALSE(plugin->audio_ports_config()->get(plugin->plugin(), 3, &config));
    // The loop has left layout 2 selected. It is the only one with a mono output, so one output
    // channel afterwards shows that the refused call did not switch to another layout.
    EXPECT_FALSE(plugin->select_audio_ports_config(3));
    // The failed selection kept layout 2.
    EXPECT_EQ(plugin->audio_port_infos(false).at(0).channel_count, 1u);
}

// ---- the command line --------------------------------------------------------------------------

struct CliRun {
    // Stays -1 when the command could not be started, which keeps that case apart from any real
    // exit code.
    int exit_code = -1;
    std::string output;
};

// Runs the built veska-host with `args` (already quoted for the shell) and collects its standard
// output.
CliRun run_cli(const std::string& args) {
    CliRun run;
    // Only the program's path is quoted here. The arguments reach the shell as written, so a
    // caller can add a redirection such as 2>&1.
    const std::string command = "'" + e2e::HOST_CLI + "' " + args;
    // The pipe carries standard output only; error text appears in the result only if the caller
    // redirects it.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return run;
    }
    char chunk[4096];
    std::size_t n = 0;
    // Reads until the end of the output before closing the pipe, so a report longer than one chunk
    // is kept whole and the child is not cut off while writing. Appending by length keeps NUL
    // bytes too.
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        run.output.append(chunk, n);
    }
    const int status = ::pclose(pipe);
    // pclose returns a wait status, not an exit code, so it must be decoded. An end by signal has
    // no exit code and gives -1.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A final line break adds no empty line, but blank lines inside the text are kept: "a\n\nb\n"
// gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a break runs to the end of the text; start then moves past the size
        // and the loop stops.
        if (end == text.npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The report's line of a parameter, from the tables alone (the table writes its numbers in their
// shortest form, as the report does).
std::string expected_param_line(const ParamRow& r) {
    // The starting values are those of a switch, which is why the branches below handle only the
    // two other kinds.
    std::string min = "0";
    std::string max = "1";
    std::string def = r.default_value == 1.0 ? "1" : "0";
    if (r.kind == "float") {
        // Takes the table's own text instead of formatting the parsed number, so the report is
        // compared with what the table says, digit for digit.
        min = r.min_text;
        max = r.max_text;
        def = r.default_text;
    } else if (r.kind == "enum") {
        max = format_uint(r.variants - 1);
        // The cell of an enumeration starts with the variant's number, and the part from the first
        // space on is dropped. A cell without a space is used whole.
        def = r.default_text.substr(0, r.default_text.find(' '));
    }
    const std::uint32_t flags = expected_clap_flags(r);
    // The order of the words is part of the expected report, so it must follow the order in which
    // the tool prints them.
    const std::string flag_names = r.kind == "enum"     ? "stepped automatable enum"
                                   : r.kind == "switch" ? "stepped automatable"
                                                        : "automatable";
    return "    param id=" + format_hex(r.id) + " name=\"" + std::string(r.name) +
           "\" module=\"\" min=" + min + " max=" + max + " default=" + def +
           " flags=" + format_hex(flags) + " (" + flag_names + ") default-text=\"" +
           expected_default_text(r) + "\"";
}

std::string expected_port_line(const std::string& indent, bool is_input, std::uint32_t index,
                               const BusRow& bus) {
    // Taken from the position, not from the auxiliary field; the test of the port extensions
    // checks that the two agree for each bus.
    const bool main = index == 0;
    // The two flag values differ in the lowest bit, the one for the main port: 7 with it and 6
    // without. The word "main" in the brackets has to change along with it.
    return indent + (is_input ? "in[" : "out[") + format_uint(index) +
           "] id=" + format_uint(index) + " name=\"" + bus.name +
           "\" channels=" + format_uint(bus.channels) +
           " flags=" + (main ? "0x00000007 (main " : "0x00000006 (") +
           "supports-64bit prefers-64bit) type=\"" + port_type_of(bus.channels) +
           "\" in-place-pair=none";
}

// The report comes from a separate process that loads the library itself, so nothing done to the
// fixture's instance could affect it. The expected text is built in full from the tables first,
// then compared line by line.
TEST_F(TorvellinParams, InfoCommandListsDescriptorParametersAndPorts) {
    const CliRun run = run_cli("info '" + e2e::TORVELLIN + "'");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::vector<std::string> lines = lines_of(run.output);

    std::vector<std::string> expected = {
        "clap-version: 1.2.2",
        "plugins: 1",
        "plugin[0]:",
        "  id: \"com.kestrin.torvellin\"",
        "  name: \"Torvellin\"",
        "  vendor: \"Kestrin\"",
        "  url: \"https://kestrin.example/torvellin\"",
        "  manual-url: <null>",
        "  support-url: \"https://kestrin.example/torvellin\"",
        "  version: \"1.0.0\"",
        "  description: <null>",
        "  features: \"audio-effect\"",
        "  params: 132",
    };
    for (const ParamRow& r : rows) {
        // One line per row in table order, so the report must list the parameters in the order of
        // the plug-in's indices.
        expected.push_back(expected_param_line(r));
    }
    expected.push_back("  audio-ports-configs: 3");
    const std::vector<LayoutRow> layouts = parse_layouts();
    for (std::uint32_t i = 0; i < layouts.size(); ++i) {
        const LayoutRow& l = layouts[i];
        // The main counts come from the first bus, while the name sums all of them: layout 1
        // expects "3 in / 2 out" but main-in=1.
        const std::uint32_t in = l.inputs[0].channels;
        const std::uint32_t out = l.outputs[0].channels;
        expected.push_back("    config id=" + format_uint(i) + " name=\"" +
                           format_uint(l.channels(l.inputs)) + " in / " +
                           format_uint(l.channels(l.outputs)) +
                           " out\" inputs=" + format_uint(l.inputs.size()) +
                           " outputs=" + format_uint(l.outputs.size()) +
                           " main-in=" + format_uint(in) + "/\"" + port_type_of(in) +
                           "\" main-out=" + format_uint(out) + "/\"" + port_type_of(out) + "\"");
        // The ports follow directly under their configuration, inputs before outputs; the
        // comparison depends on this order.
        for (std::uint32_t k = 0; k < l.inputs.size(); ++k) {
            expected.push_back(expected_port_line("      ", true, k, l.inputs[k]));
        }
        for (std::uint32_t k = 0; k < l.outputs.size(); ++k) {
            expected.push_back(expected_port_line("      ", false, k, l.outputs[k]));
        }
    }
    expected.push_back("  note-ports:");
    expected.push_back(
        "    in[0] id=0 name=\"Note Input\" dialects=0x00000003 preferred=0x00000001");

    // Equal lengths are asserted first so that one index is valid in both lists. On a mismatch the
    // whole report is printed, since one line too many or too few would shift all that follow.
    ASSERT_EQ(lines.size(), expected.size()) << run.output;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], expected[i]) << "line " << i;
    }
}

// Uses no fixture, because neither case needs a loaded plug-in.
TEST(TorvellinCli, InfoFailsForAMissingFileAndOnMisuse) {
    // Standard error is merged into the output here so that the message can be checked.
    const CliRun missing = run_cli("info '/nonexistent/Torvellin.clap' 2>&1");
    EXPECT_NE(missing.exit_code, 0);
    EXPECT_TRUE(missing.output.starts_with("veska-host: ")) << missing.output;
    // A failed run must not have printed the start of a report before giving up.
    EXPECT_EQ(missing.output.find("clap-version"), std::string::npos) << missing.output;

    // Here the error text is discarded, so the empty output shows that misuse writes nothing to
    // standard output, which a script might be reading.
    const CliRun no_path = run_cli("info 2>/dev/null");
    EXPECT_EQ(no_path.exit_code, 2);
    EXPECT_EQ(no_path.output, "");
}

} // namespace
