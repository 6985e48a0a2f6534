// Unit texts: a table of (unit, kind, value) -> exact text, with non-finite values and the
// rounding boundaries of each template.

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "veska/params/param_info.hpp"

namespace veska {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

struct Case {
    ParamUnit unit;
    ParamKind kind;
    double value;
    const char* text;
};

constexpr ParamKind F = ParamKind::Float;
constexpr ParamKind I = ParamKind::Int;

const Case CASES[] = {
    // None: two decimals, correctly rounded; exact halves go to the even digit.
    {ParamUnit::None, F, 0.0, "0.00"},
    {ParamUnit::None, F, 1.005, "1.00"}, // the stored double lies just below 1.005
    {ParamUnit::None, F, 1.995, "2.00"},
    {ParamUnit::None, F, 0.125, "0.12"}, // exact half, even digit
    {ParamUnit::None, F, 0.375, "0.38"}, // exact half, even digit
    {ParamUnit::None, F, -0.001, "-0.00"},
    {ParamUnit::None, F, 1e21, "1000000000000000000000.00"},
    {ParamUnit::None, F, NaN, "NaN"},
    {ParamUnit::None, F, -NaN, "NaN"},
    {ParamUnit::None, F, INF, "inf"},
    {ParamUnit::None, F, -INF, "-inf"},
    {ParamUnit::None, I, 2.5, "3"},
    {ParamUnit::None, I, -2.5, "-3"},
    {ParamUnit::None, I, 0.49999999999999994, "0"},
    {ParamUnit::None, I, NaN, "0"},
    {ParamUnit::None, I, INF, "9223372036854775807"},
    {ParamUnit::None, I, -INF, "-9223372036854775808"},
    {ParamUnit::None, I, 1e300, "9223372036854775807"},

    {ParamUnit::Decibels, F, -6.0, "-6.0 dB"},
    {ParamUnit::Decibels, F, 0.25, "0.2 dB"}, // exact half, even digit
    {ParamUnit::Decibels, F, 0.35, "0.3 dB"}, // stored just below 0.35
    {ParamUnit::Decibels, F, 0.05, "0.1 dB"}, // stored just above 0.05
    {ParamUnit::Decibels, F, -0.04, "-0.0 dB"},
    {ParamUnit::Decibels, F, 12.0, "12.0 dB"},
    {ParamUnit::Decibels, F, NaN, "NaN dB"},
    {ParamUnit::Decibels, F, -INF, "-inf dB"},
    {ParamUnit::Decibels, I, -6.5, "-7 dB"},
    {ParamUnit::Decibels, I, NaN, "0 dB"},

    // Hertz: shortest text below 1000, kHz with one decimal from 1000 up; Int reads the same.
    {ParamUnit::Hertz, F, 440.0, "440 Hz"},
    {ParamUnit::Hertz, F, 999.5, "999.5 Hz"},
    {ParamUnit::Hertz, F, 999.9999, "999.9999 Hz"},
    {ParamUnit::Hertz, F, 0.1, "0.1 Hz"},
    {ParamUnit::Hertz, F, 1e-7, "0.0000001 Hz"},
    {ParamUnit::Hertz, F, -0.0, "-0 Hz"},
    {ParamUnit::Hertz, F, 1000.0, "1.0 kHz"},
    {ParamUnit::Hertz, F, 1250.0, "1.2 kHz"}, // 1.25 is an exact half
    {ParamUnit::Hertz, F, 1350.0, "1.4 kHz"}, // 1.35 is stored just above the half
    {ParamUnit::Hertz, F, 20000.0, "20.0 kHz"},
    {ParamUnit::Hertz, F, NaN, "NaN Hz"},
    {ParamUnit::Hertz, F, INF, "inf kHz"},
    {ParamUnit::Hertz, F, -INF, "-inf Hz"},
    {ParamUnit::Hertz, I, 440.4, "440.4 Hz"},
    {ParamUnit::Hertz, I, 2000.0, "2.0 kHz"},

    {ParamUnit::Milliseconds, F, 5.0, "5.0 ms"},
    {ParamUnit::Milliseconds, F, 0.15, "0.1 ms"}, // stored just below 0.15
    {ParamUnit::Milliseconds, F, NaN, "NaN ms"},
    {ParamUnit::Milliseconds, I, 4.5, "5 ms"},

    // Seconds: two decimals from 1 s up, shortest milliseconds below.
    {ParamUnit::Seconds, F, 0.25, "250 ms"},
    {ParamUnit::Seconds, F, 0.0125, "12.5 ms"},
    {ParamUnit::Seconds, F, 0.9999, "999.9 ms"},
    {ParamUnit::Seconds, F, 1.0, "1.00 s"},
    {ParamUnit::Seconds, F, 2.345, "2.35 s"}, // stored just above the half
    {ParamUnit::Seconds, F, NaN, "NaN ms"},
    {ParamUnit::Seconds, F, INF, "inf s"},
    {ParamUnit::Seconds, F, -INF, "-inf ms"},
    {ParamUnit::Seconds, I, 0.5, "500 ms"},

    // Percent: a fraction times 100, shortest text (the product need not be exact).
    {ParamUnit::Percent, F, 0.25, "25%"},
    {ParamUnit::Percent, F, 1.0, "100%"},
    {ParamUnit::Percent, F, 0.07, "7.000000000000001%"},
    {ParamUnit::Percent, F, 0.29, "28.999999999999996%"},
    {ParamUnit::Percent, F, -0.375, "-37.5%"},
    {ParamUnit::Percent, F, 1e20, "10000000000000000000000%"},
    {ParamUnit::Percent, F, NaN, "NaN%"},
    {ParamUnit::Percent, F, -INF, "-inf%"},
    {ParamUnit::Percent, I, 0.5, "50%"},

    {ParamUnit::Semitones, F, 12.0, "12.0 st"},
    {ParamUnit::Semitones, F, -0.25, "-0.2 st"},
    {ParamUnit::Semitones, I, 12.4, "12 st"},
    {ParamUnit::Semitones, I, -12.5, "-13 st"},

    // Pan: value x 100 rounded half away from zero, saturated to 32 bits.
    {ParamUnit::Pan, F, 0.0, "C"},
    {ParamUnit::Pan, F, 0.004, "C"},
    {ParamUnit::Pan, F, -0.004, "C"},
    {ParamUnit::Pan, F, 0.005, "1R"},
    {ParamUnit::Pan, F, -0.005, "1L"},
    {ParamUnit::Pan, F, -0.25, "25L"},
    {ParamUnit::Pan, F, 1.0, "100R"},
    {ParamUnit::Pan, F, NaN, "C"},
    {ParamUnit::Pan, F, INF, "2147483647R"},
    {ParamUnit::Pan, F, -INF, "2147483648L"},
    {ParamUnit::Pan, I, 0.5, "50R"},

    {ParamUnit::Degrees, F, 90.0, "90.0\u00B0"},
    {ParamUnit::Degrees, F, -0.05, "-0.1\u00B0"},
    {ParamUnit::Degrees, F, NaN, "NaN\u00B0"},
    {ParamUnit::Degrees, I, 45.5, "46\u00B0"},
};

TEST(FormatValue, UnitTemplates) {
    for (const auto& c : CASES) {
        ParamInfo info;
        info.unit = c.unit;
        info.kind = c.kind;
        SCOPED_TRACE(testing::Message() << "unit " << static_cast<int>(c.unit) << " kind "
                                        << static_cast<int>(c.kind) << " value " << c.value);
        EXPECT_EQ(format_value(info, c.value), c.text);
    }
}

TEST(FormatValue, DegreeSignIsTwoByteUtf8) {
    ParamInfo info;
    info.unit = ParamUnit::Degrees;
    EXPECT_EQ(format_value(info, 1.0), std::string("1.0\xC2\xB0"));
}

TEST(FormatValue, IgnoresTheRangeOfTheDescriptor) {
    // The host may ask for the text of any value; the formatter does not clamp.
    ParamInfo info;
    info.range = ParamRange::linear(-60.0, 0.0);
    info.unit = ParamUnit::Decibels;
    EXPECT_EQ(format_value(info, 12.0), "12.0 dB");
}

TEST(FormatValue, LargestFiniteValuesPrintInFull) {
    ParamInfo info;
    info.unit = ParamUnit::None;
    const std::string text = format_value(info, std::numeric_limits<double>::max());
    EXPECT_EQ(text.size(), 309u + 3u);
    EXPECT_EQ(text.substr(0, 5), "17976");
    EXPECT_EQ(text.substr(text.size() - 3), ".00");
    info.unit = ParamUnit::Hertz;
    EXPECT_EQ(format_value(info, -std::numeric_limits<double>::max()).substr(0, 6), "-17976");
}

} // namespace
} // namespace veska
