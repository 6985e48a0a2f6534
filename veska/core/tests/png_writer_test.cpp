// The screenshot PNG writer: exactly IHDR, pHYs, IDAT..., IEND; pixels read back unchanged.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "png_file.hpp"
#include "veska/core/png_writer.hpp"

namespace veska {
namespace {

using test::be32;
using test::read_file;

// Gives each test a directory that exists before it runs and is removed with its contents
// afterwards. The process id in the name keeps test processes running at the same time apart.
class PngWriter : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("veska_png_writer_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(PngWriter, WritesExactlyTheFourChunkKinds) {
    // Big enough that the data may come in more than one IDAT.
    const std::uint32_t w = 300;
    const std::uint32_t h = 200;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    // Fixed seed, so each run writes the same noise. Noise hardly compresses, which keeps the
    // image data near its full 240000 bytes.
    std::uint32_t seed = 12345;
    for (auto& b : px) {
        seed = seed * 1664525U + 1013904223U;
        // The top byte, because the low bits of such a generator repeat after short periods.
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    const auto path = dir / "shot.png";
    write_png(path, px, w, h);

    const auto chunks = test::png_chunks(read_file(path));
    ASSERT_GE(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(chunks[1].type, "pHYs");
    for (std::size_t i = 2; i + 1 < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].type, "IDAT") << "chunk " << i;
    }
    EXPECT_EQ(chunks.back().type, "IEND");

    const auto& ihdr = chunks[0].data;
    ASSERT_EQ(ihdr.size(), 13u);
    // The IHDR layout is width in bytes 0 to 3 and height in 4 to 7, both big-endian, followed by
    // one byte per property.
    EXPECT_EQ(be32(&ihdr[0]), w);
    EXPECT_EQ(be32(&ihdr[4]), h);
    EXPECT_EQ(ihdr[8], 8) << "bit depth";
    EXPECT_EQ(ihdr[9], 6) << "RGBA";
    EXPECT_EQ(ihdr[12], 0) << "not interlaced";
    const auto& phys = chunks[1].data;
    ASSERT_EQ(phys.size(), 9u);
    // 5669 pixels per metre is 144 pixels per inch: 144 / 0.0254 = 5669.3.
    EXPECT_EQ(be32(&phys[0]), 5669u);
    EXPECT_EQ(be32(&phys[4]), 5669u);
    EXPECT_EQ(phys[8], 1) << "unit metre";

    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&img, path.c_str()), 0);
    // Must be set between the two read calls: it selects the output layout and determines
    // PNG_IMAGE_SIZE below.
    img.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> back(PNG_IMAGE_SIZE(img));
    ASSERT_NE(png_image_finish_read(&img, nullptr, back.data(), 0, nullptr), 0);
    EXPECT_EQ(back, px);
}

TEST_F(PngWriter, FailuresCarryTheirTexts) {
    std::vector<std::uint8_t> px(4 * 4 * 4, 255);
    // Returns the exception text, or an empty string if nothing was thrown.
    auto message = [&](const std::filesystem::path& p, std::uint32_t w, std::uint32_t h) {
        try {
            write_png(p, px, w, h);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    const auto missing = dir / "no" / "such" / "folder.png";
    // rfind with position 0 tests for a prefix; the reason after the colon is left open.
    EXPECT_EQ(message(missing, 4, 4).rfind("Failed to create " + missing.string() + ": ", 0), 0u);
    EXPECT_EQ(message(dir / "a.png", 0, 4).rfind("Failed to write PNG header: ", 0), 0u);
    // 8 x 4 pixels need 128 bytes but px holds 64, so the header is accepted and the data step
    // fails.
    EXPECT_EQ(message(dir / "b.png", 8, 4).rfind("Failed to write PNG data: ", 0), 0u);
    EXPECT_EQ(message(dir / "c.png", 4, 4), "");
}

} // namespace
} // namespace veska
