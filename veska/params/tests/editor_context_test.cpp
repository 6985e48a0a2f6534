// EditorContext: the handle over its operations, and the headless variant's fixed answers.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "stub_params.hpp"
#include "veska/params/editor_context.hpp"

namespace {

using veska::EditorContext;

// Two parameters: id 7 (plain 0..10, its own text) and id 8 (no text of its own).
class FakeParams final : public veska::test::StubParams {
public:
    // Public so that tests can set and inspect the plain values directly; 2.5 on the 0 to 10 scale
    // is 0.25 normalized.
    double seven = 2.5;
    double eight = 2.5;

    std::uint32_t param_count() const noexcept override { return 2; }
    std::optional<double> get_normalized(std::uint32_t id) const noexcept override {
        if (id == 7) {
            return seven / 10.0;
        }
        if (id == 8) {
            return eight / 10.0;
        }
        return std::nullopt;
    }
    // Only id 7 can be written. The input is returned for any id, so the result does not tell
    // whether something was stored.
    double set_normalized(std::uint32_t id, double n) noexcept override {
        if (id == 7) {
            seven = n * 10.0;
        }
        return n;
    }
    // Writes first and then reads back, so for id 8 it reports the unchanged value and for an
    // unknown id 0.
    double set_normalized_get_plain(std::uint32_t id, double n) noexcept override {
        set_normalized(id, n);
        return get_plain(id).value_or(0.0);
    }
    double set_normalized_get_normalized(std::uint32_t id, double n) noexcept override {
        set_normalized(id, n);
        return get_normalized(id).value_or(0.0);
    }
    std::optional<double> get_plain(std::uint32_t id) const noexcept override {
        if (id == 7) {
            return seven;
        }
        if (id == 8) {
            return eight;
        }
        return std::nullopt;
    }
    void set_plain(std::uint32_t id, double plain) noexcept override {
        if (id == 7) {
            seven = plain;
        }
    }
    // The text holds ten times the plain value as an integer, so 2.5 gives "seven at 25" and
    // cannot be mistaken for a fixed-decimal text. The empty answer for id 8 is what drives
    // callers into their fallback.
    std::optional<std::string> format_value(std::uint32_t id, double plain) const override {
        if (id == 7) {
            return "seven at " + std::to_string(static_cast<int>(plain * 10.0));
        }
        return std::nullopt;
    }
};

// Covers three kinds of id: 7 has a value and a text, 8 has a value only, and 999 has neither, so
// each level of fallback shows up in the results.
TEST(HeadlessEditorContext, GivesTheFixedAnswers) {
    auto params = std::make_shared<FakeParams>();
    const EditorContext ctx = EditorContext::headless(params);

    EXPECT_DOUBLE_EQ(ctx.get_normalized(7), 0.25);
    EXPECT_DOUBLE_EQ(ctx.get_normalized(999), 0.5); // not 0.0 as in the CLAP context
    EXPECT_DOUBLE_EQ(ctx.get_value(7), 2.5);
    EXPECT_DOUBLE_EQ(ctx.get_value(999), 0.0);
    EXPECT_EQ(ctx.format_value(7), "seven at 25");
    EXPECT_EQ(ctx.format_value(8), "2.50"); // two decimals without the locale
    EXPECT_EQ(ctx.format_value(999), "0.00");
    EXPECT_FALSE(ctx.request_resize(100, 100));
    EXPECT_EQ(ctx.meter(veska::METER_ID_BASE), 0.0f);
    EXPECT_TRUE(ctx.custom_state().empty());
    EXPECT_EQ(ctx.background(), nullptr);
    EXPECT_EQ(ctx.params(), params);

    // Edits and stored state go nowhere.
    ctx.begin_edit(7);
    // An edit that got through would be visible either way: 1.0 taken as plain gives 1.0, and
    // taken as normalized gives 10.0, neither of which is the 2.5 expected below.
    ctx.set_value(7, 1.0);
    ctx.end_edit(7);
    ctx.set_custom_state({1, 2, 3});
    EXPECT_DOUBLE_EQ(params->seven, 2.5);
    EXPECT_TRUE(ctx.custom_state().empty());

    // Every field is compared by itself because the answers are constants, not derived from one
    // another: beats is 4 while seconds is 0.
    const veska::Transport t = ctx.transport();
    EXPECT_EQ(t.tempo, 120.0);
    EXPECT_EQ(t.sample_position, 96'000);
    EXPECT_EQ(t.seconds, 0.0);
    EXPECT_EQ(t.beats, 4.0);
    EXPECT_EQ(t.bar_start, 0.0);
    EXPECT_EQ(t.loop_start, 0.0);
    EXPECT_EQ(t.loop_end, 0.0);
    EXPECT_EQ(t.time_signature_numerator, 4);
    EXPECT_EQ(t.time_signature_denominator, 4);
    EXPECT_TRUE(t.playing);
    EXPECT_FALSE(t.recording);
    EXPECT_FALSE(t.loop_active);
}

// The old content is longer than the new text, so a leftover tail or an append would show. The
// second call then replaces a short text with a longer one.
TEST(EditorContext, FormatValueIntoReplacesWhatTheBufferHeld) {
    const EditorContext ctx = EditorContext::headless(std::make_shared<FakeParams>());
    std::string buffer = "a much longer text that was here before";
    ctx.format_value_into(8, buffer);
    EXPECT_EQ(buffer, "2.50");
    ctx.format_value_into(7, buffer);
    EXPECT_EQ(buffer, "seven at 25");
}

// Every operation gets a function, even those the test never calls, because the constructor
// refuses a table with an empty one.
TEST(EditorContext, CopiesShareTheirOperations) {
    int begins = 0;
    auto ops = std::make_shared<veska::EditorContextOps>();
    // Counts through a reference to the local variable, so calls made through either handle add to
    // the same number.
    ops->begin_edit = [&](std::uint32_t) { ++begins; };
    ops->set_value = [](std::uint32_t, double) {};
    ops->end_edit = [](std::uint32_t) {};
    ops->request_resize = [](std::uint32_t, std::uint32_t) { return true; };
    ops->get_normalized = [](std::uint32_t) { return 0.0; };
    ops->get_value = [](std::uint32_t) { return 0.0; };
    ops->format_value = [](std::uint32_t) { return std::string(); };
    ops->meter = [](std::uint32_t) { return 0.0f; };
    ops->custom_state = [] { return std::vector<std::uint8_t>{}; };
    ops->set_custom_state = [](std::vector<std::uint8_t>) {};
    ops->transport = [] { return veska::Transport{}; };
    const EditorContext a(ops, std::make_shared<FakeParams>());
    const EditorContext b = a;
    a.begin_edit(1);
    b.begin_edit(1);
    EXPECT_EQ(begins, 2);
    // The headless context answers false here, so true shows that the copy reaches this table.
    EXPECT_TRUE(b.request_resize(1, 1));

    // A table with a hole would fail at the first call of that operation: refused up front.
    auto holed = std::make_shared<veska::EditorContextOps>(*ops);
    // The hole is made in a copy of the table. ops itself stays complete, so the next throw can
    // only come from the null params.
    holed->transport = nullptr;
    EXPECT_THROW(EditorContext(holed, std::make_shared<FakeParams>()), std::invalid_argument);
    EXPECT_THROW(EditorContext(ops, nullptr), std::invalid_argument);
    EXPECT_THROW(EditorContext::headless(nullptr), std::invalid_argument);
}

// Id 8 has a value but no text of its own, so the decimals argument decides the result; id 404 has
// no value either and is formatted as 0.
TEST(FormatCurrentValue, FallsBackToFixedDecimalsOfTheCurrentValue) {
    FakeParams params;
    // Assigned directly because the setters of FakeParams ignore id 8.
    params.eight = -0.05;
    EXPECT_EQ(veska::format_current_value(params, 8, 1),
              "-0.1"); // stored as -0.05000000000000000277
    params.eight = 12345.678;
    // The same value at one and two decimals shows that the argument is honoured, and the five
    // integer digits that no grouping separator is inserted.
    EXPECT_EQ(veska::format_current_value(params, 8, 1), "12345.7");
    EXPECT_EQ(veska::format_current_value(params, 8, 2), "12345.68");
    EXPECT_EQ(veska::format_current_value(params, 404, 1), "0.0");
}

} // namespace
