// How far two RGBA pictures lie apart, for tests that compare a render with a reference.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace veska::test {

// The largest difference of any channel, and the number of pixels with a channel more than 2
// apart. Pictures of different byte lengths differ by 255 everywhere.
struct PixelDifference {
    int max = 0;
    std::size_t pixels = 0;
};
inline PixelDifference difference(std::span<const std::uint8_t> a,
                                  std::span<const std::uint8_t> b) {
    if (a.size() != b.size()) {
        return {255, SIZE_MAX};
    }
    PixelDifference d;
    for (std::size_t i = 0; i + 3 < a.size(); i += 4) {
        int worst = 0;
        for (std::size_t c = 0; c < 4; ++c) {
            worst = std::max(worst, std::abs(int{a[i + c]} - int{b[i + c]}));
        }
        d.max = std::max(d.max, worst);
        d.pixels += worst > 2 ? 1 : 0;
    }
    return d;
}

} // namespace veska::test
