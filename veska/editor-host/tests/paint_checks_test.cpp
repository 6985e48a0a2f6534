// The checks both renderers make on the toolkit's output before it reaches the GPU.
#include <gtest/gtest.h>

#include <cstdint>

#include "paint_checks.hpp"

namespace veska {
namespace {

TEST(PaintChecks, SubImagesMustLieInsideTheirTexture) {
    // Used by the two wrapping cases: MAX - 1 + 4 comes round to 2 and 1 + MAX to 0, both within
    // 64 x 32, so a check that simply added position and size would accept them.
    constexpr std::size_t MAX = SIZE_MAX;
    struct Case {
        const char* what;
        std::array<std::size_t, 2> pos;
        std::size_t w, h;
        bool fits;
    } cases[] = {
        {"whole texture", {0, 0}, 64, 32, true},
        {"touching the far corner", {60, 30}, 4, 2, true},
        {"empty at the far corner", {64, 32}, 0, 0, true},
        {"one column too wide", {61, 0}, 4, 2, false},
        {"one row too tall", {0, 31}, 4, 2, false},
        {"starting beyond the texture", {65, 0}, 0, 0, false},
        {"a position whose sum with the width wraps", {MAX - 1, 0}, 4, 2, false},
        {"a height whose sum with the position wraps", {0, 1}, 4, MAX, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The texture is 64 x 32 in every case. An end equal to the side fits (60 + 4 = 64), 65
        // does not, and even an empty image may start at 64 but not at 65.
        EXPECT_EQ(sub_image_fits(c.pos, c.w, c.h, 64, 32), c.fits);
    }
}

} // namespace
} // namespace veska
