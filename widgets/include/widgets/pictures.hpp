// The widget kit's embedded pictures (PNG, drawn at build time by our own generator).
// Static data; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace widgets {

struct EmbeddedPicture {
    std::string_view key; // texture key, or "(colour mask)" / "(rotating mask)"
    std::uint32_t width;
    std::uint32_t height;
    bool has_alpha; // RGBA with transparent parts
    std::span<const std::uint8_t> png;
};

inline constexpr std::string_view COLOUR_MASK_KEY = "(colour mask)";
inline constexpr std::string_view ROTATING_MASK_KEY = "(rotating mask)";

// Every picture with its stated size: the two masks, the six pot layers and the three switch
// positions. (The editor background is the plug-in's own picture.)
std::span<const EmbeddedPicture> embedded_pictures();
// The PNG bytes of one picture by key; empty when unknown.
std::span<const std::uint8_t> embedded_picture(std::string_view key);

} // namespace widgets
