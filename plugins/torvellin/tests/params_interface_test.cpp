// The parameter set through the framework's Params interface: lookup, get and set by plain and
// normalized value with the host's bad values, texts, smoothers, state collection and restore,
// identifier validation, and the plug-in's bus layouts.
#include "torvellin/torvellin_params.hpp"
#include "torvellin/torvellin_plugin.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using torvellin::TorvellinParams;

// NaN differs from itself, so an answer that should be NaN is checked with std::isnan and not with
// EXPECT_EQ.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Identifiers used below, as the table gives them.
constexpr std::uint32_t INPUT_GAIN_L = 0x2D31A9;
constexpr std::uint32_t FILTER_FUNCTION_L = 0x5BF693;
constexpr std::uint32_t FILTER_FREQ_L = 0xB35706;
constexpr std::uint32_t RMS_TIME_L = 0x01DC93;
// Range 0 to 1 and printed as a percentage, so 0.25 shows as 25%. FEEDBACK_AUTO_MOD_L below holds
// -100 to 100 and prints its number unscaled.
constexpr std::uint32_t FEED_MIX_L = 0x8F62A3;
constexpr std::uint32_t THRESHOLD_L = 0xB4E548;
// Range 0 to 1 with a linear law, so plain and normalized values are the same number.
constexpr std::uint32_t RATIO_L = 0xFE2ECF;
constexpr std::uint32_t AUTO_KNEE_SMOOTH_L = 0x1921D5;
constexpr std::uint32_t OUTPUT_GAIN_MODE_L = 0x34A09B;
constexpr std::uint32_t STEREO_MODE_L = 0x1A21FE;
constexpr std::uint32_t DIFF_MIX_L = 0xAD80BC;
constexpr std::uint32_t FEEDBACK_AUTO_MOD_L = 0x682A7C;
constexpr std::uint32_t FEEDBACK_DELAY_SYNC_L = 0x8C7FAF;
// 149 variants, so normalized 1.0 is index 148.
constexpr std::uint32_t FEEDBACK_DIVISION_L = 0x1D053F;
// 145 variants, so the middle of the range is 0.5 * 144 = 72.
constexpr std::uint32_t FEEDBACK_DELAY_PITCH_L = 0xB0DDDC;
constexpr std::uint32_t FEEDBACK_PITCH_SHIFT_R = 0xC301D5;
constexpr std::uint32_t FILTER_FREQ_MOD_R = 0xA5A0FC;
constexpr std::uint32_t LINK_INPUT_GAIN = 0xCE0677;
constexpr std::uint32_t DC_COUPLING = 0x33859E;
constexpr std::uint32_t LOOKAHEAD = 0x1D2113;
constexpr std::uint32_t MASTER_TUNING = 0x324CC8;
constexpr std::uint32_t OVERSAMPLING = 0x6F1CD6;

// GoogleTest builds a new fixture object for each test, so `params` starts at the defaults every
// time and no test sees values another one stored. Expected values such as -30 for the threshold
// rely on that.
class ParamsInterface : public testing::Test {
protected:
    TorvellinParams params;
};

// The calls differ in how they answer an unknown identifier: the getters and the formatter give
// nullopt, set_normalized hands its argument back, and the two combined setters give 0.0.
// set_plain returns nothing, so the comparison of the whole set before and after is what shows
// that it stored nothing.
TEST_F(ParamsInterface, ForeignIdentifiersAreAnsweredWithNoneAndIgnored) {
    const veska::CollectedValues before = params.collect_values();
    // Besides the extremes of 32 bits, the list holds the first and last meter identifiers,
    // 0x1000000 and 0x1000059, which must not be taken for parameters, and the direct neighbours
    // of a real identifier, which a lookup by nearest match would get wrong.
    const std::uint32_t foreign[] = {0,        0xFFFFFFFF,       0x1000000,        0x1000059,
                                     0x123456, INPUT_GAIN_L + 1, INPUT_GAIN_L - 1, 0xFFFFFF};
    for (const std::uint32_t id : foreign) {
        SCOPED_TRACE(id);
        EXPECT_EQ(params.get_plain(id), std::nullopt);
        EXPECT_EQ(params.get_normalized(id), std::nullopt);
        EXPECT_EQ(params.format_value(id, 0.5), std::nullopt);
        params.set_plain(id, 1.0);
        EXPECT_EQ(params.set_normalized(id, 0.25), 0.25);
        // The argument comes back even when it is NaN, which shows that it is neither clamped nor
        // replaced on this path.
        EXPECT_TRUE(std::isnan(params.set_normalized(id, NaN)));
        EXPECT_EQ(params.set_normalized_get_plain(id, 0.25), 0.0);
        EXPECT_EQ(params.set_normalized_get_normalized(id, 0.25), 0.0);
    }
    const veska::CollectedValues after = params.collect_values();
    EXPECT_EQ(after.ids, before.ids);
    EXPECT_EQ(after.values, before.values);
}

// Ties the lookup to the list: the entry found for an identifier must carry the position that the
// same parameter has in param_infos(). Two swapped entries would pass a plain "is found" test but
// fail this one.
TEST_F(ParamsInterface, EveryIdentifierFindsItsOwnRecord) {
    const std::vector<veska::ParamInfo> infos = params.param_infos();
    for (std::size_t i = 0; i < infos.size(); ++i) {
        const torvellin::IdEntry* e = torvellin::find_param(infos[i].id);
        // Fatal, because the next line dereferences the pointer.
        ASSERT_NE(e, nullptr) << infos[i].name;
        EXPECT_EQ(e->order, i) << infos[i].name;
        EXPECT_EQ(params.get_plain(infos[i].id), infos[i].default_value) << infos[i].name;
    }
}

TEST_F(ParamsInterface, SetPlainStoresByKindWithTheHostsBadValues) {
    struct Case {
        std::uint32_t id;
        double plain;
        // What get_plain must return afterwards, compared exactly and without a tolerance.
        double stored;
    };
    // Where a result could also come from the default, another case tells them apart. DC_COUPLING
    // starts off, so its 0.5 case alone would pass if nothing were stored; LINK_INPUT_GAIN starts
    // on, so its 0.0 results for 0.5 and NaN prove that off was written.
    const Case cases[] = {
        // Floats: in-range values kept, out-of-range clamped, non-finite dropped (the value before
        // stays; every case starts from the default).
        {THRESHOLD_L, -12.5, -12.5},
        {THRESHOLD_L, 12.0, 0.0},
        {THRESHOLD_L, -1e300, -60.0},
        {THRESHOLD_L, NaN, -30.0},
        {THRESHOLD_L, INF, -30.0},
        {THRESHOLD_L, -INF, -30.0},
        {FILTER_FREQ_L, 0.0, 20.0},
        {FILTER_FREQ_L, 1e6, 20000.0},
        {MASTER_TUNING, 432.0, 432.0},
        // Enumerations: rounded half away from zero, negative and NaN to 0, clamped to the last.
        {FILTER_FUNCTION_L, 1.5, 2.0},
        {FILTER_FUNCTION_L, 1.49, 1.0},
        {FILTER_FUNCTION_L, 0.5, 1.0},
        {FILTER_FUNCTION_L, -0.4, 0.0},
        {FILTER_FUNCTION_L, -7.0, 0.0},
        {FILTER_FUNCTION_L, NaN, 0.0},
        {FILTER_FUNCTION_L, 99.0, 2.0},
        {FILTER_FUNCTION_L, INF, 2.0},
        {FEEDBACK_DIVISION_L, 148.6, 148.0},
        {FEEDBACK_DIVISION_L, 1e20, 148.0},
        // Switches: above 0.5 is on, NaN off.
        {DC_COUPLING, 0.5, 0.0},
        {DC_COUPLING, 0.5000001, 1.0},
        {DC_COUPLING, 1.0, 1.0},
        {DC_COUPLING, INF, 1.0},
        {LINK_INPUT_GAIN, NaN, 0.0},
        {LINK_INPUT_GAIN, -1.0, 0.0},
        {LINK_INPUT_GAIN, 0.5, 0.0},
    };
    for (const Case& c : cases) {
        // std::dec switches the stream back after the identifier, so that the hexadecimal format
        // does not carry over to later output.
        SCOPED_TRACE(testing::Message() << std::hex << c.id << std::dec << " <- " << c.plain);
        // A new set per case, not the fixture's: a dropped float leaves the earlier value in
        // place, so with a shared set the NaN case for the threshold would find -60 from the case
        // before and not the default -30.
        TorvellinParams fresh;
        fresh.set_plain(c.id, c.plain);
        EXPECT_EQ(fresh.get_plain(c.id), c.stored);
    }
}

// The answer is the plain value after rounding or clamping, not the requested one, so a caller can
// see what was really stored.
TEST_F(ParamsInterface, SetNormalizedAnswersThePlainValueThatResulted) {
    // The typed index() is checked next to the answer, to show that the value reached the member
    // as well and was not just computed for the reply.
    EXPECT_EQ(params.set_normalized(FEEDBACK_DIVISION_L, 1.0), 148.0);
    EXPECT_EQ(params.feedback_division_l.index(), 148u);
    EXPECT_EQ(params.set_normalized(FEEDBACK_DIVISION_L, 0.0), 0.0);
    EXPECT_EQ(params.feedback_division_l.index(), 0u);

    // -10 + 0.75 * 20 = 5. These numbers are exact in binary, so the round trip back to 0.75 can
    // be compared without a tolerance.
    EXPECT_EQ(params.set_normalized(INPUT_GAIN_L, 0.75), 5.0);
    EXPECT_EQ(params.get_plain(INPUT_GAIN_L), 5.0);
    EXPECT_EQ(params.get_normalized(INPUT_GAIN_L), 0.75);

    // Logarithmic: the middle of 20 Hz to 20 kHz is 632.455... Hz.
    EXPECT_NEAR(params.set_normalized(FILTER_FREQ_L, 0.5), std::sqrt(20.0 * 20000.0), 1e-9);
    // The logarithmic law rounds on the way there and back, so this one needs a tolerance.
    EXPECT_NEAR(*params.get_normalized(FILTER_FREQ_L), 0.5, 1e-12);

    // Enumerations round the denormalized index: 0.3 of 0..5 is 1.5, which rounds to 2.
    EXPECT_EQ(params.set_normalized(FEEDBACK_DELAY_PITCH_L, 0.5), 72.0);
    EXPECT_EQ(params.set_normalized(0x7B0B87 /* Feedback Delay Mode L */, 0.3), 2.0);

    // 0.6 lies above the threshold of 0.5 and becomes on. Reading back gives 1.0 and not 0.6,
    // because the switch keeps its state and not the position it was set from.
    EXPECT_EQ(params.set_normalized(DC_COUPLING, 0.6), 1.0);
    EXPECT_EQ(params.get_normalized(DC_COUPLING), 1.0);
    EXPECT_EQ(params.set_normalized(DC_COUPLING, 0.4), 0.0);
    EXPECT_EQ(params.get_normalized(DC_COUPLING), 0.0);

    // Out-of-range normalized values are clamped to the ends.
    EXPECT_EQ(params.set_normalized(THRESHOLD_L, 7.0), 0.0);
    EXPECT_EQ(params.set_normalized(THRESHOLD_L, -7.0), -60.0);
}

TEST_F(ParamsInterface, CombinedSetters) {
    // Both calls answer with the stored result, one as a plain and one as a normalized value.
    // Stepped parameters show the difference best.
    EXPECT_EQ(params.set_normalized_get_plain(RATIO_L, 0.25), 0.25);
    EXPECT_EQ(params.set_normalized_get_plain(LOOKAHEAD, 1.0), 6.0);
    // Lookahead has seven variants: 0.5 * 6 = 3 is a whole index and 3 / 6 gives 0.5 back. A
    // position between two steps would come back moved to the nearer one.
    EXPECT_EQ(params.set_normalized_get_normalized(LOOKAHEAD, 0.5), 0.5);
    EXPECT_EQ(params.set_normalized_get_normalized(FEEDBACK_DELAY_SYNC_L, 0.9), 1.0);
}

// A float has two values: the target that was set and the smoothed value that follows it. The
// interface must report the target at once, or a host would read back something other than what it
// wrote.
TEST_F(ParamsInterface, GetPlainReadsTheTargetNotTheSmoother) {
    params.set_plain(THRESHOLD_L, -6.0);
    EXPECT_EQ(params.get_plain(THRESHOLD_L), -6.0);
    // Setting the target does not move the smoother, which still stands at the default.
    EXPECT_EQ(params.threshold_l.smoother.current(), -30.0);
    // One smoothing step changes the smoother's position; the target read below must not follow
    // it.
    params.threshold_l.next_smoothed();
    EXPECT_EQ(params.get_plain(THRESHOLD_L), -6.0);
}

TEST_F(ParamsInterface, FormatValueOfEveryKind) {
    struct Case {
        std::uint32_t id;
        double value;
        std::string text;
    };
    // An index that rounds past the end is treated differently here than in set_plain: 148.6 is
    // stored as 148 but printed as "1/256", the label of variant 0. The dash of the "60dB" label
    // is given as UTF-8 bytes in a literal of its own, because a hex escape takes in all hex
    // digits that follow and would swallow "60dB".
    const Case cases[] = {
        // Enumerations: the label the value rounds to, the first one beyond the last variant.
        {STEREO_MODE_L, 2.49, "Mono"},
        {STEREO_MODE_L, 2.5, "Stereo"},
        {STEREO_MODE_L, -0.4, "Stereo"},
        {STEREO_MODE_L, NaN, "Stereo"},
        {STEREO_MODE_L, 1.0, "50%"},
        {FEEDBACK_DIVISION_L, 148.6, "1/256"},
        {FEEDBACK_DIVISION_L, 15.0, "1/8"},
        {FEEDBACK_DELAY_PITCH_L, 48.0, "C4"},
        {0xB468C7 /* Filter Note L */, 57.0, "A4"},
        {OUTPUT_GAIN_MODE_L, 2.0,
         "\xE2\x80\x93"
         "60dB"},
        {LOOKAHEAD, 1.0, "0.5 ms"},
        // Switches.
        {LINK_INPUT_GAIN, 0.5, "Off"},
        {LINK_INPUT_GAIN, 0.51, "On"},
        {LINK_INPUT_GAIN, NaN, "Off"},
        {LINK_INPUT_GAIN, 7.0, "On"},
        // Fractions printed as percent.
        {FEED_MIX_L, 0.25, "25%"},
        {FEED_MIX_L, 1.0, "100%"},
        {DIFF_MIX_L, -0.5, "-50%"},
        // Values that are percentages already.
        {FEEDBACK_AUTO_MOD_L, 100.0, "100%"},
        {FEEDBACK_AUTO_MOD_L, -37.5, "-37.5%"},
        {FEEDBACK_AUTO_MOD_L, 0.0, "0%"},
        {FEEDBACK_PITCH_SHIFT_R, 12.5, "12.5%"},
        {FILTER_FREQ_MOD_R, 0.1, "0.1%"},
        {FILTER_FREQ_MOD_R, NaN, "NaN%"},
        {FILTER_FREQ_MOD_R, -INF, "-inf%"},
        // The other units, outside the range too: the given value is printed, never clamped.
        {THRESHOLD_L, 12.0, "12.0 dB"},
        {THRESHOLD_L, -30.0, "-30.0 dB"},
        {FILTER_FREQ_L, 440.0, "440 Hz"},
        {FILTER_FREQ_L, 999.5, "999.5 Hz"},
        {FILTER_FREQ_L, 1000.0, "1.0 kHz"},
        {MASTER_TUNING, 440.0, "440 Hz"},
        {RMS_TIME_L, 300.0, "300.0 ms"},
        {AUTO_KNEE_SMOOTH_L, 2.0, "2.00 s"},
        {AUTO_KNEE_SMOOTH_L, 0.5, "500 ms"},
        {RATIO_L, 0.75, "0.75"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id << std::dec << " " << c.value);
        // format_value returns an optional, so a missing text fails this comparison as well.
        EXPECT_EQ(params.format_value(c.id, c.value), c.text);
    }
}

// The formatted values differ from the defaults of -30 and 0, so a formatter that stored its
// argument would be noticed.
TEST_F(ParamsInterface, FormatValueDoesNotTouchTheStoredValue) {
    params.format_value(THRESHOLD_L, -3.0);
    params.format_value(STEREO_MODE_L, 2.0);
    EXPECT_EQ(params.get_plain(THRESHOLD_L), -30.0);
    EXPECT_EQ(params.get_plain(STEREO_MODE_L), 0.0);
}

// The typed members must agree with the numeric interface: index 3 of Off, 2x, 4x, 8x is X8. The
// last two read untouched defaults. The filter notes rise from C0, so A4 is 4 * 12 + 9 = 57; the
// pitch notes fall from C8, so C4 lies four octaves down at 48.
TEST_F(ParamsInterface, TypedEnumerationMembers) {
    params.set_plain(STEREO_MODE_L, 2.0);
    EXPECT_EQ(params.stereo_mode_l.get(), torvellin::StereoMode::Mono);
    params.set_plain(OVERSAMPLING, 3.0);
    EXPECT_EQ(params.oversampling.get(), torvellin::Oversampling::X8);
    params.set_plain(FEEDBACK_DIVISION_L, 24.0);
    EXPECT_EQ(params.feedback_division_l.get().label(), "1/4");
    EXPECT_EQ(params.filter_note_l.get().name(), "A4");
    EXPECT_EQ(params.feedback_delay_pitch_r.get().name(), "C4");
}

TEST_F(ParamsInterface, SnapSmoothersAndSampleRateReachEveryFloat) {
    // Move every float to the top of its range, then snap: each smoother lands on its cell.
    for (veska::FloatParam* p : params.float_records()) {
        params.set_plain(p->info.id, p->info.range.max_value());
    }
    // Without this the smoothers would still be on their way from the defaults, as setting a value
    // leaves them where they are.
    params.snap_smoothers();
    for (const veska::FloatParam* p : params.float_records()) {
        EXPECT_EQ(p->smoother.current(), p->value()) << p->info.name;
        // Needed beside the check above: if set_plain had no effect, smoother and cell could still
        // agree at the default.
        EXPECT_EQ(p->value(), p->info.range.max_value()) << p->info.name;
    }

    params.set_sample_rate(96000.0);
    std::size_t n = 0;
    for (const veska::FloatParam* p : params.float_records()) {
        EXPECT_EQ(p->smoother.sample_rate(), 96000.0) << p->info.name;
        ++n;
    }
    // An empty or incomplete list would pass the loops unnoticed, so the number of floats is
    // fixed: 20 left and right pairs and Master Tuning.
    EXPECT_EQ(n, 41u);
}

TEST_F(ParamsInterface, CollectAndRestoreRoundTrip) {
    // A set with every parameter moved off its default.
    std::size_t k = 0;
    for (const veska::ParamInfo& info : params.param_infos()) {
        // Spreads the positions over 0.1 to 0.9 in seven steps, so that neighbouring parameters
        // get different ones and a mix-up between them shows. The fourth of seven, for example,
        // gets 0.1 + 0.8 * 3 / 6 = 0.5.
        params.set_normalized(info.id, 0.1 + 0.8 * static_cast<double>(k++ % 7) / 6.0);
    }
    const veska::CollectedValues saved = params.collect_values();
    ASSERT_EQ(saved.ids.size(), 132u);

    std::vector<std::pair<std::uint32_t, double>> pairs;
    for (std::size_t i = 0; i < saved.ids.size(); ++i) {
        pairs.emplace_back(saved.ids[i], saved.values[i]);
    }
    TorvellinParams loaded;
    // Goes into a second set that still has its defaults, so equal results can't come from values
    // that were there already. The pairs carry plain values, and the comparison below is exact:
    // saving and loading must not shift a value even in its last digit.
    loaded.restore_values(pairs);
    const veska::CollectedValues again = loaded.collect_values();
    EXPECT_EQ(again.ids, saved.ids);
    EXPECT_EQ(again.values, saved.values);

    // Restoring a fresh set's own values changes nothing.
    TorvellinParams fresh;
    const veska::CollectedValues defaults = fresh.collect_values();
    std::vector<std::pair<std::uint32_t, double>> default_pairs;
    for (std::size_t i = 0; i < defaults.ids.size(); ++i) {
        default_pairs.emplace_back(defaults.ids[i], defaults.values[i]);
    }
    fresh.restore_values(default_pairs);
    EXPECT_EQ(fresh.collect_values().values, defaults.values);
}

// Bad pairs must not stop the good ones after them, so they are mixed. Unknown identifiers, among
// them a meter's, are passed over; the rest follow the rules of set_plain: NaN leaves the
// threshold at -30, 99 is clamped to 10 and 0.75 turns the switch on. A repeated identifier is
// accepted.
TEST_F(ParamsInterface, RestoreSkipsForeignAndBadPairs) {
    const std::pair<std::uint32_t, double> pairs[] = {
        {LOOKAHEAD, 3.0},   {0x123456, 1.0},      {OVERSAMPLING, 2.0}, {0x1000000, 5.0},
        {THRESHOLD_L, NaN}, {INPUT_GAIN_L, 99.0}, {DC_COUPLING, 0.75}, {LOOKAHEAD, 3.0},
    };
    params.restore_values(pairs);
    EXPECT_EQ(params.format_value(LOOKAHEAD, *params.get_plain(LOOKAHEAD)), "2 ms");
    EXPECT_EQ(params.format_value(OVERSAMPLING, *params.get_plain(OVERSAMPLING)), "4x");
    EXPECT_EQ(params.get_plain(THRESHOLD_L), -30.0);
    EXPECT_EQ(params.get_plain(INPUT_GAIN_L), 10.0);
    EXPECT_EQ(params.get_plain(DC_COUPLING), 1.0);
}

// These three members belong to the set but have no identifier, so they must neither appear in the
// lists nor be carried by collected values. Restoring parameters must not reset them either, which
// the last part checks on the set that holds the changed values.
TEST_F(ParamsInterface, ExtraCellsStayOutOfTheInterface) {
    EXPECT_EQ(params.gui_scale_percent.load(), 0u);
    EXPECT_FALSE(params.mono_layout.load());
    EXPECT_FALSE(params.compact_window.load());

    params.gui_scale_percent.store(150);
    params.mono_layout.store(true);
    params.compact_window.store(true);
    const veska::CollectedValues saved = params.collect_values();
    EXPECT_EQ(saved.ids.size(), 132u);
    EXPECT_EQ(params.param_infos().size(), 132u);

    std::vector<std::pair<std::uint32_t, double>> pairs;
    for (std::size_t i = 0; i < saved.ids.size(); ++i) {
        pairs.emplace_back(saved.ids[i], saved.values[i]);
    }
    TorvellinParams other;
    // Starts with the three cells at their initial values; had the pairs carried any of them, it
    // would show here.
    other.restore_values(pairs);
    EXPECT_EQ(other.gui_scale_percent.load(), 0u);
    EXPECT_FALSE(other.mono_layout.load());
    EXPECT_FALSE(other.compact_window.load());
    params.restore_values(pairs);
    EXPECT_EQ(params.gui_scale_percent.load(), 150u);
    EXPECT_TRUE(params.mono_layout.load());
    EXPECT_TRUE(params.compact_window.load());
}

TEST_F(ParamsInterface, ListsAndCounts) {
    EXPECT_EQ(params.param_count(), 132u);
    const std::vector<std::uint32_t> meters = params.meter_ids();
    ASSERT_EQ(meters.size(), 90u);
    for (std::size_t k = 0; k < meters.size(); ++k) {
        // Meter identifiers run on without gaps from 0x1000000, above the 24-bit identifiers of
        // the parameters. With 90 of them the last is 0x1000000 + 89 = 0x1000059.
        EXPECT_EQ(meters[k], 0x1000000u + k);
    }
    EXPECT_EQ(meters.back(), 0x1000059u);

    // Two entries are in the list beforehand, to show that the call appends and does not replace:
    // 2 + 132 = 134, with the first parameter at position 2.
    std::vector<veska::ParamInfo> list(2);
    params.append_param_infos(list);
    ASSERT_EQ(list.size(), 134u);
    EXPECT_EQ(list[2].name, "Input Gain L");
    EXPECT_EQ(list.back().name, "Oversampling Quality");

    EXPECT_EQ(params.zero_default(), 0);
    EXPECT_TRUE(params.save_extra_state().empty());
    const std::uint8_t bytes[] = {1, 2, 3};
    const veska::CollectedValues before = params.collect_values();
    // This set has no extra state to save, and bytes handed to it must leave the parameters as
    // they were.
    params.load_extra_state(bytes);
    EXPECT_EQ(params.collect_values().values, before.values);
    EXPECT_NO_THROW(params.validate_ids());
}

// ---- identifier validation ---------------------------------------------------------------------

veska::ParamInfo info(std::uint32_t id, std::string_view name) {
    veska::ParamInfo i;
    i.id = id;
    i.name = name;
    i.short_name = name;
    return i;
}

// Turns the outcome into a text: the message of a std::logic_error, or an empty string when
// validation passes. An exception of another type is not caught and fails the test.
std::string failure_of(std::span<const veska::ParamInfo> infos, std::span<const std::uint32_t> m) {
    try {
        torvellin::validate_param_ids(infos, m);
    } catch (const std::logic_error& e) {
        return e.what();
    }
    return "";
}

// Compares the messages in full, since their wording is fixed. The inputs are built so that one
// rule at a time is broken, apart from the case that checks the order of the rules.
TEST(ValidateIds, FixedMessages) {
    const veska::ParamInfo dup[] = {info(7, "Alpha"), info(9, "Beta"), info(7, "Gamma")};
    // One meter that collides with neither 7 nor 9, so the parameters alone cause the failure.
    const std::uint32_t no_meters[] = {0x1000000};
    EXPECT_EQ(failure_of(dup, no_meters),
              "duplicate parameter ID 7: 'Alpha' and 'Gamma' (likely a parent / nested-struct "
              "collision; the per-struct compile-time check can't see across nested types)");

    // 16777217 is 0x1000001, the second meter in the next list. Identifiers are printed in decimal
    // in the messages.
    const veska::ParamInfo ok[] = {info(7, "Alpha"), info(16777217, "Beta")};
    const std::uint32_t colliding[] = {0x1000000, 0x1000001};
    EXPECT_EQ(failure_of(ok, colliding), "meter ID 16777217 collides with parameter ID for 'Beta'");

    // Leaves out 0x1000001, which would collide with "Beta", so that the repeated meter is the one
    // thing wrong.
    const std::uint32_t twice[] = {0x1000000, 0x1000002, 0x1000000};
    EXPECT_EQ(failure_of(ok, twice),
              "duplicate meter ID 16777216 (two #[nested] structs each declare a meter; nested "
              "meters aren't supported - keep meters in a single Params struct)");

    // Parameters are checked before meters.
    EXPECT_EQ(failure_of(dup, colliding).rfind("duplicate parameter ID 7:", 0), 0u);

    const std::uint32_t distinct[] = {0x1000000, 0x1000001, 0x1000002};
    const veska::ParamInfo fine[] = {info(7, "Alpha"), info(8, "Beta")};
    EXPECT_EQ(failure_of(fine, distinct), "");
    // Empty lists are valid.
    EXPECT_EQ(failure_of({}, {}), "");
}

TEST(ValidateIds, TheEarlierOfThreeDuplicatesIsNamed) {
    const veska::ParamInfo infos[] = {info(1, "A"), info(5, "B"), info(5, "C"), info(5, "D")};
    // The first 34 characters end just before the second name, so this checks the earlier holder
    // alone. The next check then makes sure that the pair reported is B and C, not one with D.
    EXPECT_EQ(failure_of(infos, {}).substr(0, 34), "duplicate parameter ID 5: 'B' and ");
    EXPECT_NE(failure_of(infos, {}).find("'B' and 'C'"), std::string::npos);
}

// ---- the plug-in type --------------------------------------------------------------------------

TEST(TorvellinPlugin, CreateBuildsOneSharedSetAtItsDefaults) {
    const std::shared_ptr<TorvellinParams> p = torvellin::TorvellinPlugin::create();
    ASSERT_NE(p, nullptr);
    // A count of 1 means that create() keeps no reference of its own, so the caller is the sole
    // owner.
    EXPECT_EQ(p.use_count(), 1);
    EXPECT_EQ(p->get_plain(0xB468C7 /* Filter Note L */), 57.0);
    EXPECT_EQ(p->get_plain(FEEDBACK_DIVISION_L), 15.0);
    EXPECT_EQ(p->get_plain(FEEDBACK_DELAY_PITCH_L), 48.0);
    EXPECT_EQ(p->get_plain(FILTER_FREQ_L), 20.0);
    const std::shared_ptr<veska::Params> as_interface = p;
    EXPECT_EQ(as_interface->param_count(), 132u);
}

// The order of the layouts is part of what is checked, as they are compared by position: stereo to
// stereo, mono to stereo, mono to mono. All three carry a stereo sidechain as a second, auxiliary
// input.
TEST(TorvellinPlugin, BusLayouts) {
    const std::vector<veska::BusLayout> layouts = torvellin::TorvellinPlugin::bus_layouts();
    ASSERT_EQ(layouts.size(), 3u);
    struct Expected {
        std::uint32_t main_in;
        std::uint32_t main_out;
        std::uint32_t in_total;
        std::uint32_t out_total;
    };
    // The input total counts the sidechain's two channels along with the main bus, so mono to
    // stereo has 1 + 2 = 3 inputs. There is no auxiliary output, so the output total equals the
    // main output.
    const Expected expected[] = {{2, 2, 4, 2}, {1, 2, 3, 2}, {1, 1, 3, 1}};
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        SCOPED_TRACE(i);
        const veska::BusLayout& l = layouts[i];
        // Fatal, like the output check after it, because the buses are accessed by index below.
        ASSERT_EQ(l.inputs.size(), 2u);
        ASSERT_EQ(l.outputs.size(), 1u);
        EXPECT_EQ(l.inputs[0].name, "Main");
        EXPECT_EQ(l.inputs[0].channel_count(), expected[i].main_in);
        EXPECT_FALSE(l.inputs[0].auxiliary);
        EXPECT_EQ(l.inputs[1].name, "Sidechain");
        EXPECT_EQ(l.inputs[1].channels, veska::ChannelKind::Stereo);
        EXPECT_EQ(l.inputs[1].channel_count(), 2u);
        EXPECT_TRUE(l.inputs[1].auxiliary);
        EXPECT_EQ(l.outputs[0].name, "Main");
        EXPECT_EQ(l.outputs[0].channel_count(), expected[i].main_out);
        EXPECT_FALSE(l.outputs[0].auxiliary);
        EXPECT_EQ(l.input_channels(), expected[i].in_total);
        EXPECT_EQ(l.output_channels(), expected[i].out_total);
    }
}

} // namespace
