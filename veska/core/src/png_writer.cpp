/*
 * Writes an RGBA pixel buffer to a PNG file through libpng and turns failures into C++ exceptions.
 * write_png opens the file, checks the sizes and builds the row table. write_stream then makes the
 * libpng calls and returns the stage at which it ended, from which write_png chooses the message
 * to throw.
 */
#include "veska/core/png_writer.hpp"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace veska {
namespace {

// Per metre, as pHYs wants it: 5669 x 0.0254 is about 144 pixels per inch.
constexpr png_uint_32 PIXELS_PER_METRE = 5669;

// libpng reports failures by longjmp; the message is kept here so that no C++ object with a
// destructor lives in a frame that longjmp crosses.
struct PngError {
    char text[256] = {};
};

void on_png_error(png_structp png, png_const_charp message) {
    // The pointer is the PngError given to png_create_write_struct. The text is copied, cut to 255
    // characters if need be, before the jump, and libpng requires that this handler does not
    // return.
    auto* err = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(err->text, sizeof err->text, "%s", message != nullptr ? message : "unknown");
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

enum class Stage { Ok, Header, Data };

// Plain C-style steps: only trivially destructible objects live here.
Stage write_stream(std::FILE* file, const png_bytep* rows, png_uint_32 width, png_uint_32 height,
                   PngError& err) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, on_png_error, on_png_warning);
    if (png == nullptr) {
        std::snprintf(err.text, sizeof err.text, "out of memory");
        return Stage::Header;
    }
    png_infop info = png_create_info_struct(png);
    // Changed after setjmp and read after a longjmp; without volatile its value would be
    // indeterminate there. png and info are not changed in between, so they need no such care.
    volatile Stage stage = Stage::Header;
    if (info == nullptr) {
        std::snprintf(err.text, sizeof err.text, "out of memory");
        png_destroy_write_struct(&png, nullptr);
        return Stage::Header;
    }
    // A libpng error in any call below lands here, with stage telling how far the writing got.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return stage;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, PIXELS_PER_METRE, PIXELS_PER_METRE, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    stage = Stage::Data;
    png_write_rows(png, const_cast<png_bytepp>(rows), height);
    // IEND exactly once; a failure while writing it is ignored.
    stage = Stage::Ok;
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return Stage::Ok;
}

} // namespace

void write_png(const std::filesystem::path& path, std::span<const std::uint8_t> rgba,
               std::uint32_t width, std::uint32_t height) {
    // Opening comes first, so a path that cannot be created is reported ahead of a bad image size.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        const int code = errno;
        throw std::runtime_error("Failed to create " + path.string() + ": " + std::strerror(code));
    }
    // Closes the file on return and on each throw below.
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{file};

    // Four bytes per pixel with no padding between rows: 2 x 3 pixels need exactly 24 bytes. The
    // cast makes the product 64-bit.
    const auto expected = static_cast<std::uint64_t>(width) * height * 4U;
    if (width == 0 || height == 0) {
        throw std::runtime_error("Failed to write PNG header: image size " + std::to_string(width) +
                                 " x " + std::to_string(height) + " is empty");
    }
    if (rgba.size() != expected) {
        throw std::runtime_error("Failed to write PNG data: pixel buffer holds " +
                                 std::to_string(rgba.size()) + " bytes, expected " +
                                 std::to_string(expected));
    }
    std::vector<png_bytep> rows(height);
    for (std::uint32_t y = 0; y < height; ++y) {
        // The cast is needed because libpng's row type is not const. The rows point into the
        // caller's buffer, so no pixels are copied here.
        rows[y] = const_cast<png_bytep>(rgba.data() + static_cast<std::size_t>(y) * width * 4U);
    }
    PngError err;
    switch (write_stream(file, rows.data(), width, height, err)) {
    case Stage::Ok:
        return;
    case Stage::Header:
        throw std::runtime_error(std::string("Failed to write PNG header: ") + err.text);
    case Stage::Data:
        throw std::runtime_error(std::string("Failed to write PNG data: ") + err.text);
    }
}

} // namespace veska
