// Font definitions of the GUI toolkit: named font data and families of faces. A family is a list
// of face names; the first face that has a glyph draws it. Definitions given to a context take
// effect from its next pass.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace veska {

// The first face of TrueType bytes at its natural size (or the toolkit's own built-in face). The
// bytes must stay alive as long as any definitions or context hold this record: static data.
struct FontData {
    std::span<const std::uint8_t> bytes;
    bool builtin = false;

    static FontData from_static(std::span<const std::uint8_t> bytes);
    static FontData toolkit_default();
};

class FontFamily {
public:
    static FontFamily proportional() { return FontFamily(Kind::Proportional, {}); }
    static FontFamily monospace() { return FontFamily(Kind::Monospace, {}); }
    static FontFamily named(std::string name) { return FontFamily(Kind::Name, std::move(name)); }

    auto operator<=>(const FontFamily&) const = default;

private:
    enum class Kind : std::uint8_t { Proportional, Monospace, Name };
    FontFamily(Kind k, std::string n) : kind_(k), name_(std::move(n)) {}
    Kind kind_ = Kind::Proportional;
    std::string name_;
};

struct FontDefinitions {
    std::map<std::string, FontData> font_data;
    std::map<FontFamily, std::vector<std::string>> families;

    // The toolkit's defaults: its built-in face "toolkit-default" as the proportional and the
    // monospace family.
    static FontDefinitions defaults();
};

// A font at a size in points.
struct FontId {
    float size = 12.5f;
    FontFamily family = FontFamily::proportional();

    static FontId proportional(float size) { return {size, FontFamily::proportional()}; }
    static FontId monospace(float size) { return {size, FontFamily::monospace()}; }
};

} // namespace veska
