// The bytes embedded at build time (generated sources, one per file).
#pragma once

#include <cstdint>
#include <span>

namespace widgets::embedded {

// A std::span holds a pointer and a length and owns nothing, so callers read these bytes in place.
// The picture accessors feed the table in pictures.cpp, which gives each one a key and a pixel
// size; a new picture needs a row there to be found by key.
std::span<const std::uint8_t> colour_mask_png();
std::span<const std::uint8_t> rotating_mask_png();
std::span<const std::uint8_t> pot_l1_png();
std::span<const std::uint8_t> pot_l2_png();
std::span<const std::uint8_t> pot_l3_png();
std::span<const std::uint8_t> pot_l4_png();
std::span<const std::uint8_t> pot_l5_png();
std::span<const std::uint8_t> pot_l8_png();
std::span<const std::uint8_t> toggle_top_png();
std::span<const std::uint8_t> toggle_middle_png();
std::span<const std::uint8_t> toggle_bottom_png();
std::span<const std::uint8_t> roboto_light_ttf();
std::span<const std::uint8_t> roboto_regular_ttf();
std::span<const std::uint8_t> roboto_bold_ttf();
std::span<const std::uint8_t> roboto_condensed_regular_ttf();
std::span<const std::uint8_t> roboto_condensed_medium_ttf();
std::span<const std::uint8_t> roboto_licence();

} // namespace widgets::embedded
