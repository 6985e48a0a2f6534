// The screenshot driver over a fake plug-in whose editor reports what it saw: the path checks,
// the scale it was built at, the state restore, the failures and their lines, and that the
// scale override never outlives a screenshot, nor two screenshots overlap.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "stub_params.hpp"
#include "veska/clap/screenshot.hpp"
#include "veska/clap/state_envelope.hpp"
#include "veska/core/fnv1a.hpp"
#include "veska/gui/editor_scale.hpp"

namespace veska {
namespace {

namespace fs = std::filesystem;

// Its hash is the identity that a saved state must carry to be restored.
constexpr const char* PLUGIN_ID = "com.kestrin.screenshot-test";
constexpr const char* WRAPPER = "test::__veska_runtime::__HotShellWrapper";

// One parameter, id 7, plain value stored as given.
class FakeParams final : public veska::test::StubParams {
public:
    // The default differs from the 9.0 that the state test restores, so a recorded value tells
    // whether the restore took effect. It is atomic so that reads and writes from different
    // threads are defined.
    std::atomic<double> seven{2.5};

    std::uint32_t param_count() const noexcept override { return 1; }
    std::optional<double> get_plain(std::uint32_t id) const noexcept override {
        return id == 7 ? std::optional<double>(seven.load()) : std::nullopt;
    }
    void set_plain(std::uint32_t id, double plain) noexcept override {
        if (id == 7) {
            seven = plain;
        }
    }
};

// What the fake editor does and what it saw.
struct Script {
    enum class Answer { Picture, Nothing, Throw };
    Answer answer = Answer::Picture;
    bool no_editor = false;
    // How long a screenshot stays inside the editor; a longer stay makes an overlap between
    // threads more likely to be caught.
    std::chrono::milliseconds hold{0};

    // Counts the screenshots running at this moment; max_inside keeps the highest count reached,
    // so 1 means that no two overlapped.
    std::atomic<int> inside{0};
    std::atomic<int> max_inside{0};
    std::atomic<int> built{0};
    std::atomic<int> dropped{0};
    // The mutex guards this vector and seen_value while screenshots run. The tests read them
    // without it, after the calls have returned or the threads were joined.
    std::vector<double> built_at_override; // the override while the builder ran
    std::vector<double> seen_value;        // parameter 7 during the screenshot
    std::mutex mutex;
};

// Stands in for an editor without opening a window: open() refuses, and the driver is expected to
// need just screenshot(). It holds a reference to the Script, which must outlive it.
class FakeEditor final : public Editor {
public:
    explicit FakeEditor(Script& s) : s_(s) {}
    ~FakeEditor() override {
        ++s_.dropped;
        // The override must still be set while the editor goes away.
        EXPECT_TRUE(screenshot_scale_override().has_value());
    }
    EditorSize size() const override { return {2, 1}; }
    bool open(ParentWindowKind, std::uint64_t, const EditorContext&) override { return false; }
    void close() override {}
    bool set_size(std::uint32_t, std::uint32_t) override { return false; }
    bool can_resize() const override { return false; }
    EditorSize min_size() const override { return {1, 1}; }
    EditorSize max_size() const override { return {2, 1}; }
    std::optional<AspectRatio> aspect_ratio() const override { return std::nullopt; }
    void set_scale(double) override {}
    void set_follow_system_scale(bool) override {}
    void state_changed() override {}
    std::optional<EditorScreenshot> screenshot(std::shared_ptr<Params> params) override {
        const int now = ++s_.inside;
        int seen = s_.max_inside.load();
        // Raises the maximum without losing a higher value from another thread. With now = 2 and
        // seen = 1 the swap stores 2; if another thread stored 3 first, the swap fails, seen
        // becomes 3 and the loop ends.
        while (now > seen && !s_.max_inside.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(s_.hold);
        {
            std::lock_guard<std::mutex> lock(s_.mutex);
            // A parameter that is missing would be recorded as -1.0, which no test expects.
            s_.seen_value.push_back(params->get_plain(7).value_or(-1.0));
        }
        // Done before the switch, so the count is also right when the answer is to return nothing
        // or to throw.
        --s_.inside;
        switch (s_.answer) {
        case Script::Answer::Nothing:
            return std::nullopt;
        case Script::Answer::Throw:
            throw std::runtime_error("renderer broke");
        case Script::Answer::Picture:
            break;
        }
        // Two RGBA pixels, one red and one blue: 2 x 1 x 4 = 8 bytes, in line with size().
        return EditorScreenshot{{255, 0, 0, 255, 0, 0, 255, 255}, 2, 1};
    }

private:
    Script& s_;
};

PluginExport make_export(Script& script) {
    PluginExport e;
    e.info.id = PLUGIN_ID;
    // Makes new parameters on each call, so a value restored for one screenshot cannot show up in
    // the next.
    e.create = [] { return PluginParts{std::make_shared<FakeParams>(), nullptr}; };
    e.wrapper_type_name = WRAPPER;
    e.editor_builder = [&script](std::shared_ptr<Params>) -> std::unique_ptr<Editor> {
        ++script.built;
        {
            std::lock_guard<std::mutex> lock(script.mutex);
            // 0.0 stands for no override at all, so a builder that ran without one would fail the
            // comparisons of scales.
            script.built_at_override.push_back(screenshot_scale_override().value_or(0.0));
        }
        // Checked after the counting and recording, so a build that yields no editor still leaves
        // its trace in the script.
        if (script.no_editor) {
            return nullptr;
        }
        return std::make_unique<FakeEditor>(script);
    };
    return e;
}

class ScreenshotDriver : public ::testing::Test {
protected:
    // The process id and test name keep parallel runs apart. The folder is removed but not
    // created, because the tests check that the driver makes it, or that it does not.
    ScreenshotDriver() {
        dir_ = fs::temp_directory_path() /
               ("veska_screenshot_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
    }
    ~ScreenshotDriver() override { fs::remove_all(dir_); }

    // Passes the path as bytes with a length, so NUL bytes and broken UTF-8 reach the driver
    // unchanged. The default state is an empty span with a null pointer, which means no state.
    std::int32_t shoot(const std::string& path, double scale,
                       std::span<const std::uint8_t> state = {}) {
        return screenshot_to_file(export_, state.data(), state.size(),
                                  reinterpret_cast<const std::uint8_t*>(path.data()), path.size(),
                                  scale);
    }
    // The call's standard-error text.
    template <typename F> std::string stderr_of(F&& f) {
        ::testing::internal::CaptureStderr();
        // Capturing is process-wide and cannot be nested, so f must not call stderr_of itself, and
        // it has to return normally for the capture to end.
        f();
        return ::testing::internal::GetCapturedStderr();
    }

    // Declared before export_, whose editor builder keeps a reference to it; members are destroyed
    // in reverse order, so the script outlives that reference.
    Script script_;
    PluginExport export_ = make_export(script_);
    fs::path dir_;
};

TEST_F(ScreenshotDriver, WritesThePictureIntoNewFolders) {
    const fs::path out = dir_ / "a" / "b" / "shot.png";
    std::int32_t result = -1;
    EXPECT_EQ(stderr_of([&] { result = shoot(out.string(), 1.5); }), "");
    EXPECT_EQ(result, SCREENSHOT_OK);
    std::ifstream in(out, std::ios::binary);
    // Starts as zeros, so a file that is missing or too short fails the comparison with the PNG
    // signature.
    char sig[8] = {};
    in.read(sig, 8);
    EXPECT_EQ(std::string(sig, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(script_.built_at_override, (std::vector<double>{1.5}));
    EXPECT_EQ(script_.dropped.load(), 1);
    EXPECT_FALSE(screenshot_scale_override().has_value());
}

TEST_F(ScreenshotDriver, BadScalesRenderAtTwo) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double scale : {0.0, -0.0, -1.0, std::nan(""), inf, -inf}) {
        EXPECT_EQ(shoot((dir_ / "s.png").string(), scale), SCREENSHOT_OK) << scale;
    }
    // Six scales were tried and each became 2.0. The parentheses matter: with braces this would be
    // the two values 6.0 and 2.0.
    EXPECT_EQ(script_.built_at_override, std::vector<double>(6, 2.0));
    // Tiny and huge but valid scales are the editor's business (its renderer refuses them).
    EXPECT_EQ(shoot((dir_ / "s.png").string(), 1e-300), SCREENSHOT_OK);
    EXPECT_EQ(script_.built_at_override.back(), 1e-300);
}

TEST_F(ScreenshotDriver, PathsThatAreNotAcceptableAreRefusedBeforeAnything) {
    struct Case {
        std::string bytes;
        std::string why;
    };
    // The expected texts stop before the index, which depends on the length of the temporary
    // folder's path. The length 8 keeps the NUL and what follows it in the third path.
    const Case cases[] = {
        {(dir_ / "bad\xff.png").string(), "invalid utf-8 sequence of 1 bytes from index "},
        {(dir_ / "cut\xe2\x82").string(), "incomplete utf-8 byte sequence from index "},
        {(dir_ / "sub").string() + std::string("/x\0y.png", 8), "NUL byte at index "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::int32_t result = -1;
        const std::string err = stderr_of([&] { result = shoot(c.bytes, 1.0); });
        EXPECT_EQ(result, SCREENSHOT_BAD_PATH);
        // rfind from position 0 can match just at the start, so this is a prefix test.
        EXPECT_EQ(err.rfind("[veska] __veska_screenshot: invalid UTF-8 in out_path: " + c.why, 0),
                  0u)
            << err;
        EXPECT_EQ(err.back(), '\n');
    }
    std::int32_t result = -1;
    // A null path with a length must be refused without reading the 12 bytes that it claims.
    const std::string err =
        stderr_of([&] { result = screenshot_to_file(export_, nullptr, 0, nullptr, 12, 1.0); });
    EXPECT_EQ(result, SCREENSHOT_BAD_PATH);
    EXPECT_EQ(
        err,
        "[veska] __veska_screenshot: invalid UTF-8 in out_path: null pointer with length 12\n");
    EXPECT_FALSE(fs::exists(dir_)) << "not even the folders are made";
    EXPECT_EQ(script_.built.load(), 0) << "nothing is rendered";
}

TEST_F(ScreenshotDriver, StateIsRestoredOrReportedAndTheDefaultsShow) {
    const std::uint32_t ids[] = {7};
    const double values[] = {9.0};
    // Both envelopes hold 9.0 for parameter 7 and differ in identity alone, so the foreign one
    // would change the picture if that check were left out.
    const auto own = StateEnvelope::write(fnv1a64(PLUGIN_ID), ids, values, {}, {});
    const auto foreign = StateEnvelope::write(fnv1a64("com.other.plugin"), ids, values, {}, {});
    const std::string out = (dir_ / "s.png").string();

    EXPECT_EQ(stderr_of([&] { EXPECT_EQ(shoot(out, 1.0, own), SCREENSHOT_OK); }), "");
    EXPECT_EQ(stderr_of([&] { EXPECT_EQ(shoot(out, 1.0, foreign), SCREENSHOT_OK); }),
              "veska: screenshot state restore failed: state envelope is invalid\n");
    const std::uint8_t junk[] = {1, 2, 3};
    EXPECT_EQ(stderr_of([&] { EXPECT_EQ(shoot(out, 1.0, junk), SCREENSHOT_OK); }),
              "veska: screenshot state restore failed: state envelope is invalid\n");
    // A null state pointer means no state, whatever the length says.
    EXPECT_EQ(screenshot_to_file(export_, nullptr, 40,
                                 reinterpret_cast<const std::uint8_t*>(out.data()), out.size(),
                                 1.0),
              SCREENSHOT_OK);
    // Only the first call restores its state. The foreign state, the junk and the null pointer
    // leave 2.5, and the picture is still made.
    EXPECT_EQ(script_.seen_value, (std::vector<double>{9.0, 2.5, 2.5, 2.5}))
        << "each screenshot starts from a fresh plug-in";
}

TEST_F(ScreenshotDriver, FailuresEndWithTheGuardLineAndClearTheOverride) {
    struct Case {
        const char* what;
        bool no_editor;
        Script::Answer answer;
        std::string message;
    };
    // The first message itself starts with the wrapper name, so the name appears twice in that
    // line.
    const Case cases[] = {
        {"no editor", true, Script::Answer::Picture,
         std::string(WRAPPER) +
             " returned no editor from PluginExport::editor_builder; screenshot rendering needs "
             "one"},
        {"no picture", false, Script::Answer::Nothing,
         "the editor returned nothing from Editor::screenshot(); a custom editor implementation "
         "must provide RGBA pixels"},
        {"editor throws", false, Script::Answer::Throw, "renderer broke"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both fields are set on each pass because the script is shared by all three cases.
        script_.no_editor = c.no_editor;
        script_.answer = c.answer;
        const fs::path out = dir_ / (std::string(c.what) + ".png");
        std::int32_t result = -1;
        const std::string err = stderr_of([&] { result = shoot(out.string(), 1.0); });
        EXPECT_EQ(result, SCREENSHOT_FAILED);
        EXPECT_EQ(err, "[veska screenshot] panic in render for " + std::string(WRAPPER) + ": " +
                           c.message + "\n");
        EXPECT_FALSE(screenshot_scale_override().has_value());
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(ScreenshotDriver, WriteFailuresAreReportedThroughTheGuard) {
    // The parent "folder" is a file: the folders cannot be made, then the file cannot be created.
    fs::create_directories(dir_);
    // The temporary stream closes at the end of this statement, so the file exists before the
    // screenshot tries to use it as a folder.
    std::ofstream(dir_ / "file") << "x";
    const std::string out = (dir_ / "file" / "shot.png").string();
    std::int32_t result = -1;
    const std::string err = stderr_of([&] { result = shoot(out, 1.0); });
    EXPECT_EQ(result, SCREENSHOT_FAILED);
    // The line goes on with a reason that this test does not pin down, so just the part before it
    // is compared.
    EXPECT_EQ(err.rfind("[veska screenshot] panic in render for " + std::string(WRAPPER) +
                            ": Failed to create " + out + ": ",
                        0),
              0u)
        << err;
}

TEST_F(ScreenshotDriver, ScreenshotsOfOneProcessDoNotOverlap) {
    script_.hold = std::chrono::milliseconds(20);
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, since the loop changes it while the threads run; each thread
        // needs its own file name and scale.
        threads.emplace_back([&, t] {
            const std::string out = (dir_ / ("t" + std::to_string(t) + ".png")).string();
            if (shoot(out, 1.0 + t) == SCREENSHOT_OK) {
                ++ok;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(ok.load(), 4);
    EXPECT_EQ(script_.max_inside.load(), 1);
    std::vector<double> scales = script_.built_at_override;
    // The order in which the threads get their turn is not fixed, so the scales are sorted before
    // comparing.
    std::sort(scales.begin(), scales.end());
    EXPECT_EQ(scales, (std::vector<double>{1.0, 2.0, 3.0, 4.0})) << "each saw its own scale";
}

TEST(Utf8ErrorDescription, Table) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::optional<std::string> want;
    };
    // The index is where the faulty sequence starts, and the count covers the bytes that were
    // valid so far: in x E2 82 y two bytes fit before y breaks the sequence, giving 2 from index
    // 1. When the second byte is already not allowed, as in E0 80 or F4 90, the count is 1. Input
    // that ends inside a sequence is called incomplete instead.
    const Case cases[] = {
        {{}, std::nullopt},
        {{'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x8E, 0xB5}, std::nullopt},
        {{'a', 0x80}, "invalid utf-8 sequence of 1 bytes from index 1"},
        {{0xC0, 0xAF}, "invalid utf-8 sequence of 1 bytes from index 0"},       // overlong
        {{0xE0, 0x80, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"}, // overlong
        {{0xED, 0xA0, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"}, // surrogate
        {{0xF4, 0x90, 0x80, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},
        {{0xF5}, "invalid utf-8 sequence of 1 bytes from index 0"},
        {{'x', 0xE2, 0x82, 'y'}, "invalid utf-8 sequence of 2 bytes from index 1"},
        {{0xF0, 0x9F, 0x8E, 'z'}, "invalid utf-8 sequence of 3 bytes from index 0"},
        {{'x', 'y', 0xE2, 0x82}, "incomplete utf-8 byte sequence from index 2"},
        {{0xF0}, "incomplete utf-8 byte sequence from index 0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_error_description(c.bytes), c.want) << c.want.value_or("valid");
    }
}

} // namespace
} // namespace veska
