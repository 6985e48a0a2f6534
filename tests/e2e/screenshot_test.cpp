// `__veska_screenshot` of the built Torvellin.clap, looked up by name as a reloading shell does:
// the PNG it writes (size per scale, chunk order, pHYs, what the editor draws), the refused
// paths, a foreign state, the failures, and what the library links and exports.
//
// The picture is rendered with the machine's EGL (Mesa's llvmpipe here: no GPU). Without any
// libEGL the tests skip with a message; with one, a screenshot that cannot be made fails.
#include <dlfcn.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.hpp"
#include "hidden_libraries.hpp"
#include "pixel_difference.hpp"
#include "png_file.hpp"
#include "veska/core/fnv1a.hpp"
#include "veska_host/stderr_capture.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using ScreenshotFn = std::int32_t(const std::uint8_t*, std::size_t, const std::uint8_t*,
                                  std::size_t, double);

// Part of the expected stderr line, which is compared in full, so it has to match the name the
// library prints letter for letter.
constexpr const char* WRAPPER = "torvellin::__veska_runtime::__HotShellWrapper";
constexpr const char* NO_PICTURE =
    "the editor returned nothing from Editor::screenshot(); a custom editor implementation must "
    "provide RGBA pixels";

using veska::test::be32;
using veska::test::png_chunks;
using veska::test::read_file;
using Chunk = veska::test::PngChunk;

// The pixels lie row by row from the top without padding, four bytes each. After a failed decode
// rgba is empty while width and height may be set, so check its size before calling at().
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes rgba;
    std::array<int, 4> at(std::uint32_t x, std::uint32_t y) const {
        // No bounds check: x and y must lie inside the picture. In one 1521 wide, pixel (700, 10)
        // starts at (10 * 1521 + 700) * 4 = 63640. Widening y first keeps the product out of
        // 32-bit arithmetic.
        const std::size_t i = (std::size_t{y} * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

// Checks the structure (exactly IHDR, pHYs, IDAT..., IEND; 8-bit RGBA; 5669/5669 per metre) and
// decodes the pixels.
Picture check_png(const fs::path& path) {
    const Bytes file = read_file(path);
    const std::vector<Chunk> chunks = png_chunks(file);
    Picture pic;
    // The least a picture can have is IHDR, pHYs, one IDAT and IEND. Returning here also protects
    // the indexing below. ADD_FAILURE is used because ASSERT macros cannot leave a function that
    // returns a value.
    if (chunks.size() < 4) {
        ADD_FAILURE() << "too few chunks: " << chunks.size();
        return pic;
    }
    EXPECT_EQ(chunks.front().type, "IHDR");
    EXPECT_EQ(chunks[1].type, "pHYs");
    EXPECT_EQ(chunks.back().type, "IEND");
    // Starts after pHYs and stops before the last chunk. With four chunks only index 2 is looked
    // at.
    for (std::size_t i = 2; i + 1 < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].type, "IDAT") << "chunk " << i;
    }
    const Bytes& ihdr = chunks.front().data;
    if (ihdr.size() != 13) {
        ADD_FAILURE() << "IHDR of " << ihdr.size() << " bytes";
        return pic;
    }
    pic.width = be32(&ihdr[0]);
    pic.height = be32(&ihdr[4]);
    EXPECT_EQ(ihdr[8], 8) << "bit depth";
    EXPECT_EQ(ihdr[9], 6) << "colour type RGBA";
    EXPECT_EQ(ihdr[10], 0);
    EXPECT_EQ(ihdr[11], 0);
    EXPECT_EQ(ihdr[12], 0) << "not interlaced";
    const Bytes& phys = chunks[1].data;
    if (phys.size() == 9) {
        // 5669 pixels per metre is 144 per inch (5669 * 0.0254 is about 143.99). It is the same at
        // every scale and does not follow the picture's size.
        EXPECT_EQ(be32(&phys[0]), 5669u);
        EXPECT_EQ(be32(&phys[4]), 5669u);
        EXPECT_EQ(phys[8], 1) << "unit metre";
    } else {
        ADD_FAILURE() << "pHYs of " << phys.size() << " bytes";
    }

    png_image image;
    // libpng's simplified interface wants the structure cleared and its version set before the
    // first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) {
        ADD_FAILURE() << "libpng cannot read it: " << image.message;
        return pic;
    }
    // Chosen between the two read calls: libpng converts to this format, and PNG_IMAGE_SIZE on the
    // next line depends on it.
    image.format = PNG_FORMAT_RGBA;
    pic.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks for tightly packed rows, which is the layout Picture::at expects.
    if (png_image_finish_read(&image, nullptr, pic.rgba.data(), 0, nullptr) == 0) {
        ADD_FAILURE() << "libpng cannot decode it: " << image.message;
        pic.rgba.clear();
    }
    return pic;
}

// An envelope without entries under another plug-in's identity.
Bytes foreign_state() {
    Bytes b;
    // Writes the lowest byte first, so 0x5453414F comes out as 4F 41 53 54, which reads "OAST".
    // The fields add up to 36 bytes.
    auto put = [&b](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) {
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    };
    put(0x5453414F, 4); // "OAST"
    put(1, 4);          // version
    // The only thing wrong with this envelope is whose it is, so a refusal can come from nothing
    // but the identity.
    put(veska::fnv1a64("com.example.other-plugin"), 8);
    put(0, 4); // no entries
    put(0, 8); // no custom state
    put(0, 8); // no second block
    return b;
}

class Screenshot : public testing::Test {
protected:
    // Loads the library once for the whole suite. A failure is only noted here as a null pointer
    // and reported by SetUp in each test.
    static void SetUpTestSuite() {
        handle_ = ::dlopen(e2e::TORVELLIN.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ != nullptr) {
            shoot_ = reinterpret_cast<ScreenshotFn*>(::dlsym(handle_, "__veska_screenshot"));
        }
    }
    static void TearDownTestSuite() {
        if (handle_ != nullptr) {
            ::dlclose(handle_);
        }
        handle_ = nullptr;
        // The function pointer leads into the library just closed, so it must not survive it.
        shoot_ = nullptr;
    }

    // The order matters: a library that does not load or lacks the function fails even on a
    // machine without EGL, and only after that may a test be skipped.
    void SetUp() override {
        ASSERT_NE(handle_, nullptr) << ::dlerror();
        ASSERT_NE(shoot_, nullptr) << "no __veska_screenshot in " << e2e::TORVELLIN;
        if (void* egl = ::dlopen("libEGL.so.1", RTLD_LAZY | RTLD_LOCAL); egl == nullptr) {
            GTEST_SKIP() << "this machine has no libEGL.so.1: the off-screen editor cannot be "
                            "rendered here (install libegl1, libegl-mesa0 and libgl1-mesa-dri)";
        }
        ::unsetenv("VESKA_SCALE");
        // The process id and the test's name keep runs side by side out of each other's files. The
        // folder is cleared but not created, because the tests check that the library makes it, or
        // leaves it alone.
        dir_ = fs::path(testing::TempDir()) /
               ("veska_screenshot_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    struct Shot {
        // A value the tests never expect: they look for 0 for a written picture, 1 for a refused
        // path and 2 for a failed render.
        std::int32_t result = -1;
        std::string err;
    };
    static Shot shoot(const std::string& path, double scale, const Bytes& state = {}) {
        veska::host::StderrCapture capture;
        Shot s;
        // An empty state goes in as null with length 0. The path is passed with its length, so it
        // may hold a NUL byte and needs no terminator.
        s.result = shoot_(state.empty() ? nullptr : state.data(), state.size(),
                          reinterpret_cast<const std::uint8_t*>(path.data()), path.size(), scale);
        s.err = capture.finish();
        return s;
    }

    // Static because GoogleTest makes a new fixture object for each test, while the loaded library
    // is shared by them all.
    static inline void* handle_ = nullptr;
    static inline ScreenshotFn* shoot_ = nullptr;
    fs::path dir_;
};

// The editor's page: the title bar #14141A, the utilities row's frame #2B2C2B (its bottom margin),
// and the two channel strips on the background picture between them, none of it the renderer's
// clear colour.
void expect_page(const Picture& pic, double scale) {
    auto px = [&](double x, double y) {
        return pic.at(static_cast<std::uint32_t>(x * scale), static_cast<std::uint32_t>(y * scale));
    };
    EXPECT_EQ(px(700, 10), (std::array<int, 4>{0x14, 0x14, 0x1A, 255})) << "title strip";
    EXPECT_EQ(px(700, 970), (std::array<int, 4>{0x2B, 0x2C, 0x2B, 255})) << "utilities frame";
    const std::array<int, 4> clear{31, 31, 36, 255};
    int picture_pixels = 0;
    for (double x : {40.0, 380.0, 740.0, 1100.0, 1480.0}) {
        for (double y : {60.0, 300.0, 600.0}) {
            const auto p = px(x, y);
            picture_pixels += p != clear && p != px(700, 10) && p != px(700, 970) ? 1 : 0;
            EXPECT_EQ(p[3], 255);
        }
    }
    EXPECT_GE(picture_pixels, 12) << "the background picture fills the channel strips";
}

TEST_F(Screenshot, EachScaleGivesItsPictureInNewFolders) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double scale;
        std::uint32_t width, height;
        double drawn_at;
    };
    // Sizes are rounded down: 1521 * 1.5 = 2281.5 gives 2281, and 975 * 1.5 = 1462.5 gives 1462.
    // Zero, negative, NaN and infinite scales are all drawn at 2.
    const Case cases[] = {
        {1.0, 1521, 975, 1.0},  {1.5, 2281, 1462, 1.5},  {2.0, 3042, 1950, 2.0},
        {0.0, 3042, 1950, 2.0}, {-1.0, 3042, 1950, 2.0}, {std::nan(""), 3042, 1950, 2.0},
        {inf, 3042, 1950, 2.0},
    };
    Bytes at_two;
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.scale));
        const fs::path out = dir_ / ("case" + std::to_string(i++)) / "deeper" / "editor.png";
        const Shot s = shoot(out.string(), c.scale);
        ASSERT_EQ(s.result, 0) << "the off-screen render failed on this machine (is Mesa's EGL, "
                                  "libegl-mesa0 with libgl1-mesa-dri, installed?): "
                               << s.err;
        EXPECT_EQ(s.err, "");
        const Picture pic = check_png(out);
        EXPECT_EQ(pic.width, c.width);
        EXPECT_EQ(pic.height, c.height);
        // Asserted before expect_page, which reads pixels without a bounds check.
        ASSERT_EQ(pic.rgba.size(), std::size_t{c.width} * c.height * 4);
        expect_page(pic, c.drawn_at);
        if (c.drawn_at == 2.0) {
            const Bytes file = read_file(out);
            // The proper scale 2 comes before the bad ones in the table, so it becomes the
            // reference. The files are compared byte for byte, not only by their pixels.
            if (at_two.empty()) {
                at_two = file;
            }
            EXPECT_TRUE(file == at_two) << "a bad scale renders exactly as scale 2";
        }
    }
}

TEST_F(Screenshot, AtScaleTwoTheLeftStripLooksLikeTheRightOne) {
    const fs::path out = dir_ / "strips.png";
    const Shot s = shoot(out.string(), 2.0);
    ASSERT_EQ(s.result, 0) << s.err;
    const Picture pic = check_png(out);
    ASSERT_EQ(pic.width, 3042u);
    // The strips: 760.5 x 642.5 each, side by side under the 32 high title bar, every pot,
    // switch, value box and caption of the right one 1521 pixels right of its left twin. The GPU
    // interpolates texture coordinates from a pixel's place on the screen, so a pot's scaled-down
    // pictures may round a channel one step differently over there; a control out of place,
    // another value or a text a pixel off differ by far more, over many pixels.
    const std::uint32_t top = 64;
    const std::uint32_t height = 1285;
    const std::uint32_t half = 1521;
    std::size_t differ = 0;
    int worst = 0;
    for (std::uint32_t y = top; y < top + height; ++y) {
        for (std::uint32_t x = 0; x < half; ++x) {
            const std::array<int, 4> l = pic.at(x, y);
            const std::array<int, 4> r = pic.at(x + half, y);
            for (std::size_t c = 0; c < 4; ++c) {
                worst = std::max(worst, std::abs(l[c] - r[c]));
            }
            differ += l == r ? 0 : 1;
        }
    }
    EXPECT_LE(worst, 1);
    EXPECT_LT(differ, std::size_t{half} * height / 1000);
}

TEST_F(Screenshot, PathsThatAreNotUtf8OrHoldNulAreRefused) {
    struct Case {
        std::string path;
        std::string line;
    };
    const std::string bad = (dir_ / "missing").string() + "/shot\xff.png";
    // The length of 8 is needed: without it the string would end at the NUL, and the path would be
    // just "/a".
    const std::string nul = (dir_ / "missing").string() + std::string("/a\0b.png", 8);
    const Case cases[] = {
        {bad, "[veska] __veska_screenshot: invalid UTF-8 in out_path: invalid utf-8 sequence of "
              "1 bytes from index " +
                  std::to_string(bad.find('\xff')) + "\n"},
        {nul, "[veska] __veska_screenshot: invalid UTF-8 in out_path: NUL byte at index " +
                  std::to_string(nul.find('\0')) + "\n"},
    };
    for (const Case& c : cases) {
        const Shot s = shoot(c.path, 1.0);
        EXPECT_EQ(s.result, 1);
        EXPECT_EQ(s.err, c.line);
        // SetUp left the folder absent, so its absence now shows that the path is checked before
        // anything touches the disk.
        EXPECT_FALSE(fs::exists(dir_)) << "nothing is created, not even a folder";
    }
    veska::host::StderrCapture capture;
    // Called directly, since shoot() always passes the address of a real string.
    EXPECT_EQ(shoot_(nullptr, 0, nullptr, 9, 1.0), 1) << "a null path with a length";
    EXPECT_EQ(
        capture.finish(),
        "[veska] __veska_screenshot: invalid UTF-8 in out_path: null pointer with length 9\n");
}

TEST_F(Screenshot, AnotherPluginsStateGivesTheRestoreLineAndTheDefaults) {
    const fs::path with_state = dir_ / "foreign.png";
    const fs::path without = dir_ / "defaults.png";
    const Shot a = shoot(with_state.string(), 1.0, foreign_state());
    // A state that cannot be restored costs a line on stderr but not the picture, so the result is
    // still 0.
    ASSERT_EQ(a.result, 0) << a.err;
    EXPECT_EQ(a.err, "veska: screenshot state restore failed: state envelope is invalid\n");
    const Shot b = shoot(without.string(), 1.0);
    ASSERT_EQ(b.result, 0) << b.err;
    EXPECT_EQ(b.err, "");
    const Picture pic = check_png(with_state);
    expect_page(pic, 1.0);
    // Equal bytes mean that nothing of the refused state reached the editor.
    EXPECT_TRUE(read_file(with_state) == read_file(without));
}

TEST_F(Screenshot, PicturesBeyondTheGpuOrBelowOnePixelFailWithTwo) {
    // 1521 x 50 is wider than any GPU's largest texture side; 1e300 is infinite as the 32-bit
    // float the renderer uses; 1e-300 comes to zero pixels. None of them may abort the host.
    const std::string line =
        std::string("[veska screenshot] panic in render for ") + WRAPPER + ": " + NO_PICTURE + "\n";
    // At 50 the picture would be 76050 pixels wide. 1e300 is still finite as a double, so it is
    // not replaced by 2 the way infinity is in the scale test.
    for (double scale : {50.0, 1e300, 1e-300}) {
        SCOPED_TRACE(scale);
        const fs::path out = dir_ / "huge.png";
        const Shot s = shoot(out.string(), scale);
        EXPECT_EQ(s.result, 2);
        EXPECT_EQ(s.err, line);
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(Screenshot, TwoAtOnceEachGetTheirOwnScale) {
    const fs::path one = dir_ / "one.png";
    const fs::path other = dir_ / "other.png";
    std::int32_t r1 = -1;
    std::int32_t r2 = -1;
    // Calls the function directly and leaves stderr alone, as two captures at once would compete
    // for the same stream. The string is local to the call, so each thread's path lives until its
    // render is done.
    auto call = [](const fs::path& p, double scale, std::int32_t& r) {
        const std::string s = p.string();
        r = shoot_(nullptr, 0, reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), scale);
    };
    // std::thread copies its arguments, so the results have to go in through std::ref. Each thread
    // writes only its own variable.
    std::thread a(call, std::cref(one), 1.0, std::ref(r1));
    std::thread b(call, std::cref(other), 1.5, std::ref(r2));
    // Both threads are joined before the first ASSERT, because leaving the test with a running
    // thread object would end the process.
    a.join();
    b.join();
    ASSERT_EQ(r1, 0);
    ASSERT_EQ(r2, 0);
    EXPECT_EQ(check_png(one).width, 1521u);
    EXPECT_EQ(check_png(other).width, 2281u);
}

// What a shell command printed on standard output, and its wait status (-1 when it could not
// be started).
std::string command_output(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) {
        if (status != nullptr) {
            *status = -1;
        }
        return out;
    }
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    const int result = ::pclose(p);
    if (status != nullptr) {
        *status = result;
    }
    return out;
}

// ---- Each back end, chosen by hiding the other's library from the loader ----

// Run in a child process by the tests below: one screenshot into VESKA_TEST_SHOT_PATH at
// VESKA_TEST_SHOT_SCALE, its result printed as "result <n>". Disabled, so that only a parent
// that sets both runs it.
TEST(ScreenshotChild, DISABLED_WritesTheGivenFile) {
    const char* path = std::getenv("VESKA_TEST_SHOT_PATH");
    const char* scale = std::getenv("VESKA_TEST_SHOT_SCALE");
    ASSERT_NE(path, nullptr);
    ASSERT_NE(scale, nullptr);
    void* lib = ::dlopen(e2e::TORVELLIN.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    auto* shoot = reinterpret_cast<ScreenshotFn*>(::dlsym(lib, "__veska_screenshot"));
    ASSERT_NE(shoot, nullptr);
    const std::string out(path);
    const std::int32_t result = shoot(nullptr, 0, reinterpret_cast<const std::uint8_t*>(out.data()),
                                      out.size(), std::strtod(scale, nullptr));
    std::printf("result %d\n", static_cast<int>(result));
    ::dlclose(lib);
}

constexpr const char* VALIDATION_MANIFEST =
    "/usr/share/vulkan/explicit_layer.d/VkLayer_khronos_validation.json";

// The child's whole output, and the validation layer's log when it ran under one.
struct ChildShot {
    int status = -1;
    std::string output;
    std::string validation;
    bool says(std::int32_t result) const {
        return output.find("result " + std::to_string(result) + "\n") != std::string::npos;
    }
};

// Runs ScreenshotChild in a process whose dynamic loader first finds an empty file for each
// hidden name, so that dlopen of those libraries fails there as on a machine without them.
// Vulkan in the child runs under the Khronos validation layer when it is installed, its messages
// written to a file.
ChildShot shoot_in_child(const fs::path& dir, const std::vector<std::string>& hidden, double scale,
                         const fs::path& out) {
    std::string name = "without";
    for (const std::string& h : hidden) {
        name += "-" + h;
    }
    const fs::path hide = dir / name;
    std::string env = "LD_LIBRARY_PATH='" + veska::test::hide_libraries(hide, hidden) + "'";
    const fs::path validation_log = hide / "validation.txt";
    if (fs::exists(VALIDATION_MANIFEST)) {
        std::ofstream(hide / "vk_layer_settings.txt")
            << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
            << "khronos_validation.report_flags = error,warn,perf\n"
            << "khronos_validation.log_filename = " << validation_log.string() << "\n";
        env += " VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation VK_LAYER_SETTINGS_PATH='" +
               (hide / "vk_layer_settings.txt").string() + "'";
    }
    char scale_text[32];
    std::snprintf(scale_text, sizeof scale_text, "%.17g", scale);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string cmd = env + " VESKA_TEST_SHOT_PATH='" + out.string() +
                            "' VESKA_TEST_SHOT_SCALE=" + scale_text + " '" + self +
                            "' --gtest_filter=ScreenshotChild.DISABLED_WritesTheGivenFile"
                            " --gtest_also_run_disabled_tests 2>&1";
    ChildShot shot;
    shot.output = command_output(cmd, &shot.status);
    if (fs::exists(validation_log)) {
        const Bytes log = read_file(validation_log);
        shot.validation.assign(log.begin(), log.end());
    }
    return shot;
}

TEST_F(Screenshot, VulkanAndOpenGlEsEachAloneGiveTheSamePicture) {
    // Without libEGL.so.1 only Vulkan can serve; without libvulkan.so.1 only OpenGL ES. Every
    // channel of at least 99.9 % of the pixels agrees within 2, at each scale.
    for (double scale : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        Picture pics[2];
        const char* hidden[2] = {"libEGL.so.1", "libvulkan.so.1"};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(std::string("hidden: ") + hidden[i]);
            const fs::path out = dir_ / (std::string(hidden[i]) + ".png");
            const ChildShot child = shoot_in_child(dir_, {hidden[i]}, scale, out);
            ASSERT_EQ(child.status, 0) << child.output;
            ASSERT_TRUE(child.says(0)) << child.output;
            EXPECT_EQ(child.validation, "") << "validation messages on Vulkan";
            pics[i] = check_png(out);
            expect_page(pics[i], scale);
        }
        ASSERT_EQ(pics[0].width, pics[1].width);
        ASSERT_EQ(pics[0].height, pics[1].height);
        ASSERT_EQ(pics[0].rgba.size(), pics[1].rgba.size());
        const std::size_t differing = veska::test::difference(pics[0].rgba, pics[1].rgba).pixels;
        EXPECT_LE(differing * 1000, pics[0].rgba.size() / 4) << differing << " pixels differ";
    }
}

TEST_F(Screenshot, WithoutAnyGpuLibraryTheScreenshotFailsWithTwo) {
    // No back end has a device: the export answers 2 with the guard's line, and writes nothing.
    const fs::path out = dir_ / "none.png";
    const ChildShot child = shoot_in_child(dir_, {"libEGL.so.1", "libvulkan.so.1"}, 1.0, out);
    ASSERT_EQ(child.status, 0) << child.output;
    EXPECT_TRUE(child.says(2)) << child.output;
    EXPECT_NE(child.output.find(std::string("[veska screenshot] panic in render for ") + WRAPPER +
                                ": " + NO_PICTURE + "\n"),
              std::string::npos)
        << child.output;
    EXPECT_FALSE(fs::exists(out));
}

// The GPU and X11 client libraries are opened at run time, so that a machine without them loads
// the plug-in and processes audio.
TEST(ScreenshotLibrary, NoToolkitSymbolAndNoGpuOrX11LibraryLinked) {
    const std::string symbols = command_output("nm -D '" + e2e::TORVELLIN + "'");
    ASSERT_NE(symbols.find("__veska_screenshot"), std::string::npos) << symbols;
    for (const char* needle : {"ImGui", "imgui", "stbtt", "stbrp"}) {
        EXPECT_EQ(symbols.find(needle), std::string::npos) << needle << " in\n" << symbols;
    }
    const std::string dynamic = command_output("readelf -d '" + e2e::TORVELLIN + "'");
    ASSERT_NE(dynamic.find("(NEEDED)"), std::string::npos) << dynamic;
    for (const char* lib : {"libEGL", "libGLESv2", "libGL.", "libvulkan", "libOpenGL", "libX11",
                            "libxcb", "libxkbcommon"}) {
        EXPECT_EQ(dynamic.find(lib), std::string::npos) << lib << " is linked:\n" << dynamic;
    }
}

} // namespace
