/*
 * Decodes PNG bytes held in memory into premultiplied pixels through libpng. decode_png checks the
 * signature, has read_header set up the conversions and report the resulting layout, sizes a
 * buffer from that layout, has read_rows fill it, and then converts pixel by pixel. libpng reports
 * errors by a long jump, so each helper sets its own landing point and returns false, which
 * decode_png turns into an exception.
 */
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "widgets/textures.hpp"

namespace widgets {
namespace {

// A read cursor over bytes it does not own; pos never exceeds size.
struct MemoryReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // Comparing with the remaining bytes avoids the overflow that pos + n could have. png_error
    // does not return, so the copy below runs only when n bytes are left.
    if (n > r->size - r->pos) {
        png_error(png, "unexpected end of data");
    }
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
}

// libpng requires that an error handler never returns. The message is dropped; the caller sees
// only a failed step.
void on_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

// The layout after the requested conversions, which can differ from what the file's header says.
struct Header {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int channels = 0;
    int bit_depth = 0;
    int color_type = 0;
    std::size_t rowbytes = 0;
};

// The libpng steps, in functions that hold no C++ object with a destructor across setjmp.
bool read_header(png_structp png, png_infop info, Header& h) {
    // The landing point is valid only while this function is running, so read_rows has to set its
    // own.
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    // Lifts libpng's default limits on width and height; the size of the decoded image is checked
    // in decode_png instead.
    png_set_user_limits(png, 0x7fffffffU, 0x7fffffffU);
    png_set_chunk_malloc_max(png, PNG_MEMORY_LIMIT);
    png_read_info(png, info);
    const int type = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    // Conversions have to be requested after png_read_info, when the source format is known, and
    // before png_read_update_info, which applies them to the reported layout.
    if (type == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
        png_set_tRNS_to_alpha(png);
    }
    if (depth == 16) {
        png_set_strip_16(png);
    }
    png_set_interlace_handling(png);
    // From here the getters describe converted rows. A palette image with transparency, one
    // channel in the file, now reports four channels of 8 bits as RGBA.
    png_read_update_info(png, info);
    h.width = png_get_image_width(png, info);
    h.height = png_get_image_height(png, info);
    h.channels = png_get_channels(png, info);
    h.bit_depth = png_get_bit_depth(png, info);
    h.color_type = png_get_color_type(png, info);
    h.rowbytes = png_get_rowbytes(png, info);
    return true;
}

bool read_rows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_read_image(png, rows);
    // Reads the chunks after the pixels too, so a file damaged or cut off there fails even though
    // its rows were decoded.
    png_read_end(png, info);
    return true;
}

const char* color_type_name(int t) {
    switch (t) {
    case PNG_COLOR_TYPE_GRAY:
        return "Grayscale";
    case PNG_COLOR_TYPE_RGB:
        return "Rgb";
    case PNG_COLOR_TYPE_PALETTE:
        return "Indexed";
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return "GrayscaleAlpha";
    case PNG_COLOR_TYPE_RGBA:
        return "Rgba";
    default:
        return "Unknown";
    }
}

struct PngReadStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Runs on every exit from decode_png, exceptions included; libpng accepts a null png pointer
    // here, as after a failed creation.
    ~PngReadStruct() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

} // namespace

Color32 premultiply(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return Color32::from_rgba_unmultiplied(r, g, b, a);
}

Color32 gray_to_rgba(std::uint8_t gray) {
    return {gray, gray, gray, 255};
}

Color32 gray_alpha_to_rgba(std::uint8_t gray, std::uint8_t alpha) {
    return premultiply(gray, gray, gray, alpha);
}

ColorImage decode_png(std::span<const std::uint8_t> bytes) {
    // The length test comes first because png_sig_cmp reads eight bytes. Empty input, such as an
    // unknown picture key yields, ends here.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
        throw std::runtime_error("Failed to read embedded PNG header");
    }
    PngReadStruct s;
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (s.png == nullptr || (s.info = png_create_info_struct(s.png)) == nullptr) {
        throw std::runtime_error("Failed to read embedded PNG header");
    }
    // libpng keeps a pointer to this reader, so it must live until the last read. It starts at 0
    // because libpng reads the signature again itself.
    MemoryReader reader{bytes.data(), bytes.size(), 0};
    png_set_read_fn(s.png, &reader, read_from_memory);
    Header h;
    if (!read_header(s.png, s.info, h) || h.width == 0 || h.height == 0) {
        throw std::runtime_error("Failed to read embedded PNG header");
    }
    // ceil(width x channels x bits / 8) x height, checked.
    const std::uint64_t bits_per_row = static_cast<std::uint64_t>(h.width) *
                                       static_cast<std::uint64_t>(h.channels) *
                                       static_cast<std::uint64_t>(h.bit_depth);
    // For a 209 pixel wide RGBA picture: 209 x 4 x 8 = 6688 bits, so 836 bytes a row, and 174724
    // bytes for 209 rows. Adding 7 rounds a partial byte up.
    const std::uint64_t row = (bits_per_row + 7U) / 8U;
    // Dividing the maximum by row tests the product without computing it, so it cannot wrap around
    // first.
    if (row != 0 && h.height > std::numeric_limits<std::uint64_t>::max() / row) {
        throw std::runtime_error("PNG buffer size overflow");
    }
    const std::uint64_t total = row * h.height;
    if (total > std::numeric_limits<std::size_t>::max()) {
        throw std::runtime_error("PNG buffer size overflow");
    }
    // The buffer is sized from row while the row pointers step by rowbytes; they must agree or
    // libpng would write outside the buffer.
    if (total > PNG_MEMORY_LIMIT || row != h.rowbytes) {
        throw std::runtime_error("Failed to read embedded PNG header");
    }
    if (h.bit_depth != 8) {
        throw std::runtime_error("Failed to decode embedded PNG");
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(total));
    std::vector<png_bytep> rows(h.height);
    for (png_uint_32 y = 0; y < h.height; ++y) {
        // All rows lie back to back without padding, which lets the loops below index the buffer
        // by pixel number alone.
        rows[y] = buffer.data() + static_cast<std::size_t>(y) * h.rowbytes;
    }
    if (!read_rows(s.png, s.info, rows.data())) {
        throw std::runtime_error("Failed to decode embedded PNG");
    }

    ColorImage image(h.width, h.height);
    const std::uint8_t* p = buffer.data();
    auto& out = image.pixels;
    const std::size_t n = static_cast<std::size_t>(h.width) * h.height;
    // Only the two formats with alpha need premultiplying; the others become opaque.
    switch (h.color_type) {
    case PNG_COLOR_TYPE_GRAY:
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = gray_to_rgba(p[i]);
        }
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = gray_alpha_to_rgba(p[2 * i], p[2 * i + 1]);
        }
        break;
    case PNG_COLOR_TYPE_RGB:
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = {p[3 * i], p[3 * i + 1], p[3 * i + 2], 255};
        }
        break;
    case PNG_COLOR_TYPE_RGBA:
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = premultiply(p[4 * i], p[4 * i + 1], p[4 * i + 2], p[4 * i + 3]);
        }
        break;
    default:
        throw std::runtime_error(std::string("Unsupported decoded PNG color type: ") +
                                 color_type_name(h.color_type));
    }
    return image;
}

} // namespace widgets
