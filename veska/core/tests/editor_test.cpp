// The editor size rules: constraints, the host-request bookkeeping of apply_editor_size, and the
// conversions between physical and logical pixels.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "veska/core/editor.hpp"

namespace {

using veska::AspectRatio;
using veska::EditorSize;

constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
constexpr AspectRatio TORVELLIN_RATIO{1521, 975};
// Half the size in the ratio, 760.5 x 487.5, rounded up; the maximum below is exactly double that
// size.
constexpr EditorSize TORVELLIN_MIN{761, 488};
constexpr EditorSize TORVELLIN_MAX{3042, 1950};

// Each side is clamped first. Then the height follows the width if that does not make it larger,
// otherwise the width follows the height. In the first row 2000 * 975 / 1521 is 1282.05, giving
// 1282. In the second the height 400 is raised to 488; width 1000 would need height 641, so the
// width becomes 488 * 1521 / 975 = 761.28, giving 761.
TEST(ConstrainEditorSize, KeepsTheLargestAspectCorrectSizeInsideTheLimits) {
    struct Case {
        const char* what;
        EditorSize in, min, max;
        std::optional<AspectRatio> aspect;
        // The limits win over the ratio: for 100 x 100 at 2:1 the derived height is 50, but a
        // minimum of 80 gives 100 x 80, which is no longer 2:1.
        EditorSize expected;
    } cases[] = {
        {"height follows width",
         {2000, 2000},
         TORVELLIN_MIN,
         TORVELLIN_MAX,
         TORVELLIN_RATIO,
         {2000, 1282}},
        {"width follows a raised height",
         {1000, 400},
         TORVELLIN_MIN,
         TORVELLIN_MAX,
         TORVELLIN_RATIO,
         {761, 488}},
        {"conforming size unchanged",
         {1521, 975},
         TORVELLIN_MIN,
         TORVELLIN_MAX,
         TORVELLIN_RATIO,
         {1521, 975}},
        {"both clamped to max",
         {9000, 9000},
         TORVELLIN_MIN,
         TORVELLIN_MAX,
         TORVELLIN_RATIO,
         {3042, 1950}},
        {"no ratio: plain clamp", {5, 99999}, {10, 10}, {100, 100}, std::nullopt, {10, 100}},
        {"zero in the ratio: plain clamp",
         {300, 300},
         {1, 1},
         {500, 500},
         AspectRatio{0, 3},
         {300, 300}},
        {"minimum 0 raised to 1", {0, 0}, {0, 0}, {50, 50}, std::nullopt, {1, 1}},
        {"derived height below 1 becomes 1",
         {1, 100},
         {1, 1},
         {100, 100},
         AspectRatio{1000, 1},
         {1, 1}},
        {"derived width below 1 becomes 1",
         {100, 1},
         {1, 1},
         {100, 100},
         AspectRatio{1, 1000},
         {1, 1}},
        {"derived height held to its own minimum",
         {100, 100},
         {1, 80},
         {100, 100},
         AspectRatio{2, 1},
         {100, 80}},
        {"derived width held to its own minimum",
         {1000, 400},
         {800, 488},
         TORVELLIN_MAX,
         TORVELLIN_RATIO,
         {800, 488}},
        // h x aw does not fit 32 bits; the derived width is limited before the clamp.
        {"wide ratio at full range",
         {U32_MAX, U32_MAX},
         {1, 1},
         {U32_MAX, U32_MAX},
         AspectRatio{U32_MAX, 1},
         {U32_MAX, 1}},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since the rows share one expectation.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(veska::constrain_editor_size(c.in, c.min, c.max, c.aspect), c.expected);
    }
}

// Width and height are checked separately: the first call breaks the width limits, the second the
// height limits.
TEST(ConstrainEditorSize, RefusesLimitsWhoseMinimumExceedsTheMaximum) {
    EXPECT_THROW(veska::constrain_editor_size({10, 10}, {20, 1}, {10, 10}, std::nullopt),
                 std::logic_error);
    EXPECT_THROW(veska::constrain_editor_size({10, 10}, {1, 11}, {10, 10}, std::nullopt),
                 std::logic_error);
    // A maximum of 0 cannot hold the raised minimum of 1.
    EXPECT_THROW(veska::constrain_editor_size({10, 10}, {0, 0}, {0, 10}, std::nullopt),
                 std::logic_error);
    // Equal limits are valid and leave exactly one possible size.
    EXPECT_NO_THROW(veska::constrain_editor_size({10, 10}, {10, 10}, {10, 10}, std::nullopt));
}

TEST(ApplyEditorSize, AsksTheHostOnceForARunOfNonConformingSizes) {
    const veska::EditorSizeLimits limits{TORVELLIN_MIN, TORVELLIN_MAX};
    // Carried from step to step and updated by apply_editor_size, so the order of the rows
    // matters.
    bool reported = false;
    struct Step {
        EditorSize in;
        EditorSize size;
        bool ask;
    } steps[] = {
        {{2000, 2000}, {2000, 1282}, true},
        {{2001, 2000}, {2001, 1282}, false}, // still off: already reported
        {{1521, 975}, {1521, 975}, false},   // conforms: clears the flag
        {{100, 100}, {761, 488}, true},      // off again: one new request
    };
    for (const Step& s : steps) {
        // In the second step 2001 * 975 / 1521 is 1282.69 and gives 1282: derived sides are cut
        // down, not rounded. The size still differs from the input, but the flag set by the first
        // step holds back a second request.
        const veska::AppliedEditorSize r =
            veska::apply_editor_size(s.in, limits, TORVELLIN_RATIO, reported);
        EXPECT_EQ(r.size, s.size);
        EXPECT_EQ(r.ask_host, s.ask);
        // After each call the flag says whether that input had to be changed, whether or not the
        // host was asked.
        EXPECT_TRUE(reported == (r.size != s.in));
    }
}

TEST(EditorSizeConversion, RoundsHalvesAwayAndPassesScaleOneThrough) {
    // The two neighbours of 1.0 pin the comparison with epsilon: a distance of exactly epsilon
    // converts, while the one below is only half an epsilon away. A width of 0 tells the paths
    // apart, as conversion raises it to 1 and passing through leaves 0.
    const double just_above_one = std::nextafter(1.0, 2.0); // exactly 1 + epsilon: converts
    const double just_below_one = std::nextafter(1.0, 0.0); // within epsilon: does not
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double scale;
        EditorSize physical;
        // Physical divided by scale: 3043 / 2 = 1521.5 gives 1522 and 1951 / 2 = 975.5 gives 976.
        // With scale 4 a width of 1 becomes 0.25, rounds to 0 and is raised to 1. Dividing by
        // 1e-300 goes far beyond 32 bits and stops at U32_MAX instead of wrapping.
        EditorSize logical;
    } to_logical[] = {
        {"scale 2, halves away from zero", 2.0, {3043, 1951}, {1522, 976}},
        {"scale 2, exact", 2.0, {3042, 1950}, {1521, 975}},
        {"scale 1 passes through", 1.0, {0, 7}, {0, 7}},
        {"within epsilon of 1 passes through", just_below_one, {0, 3}, {0, 3}},
        {"one epsilon above 1 converts", just_above_one, {0, 3}, {1, 3}},
        {"raised to at least 1", 4.0, {1, 0}, {1, 1}},
        {"zero scale passes through", 0.0, {10, 20}, {10, 20}},
        {"negative scale passes through", -2.0, {10, 20}, {10, 20}},
        {"NaN scale passes through", nan, {10, 20}, {10, 20}},
        {"tiny scale saturates", 1e-300, {2, U32_MAX}, {U32_MAX, U32_MAX}},
    };
    for (const Case& c : to_logical) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(veska::to_logical_size(c.physical, c.scale), c.logical);
    }
}

TEST(EditorSizeConversion, PhysicalSizesForReportsAndForRequests) {
    struct Case {
        const char* what;
        double scale;
        EditorSize logical;
        // May be 0: at scale 0.25 a width of 1 is 0.25 and is reported as 0, while 2 gives 0.5 and
        // rounds to 1.
        EditorSize reported; // to_physical_size (get_size)
        // Differs from the reported size only where a converted side is 0, which becomes 1. Scale
        // 1 skips the conversion, so there a 0 stays 0 in a request too.
        EditorSize request;  // to_physical_request_size (adjust_size, host requests)
    } cases[] = {
        {"scale 2", 2.0, {1521, 975}, {3042, 1950}, {3042, 1950}},
        {"scale 1.5 rounds halves away", 1.5, {3, 5}, {5, 8}, {5, 8}},
        {"scale 1", 1.0, {0, 5}, {0, 5}, {0, 5}},
        {"small scale: only requests are raised to 1", 0.25, {1, 2}, {0, 1}, {1, 1}},
        {"huge scale saturates", 1e300, {1, 0}, {U32_MAX, 0}, {U32_MAX, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(veska::to_physical_size(c.logical, c.scale), c.reported);
        EXPECT_EQ(veska::to_physical_request_size(c.logical, c.scale), c.request);
    }
}

TEST(EditorSizeConversion, PendingSizeCellRoundTrips) {
    // U32_MAX in one or both halves shows that neither side spills into the other when packed.
    for (const EditorSize s : {EditorSize{3043, 1951}, EditorSize{U32_MAX, 0}, EditorSize{0, 1},
                               EditorSize{U32_MAX, U32_MAX}}) {
        EXPECT_EQ(veska::unpack_editor_size(veska::pack_editor_size(s)), s);
    }
    EXPECT_EQ(veska::pack_editor_size({0, 0}), 0u);
    // The width takes the upper 32 bits and the height the lower 32.
    EXPECT_EQ(veska::pack_editor_size({1, 2}), (std::uint64_t{1} << 32) | 2);
}

// An editor with chosen limits that records what it was asked.
class RecordingEditor final : public veska::Editor {
public:
    EditorSize current{100, 100};
    // Wide limits and no ratio by default, so a test sets just the rules it is about.
    EditorSize min{1, 1};
    EditorSize max{10000, 10000};
    std::optional<AspectRatio> aspect;
    bool resizable = true;
    // The sizes passed to set_size in call order; its length tells whether a call happened at all.
    std::vector<EditorSize> set_sizes;

    EditorSize size() const override { return current; }
    bool open(veska::ParentWindowKind, std::uint64_t, const veska::EditorContext&) override {
        return true;
    }
    void close() override {}
    // Stores the size without checking it against the limits, so a test sees exactly what the
    // caller worked out.
    bool set_size(std::uint32_t w, std::uint32_t h) override {
        set_sizes.push_back({w, h});
        current = {w, h};
        return true;
    }
    bool can_resize() const override { return resizable; }
    EditorSize min_size() const override { return min; }
    EditorSize max_size() const override { return max; }
    std::optional<AspectRatio> aspect_ratio() const override { return aspect; }
    void set_scale(double) override {}
    void set_follow_system_scale(bool) override {}
    void state_changed() override {}
    std::optional<veska::EditorScreenshot> screenshot(std::shared_ptr<veska::Params>) override {
        return std::nullopt;
    }
};

TEST(ApplyPendingSize, ConvertsConstrainsAndSetsOnlyResizableEditors) {
    RecordingEditor editor;
    editor.min = TORVELLIN_MIN;
    editor.max = TORVELLIN_MAX;
    editor.aspect = TORVELLIN_RATIO;
    // The conversion has to come before the limits: constraining the physical 4000 x 4000 first
    // would clamp it to 3042 x 1950 and then halve it to 1521 x 975.
    veska::apply_pending_size(editor, {4000, 4000}, 2.0); // logical 2000 x 2000
    ASSERT_EQ(editor.set_sizes.size(), 1u);
    EXPECT_EQ(editor.set_sizes[0], (EditorSize{2000, 1282}));
    // Takes the limits and the ratio from the editor and returns the result; the count checked at
    // the end shows that it does not call set_size.
    EXPECT_EQ(veska::host_constrained_size({1000, 400}, editor), (EditorSize{761, 488}));

    editor.resizable = false;
    // 800 x 600 lies within the limits and the scale is 1, so can_resize() being false is what
    // stops the call.
    veska::apply_pending_size(editor, {800, 600}, 1.0);
    EXPECT_EQ(editor.set_sizes.size(), 1u);
}

} // namespace
