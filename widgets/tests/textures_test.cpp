// Embedded pictures, PNG decoding and the texture sets.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "widgets/pictures.hpp"
#include "widgets/textures.hpp"

namespace widgets {
namespace {

// Encodes rows of raw samples as a PNG in memory with libpng's simplified-free classic API.
std::vector<std::uint8_t> encode(std::uint32_t w, std::uint32_t h, int color_type, int depth,
                                 const std::vector<std::uint8_t>& samples,
                                 const std::vector<png_color>& palette = {},
                                 const std::vector<png_byte>& trns = {}) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Output goes straight into out through the io pointer, so out must stay alive and in place
    // until png_write_end returns. The flush callback is empty because a vector has nothing to
    // flush.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + n);
        },
        [](png_structp) {});
    png_set_IHDR(png, info, w, h, depth, color_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // PLTE and tRNS have to be set before png_write_info, which writes those chunks ahead of the
    // image data.
    if (!palette.empty()) {
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    if (!trns.empty()) {
        // Only the per-entry alpha list is passed, with no transparent colour, so trns has a use
        // for palette images alone.
        png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
    }
    png_write_info(png, info);
    // Bytes per row come from the sample count, so one helper serves every depth: three grey-alpha
    // pixels give 6 bytes, two one-bit pixels give 1. h must not be 0, and samples must hold h
    // equal, complete rows, since libpng reads a whole row from each pointer.
    const std::size_t row = samples.size() / h;
    for (std::uint32_t y = 0; y < h; ++y) {
        png_write_row(png, const_cast<png_bytep>(samples.data() + y * row));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Turns a failed decode into its message so that tests can compare texts. An empty result means
// the decode succeeded; an exception that is not a std::runtime_error passes through and fails the
// test.
std::string decode_error(const std::vector<std::uint8_t>& bytes) {
    try {
        decode_png(bytes);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(EmbeddedPictures, EachDecodesToItsStatedSize) {
    // The count is pinned, so adding or removing a picture means changing this number too.
    ASSERT_EQ(embedded_pictures().size(), 11u);
    for (const EmbeddedPicture& p : embedded_pictures()) {
        SCOPED_TRACE(std::string(p.key));
        const ColorImage img = decode_png(p.png);
        EXPECT_EQ(img.width(), p.width);
        EXPECT_EQ(img.height(), p.height);
        bool any_transparent = false;
        for (const Color32& c : img.pixels) {
            any_transparent = any_transparent || c.a < 255;
            // Premultiplying scales a channel by alpha / 255, so it can't exceed alpha. ASSERT
            // ends the test at the first bad pixel instead of reporting thousands.
            ASSERT_LE(c.r, c.a) << "pixels are premultiplied";
        }
        // Holds in both directions: a picture marked has_alpha whose pixels are all opaque fails
        // as well.
        EXPECT_EQ(any_transparent, p.has_alpha) << "layers have transparent parts";
    }
}

TEST(EmbeddedPictures, MasksAreDiscsOfRadius63) {
    const ColorImage colour = decode_png(embedded_picture(COLOUR_MASK_KEY));
    const ColorImage rotating = decode_png(embedded_picture(ROTATING_MASK_KEY));
    EXPECT_EQ(colour.at(104, 104).a, 255);
    // The probes at 60 and 66 pixels from the centre (104, 104) lie 3 pixels either side of the
    // radius, so the alpha values right on the rim are left open.
    EXPECT_EQ(colour.at(104 + 60, 104).a, 255);
    EXPECT_EQ(colour.at(104 + 66, 104).a, 0);
    EXPECT_EQ(colour.at(3, 3).a, 0);
    // The rotating mask has a notch at the top of its rim, where the colour mask is solid.
    EXPECT_EQ(colour.at(104, 104 - 60).a, 255);
    EXPECT_EQ(rotating.at(104, 104 - 60).a, 0);
    EXPECT_EQ(rotating.at(104, 104).a, 255);
}

TEST(DecodePng, ConvertsEveryColourType) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> png;
        std::vector<Color32> want;
    };
    // Worked values: grey 100 at alpha 128 is 100 x 128 / 255 = 50.2, so 50; red 200 at alpha 51
    // is exactly 40. The one-bit byte 0x40 is 01 in its top two bits, a black pixel and then a
    // white one. The 16-bit red 0x12ff must give 0x12, where rounding to the nearest 8-bit value
    // would give 0x13.
    const std::vector<Case> cases = {
        {"grey with alpha, premultiplied",
         encode(3, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {100, 128, 100, 0, 100, 255}),
         {{50, 50, 50, 128}, {0, 0, 0, 0}, {100, 100, 100, 255}}},
        {"grey",
         encode(2, 1, PNG_COLOR_TYPE_GRAY, 8, {7, 200}),
         {{7, 7, 7, 255}, {200, 200, 200, 255}}},
        {"one-bit grey expands to 8 bits",
         encode(2, 1, PNG_COLOR_TYPE_GRAY, 1, {0x40}),
         {{0, 0, 0, 255}, {255, 255, 255, 255}}},
        {"rgb is opaque", encode(1, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3}), {{1, 2, 3, 255}}},
        {"rgba is premultiplied",
         encode(1, 1, PNG_COLOR_TYPE_RGBA, 8, {200, 100, 50, 51}),
         {{40, 20, 10, 51}}},
        {"16 bits keep the high byte",
         encode(1, 1, PNG_COLOR_TYPE_RGBA, 16, {0x12, 0xff, 0x34, 0x00, 0x56, 0x80, 0xff, 0xff}),
         {{0x12, 0x34, 0x56, 255}}},
        {"palette with transparency",
         encode(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, {{255, 0, 0}, {0, 0, 255}}, {128, 255}),
         {{128, 0, 0, 128}, {0, 0, 255, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ColorImage img = decode_png(c.png);
        // Has to be an ASSERT, because the loop below indexes img.pixels up to the wanted size.
        ASSERT_EQ(img.pixels.size(), c.want.size());
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ(img.pixels[i], c.want[i]) << "pixel " << i;
        }
    }
}

TEST(DecodePng, FailuresCarryTheirFixedTexts) {
    EXPECT_EQ(decode_error({}), "Failed to read embedded PNG header");
    EXPECT_EQ(decode_error({1, 2, 3, 4, 5, 6, 7, 8, 9}), "Failed to read embedded PNG header");
    std::vector<std::uint8_t> good =
        encode(4, 4, PNG_COLOR_TYPE_RGB, 8, std::vector<std::uint8_t>(48, 9));
    // Twenty bytes hold the 8-byte signature, the IHDR length and type, and the width, so the
    // header chunk breaks off before the height.
    std::vector<std::uint8_t> no_header(good.begin(), good.begin() + 20);
    EXPECT_EQ(decode_error(no_header), "Failed to read embedded PNG header");
    // Cut inside the image data: the header reads, the rows do not.
    std::vector<std::uint8_t> cut(good.begin(), good.end() - 20);
    EXPECT_EQ(decode_error(cut), "Failed to decode embedded PNG");
}

// A small RGBA PNG whose header is rewritten to claim side x side pixels (its data stays small).
std::vector<std::uint8_t> claiming_size(std::uint32_t side) {
    std::vector<std::uint8_t> png =
        encode(2, 2, PNG_COLOR_TYPE_RGBA, 8, std::vector<std::uint8_t>(16, 7));
    // Width sits at bytes 16 to 19 and height at 20 to 23, both big-endian: 4097 is 0x1001 and
    // becomes 00 00 10 01.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<std::uint8_t>(side >> (24 - 8 * i));
        png[20 + i] = static_cast<std::uint8_t>(side >> (24 - 8 * i));
    }
    // The chunk CRC covers the 4 type bytes and 13 data bytes from offset 12, and is stored at 29.
    // Without a new CRC the header would be rejected for its checksum whatever size it claims, and
    // the 4096 case could not get past it.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) {
        png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    }
    return png;
}

TEST(DecodePng, RefusesImagesAboveTheMemoryLimit) {
    // 4096 x 4096 RGBA is exactly 64 MiB decoded and passes the limit (then fails for want of
    // data); one more row and column is above it and fails at the header.
    EXPECT_EQ(decode_error(claiming_size(4097)), "Failed to read embedded PNG header");
    EXPECT_EQ(decode_error(claiming_size(4096)), "Failed to decode embedded PNG");
    // The control case: 2 is the true size, so a clean decode shows that the rewriting leaves a
    // valid file and that the failures above come from the claimed size.
    EXPECT_EQ(decode_error(claiming_size(2)), "");
}

TEST(Premultiply, TheToolkitsRule) {
    // Alpha 0 clears the colour and alpha 255 leaves it unchanged. At alpha 1, 254 / 255 + 0.5
    // floors to 1 while 1 / 255 + 0.5 floors to 0.
    EXPECT_EQ(premultiply(10, 20, 30, 0), (Color32{0, 0, 0, 0}));
    EXPECT_EQ(premultiply(10, 20, 30, 255), (Color32{10, 20, 30, 255}));
    // 255 x (1 / 255) is 1.0000001 in floats; + 0.5 floors to 1.
    EXPECT_EQ(premultiply(255, 254, 1, 1), (Color32{1, 1, 0, 1}));
    EXPECT_EQ(gray_alpha_to_rgba(100, 128), (Color32{50, 50, 50, 128}));
    EXPECT_EQ(gray_to_rgba(9), (Color32{9, 9, 9, 255}));
}

// Runs single passes on a context of its own. The context lives as long as the Pass, so textures
// loaded in one run are still there in the next, while two Pass objects share nothing.
struct Pass {
    veska::GuiContext gui;
    veska::FullOutput run(const std::function<void(veska::Ui&)>& f) {
        veska::RawInput in;
        in.screen_rect = veska::Rect{{0, 0}, {400, 300}};
        return gui.run(in, f);
    }
};

// Loads the same name twice in one context and once in another, and reads the texture uploads that
// each pass reports to tell building from reuse.
TEST(TextureSets, NamedSetIsBuiltOncePerContext) {
    // A picture of a size no pot or switch layer has, so its upload can be counted.
    const std::vector<std::uint8_t> named_png =
        encode(21, 7, PNG_COLOR_TYPE_RGB, 8, std::vector<std::uint8_t>(21 * 7 * 3, 0x40));
    constexpr std::string_view NAME = "test:named";
    Pass p;
    std::shared_ptr<const UiTextures> first;
    std::shared_ptr<const UiTextures> second;
    const veska::FullOutput built =
        p.run([&](veska::Ui& ui) { first = load_named_texture(ui.ctx(), NAME, named_png); });
    std::size_t uploads = 0;
    // The size of the image uploaded for a texture in the first pass (0 x 0 when none was).
    auto uploaded_size = [&built](veska::TextureId texture) {
        for (const auto& [id, d] : built.textures_delta.set) {
            if (id == texture) {
                return d.image->size;
            }
        }
        return std::array<std::size_t, 2>{0, 0};
    };
    for (const auto& [id, d] : built.textures_delta.set) {
        uploads += d.image->width() == 21 ? 1 : 0;
    }
    EXPECT_EQ(uploads, 1u);
    // An empty picture can't be decoded, so getting the same set back shows that the lookup goes
    // by name before the bytes matter.
    const veska::FullOutput out =
        p.run([&](veska::Ui& ui) { second = load_named_texture(ui.ctx(), NAME, {}); });
    EXPECT_EQ(first, second);
    EXPECT_TRUE(out.textures_delta.set.empty()) << "nothing is uploaded the second time";
    EXPECT_EQ(uploaded_size(first->named.id())[0], 21u);
    EXPECT_EQ(uploaded_size(first->pot.pot_l4.id())[1], 137u);
    EXPECT_EQ(first->texture("kestrin:toggle_middle"), first->pot.toggle_middle.id());
    // An unknown key yields the id with value 0 instead of an error.
    EXPECT_EQ(first->texture("kestrin:unknown").value, 0u);
    EXPECT_EQ(first->pot.colour_mask->width(), 209u);

    Pass other;
    other.run([&](veska::Ui& ui) {
        // first is still held here, so its address can't be reused and the pointers differ only if
        // a new set was built.
        EXPECT_NE(load_named_texture(ui.ctx(), NAME, named_png), first)
            << "a new context builds its own set";
    });
}

// The bounding box of the output vertices drawn with texture.
veska::Rect bounds_of(const veska::PaintList& paint, veska::TextureId texture) {
    // Starts from the empty rectangle, so a texture that was never drawn leaves it empty and fails
    // the comparisons of the caller.
    veska::Rect r = veska::Rect::nothing();
    for (const auto& cmd : paint.commands) {
        if (cmd.texture != texture) {
            continue;
        }
        // Goes through the indices, not the vertex array, because all commands share one array and
        // only the indexed vertices belong to this one.
        for (std::uint32_t i = cmd.index_offset; i < cmd.index_offset + cmd.index_count; ++i) {
            const veska::Vec2 p = paint.vertices[paint.indices[i]].pos;
            r = r.union_with({p, p});
        }
    }
    return r;
}

// A 20 x 10 image centred on (100, 50) reaches 10 across and 5 up and down; a quarter turn swaps
// these, giving x 95 to 105 and y 40 to 60. The box is the same for either direction of turn,
// which the next test settles.
TEST(DrawRotatedImage, CoversTheTurnedRectangle) {
    struct Case {
        float angle;
        veska::Rect want;
    };
    const Case cases[] = {
        {0.0f, {{90, 45}, {110, 55}}},
        {std::numbers::pi_v<float> / 2.0f, {{95, 40}, {105, 60}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        Pass p;
        veska::TextureId tex;
        const veska::FullOutput out = p.run([&](veska::Ui& ui) {
            tex = load_pot_textures(ui.ctx())->pot_l8.id();
            veska::Painter painter = ui.painter();
            draw_rotated_image(painter, tex, Color32::WHITE, 100, 50, 20, 10, c.angle);
        });
        const veska::Rect r = bounds_of(out.paint, tex);
        // The tolerance is needed because the cosine of a float pi / 2 is not exactly 0.
        EXPECT_NEAR(r.min.x, c.want.min.x, 1e-4);
        EXPECT_NEAR(r.min.y, c.want.min.y, 1e-4);
        EXPECT_NEAR(r.max.x, c.want.max.x, 1e-4);
        EXPECT_NEAR(r.max.y, c.want.max.y, 1e-4);
    }
}

TEST(DrawRotatedImage, PositiveAnglesTurnClockwise) {
    // The texture's top-left corner (uv 0, 0) moves right (towards the top-right) on screen.
    Pass p;
    veska::FullOutput out = p.run([&](veska::Ui& ui) {
        veska::Painter painter = ui.painter();
        draw_rotated_image(painter, load_pot_textures(ui.ctx())->pot_l1.id(), Color32::WHITE, 100,
                           100, 20, 20, 0.3f);
    });
    for (const auto& v : out.paint.vertices) {
        // The corner starts at (-10, -10) from the centre. Turned by 0.3 with y pointing down it
        // lands near (93.4, 87.5); the opposite turn would put it near (87.5, 93.4) and fail both
        // checks.
        if (v.uv.x == 0.0f && v.uv.y == 0.0f) {
            EXPECT_GT(v.pos.x, 90.0f);
            EXPECT_LT(v.pos.y, 90.0f);
        }
    }
}

} // namespace
} // namespace widgets
