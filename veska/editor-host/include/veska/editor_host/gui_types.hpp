// Plain value types of the GUI toolkit adapter: points and rectangles in logical points (y grows
// downwards), premultiplied 8-bit colours, strokes, alignment, widget ids and interaction senses.
// Values only; every function here may be called on any thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace veska {

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
    static constexpr Vec2 splat(float v) { return {v, v}; }

    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator*(float f) const { return {x * f, y * f}; }
    constexpr Vec2& operator+=(Vec2 o) { return *this = *this + o; }
    constexpr Vec2& operator-=(Vec2 o) { return *this = *this - o; }
    constexpr bool operator==(const Vec2&) const = default;
    float length() const { return std::hypot(x, y); }
};

struct Rect {
    Vec2 min;
    Vec2 max;

    static constexpr Rect from_min_max(Vec2 a, Vec2 b) { return {a, b}; }
    static constexpr Rect from_min_size(Vec2 a, Vec2 size) { return {a, a + size}; }
    static constexpr Rect from_center_size(Vec2 c, Vec2 size) {
        return {c - size * 0.5f, c + size * 0.5f};
    }
    // Nothing: every test against it fails and every union with it yields the other rectangle.
    static constexpr Rect nothing() { return {{1e30f, 1e30f}, {-1e30f, -1e30f}}; }
    static constexpr Rect everything() { return {{-1e30f, -1e30f}, {1e30f, 1e30f}}; }

    constexpr float width() const { return max.x - min.x; }
    constexpr float height() const { return max.y - min.y; }
    constexpr Vec2 size() const { return {width(), height()}; }
    constexpr Vec2 center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
    constexpr float left() const { return min.x; }
    constexpr float right() const { return max.x; }
    constexpr float top() const { return min.y; }
    constexpr float bottom() const { return max.y; }
    constexpr Vec2 left_top() const { return min; }
    constexpr Vec2 right_bottom() const { return max; }
    constexpr Vec2 left_bottom() const { return {min.x, max.y}; }
    constexpr Vec2 right_top() const { return {max.x, min.y}; }
    // True when the rectangle has positive width and height (NaN fails).
    constexpr bool is_positive() const { return min.x < max.x && min.y < max.y; }
    constexpr bool contains(Vec2 p) const {
        return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y;
    }
    constexpr bool intersects(const Rect& o) const {
        return min.x <= o.max.x && o.min.x <= max.x && min.y <= o.max.y && o.min.y <= max.y;
    }
    constexpr Rect intersect(const Rect& o) const {
        return {{std::max(min.x, o.min.x), std::max(min.y, o.min.y)},
                {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
    }
    constexpr Rect union_with(const Rect& o) const {
        return {{std::min(min.x, o.min.x), std::min(min.y, o.min.y)},
                {std::max(max.x, o.max.x), std::max(max.y, o.max.y)}};
    }
    constexpr Rect expand(float amount) const {
        return {min - Vec2::splat(amount), max + Vec2::splat(amount)};
    }
    constexpr bool operator==(const Rect&) const = default;
};

// An 8-bit sRGB colour with premultiplied alpha, as the toolkit stores every colour.
struct Color32 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    static constexpr Color32 from_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return {r, g, b, 255};
    }
    static constexpr Color32 from_gray(std::uint8_t l) { return {l, l, l, 255}; }
    static constexpr Color32 from_rgba_premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                                     std::uint8_t a) {
        return {r, g, b, a};
    }
    // 0xRRGGBBAA with premultiplied channels, as the widget definitions write colours.
    static constexpr Color32 from_hex_premultiplied(std::uint32_t rgba) {
        return {static_cast<std::uint8_t>(rgba >> 24), static_cast<std::uint8_t>(rgba >> 16),
                static_cast<std::uint8_t>(rgba >> 8), static_cast<std::uint8_t>(rgba)};
    }
    // The toolkit's standard conversion of an unmultiplied colour: alpha 0 gives transparent,
    // 255 keeps the colour, otherwise each channel becomes floor(c * (a / 255) + 0.5) in floats.
    static Color32 from_rgba_unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                          std::uint8_t a);

    // Every channel, alpha included, times factor (clamped to 0 ... 1) and rounded.
    Color32 gamma_multiply(float factor) const;
    // Channels divided by alpha, rounded: the unmultiplied form (transparent gives 0, 0, 0, 0).
    Color32 to_unmultiplied() const;
    // Linear interpolation of the stored channels towards other by t (0 ... 1).
    Color32 lerp_to(Color32 other, float t) const;

    constexpr bool operator==(const Color32&) const = default;

    static const Color32 TRANSPARENT;
    static const Color32 WHITE;
};
inline constexpr Color32 Color32::TRANSPARENT{0, 0, 0, 0};
inline constexpr Color32 Color32::WHITE{255, 255, 255, 255};

struct Stroke {
    float width = 0.0f;
    Color32 color;

    static constexpr Stroke none() { return {}; }
    constexpr bool is_visible() const { return width > 0.0f && color.a > 0; }
    constexpr bool operator==(const Stroke&) const = default;
};

enum class Align : std::uint8_t { Min, Center, Max };

struct Align2 {
    Align x = Align::Min;
    Align y = Align::Min;

    // The rectangle of the given size placed at pos by this alignment (CENTER_TOP puts pos at
    // the middle of the top edge).
    Rect anchor_size(Vec2 pos, Vec2 size) const;

    static const Align2 CENTER_TOP;
    static const Align2 CENTER_CENTER;
    static const Align2 CENTER_BOTTOM;
    static const Align2 RIGHT_CENTER;
};
inline constexpr Align2 Align2::CENTER_TOP{Align::Center, Align::Min};
inline constexpr Align2 Align2::CENTER_CENTER{Align::Center, Align::Center};
inline constexpr Align2 Align2::CENTER_BOTTOM{Align::Center, Align::Max};
inline constexpr Align2 Align2::RIGHT_CENTER{Align::Max, Align::Center};

// A 64-bit widget or storage key. Ids are made from texts and numbers and combined with with();
// the same path always gives the same id, in every process.
class Id {
public:
    constexpr Id() = default;
    static constexpr Id make(std::string_view text) { return Id(hash_bytes(SEED, text)); }

    constexpr Id with(std::string_view text) const { return Id(hash_bytes(mix(value_), text)); }
    constexpr Id with(std::uint64_t n) const { return Id(mix(mix(value_) ^ mix(n + 0x9e37U))); }
    constexpr std::uint64_t value() const { return value_; }
    constexpr bool operator==(const Id&) const = default;

private:
    static constexpr std::uint64_t SEED = 0xcbf29ce484222325ULL;
    constexpr explicit Id(std::uint64_t v) : value_(v) {}
    static constexpr std::uint64_t mix(std::uint64_t z) {
        z += 0x9e3779b97f4a7c15ULL;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    static constexpr std::uint64_t hash_bytes(std::uint64_t h, std::string_view text) {
        for (char c : text) {
            h ^= static_cast<std::uint8_t>(c);
            h *= 0x100000001b3ULL;
        }
        return mix(h);
    }
    std::uint64_t value_ = 0;
};

// What an allocated area reacts to.
struct Sense {
    bool click = false;
    bool drag = false;

    static constexpr Sense hover() { return {}; }
    static constexpr Sense click_only() { return {true, false}; }
    static constexpr Sense click_and_drag() { return {true, true}; }
    constexpr bool interactive() const { return click || drag; }
};

} // namespace veska
