// EditorScale, the process-wide scale cells and the choice of a new editor's scale.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "log_capture.hpp"
#include "scale_env.hpp"
#include "veska/core/log.hpp"
#include "veska/gui/editor_scale.hpp"

namespace {

constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
// The smallest positive double, 2 to the power -1074. It is above 0 and finite, so valid_scale
// accepts it although it narrows to 0 as a float.
constexpr double SMALLEST_SUBNORMAL = 5e-324;

using Line = veska::test::LogLine;
using SinkScope = veska::test::LogSinkScope;

using veska::test::ScaleEnv;

// A refused value is replaced by 1.0 here, while set keeps what the cell held. -0.0 is refused
// because it compares equal to 0.0, not above it.
TEST(EditorScale, HoldsOnlyFinitePositiveValues) {
    struct Case {
        double in;
        double held;
    } cases[] = {
        {2.0, 2.0},       {0.0, 1.0}, {-0.0, 1.0}, {-1.0, 1.0},
        {NAN_VALUE, 1.0}, {INF, 1.0}, {-INF, 1.0}, {SMALLEST_SUBNORMAL, SMALLEST_SUBNORMAL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(veska::EditorScale(c.in).get(), c.held);
    }
}

TEST(EditorScale, CopiesShareOneCell) {
    veska::EditorScale a(1.0);
    // The copy takes the shared pointer, not the number, so even a const copy sees a later set
    // through the other handle.
    const veska::EditorScale b = a;
    a.set(1.75);
    EXPECT_EQ(b.get(), 1.75);
    // 1.75 is exact in single precision, so plain equality holds after the narrowing.
    EXPECT_EQ(b.get_f32(), 1.75f);
}

TEST(EditorScale, SetRefusesBadValuesWithOneWarningEach) {
    SinkScope scope(veska::LogLevel::Warn);
    veska::EditorScale scale(1.5);
    // The printed text keeps the sign of -0.0, and -1e21 is written out in full because fixed
    // notation has no exponent.
    struct Case {
        double value;
        const char* printed;
    } cases[] = {
        {NAN_VALUE, "NaN"}, {INF, "inf"}, {-INF, "-inf"}, {0.0, "0"},
        {-0.0, "-0"},       {-1.0, "-1"}, {-2.5, "-2.5"}, {-1e21, "-1000000000000000000000"}};
    for (const Case& c : cases) {
        scale.set(c.value);
        // The held 1.5 differs from the constructor's fallback of 1.0, so a set that reset the
        // cell instead of leaving it would show up here.
        EXPECT_EQ(scale.get(), 1.5) << c.printed;
    }
    // Must be an ASSERT: with fewer lines than cases, the loop below would index past the end.
    ASSERT_EQ(scope.sink.lines.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Line& line = scope.sink.lines[i];
        EXPECT_EQ(line.level, veska::LogLevel::Warn);
        EXPECT_EQ(line.target, "veska_gui::platform");
        EXPECT_EQ(line.message, std::string("EditorScale::set ignored a bad value (") +
                                    cases[i].printed + "); expected finite, positive f64");
    }

    // An accepted value logs nothing, so the line count stays as it was.
    scale.set(SMALLEST_SUBNORMAL);
    EXPECT_EQ(scale.get(), SMALLEST_SUBNORMAL);
    EXPECT_EQ(scope.sink.lines.size(), std::size(cases));
}

TEST(EditorScale, SetLogsNothingWhenTheFilterIsBelowWarning) {
    // With the filter at Error, set returns before it builds the text, yet the value is refused
    // all the same.
    SinkScope scope(veska::LogLevel::Error);
    veska::EditorScale scale(1.0);
    scale.set(NAN_VALUE);
    EXPECT_TRUE(scope.sink.lines.empty());
    EXPECT_EQ(scale.get(), 1.0);
}

TEST(EditorScale, WarningPrintsTheShortestRoundTripInFixedNotation) {
    EXPECT_EQ(veska::scale_warning_text(-0.1),
              "EditorScale::set ignored a bad value (-0.1); expected finite, positive f64");
    // The number is "-0.", then 323 zeros and a single 5. The two searches check both ends without
    // spelling out the whole text.
    const std::string tiny = veska::scale_warning_text(-SMALLEST_SUBNORMAL);
    EXPECT_NE(tiny.find("(-0.000"), std::string::npos);
    EXPECT_NE(tiny.find("005); expected"), std::string::npos); // no exponent, shortest digits
}

TEST(EditorScale, SyncF32ReportsOnlyChangesVisibleInSinglePrecision) {
    // Floats just above 1.0 are about 1.2e-7 apart, so an excess of 1e-10 is lost in the
    // narrowing.
    veska::EditorScale scale(1.0000000001);
    float cache = 1.0f;
    EXPECT_FALSE(scale.sync_f32(cache)); // both narrow to 1.0
    scale.set(2.0);
    EXPECT_TRUE(scale.sync_f32(cache));
    EXPECT_EQ(cache, 2.0f);
    EXPECT_FALSE(scale.sync_f32(cache));
    cache = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(scale.sync_f32(cache)); // NaN always differs
    EXPECT_EQ(cache, 2.0f);
}

// Refusals come from different checks: "0x2" and "2,5" parse a leading number but stop before the
// end, "1e400" is out of range, and "inf" and "-2" parse completely but fail valid_scale.
TEST(ParseScaleText, AcceptsOnlyAWholeFinitePositiveDecimal) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        {"2", 2.0},
        {"2.5", 2.5},
        {"+2", 2.0},
        {"1e0", 1.0},
        {"0.75", 0.75},
        {"1.5E+1", 15.0},
        {".5", 0.5},
        {"5e-324", 5e-324},
        {" 2", std::nullopt},
        {"2 ", std::nullopt},
        {"2x", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++2", std::nullopt},
        {"+-2", std::nullopt},
        {"-2", std::nullopt},
        {"0", std::nullopt},
        {"-0", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"infinity", std::nullopt},
        {"1e400", std::nullopt},
        {"0x2", std::nullopt},
        {"abc", std::nullopt},
        {"2,5", std::nullopt},
        {"\xc3\xa9", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(veska::parse_scale_text(c.text), c.expected);
    }
}

// The last host scale lives for the process and is never reset, so its whole story is one test.
TEST(ScaleChoice, EnvironmentThenLastHostScaleThenOne) {
    // The 1.0 expected below is reached only while the host cell is empty, so an earlier
    // set_host_scale in this process would spoil those steps.
    ASSERT_FALSE(veska::last_host_scale().has_value()) << "another test set the host scale";
    // The cast lets every element of the list deduce as const char*; a bare nullptr has its own
    // type and would not compile.
    for (const char* bad : {" 2", "0", "-1", "inf", "letters", static_cast<const char*>(nullptr)}) {
        const ScaleEnv env(bad);
        EXPECT_EQ(veska::scale_from_env(), 1.0) << (bad ? bad : "unset");
    }
    {
        const ScaleEnv env("2");
        EXPECT_EQ(veska::scale_from_env(), 2.0);
    }

    veska::set_host_scale(NAN_VALUE);
    veska::set_host_scale(0.0);
    veska::set_host_scale(-3.0);
    EXPECT_FALSE(veska::last_host_scale().has_value());
    veska::set_host_scale(1.25);
    EXPECT_EQ(veska::last_host_scale(), 1.25);
    veska::set_host_scale(INF); // refused: the last good one stays
    EXPECT_EQ(veska::last_host_scale(), 1.25);
    {
        // The leading space makes the text unusable, so the choice falls through to the host scale
        // 1.25 rather than to 1.0.
        const ScaleEnv env(" 2");
        EXPECT_EQ(veska::scale_from_env(), 1.25);
    }
    {
        const ScaleEnv env("3");
        EXPECT_EQ(veska::scale_from_env(), 3.0);
        EXPECT_EQ(veska::effective_scale(), 3.0);

        // The screenshot override comes before everything else while it is set.
        veska::set_screenshot_scale_override(1.5);
        EXPECT_EQ(veska::screenshot_scale_override(), 1.5);
        EXPECT_EQ(veska::effective_scale(), 1.5);
        veska::set_screenshot_scale_override(NAN_VALUE); // a bad value clears it
        EXPECT_FALSE(veska::screenshot_scale_override().has_value());
        EXPECT_EQ(veska::effective_scale(), 3.0);
        // Sets an override again so that the clear has something to remove. The cell is
        // process-wide, so it is also left empty for whatever runs next.
        veska::set_screenshot_scale_override(2.0);
        veska::clear_screenshot_scale_override();
        EXPECT_EQ(veska::effective_scale(), 3.0);
    }
    // Outside the block, neither the override nor the value "3" applies, which leaves the last
    // host scale.
    EXPECT_EQ(veska::effective_scale(), 1.25);
}

} // namespace
