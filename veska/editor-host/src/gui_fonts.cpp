// Font definitions into the toolkit's font atlas, and the atlas texture.
#include "gui_context_impl.hpp"

#include <stb_truetype.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace veska {
namespace {

// Screens out faces that stb_truetype cannot open, since a single bad one would make the whole
// atlas build fail. The upper size limit keeps the later cast to int exact.
bool font_bytes_usable(const FontData& d) {
    if (d.builtin) {
        return true;
    }
    if (d.bytes.size() < 12 || d.bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        return false;
    }
    const int offset = stbtt_GetFontOffsetForIndex(d.bytes.data(), 0);
    if (offset < 0 || static_cast<std::size_t>(offset) >= d.bytes.size()) {
        return false;
    }
    stbtt_fontinfo info;
    return stbtt_InitFont(&info, d.bytes.data(), offset) != 0;
}

} // namespace

// A family without a usable face has no map entry and gets the default font, which is null until
// the first build.
ImFont* GuiContext::Impl::font_for(const FontFamily& family) const {
    auto it = font_by_family.find(family);
    if (it != font_by_family.end()) {
        return it->second;
    }
    return default_font;
}

void GuiContext::Impl::build_fonts_if_needed(float ppp) {
    // The size is rounded to whole pixels and held to 8 to 64: a scale of 1.5 bakes at 24, 0.1 at
    // 8 and 16 at 64. Small scale changes thus cost no rebuild, as 1.0 and 1.02 both give 16.
    const float bake = std::fmin(std::fmax(std::round(FONT_BAKE_POINTS * ppp), 8.0f), 64.0f);
    if (fonts_built && !fonts_pending && bake == font_bake_px) {
        return;
    }
    if (fonts_pending) {
        fonts = std::move(*fonts_pending);
        fonts_pending.reset();
    }
    // Needs the right ImGui context current, and must run between frames because ImGui locks the
    // atlas during one.
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    auto try_build = [&](const FontDefinitions& defs) {
        // Clearing destroys the ImFont objects, so both maps of pointers to them have to be
        // emptied with it.
        atlas->Clear();
        font_by_faces.clear();
        font_by_family.clear();
        for (const auto& [family, faces] : defs.families) {
            std::vector<std::string> usable;
            for (const auto& name : faces) {
                auto it = defs.font_data.find(name);
                if (it != defs.font_data.end() && font_bytes_usable(it->second)) {
                    usable.push_back(name);
                }
            }
            if (usable.empty()) {
                continue;
            }
            // The key is the list after filtering, so families whose usable faces match in the
            // same order share one font instead of baking it twice.
            if (auto found = font_by_faces.find(usable); found != font_by_faces.end()) {
                font_by_family[family] = found->second;
                continue;
            }
            ImFont* font = nullptr;
            for (std::size_t i = 0; i < usable.size(); ++i) {
                const FontData& d = defs.font_data.at(usable[i]);
                ImFontConfig cfg;
                // The first face creates the font; later ones merge into it and supply only glyphs
                // it still lacks, so face order is priority order.
                cfg.MergeMode = i > 0;
                cfg.SizePixels = bake;
                cfg.OversampleH = 2;
                cfg.OversampleV = 1;
                cfg.PixelSnapH = false;
                std::snprintf(cfg.Name, sizeof cfg.Name, "%s", usable[i].c_str());
                if (d.builtin) {
                    font = atlas->AddFontDefault(&cfg);
                } else {
                    cfg.FontData = const_cast<std::uint8_t*>(d.bytes.data());
                    cfg.FontDataSize = static_cast<int>(d.bytes.size());
                    // Keeps the atlas from freeing memory that belongs to the definition's byte
                    // vector.
                    cfg.FontDataOwnedByAtlas = false;
                    font = atlas->AddFont(&cfg);
                }
            }
            font_by_faces[usable] = font;
            font_by_family[family] = font;
        }
        // Both standard families always end up mapped. Proportional comes first because monospace
        // may borrow its font.
        if (font_by_family.count(FontFamily::proportional()) == 0) {
            ImFontConfig cfg;
            cfg.SizePixels = bake;
            font_by_family[FontFamily::proportional()] = atlas->AddFontDefault(&cfg);
        }
        if (font_by_family.count(FontFamily::monospace()) == 0) {
            font_by_family[FontFamily::monospace()] = font_by_family[FontFamily::proportional()];
        }
        return atlas->Build();
    };
    if (!try_build(fonts)) {
        // The defaults replace the stored definitions too, so a later rebuild at another scale
        // does not retry the set that failed.
        fonts = FontDefinitions::defaults();
        try_build(fonts);
    }
    default_font = font_by_family[FontFamily::proportional()];

    unsigned char* px = nullptr;
    int w = 0;
    int h = 0;
    atlas->GetTexDataAsRGBA32(&px, &w, &h);
    ColorImage image(static_cast<std::size_t>(std::max(w, 1)),
                     static_cast<std::size_t>(std::max(h, 1)));
    if (px != nullptr) {
        // The atlas is white with coverage in alpha; premultiplied that is (a, a, a, a).
        for (std::size_t i = 0; i < static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
             ++i) {
            const std::uint8_t a = px[i * 4 + 3];
            image.pixels[i] = Color32{a, a, a, a};
        }
    }
    // A rebuild refills the existing texture rather than allocating a second one.
    if (font_texture) {
        font_texture.set(std::move(image), TextureOptions::LINEAR);
    } else {
        font_texture =
            textures->allocate("toolkit-font-atlas", std::move(image), TextureOptions::LINEAR);
    }
    atlas->SetTexID(to_imgui_texture(font_texture.id()));
    // Frees the pixels that px points to, so it must come after the copy above.
    atlas->ClearTexData();
    font_bake_px = bake;
    fonts_built = true;
}

} // namespace veska
