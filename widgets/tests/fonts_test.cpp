// The embedded faces and the font definitions the editor installs.
#include <gtest/gtest.h>

#include "veska/editor_host/gui_ui.hpp"
#include "widgets/fonts.hpp"

namespace widgets {
namespace {

TEST(EmbeddedFonts, FiveTrueTypeFaces) {
    ASSERT_EQ(embedded_fonts().size(), 5u);
    for (const EmbeddedFont& f : embedded_fonts()) {
        SCOPED_TRACE(std::string(f.name));
        // An assertion that ends the test, because the checks below index the first four bytes.
        ASSERT_GT(f.bytes.size(), 100000u);
        // 00 01 00 00 is the version tag that opens a TrueType font file.
        EXPECT_EQ(f.bytes[0], 0x00);
        EXPECT_EQ(f.bytes[1], 0x01);
        EXPECT_EQ(f.bytes[2], 0x00);
        EXPECT_EQ(f.bytes[3], 0x00);
        // Comparing pointers shows that the lookup by name returns a view of the same embedded
        // bytes, not a copy or another face.
        EXPECT_EQ(embedded_font(f.name).data(), f.bytes.data());
    }
    // A name that is not embedded gives an empty result, not another face.
    EXPECT_TRUE(embedded_font("Roboto Black").empty());
    EXPECT_NE(roboto_licence_text().find("Apache"), std::string_view::npos);
}

TEST(FontDefinitions, FamiliesAndFallbacks) {
    const veska::FontDefinitions defs = build_font_definitions();
    using veska::FontFamily;
    // at throws when the family is missing, which fails the test without creating an empty entry.
    const auto& prop = defs.families.at(FontFamily::proportional());
    ASSERT_GE(prop.size(), 2u);
    EXPECT_EQ(prop.front(), "Roboto Condensed Regular");
    EXPECT_EQ(prop[1], "toolkit-default") << "the toolkit's face follows as fallback";
    EXPECT_EQ(defs.families.at(FontFamily::monospace()).front(), "Roboto Condensed Regular");
    // Each spelling on the left has to resolve to the embedded face on the right.
    const std::pair<const char*, const char*> named[] = {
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
    };
    for (const auto& [family, face] : named) {
        SCOPED_TRACE(family);
        // Equality with a one-element list also shows that a named family has no fallback face.
        EXPECT_EQ(defs.families.at(FontFamily::named(family)), std::vector<std::string>{face});
    }
    // The 13 names above plus the proportional and monospace families.
    EXPECT_EQ(defs.families.size(), 15u);
    // The five embedded faces plus the toolkit's own, which the proportional family falls back to.
    EXPECT_EQ(defs.font_data.size(), 6u);
}

// Whether the context holds the family "Roboto": text in a family it does not hold is laid out in
// the proportional family, which under the kit's definitions is Roboto Condensed, not Regular.
bool has_roboto_family(const veska::Ui& ui) {
    const veska::RichText regular = veska::RichText("MMMMMMMM")
                                        .with_size(20.0f)
                                        .with_family(veska::FontFamily::named("Roboto"));
    const veska::RichText proportional = veska::RichText("MMMMMMMM").with_size(20.0f);
    return ui.layout_text(regular, {}).size.x != ui.layout_text(proportional, {}).size.x;
}

TEST(InstallFonts, OncePerContextFromTheNextPass) {
    // One context lives through all four passes, since the test is about what it remembers between
    // them.
    veska::GuiContext gui;
    veska::RawInput in;
    float width_default = 0.0f;
    float width_roboto = 0.0f;
    const veska::FontId font = veska::FontId::proportional(20.0f);
    gui.run(in, [&](veska::Ui& ui) {
        width_default = ui.painter().layout_no_wrap("MMMMMMMM", font, {}).size.x;
        install_fonts(ui.ctx());
        // Measured again in the pass that installed the fonts: the layout must not change halfway
        // through a pass.
        EXPECT_EQ(ui.painter().layout_no_wrap("MMMMMMMM", font, {}).size.x, width_default)
            << "not before the next pass";
    });
    // Without this request a window that runs passes on demand would go on showing the old face.
    EXPECT_TRUE(gui.has_requested_repaint());
    gui.run(in, [&](veska::Ui& ui) {
        width_roboto = ui.painter().layout_no_wrap("MMMMMMMM", font, {}).size.x;
        EXPECT_TRUE(has_roboto_family(ui));
    });
    EXPECT_NE(width_roboto, width_default);
    // A second install does nothing, even after the definitions changed meanwhile.
    gui.set_fonts(veska::FontDefinitions::defaults());
    // This pass runs on the toolkit's defaults set above. If the second install took effect, it
    // would show one pass later, so the check waits for the next run.
    gui.run(in, [&](veska::Ui& ui) { install_fonts(ui.ctx()); });
    gui.run(in, [&](veska::Ui& ui) { EXPECT_FALSE(has_roboto_family(ui)); });
}

} // namespace
} // namespace widgets
