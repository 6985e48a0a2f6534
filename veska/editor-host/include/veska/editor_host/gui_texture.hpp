// Images and named textures of the GUI toolkit. Textures are uploaded by the renderer from the
// texture changes of each pass's output and freed when their last handle is gone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "veska/editor_host/gui_types.hpp"

namespace veska {

// An RGBA image with premultiplied 8-bit pixels, row-major from the top.
struct ColorImage {
    std::array<std::size_t, 2> size{0, 0};
    std::vector<Color32> pixels;

    ColorImage() = default;
    ColorImage(std::size_t width, std::size_t height, Color32 fill = Color32::TRANSPARENT)
        : size{width, height}, pixels(width * height, fill) {}
    std::size_t width() const { return size[0]; }
    std::size_t height() const { return size[1]; }
    Color32& at(std::size_t x, std::size_t y) { return pixels[y * size[0] + x]; }
    const Color32& at(std::size_t x, std::size_t y) const { return pixels[y * size[0] + x]; }
};

enum class TextureFilter : std::uint8_t { Nearest, Linear };
enum class TextureWrapMode : std::uint8_t { ClampToEdge, Repeat, MirroredRepeat };

struct TextureOptions {
    TextureFilter magnification = TextureFilter::Linear;
    TextureFilter minification = TextureFilter::Linear;
    TextureWrapMode wrap_mode = TextureWrapMode::ClampToEdge;
    // Mipmaps are never made: every texture of the editor is drawn near its own size.
    constexpr bool operator==(const TextureOptions&) const = default;

    static const TextureOptions LINEAR;
};
inline constexpr TextureOptions TextureOptions::LINEAR{};

// A texture as the renderer knows it. 0 is never a valid id.
struct TextureId {
    std::uint64_t value = 0;
    constexpr bool operator==(const TextureId&) const = default;
};

// One upload: the whole texture (pos none) or a sub-rectangle at pos.
struct ImageDelta {
    std::shared_ptr<const ColorImage> image;
    TextureOptions options;
    std::optional<std::array<std::size_t, 2>> pos;
};

// What the renderer must do with textures for one pass: first every set, in order, then after
// painting every free.
struct TexturesDelta {
    std::vector<std::pair<TextureId, ImageDelta>> set;
    std::vector<TextureId> free;

    bool empty() const { return set.empty() && free.empty(); }
    void append(TexturesDelta&& other);
};

class TextureManager;

// A shared handle to an uploaded texture. Copies share it; when the last copy goes the texture
// is listed for freeing in the next pass's output. Handles may be dropped on any thread.
class TextureHandle {
public:
    TextureHandle() = default;
    TextureId id() const;
    const std::string& name() const;
    // Replaces the whole image (main or window thread; listed in the next pass's output).
    void set(ColorImage image, TextureOptions options);
    explicit operator bool() const { return state_ != nullptr; }

private:
    friend class TextureManager;
    struct State;
    explicit TextureHandle(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
};

} // namespace veska
