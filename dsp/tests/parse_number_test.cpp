#include "dsp/parse_number.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

using dsp::parse_number;

struct Case {
    std::string_view text;
    std::optional<double> expected;
};

TEST(ParseNumber, LenientAsDefinedAndNoMore) {
    using namespace std::string_view_literals;
    const Case cases[] = {
        {"  12.5 dB ", 12.5},
        {"-12", 12.0}, // signs are passed over: never negative
        {"+3", 3.0},
        {"gain 3.5", 3.5},
        {"1.2.3", 1.2}, // a second "." ends the run
        {".5", 5.0},    // the run starts at a digit
        {"1e3", 1.0},   // no exponents
        {"12.", 12.0},
        {"0007", 7.0},
        {"0", 0.0},
        {"-0", 0.0},
        {"12abc34", 12.0},
        {"1..2", 1.0},
        {"3,5", 3.0}, // no decimal comma, whatever the locale
        {"\t\n 440 Hz\r", 440.0},
        {"\u00a0\u3000"
         "7\u2028",
         7.0},                      // Unicode white space around the number
        {"\u00e9t\u00e9 42", 42.0}, // other non-ASCII text before the digit
        {"0.1", 0.1},
        {"0.1000000000000000055511151231257827021181583404541015625", 0.1},
        {"9007199254740993", 9007199254740992.0}, // halfway: rounds to even
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {".", std::nullopt},
        {"-.", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"\uff11\uff12", std::nullopt}, // full-width digits are not ASCII digits
        {"\u0661\u0662", std::nullopt}, // nor are Arabic-Indic digits
        {"\0"
         "5"sv,
         5.0}, // a NUL byte is just another character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const std::optional<double> got = parse_number(c.text);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.expected);
            EXPECT_FALSE(std::signbit(*got));
        }
    }
}

TEST(ParseNumber, TooLargeReadsAsInfinityAndTooSmallAsZero) {
    const std::string huge(400, '9');
    EXPECT_EQ(parse_number(huge), std::numeric_limits<double>::infinity());
    EXPECT_EQ(parse_number("x" + huge + ".5 dB"), std::numeric_limits<double>::infinity());

    const std::string tiny = "0." + std::string(400, '0') + "1";
    EXPECT_EQ(parse_number(tiny), 0.0);
    const std::string subnormal = "0." + std::string(309, '0') + "5";
    EXPECT_EQ(parse_number(subnormal), 5e-310);
}

TEST(ParseNumber, LongRunsStillRoundCorrectly) {
    // 1 followed by many zeros and a final digit just above the halfway point between two doubles.
    const std::string s = "9007199254740993" + std::string(".") + std::string(300, '0') + "1";
    EXPECT_EQ(parse_number(s), 9007199254740994.0);
}

} // namespace
