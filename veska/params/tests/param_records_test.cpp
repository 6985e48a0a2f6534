// Parameter records: construction (clamped defaults, the fixed declaration messages) and the
// by-kind host stores that a Params implementation dispatches to.

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "veska/params/param_records.hpp"

namespace veska {
namespace {

// Descriptors built by the helpers below are turned into FloatParam, EnumParam and BoolParam
// records, which are then driven through their plain and normalized stores and read back. A
// FloatParam accepts any default and clamps it, while the other two throw std::logic_error for one
// they cannot represent. A store returns the value the parameter ended up with, except that a
// FloatParam hands a non-finite plain value back and keeps its old one. Enum and bool parameters
// instead turn NaN into 0 and infinities into the nearest end.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// The default is passed on unchecked, so a test can declare one outside the range. The Decibels
// unit is what gives the formatted text its dB suffix.
ParamInfo float_info(ParamRange range, double default_value) {
    ParamInfo info;
    info.range = range;
    info.name = "Threshold L";
    info.short_name = "Threshold L";
    info.default_value = default_value;
    info.id = 0x123456;
    info.flags = ParamFlags::AUTOMATABLE | ParamFlags::SPLITS_BLOCKS;
    info.unit = ParamUnit::Decibels;
    return info;
}

// The count given here shapes only the range. EnumParam takes its own count as a second argument,
// so callers pass the same number twice. The name must stay as it is, because the expected
// exception texts quote it.
ParamInfo enum_info(std::uint64_t count, double default_value) {
    ParamInfo info;
    info.range = ParamRange::enumeration(count);
    info.name = "Stereo Mode L";
    info.default_value = default_value;
    info.kind = ParamKind::Enum;
    return info;
}

// Bool parameters use the integer range from 0 to 1, so their normalized stores round like any
// integer range.
ParamInfo bool_info(double default_value) {
    ParamInfo info;
    info.range = ParamRange::integer(0, 1);
    info.name = "Link Input Gain";
    info.default_value = default_value;
    info.kind = ParamKind::Bool;
    return info;
}

// ---- FloatParam ---------------------------------------------------------------------------------

TEST(FloatParam, DefaultIsClampedAndSeedsTheSmoother) {
    struct Case {
        const char* label;
        ParamRange range;
        double declared;
        double start;
    };
    // The two bounds are put in order before clamping, so linear(10, -10) limits 20 to 10. A
    // default that is not finite takes the smaller bound, and this includes +inf, which does not
    // go to the top. With a NaN maximum both bounds become 5, and 9 therefore starts at 5.
    const Case cases[] = {
        {"inside", ParamRange::linear(-60, 0), -20.0, -20.0},
        {"above", ParamRange::linear(-60, 0), 12.0, 0.0},
        {"below", ParamRange::linear(-60, 0), -100.0, -60.0},
        {"NaN starts at the lower bound", ParamRange::linear(-60, 0), NaN, -60.0},
        {"+inf starts at the lower bound", ParamRange::linear(-60, 0), INF, -60.0},
        {"descending range clamps between its bounds", ParamRange::linear(10, -10), 20.0, 10.0},
        {"descending range, NaN takes the smaller bound", ParamRange::linear(10, -10), NaN, -10.0},
        {"NaN max makes both bounds the min", ParamRange::linear(5, NaN), 9.0, 5.0},
        {"log", ParamRange::logarithmic(20, 20000), 1.0, 20.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const FloatParam p(float_info(c.range, c.declared), SmoothingStyle::exponential(5.0));
        EXPECT_EQ(p.value(), c.start);
        // The smoother starts from the clamped value, so no ramp is pending after construction.
        EXPECT_EQ(p.smoother.current(), c.start);
        EXPECT_EQ(p.smoother.sample_rate(), 44100.0);
        EXPECT_EQ(p.smoother.style(), SmoothingStyle::exponential(5.0));
        // The descriptor keeps the declared default.
        if (std::isnan(c.declared)) {
            // NaN never equals itself, so it needs its own check instead of EXPECT_EQ.
            EXPECT_TRUE(std::isnan(p.info.default_value));
        } else {
            EXPECT_EQ(p.info.default_value, c.declared);
        }
    }
}

TEST(FloatParam, StorePlainDropsNonFiniteAndClamps) {
    FloatParam p(float_info(ParamRange::linear(-10, 10), 0.0), SmoothingStyle::none());
    struct Step {
        double plain;
        double answer;
        double stored;
    };
    // The steps run in order on one parameter. The 1.0 step leaves the value that both infinities
    // must not disturb, while their answer is still the infinity that was passed in.
    const Step steps[] = {
        {3.5, 3.5, 3.5}, {25.0, 10.0, 10.0}, {-25.0, -10.0, -10.0}, {1.0, 1.0, 1.0},
        {INF, INF, 1.0}, {-INF, -INF, 1.0},  {-0.0, -0.0, -0.0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.plain);
        EXPECT_EQ(p.store_plain(s.plain), s.answer);
        EXPECT_EQ(p.value(), s.stored);
    }
    p.store_plain(4.0);
    // NaN is tested apart from the table because its answer cannot be compared for equality.
    EXPECT_TRUE(std::isnan(p.store_plain(NaN)));
    EXPECT_EQ(p.value(), 4.0);
    // The setter follows the same rules as store_plain: non-finite values are dropped, the others
    // are clamped.
    p.set_value(NaN);
    p.set_value(INF);
    EXPECT_EQ(p.value(), 4.0);
    p.set_value(-11.0);
    EXPECT_EQ(p.value(), -10.0);
}

TEST(FloatParam, NormalizedStoreAndRead) {
    FloatParam p(float_info(ParamRange::linear(-10, 10), 0.0), SmoothingStyle::none());
    // Position 0.75 on a span of 20 gives -10 + 15 = 5.
    EXPECT_EQ(p.store_normalized(0.75), 5.0);
    EXPECT_EQ(p.value(), 5.0);
    EXPECT_EQ(p.normalized_value(), 0.75);
    // A NaN position is read as 0 and stores the lower bound, unlike a NaN plain value, which is
    // dropped.
    EXPECT_EQ(p.store_normalized(NaN), -10.0);
    EXPECT_EQ(p.store_normalized(2.0), 10.0);
}

TEST(FloatParam, SmootherFollowsTheValueCellOnlyWhenAdvanced) {
    FloatParam p(float_info(ParamRange::linear(-10, 10), 0.0), SmoothingStyle::linear(2.0));
    // Two milliseconds at 1000 Hz are two samples, so the ramp from 0 to 4 takes steps of 2.
    p.smoother.set_sample_rate(1000.0);
    p.set_value(4.0);
    // The host sees the target at once; the smoother moves only per next().
    EXPECT_EQ(p.plain_value(), 4.0);
    EXPECT_EQ(p.smoother.current(), 0.0);
    EXPECT_DOUBLE_EQ(p.next_smoothed(), 2.0);
    EXPECT_EQ(p.next_smoothed(), 4.0);
    p.set_value(-4.0);
    // Snapping moves the smoother straight to the stored value without running the ramp.
    p.snap_smoother();
    EXPECT_EQ(p.smoother.current(), -4.0);
}

TEST(FloatParam, FormatsAnyValueWithItsUnit) {
    const FloatParam p(float_info(ParamRange::linear(-60, 0), -20.0), SmoothingStyle::none());
    // The value lies above the range's maximum of 0 and is still printed as given, so formatting
    // does not clamp.
    EXPECT_EQ(p.format(12.0), "12.0 dB");
}

// ---- EnumParam ----------------------------------------------------------------------------------

TEST(EnumParam, RejectsImpossibleDefaultsWithFixedMessages) {
    struct Case {
        double declared;
        std::uint32_t count;
        const char* message;
    };
    // Finiteness is checked first, which is why -inf is reported as not finite and not as
    // negative. The range check comes last and has to work on the double, since 1e10 does not fit
    // in a 32-bit index. With a count of 0 even a default of 0 is out of range.
    const Case cases[] = {
        {NaN, 3, "EnumParam 'Stereo Mode L' default NaN is not finite"},
        {INF, 3, "EnumParam 'Stereo Mode L' default inf is not finite"},
        {-INF, 3, "EnumParam 'Stereo Mode L' default -inf is not finite"},
        {-1.0, 3, "EnumParam 'Stereo Mode L' default -1 is negative; enum variants are 0-indexed"},
        // Negative is checked before whole-number.
        {-0.5, 3,
         "EnumParam 'Stereo Mode L' default -0.5 is negative; enum variants are 0-indexed"},
        {1.5, 3,
         "EnumParam 'Stereo Mode L' default 1.5 is non-integer; supply a 0-indexed variant index"},
        {0.1, 3,
         "EnumParam 'Stereo Mode L' default 0.1 is non-integer; supply a 0-indexed variant index"},
        {3.0, 3, "EnumParam 'Stereo Mode L' default 3 is out of range; only 3 variant(s) defined"},
        {0.0, 0, "EnumParam 'Stereo Mode L' default 0 is out of range; only 0 variant(s) defined"},
        {1e10, 149,
         "EnumParam 'Stereo Mode L' default 10000000000 is out of range; only 149 variant(s) "
         "defined"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            EnumParam p(enum_info(c.count, c.declared), c.count);
            // Reaching this line means the constructor did not throw.
            ADD_FAILURE() << "constructed with index " << p.index();
        } catch (const std::logic_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(EnumParam, ValidDefaultBecomesTheIndex) {
    const EnumParam first(enum_info(3, 0.0), 3);
    EXPECT_EQ(first.index(), 0u);
    const EnumParam last(enum_info(3, 2.0), 3);
    EXPECT_EQ(last.index(), 2u);
    EXPECT_EQ(last.variant_count(), 3u);
    // Negative zero is not less than zero, so it passes the sign check and becomes index 0.
    const EnumParam negative_zero(enum_info(3, -0.0), 3);
    EXPECT_EQ(negative_zero.index(), 0u);
}

TEST(EnumParam, StorePlainRoundsAndClamps) {
    EnumParam p(enum_info(4, 1.0), 4);
    struct Case {
        double plain;
        std::uint32_t index;
    };
    // Halves round away from zero and the result is clamped to 0..3. The value just below 0.5 must
    // give 0, although adding 0.5 to it in double arithmetic already yields 1.0. 4294967296 is one
    // more than a 32-bit index can hold, so clamping has to come before the conversion.
    const Case cases[] = {
        {1.5, 2}, {2.0, 2},          {2.49, 2}, {-0.4, 0},
        {NaN, 0}, {99, 3},           {3.5, 3},  {0.49999999999999994, 0},
        {0.5, 1}, {INF, 3},          {-INF, 0}, {1e30, 3},
        {-7, 0},  {4294967296.0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        p.set_index(1); // a value different from most answers, so a missing store shows
        EXPECT_EQ(p.store_plain(c.plain), static_cast<double>(c.index));
        EXPECT_EQ(p.index(), c.index);
        EXPECT_EQ(p.plain_value(), static_cast<double>(c.index));
    }
}

TEST(EnumParam, NormalizedStoreCoversEveryVariant) {
    // With 149 variants the highest index is 148, so position 0.5 lands exactly on 74 and reads
    // back as 74 / 148.
    EnumParam p(enum_info(149, 0.0), 149);
    EXPECT_EQ(p.store_normalized(1.0), 148.0);
    EXPECT_EQ(p.index(), 148u);
    EXPECT_EQ(p.normalized_value(), 1.0);
    EXPECT_EQ(p.store_normalized(0.0), 0.0);
    EXPECT_EQ(p.store_normalized(NaN), 0.0);
    EXPECT_EQ(p.store_normalized(0.5), 74.0);
    EXPECT_DOUBLE_EQ(p.normalized_value(), 0.5);
}

TEST(EnumParam, SetIndexStaysBelowTheCount) {
    EnumParam p(enum_info(3, 0.0), 3);
    // An index past the end is held at the last variant, count - 1, and does not wrap.
    p.set_index(7);
    EXPECT_EQ(p.index(), 2u);
}

// ---- BoolParam ----------------------------------------------------------------------------------

TEST(BoolParam, DefaultMustBeExactlyZeroOrOne) {
    EXPECT_FALSE(BoolParam(bool_info(0.0)).get());
    EXPECT_TRUE(BoolParam(bool_info(1.0)).get());

    struct Case {
        double declared;
        const char* message;
    };
    // The last row is the next double above 1.0. It shows that the comparison has no tolerance and
    // that the message prints enough digits to tell the two numbers apart.
    const Case cases[] = {
        {0.5, "BoolParam 'Link Input Gain' default 0.5 must be exactly 0.0 (false) or 1.0 (true) "
              "- bool params have no halfway value"},
        {2.0, "BoolParam 'Link Input Gain' default 2 must be exactly 0.0 (false) or 1.0 (true) - "
              "bool params have no halfway value"},
        {NaN, "BoolParam 'Link Input Gain' default NaN must be exactly 0.0 (false) or 1.0 (true) "
              "- bool params have no halfway value"},
        {1.0000000000000002, "BoolParam 'Link Input Gain' default 1.0000000000000002 must be "
                             "exactly 0.0 (false) or 1.0 (true) - bool params have no halfway "
                             "value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.declared);
        try {
            BoolParam p(bool_info(c.declared));
            ADD_FAILURE() << "constructed as " << p.get();
        } catch (const std::logic_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(BoolParam, StorePlainThresholdsAtHalf) {
    BoolParam p(bool_info(0.0));
    struct Case {
        double plain;
        bool on;
    };
    // The value must be strictly above one half to switch on, so exactly 0.5 stays off. NaN fails
    // that comparison and is stored as off too.
    const Case cases[] = {
        {0.5, false}, {0.5000001, true}, {1.0, true},   {0.0, false}, {NaN, false},
        {INF, true},  {-INF, false},     {-1.0, false}, {7.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        // Starting from the opposite state makes a missing store visible.
        p.set(!c.on);
        EXPECT_EQ(p.store_plain(c.plain), c.on ? 1.0 : 0.0);
        EXPECT_EQ(p.get(), c.on);
        EXPECT_EQ(p.plain_value(), c.on ? 1.0 : 0.0);
        EXPECT_EQ(p.normalized_value(), c.on ? 1.0 : 0.0);
    }
}

TEST(BoolParam, NormalizedStoreRoundsThroughTheIntegerRange) {
    BoolParam p(bool_info(0.0));
    EXPECT_EQ(p.store_normalized(0.5), 1.0); // 0.5 rounds away from zero to 1
    EXPECT_TRUE(p.get());
    EXPECT_EQ(p.store_normalized(0.49), 0.0);
    EXPECT_FALSE(p.get());
    EXPECT_EQ(p.store_normalized(NaN), 0.0);
}

TEST(BoolParam, Labels) {
    // Labels use the same strict threshold as store_plain, so the text agrees with the stored
    // state for each value tried here.
    EXPECT_EQ(BoolParam::label(0.5), "Off");
    EXPECT_EQ(BoolParam::label(0.51), "On");
    EXPECT_EQ(BoolParam::label(NaN), "Off");
    EXPECT_EQ(BoolParam::label(1.0), "On");
}

// ---- As members of a parameter set --------------------------------------------------------------

struct TinySet {
    // Default member initializers build each record in place, so the set needs no constructor
    // arguments.
    FloatParam gain{float_info(ParamRange::linear(-10, 10), 0.0), SmoothingStyle::exponential(5)};
    EnumParam mode{enum_info(3, 2.0), 3};
    BoolParam link{bool_info(1.0)};
};

TEST(ParamRecords, LiveAsNamedMembersOfASharedSet) {
    const auto set = std::make_shared<TinySet>();
    set->gain.store_plain(3.0);
    // The set starts with mode 2 and link on, so storing zeros is a real change for both.
    set->mode.store_plain(0.0);
    set->link.store_plain(0.0);
    EXPECT_EQ(set->gain.value(), 3.0);
    EXPECT_EQ(set->mode.index(), 0u);
    EXPECT_FALSE(set->link.get());
}

} // namespace
} // namespace veska
