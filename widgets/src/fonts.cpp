/*
 * Turns the embedded faces into font definitions for a GUI context. Two string tables drive it:
 * one pairs face names with their bytes, the other pairs family names with face names, so a face
 * name must be spelled alike in both. Installation builds the definitions and leaves a marker in
 * the context, which turns later calls into a cheap lookup.
 */
#include "widgets/fonts.hpp"

#include <array>

#include "embedded.hpp"

namespace widgets {
namespace {

// Each named family holds exactly one face.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> FAMILIES{{
    {"Roboto Light", "Roboto Light"},
    {"Roboto-Light", "Roboto Light"},
    {"Roboto Regular", "Roboto Regular"},
    {"Roboto", "Roboto Regular"},
    {"Roboto-Regular", "Roboto Regular"},
    {"Roboto Bold", "Roboto Bold"},
    {"Roboto-Bold", "Roboto Bold"},
    {"Roboto Condensed Regular", "Roboto Condensed Regular"},
    {"Roboto Condensed", "Roboto Condensed Regular"},
    {"Roboto_Condensed-Regular", "Roboto Condensed Regular"},
    {"Roboto-Condensed-Regular", "Roboto Condensed Regular"},
    {"Roboto Condensed Medium", "Roboto Condensed Medium"},
    {"Roboto_Condensed-Medium", "Roboto Condensed Medium"},
}};

// Must match a name in embedded_fonts(), because families refer to their faces by this string.
constexpr std::string_view FIRST_FACE = "Roboto Condensed Regular";

} // namespace

std::span<const EmbeddedFont> embedded_fonts() {
    // Filled on the first call, which C++ makes safe across threads; the returned span stays valid
    // afterwards.
    static const std::array<EmbeddedFont, 5> fonts{{
        {"Roboto Light", embedded::roboto_light_ttf()},
        {"Roboto Regular", embedded::roboto_regular_ttf()},
        {"Roboto Bold", embedded::roboto_bold_ttf()},
        {"Roboto Condensed Regular", embedded::roboto_condensed_regular_ttf()},
        {"Roboto Condensed Medium", embedded::roboto_condensed_medium_ttf()},
    }};
    return fonts;
}

std::span<const std::uint8_t> embedded_font(std::string_view name) {
    for (const auto& f : embedded_fonts()) {
        if (f.name == name) {
            return f.bytes;
        }
    }
    return {};
}

std::string_view roboto_licence_text() {
    const auto bytes = embedded::roboto_licence();
    // The length comes from the span; the text need not end in a null character.
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

veska::FontDefinitions build_font_definitions() {
    veska::FontDefinitions defs = veska::FontDefinitions::defaults();
    for (const auto& f : embedded_fonts()) {
        // The face name becomes the key that the family lists below use; an entry already under
        // that name is replaced.
        defs.font_data.insert_or_assign(std::string(f.name), veska::FontData::from_static(f.bytes));
    }
    for (const auto& family : {veska::FontFamily::proportional(), veska::FontFamily::monospace()}) {
        auto& faces = defs.families[family];
        // Inserting at the front keeps the toolkit's own faces behind ours as fallbacks.
        faces.insert(faces.begin(), std::string(FIRST_FACE));
    }
    for (const auto& [family, face] : FAMILIES) {
        // Assignment replaces the whole list, so a named family has no fallback face.
        defs.families[veska::FontFamily::named(std::string(family))] = {std::string(face)};
    }
    return defs;
}

void install_fonts(veska::GuiContext& gui) {
    const veska::Id marker = veska::Id::make("kestrin:fonts_installed");
    if (gui.get_temp<bool>(marker)) {
        return;
    }
    gui.set_fonts(build_font_definitions());
    gui.request_repaint();
    gui.insert_temp<bool>(marker, true);
}

} // namespace widgets
