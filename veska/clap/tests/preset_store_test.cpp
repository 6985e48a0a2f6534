/*
 * Checks how preset files are parsed, named, located and scanned, from bytes in memory up to
 * folder trees on disk. Small builders wrap a parameter envelope and a header text into one file
 * image, which the frame tests damage and the scan tests write into temporary folders. Scans
 * return presets in walk order, so comparing the names also checks the order. Some tests touch
 * process-wide state, the environment and the remembered plug-in path, and so depend on what ran
 * before them.
 */
#include "veska/clap/preset_store.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "preset_fixture.hpp"
#include "veska/clap/state_envelope.hpp"
#include "veska/core/fnv1a.hpp"

namespace veska {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::put_u32;
using test::put_u64;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

constexpr std::string_view VENDOR = "Kestrin";
constexpr std::string_view NAME = "Torvellin";
constexpr std::string_view EXTENSION = "kestrinpreset";
constexpr std::string_view FOLDER_SETTING = "kestrin/torvellin";
// Ties a preset to its plug-in: a file whose envelope carries the hash of another id is refused on
// reading, whatever its header says.
const std::uint64_t IDENTITY = fnv1a64("com.kestrin.torvellin");

// Ids and values pair up by position, so parameter 2 holds -12.0. Passing another identity gives
// an equally well-formed envelope that belongs to a different plug-in.
Bytes envelope_for(std::uint64_t identity = IDENTITY) {
    const std::vector<std::uint32_t> ids = {1, 2, 3};
    const std::vector<double> values = {0.5, -12.0, 1.0};
    return StateEnvelope::write(identity, ids, values, {}, {});
}

Bytes preset_bytes(std::string_view header, const Bytes& envelope) {
    return test::preset_file(header, envelope);
}

// Also used for folders that nothing else creates, such as factory_/sub, so it relies on
// write_file making missing parents.
void write_preset(const fs::path& path, std::string_view header,
                  std::uint64_t identity = IDENTITY) {
    write_file(path, preset_bytes(header, envelope_for(identity)));
}

// Keeps order and duplicates, so comparing with a literal list fails on a wrong order as well as
// on a missing or extra preset.
std::vector<std::string> names_of(const std::vector<Preset>& presets) {
    std::vector<std::string> out;
    for (const Preset& p : presets) {
        out.push_back(p.name);
    }
    return out;
}

// ---- header text ----

TEST(PresetHeader, LinesSplitAtTheFirstEqualsAndKeysMatchExactly) {
    // Name=ignored comes after name=A=B, so matching keys without regard to case would replace the
    // name. The line without an equals sign and the unknown key are skipped and parsing goes on.
    // Comment and category are present but empty, which reads as not set.
    const PresetHeader h = parse_preset_header("uuid=u-1\r\n"
                                               "name=A=B\n"
                                               "Name=ignored\n"
                                               " author=ignored\n"
                                               "no equals sign\n"
                                               "author=Someone\n"
                                               "comment=\n"
                                               "category=\n"
                                               "unknown=x\n"
                                               "uuid=u-2"); // later line wins, no final line feed
    EXPECT_EQ(h.uuid, "u-2");
    EXPECT_EQ(h.name, "A=B");
    EXPECT_EQ(h.author, "Someone");
    EXPECT_EQ(h.comment, std::nullopt);
    EXPECT_EQ(h.category, std::nullopt);
    EXPECT_FALSE(h.is_default);
}

TEST(PresetHeader, CarriageReturnIsDroppedOnlyAtTheLineEnd) {
    const PresetHeader h = parse_preset_header("name=a\rb\r\n");
    EXPECT_EQ(h.name, "a\rb");
}

TEST(PresetHeader, DefaultIsTrueOnlyForExactlyOne) {
    // The value is compared as text, with no trimming and no number parsing, so " 1" and "10" both
    // fail. "default=1\r" still counts: the carriage return is dropped even on a last line without
    // a line feed.
    const struct {
        std::string_view line;
        bool expected;
    } cases[] = {
        {"default=1", true},   {"default=1\r", true}, {"default=true", false},
        {"default= 1", false}, {"default=", false},   {"default=10", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parse_preset_header(c.line).is_default, c.expected);
    }
}

TEST(PresetHeader, TagsDropEmptyPiecesAndKeepSpaces) {
    // Splitting at the commas gives five pieces: a, nothing, "b ", c, nothing. The two empty ones
    // go, the space after b stays.
    EXPECT_EQ(parse_preset_header("tags=a,,b ,c,").tags,
              (std::vector<std::string>{"a", "b ", "c"}));
    EXPECT_TRUE(parse_preset_header("tags=").tags.empty());
    // A later tags line replaces the earlier list rather than adding to it.
    EXPECT_EQ(parse_preset_header("tags=x,y\ntags=z").tags, (std::vector<std::string>{"z"}));
}

// ---- file frame ----

TEST(PresetFrame, AcceptsTheFrameAndIgnoresTrailingBytes) {
    // The envelope's length field decides where it stops, not the end of the file: the two extra
    // bytes must neither cause a refusal nor show up in the parsed envelope.
    const Bytes envelope = envelope_for();
    Bytes file = preset_bytes("name=P", envelope);
    file.push_back(0xEE);
    file.push_back(0xFF);
    const auto parsed = parse_preset(file);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->header.name, "P");
    EXPECT_EQ(parsed->envelope, envelope);
}

// The offsets below follow the frame: magic at 0, version at 4, header length at 8, header from
// 12, an eight-byte envelope length at 12 + n and the envelope from 20 + n. With n = 6 the last
// two are 18 and 26. Another header text in good needs another n.
TEST(PresetFrame, RejectsBrokenFrames) {
    const Bytes good = preset_bytes("name=P", envelope_for());
    const std::size_t n = 6; // header length of "name=P"

    // Each edit gets a fresh copy of good, so a case has one defect and no edit leaks into the
    // next case.
    const auto with = [&](auto edit) {
        Bytes b = good;
        edit(b);
        return b;
    };
    // Writes in place, low byte first and without a bounds check, so at + 4 must not pass the end
    // of b.
    const auto set_u32 = [](Bytes& b, std::size_t at, std::uint32_t v) {
        for (std::size_t i = 0; i < 4; ++i) {
            b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    };
    const auto set_u64 = [](Bytes& b, std::size_t at, std::uint64_t v) {
        for (std::size_t i = 0; i < 8; ++i) {
            b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    };

    // Several cases sit right at a limit. Eleven bytes is one short of the fixed start, and 12 + n
    // + 7 leaves seven of the eight length bytes. good.size() - 20 - n is the true envelope
    // length, so adding 1 claims one byte too many. The overflow case claims 2^64 - 11 bytes;
    // added to offset 26 that wraps to 15, so a check of offset plus length against the file size
    // would pass it. Byte 12 + 5 is the P, and 0xC3 there opens a sequence that the header ends
    // before completing.
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"eleven bytes", Bytes(good.begin(), good.begin() + 11)},
        {"wrong magic", with([](Bytes& b) { b[0] = 'X'; })},
        {"lower-case magic", with([](Bytes& b) { b[1] = 'k'; })},
        {"version 2", with([&](Bytes& b) { set_u32(b, 4, 2); })},
        {"version 0", with([&](Bytes& b) { set_u32(b, 4, 0); })},
        {"header length past the end", with([&](Bytes& b) { set_u32(b, 8, 0xFFFFFFFFu); })},
        {"no room for the envelope length", Bytes(good.begin(), good.begin() + 12 + n + 7)},
        {"envelope length past the end",
         with([&](Bytes& b) { set_u64(b, 12 + n, good.size() - 20 - n + 1); })},
        {"envelope length that overflows",
         with([&](Bytes& b) { set_u64(b, 12 + n, ~std::uint64_t{0} - 10); })},
        {"truncated envelope", Bytes(good.begin(), good.end() - 1)},
        {"header not UTF-8", with([](Bytes& b) { b[12 + 5] = 0xC3; })},
        {"header with a surrogate", preset_bytes("name=\xED\xA0\x80", envelope_for())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(parse_preset(c.bytes));
    }
}

// ---- names ----

TEST(PresetNames, SanitizeFileName) {
    // A run of replaced characters gives a single "-", but a "-" already in the text is not part
    // of the run, so "a-/b" has two. Dots, dashes and white space are trimmed at both ends, which
    // leaves nothing of "///". The NUL case needs its explicit length, since a bare literal would
    // end at the NUL.
    const struct {
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"a/b::c", "a-b-c"},
        {" .x. ", "x"},
        {"Kestrin", "Kestrin"},
        {"a\\b|c?d*e\"f<g>h", "a-b-c-d-e-f-g-h"},
        {std::string_view("a\0b", 3), "a-b"},
        {"a\tb\u007Fc", "a-b-c"},
        {"a\u0085b", "a-b"},      // a C1 control
        {"a\u00A0b", "a\u00A0b"}, // no-break space stays inside
        {"\u00A0x\u3000", "x"},   // Unicode white space trimmed at the ends
        {"a-/b", "a--b"},         // only replaced characters merge into one "-"
        {"--..x..--", "x"},
        {"///", ""},
        {"", ""},
        {"h\xC3\xA9llo w\xC3\xB6rld", "h\xC3\xA9llo w\xC3\xB6rld"},
        {"a\xFF/b", "a\xFF-b"}, // a stray byte is kept as it is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in));
        EXPECT_EQ(sanitize_file_name(c.in), c.out);
    }
}

TEST(PresetNames, PresetFolderPath) {
    // Both kinds of slash separate, and empty or "." pieces drop out. That makes "/abs/path"
    // relative, so joining it to a data folder cannot replace that folder. A ".." piece refuses
    // the whole setting, even with spaces around it, so the result cannot climb out of the folder
    // it is joined to.
    const struct {
        std::string_view setting;
        std::optional<fs::path> path;
    } cases[] = {
        {"kestrin/torvellin", fs::path("kestrin/torvellin")},
        {"kestrin\\torvellin", fs::path("kestrin/torvellin")},
        {" a / ./ b /", fs::path("a/b")},
        {"a:b/c", fs::path("a-b/c")},
        {"/abs/path", fs::path("abs/path")}, // never absolute
        {"...", std::nullopt},               // sanitizes to nothing
        {"../x", std::nullopt},
        {"a/ .. /b", std::nullopt},
        {"", std::nullopt},
        {" / . / ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting));
        EXPECT_EQ(preset_folder_path(c.setting), c.path);
    }
}

TEST(PresetNames, CheckPresetExtension) {
    const std::string letters_64(64, 'a');
    const std::string letters_65(65, 'a');
    // Leading dots and surrounding white space, U+3000 included, are trimmed and the case is kept.
    // A hyphen is accepted inside a name but not at its start. The character error quotes the
    // setting as given, spaces included, while the reserved error quotes the trimmed name behind
    // one dot.
    const struct {
        std::string in;
        std::optional<std::string> extension;
        std::string error;
    } cases[] = {
        {"kestrinpreset", "kestrinpreset", ""},
        {".kestrinpreset", "kestrinpreset", ""},
        {" \t..KestrinPreset\xE3\x80\x80", "KestrinPreset", ""},
        {"a-b_9", "a-b_9", ""},
        {"9x", "9x", ""},
        {letters_64, letters_64, ""},
        {"", std::nullopt, "preset extension must not be empty"},
        {" . ", std::nullopt, "preset extension must not be empty"},
        {letters_65, std::nullopt,
         "preset extension \"" + letters_65 + "\" is too long (max 64 chars)"},
        {"my preset", std::nullopt,
         "preset extension \"my preset\" may only contain ASCII letters, digits, `-`, or `_`"},
        {" -ab", std::nullopt,
         "preset extension \" -ab\" may only contain ASCII letters, digits, `-`, or `_`"},
        {"pr\xC3\xA9set", std::nullopt,
         "preset extension \"pr\xC3\xA9set\" may only contain ASCII letters, digits, `-`, or "
         "`_`"},
        {"VSTPRESET", std::nullopt,
         "preset extension \".VSTPRESET\" is reserved by another preset/archive format"},
        {" .zip", std::nullopt,
         "preset extension \".zip\" is reserved by another preset/archive format"},
        {"aupreset", std::nullopt,
         "preset extension \".aupreset\" is reserved by another preset/archive format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const PresetExtensionCheck r = check_preset_extension(c.in);
        EXPECT_EQ(r.extension, c.extension);
        EXPECT_EQ(r.error, c.error);
    }
}

TEST(PresetNames, PresetUriSanitizesNamesButNotTheUuid) {
    // Vendor and name lose what a file name may not hold, while the slash and the space in the
    // uuid pass through. An empty uuid still leaves the final slash.
    EXPECT_EQ(preset_uri(VENDOR, NAME, "1234-ab"), "veska-preset://Kestrin/Torvellin/1234-ab");
    EXPECT_EQ(preset_uri("Kes/trin", " Torv:ellin.", "a/b c"),
              "veska-preset://Kes-trin/Torv-ellin/a/b c");
    EXPECT_EQ(preset_uri(VENDOR, NAME, ""), "veska-preset://Kestrin/Torvellin/");
}

TEST(PresetNames, SamePathComponents) {
    // The comparison works on the text of the components, so these paths need not exist.
    EXPECT_TRUE(same_path_components("/a/b", "/a/b/"));
    EXPECT_TRUE(same_path_components("/a/./b", "/a//b"));
    EXPECT_FALSE(same_path_components("/a/b", "/a/b/c"));
    EXPECT_FALSE(same_path_components("/a/b", "a/b"));
    EXPECT_FALSE(same_path_components("/a/B", "/a/b"));
}

// ---- folders ----

TEST(PresetFolders, UserFolderFollowsTheXdgRules) {
    using Opt = std::optional<std::string_view>;
    // The environment comes in as arguments, so these rules are checked without changing the
    // process. An unusable XDG value falls back to HOME, which must itself be absolute or there is
    // no folder at all. An unusable setting is no error: it gives a folder built from vendor and
    // name under the same base.
    const struct {
        const char* what;
        std::string_view setting;
        Opt xdg;
        Opt home;
        std::optional<fs::path> expected;
    } cases[] = {
        {"XDG set", FOLDER_SETTING, "/data", "/home/u", fs::path("/data/kestrin/torvellin")},
        {"XDG unset", FOLDER_SETTING, std::nullopt, "/home/u",
         fs::path("/home/u/.local/share/kestrin/torvellin")},
        {"XDG empty counts as unset", FOLDER_SETTING, "", "/home/u",
         fs::path("/home/u/.local/share/kestrin/torvellin")},
        {"XDG relative counts as unset", FOLDER_SETTING, "data", "/home/u",
         fs::path("/home/u/.local/share/kestrin/torvellin")},
        {"neither set", FOLDER_SETTING, std::nullopt, std::nullopt, std::nullopt},
        {"HOME empty", FOLDER_SETTING, std::nullopt, "", std::nullopt},
        {"HOME relative", FOLDER_SETTING, "rel", "home/u", std::nullopt},
        {"setting with ..", "../x", "/data", std::nullopt,
         fs::path("/data/veska/Kestrin/Torvellin/presets")},
        {"no setting", "", "/data", std::nullopt,
         fs::path("/data/veska/Kestrin/Torvellin/presets")},
        {"setting without components", " / ", "/data", std::nullopt,
         fs::path("/data/veska/Kestrin/Torvellin/presets")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(user_preset_dir_from(VENDOR, NAME, c.setting, c.xdg, c.home), c.expected);
    }
    // Names that sanitize to nothing leave no empty component behind.
    EXPECT_EQ(user_preset_dir_from("//", NAME, "", "/data", std::nullopt),
              fs::path("/data/veska/Torvellin/presets"));
}

TEST(PresetFolders, UserFolderReadsTheEnvironment) {
    // The blocks keep each pair of ScopedEnv objects apart from the next. None of the expected
    // folders is created: the user lookup tells where the folder belongs, unlike the factory
    // lookup, which wants it to exist.
    const TempDir tmp;
    {
        const ScopedEnv xdg("XDG_DATA_HOME", tmp.path().string());
        const ScopedEnv home("HOME", "/nonexistent-home");
        EXPECT_EQ(user_preset_dir(VENDOR, NAME, FOLDER_SETTING),
                  tmp.path() / "kestrin" / "torvellin");
    }
    {
        const ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
        const ScopedEnv home("HOME", tmp.path().string());
        EXPECT_EQ(user_preset_dir(VENDOR, NAME, FOLDER_SETTING),
                  tmp.path() / ".local/share/kestrin/torvellin");
    }
    {
        const ScopedEnv xdg("XDG_DATA_HOME", "");
        const ScopedEnv home("HOME", std::nullopt);
        EXPECT_EQ(user_preset_dir(VENDOR, NAME, FOLDER_SETTING), std::nullopt);
    }
}

TEST(PresetFolders, FactoryFolderBesideTheLibraryOrInsideTheBundle) {
    const TempDir tmp;
    const fs::path library = tmp.path() / "Torvellin.clap";
    write_file(library, {0x7f, 'E', 'L', 'F'});
    EXPECT_EQ(factory_preset_dir_for(library), std::nullopt); // folder missing

    write_file(tmp.path() / "Torvellin.presets", {}); // a file of that name is not a folder
    EXPECT_EQ(factory_preset_dir_for(library), std::nullopt);
    // Must go first, since a folder cannot be created under a name that a file holds.
    fs::remove(tmp.path() / "Torvellin.presets");

    fs::create_directory(tmp.path() / "Torvellin.presets");
    EXPECT_EQ(factory_preset_dir_for(library), tmp.path() / "Torvellin.presets");

    // Torvellin.presets still lies beside the bundle, yet the first lookup finds nothing: for a
    // path that is a folder, the sibling is no fallback.
    const fs::path bundle = tmp.path() / "Torvellin.bundle";
    fs::create_directories(bundle);
    EXPECT_EQ(factory_preset_dir_for(bundle), std::nullopt);
    fs::create_directories(bundle / "Contents/Resources/Presets");
    EXPECT_EQ(factory_preset_dir_for(bundle), bundle / "Contents/Resources/Presets");
}

// The remembered path is process-wide and set once, so this is the binary's only test of it.
TEST(PresetFolders, RememberedPluginPathKeepsTheFirstUsableValue) {
    const TempDir tmp;
    const fs::path library = tmp.path() / "Torvellin.clap";
    write_file(library, {0});
    fs::create_directory(tmp.path() / "Torvellin.presets");

    EXPECT_EQ(factory_preset_dir(), std::nullopt);
    // Null, empty and non-UTF-8 paths are ignored without using up the single assignment;
    // otherwise the valid library below could no longer take effect.
    remember_plugin_path(nullptr);
    remember_plugin_path("");
    remember_plugin_path("/tmp/\xFF\xFE/Torvellin.clap");
    EXPECT_EQ(factory_preset_dir(), std::nullopt);

    remember_plugin_path(library.c_str());
    EXPECT_EQ(factory_preset_dir(), tmp.path() / "Torvellin.presets");

    // The second path has a presets folder of its own, so replacing the remembered path could not
    // go unnoticed.
    const TempDir other;
    fs::create_directory(other.path() / "Other.presets");
    remember_plugin_path((other.path() / "Other.clap").c_str());
    EXPECT_EQ(factory_preset_dir(), tmp.path() / "Torvellin.presets");
}

// ---- reading and scanning ----

class PresetTree : public ::testing::Test {
protected:
    // factory/ (beside a library file) and a user folder under a temporary XDG_DATA_HOME:
    //   A.KESTRINPRESET, b.kestrinpreset, d1/../d6/deep6.kestrinpreset, d1/../d7/deep7...,
    //   foreign.kestrinpreset (another plug-in), notes.txt (preset bytes, wrong extension),
    //   sub/c.veskapreset, sub/tagged.kestrinpreset (header category), truncated.kestrinpreset,
    //   .kestrinpreset (a name with no extension)
    void SetUp() override {
        factory_ = tmp_.path() / "lib" / "Torvellin.presets";
        write_file(tmp_.path() / "lib" / "Torvellin.clap", {0});
        fs::create_directories(factory_);
        write_preset(factory_ / "b.kestrinpreset", "uuid=ub\nname=b\ntags=dyn,soft\ndefault=1");
        write_preset(factory_ / "A.KESTRINPRESET", "uuid=uA\nname=A\nauthor=Kestrin\ncomment=c");
        write_preset(factory_ / "sub" / "c.veskapreset", "uuid=uc\nname=c");
        write_preset(factory_ / "sub" / "tagged.kestrinpreset", "name=tagged\ncategory=Own");
        // Well-formed except for its identity, so its absence from a scan can only come from the
        // hash.
        write_preset(factory_ / "foreign.kestrinpreset", "name=foreign",
                     fnv1a64("com.example.other"));
        write_preset(factory_ / "notes.txt", "name=notes");
        write_preset(factory_ / ".kestrinpreset", "name=hidden");
        Bytes truncated = preset_bytes("name=truncated", envelope_for());
        // The frame still announces the full envelope length, so three bytes are now missing at
        // the end.
        truncated.resize(truncated.size() - 3);
        write_file(factory_ / "truncated.kestrinpreset", truncated);
        fs::path deep = factory_;
        // The path grows by one folder per pass: level 3 writes d1/d2/d3/deep3.kestrinpreset.
        // Level 7 puts one file just beyond the depth that a scan reaches.
        for (int level = 1; level <= 7; ++level) {
            deep /= "d" + std::to_string(level);
            write_preset(deep / ("deep" + std::to_string(level) + ".kestrinpreset"),
                         "name=deep" + std::to_string(level));
        }

        xdg_ = tmp_.path() / "xdg";
        user_ = xdg_ / "kestrin" / "torvellin";
        write_preset(user_ / "mine.kestrinpreset", "uuid=um\nname=mine");
    }

    std::vector<Preset> scan(const fs::path& folder, bool user,
                             std::string_view extension = EXTENSION) const {
        return scan_presets(folder, user, VENDOR, NAME, IDENTITY, extension);
    }

    TempDir tmp_;
    fs::path factory_;
    fs::path xdg_;
    fs::path user_;
};

TEST_F(PresetTree, ScanIsDepthFirstInByteOrderWithSixLevelsBelowTheRoot) {
    // Refused files do not stop the walk: sub sorts after foreign.kestrinpreset and is still
    // reached. The result also shows that the extension matches in either case (A.KESTRINPRESET)
    // and that the legacy extension is accepted beside the configured one (c.veskapreset).
    const std::vector<Preset> found = scan(factory_, false);
    // Upper case sorts before lower case, d1 before sub, and inside each dN the folder d(N+1)
    // before the file deepN, so the deepest preset comes first; deep7 (seven levels down) is
    // not found.
    EXPECT_EQ(names_of(found),
              (std::vector<std::string>{"A", "b", "deep6", "deep5", "deep4", "deep3", "deep2",
                                        "deep1", "c", "tagged"}));
}

TEST_F(PresetTree, ScannedPresetsCarryTheirHeaderAndFolderFields) {
    const std::vector<Preset> found = scan(factory_, false);
    // Ends the test on a wrong count, because the fixed indexes below would read past the end of a
    // shorter list.
    ASSERT_EQ(found.size(), 10u);
    const Preset& a = found[0];
    EXPECT_EQ(a.uuid, "uA");
    EXPECT_EQ(a.uri, "veska-preset://Kestrin/Torvellin/uA");
    EXPECT_EQ(a.author, "Kestrin");
    EXPECT_EQ(a.comment, "c");
    EXPECT_EQ(a.category, std::nullopt); // directly in the root
    EXPECT_EQ(a.path, factory_ / "A.KESTRINPRESET");
    EXPECT_FALSE(a.is_default);
    EXPECT_FALSE(a.user_content);

    const Preset& b = found[1];
    EXPECT_TRUE(b.is_default);
    EXPECT_EQ(b.tags, (std::vector<std::string>{"dyn", "soft"}));
    EXPECT_EQ(b.author, std::nullopt);

    EXPECT_EQ(found[2].name, "deep6");
    // The category is the folder that holds the file, not the first folder below the root, which
    // would be d1.
    EXPECT_EQ(found[2].category, "d6");
    EXPECT_EQ(found[2].path, factory_ / "d1/d2/d3/d4/d5/d6/deep6.kestrinpreset");
    EXPECT_EQ(found[8].name, "c");
    EXPECT_EQ(found[8].category, "sub");
    EXPECT_EQ(found[9].category, "Own"); // the header's category beats the folder name
}

TEST_F(PresetTree, RootWithTrailingSeparatorStillGivesRootFilesNoCategory) {
    // The added slash gives the root path an empty last component, so plain path equality with a
    // file's parent would fail and root files could be given a category.
    const std::vector<Preset> found = scan(fs::path(factory_.string() + "/"), true);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].name, "A");
    EXPECT_EQ(found[0].category, std::nullopt);
    EXPECT_TRUE(found[0].user_content);
}

TEST_F(PresetTree, InvalidExtensionSettingFallsBackToTheLegacyExtension) {
    // A refused setting does not stop the scan; it leaves the legacy extension alone, and just one
    // file in the tree has it.
    EXPECT_EQ(names_of(scan(factory_, false, "zip")), (std::vector<std::string>{"c"}));
    EXPECT_EQ(names_of(scan(factory_, false, "")), (std::vector<std::string>{"c"}));
    // A valid other extension picks up notes.txt as well as the legacy file.
    EXPECT_EQ(names_of(scan(factory_, false, ".TXT")), (std::vector<std::string>{"notes", "c"}));
}

TEST_F(PresetTree, FoldersFoundThroughTheirRulesScanAsFactoryAndUser) {
    EXPECT_EQ(factory_preset_dir_for(tmp_.path() / "lib" / "Torvellin.clap"), factory_);

    const ScopedEnv xdg("XDG_DATA_HOME", xdg_.string());
    const auto user = user_preset_dir(VENDOR, NAME, FOLDER_SETTING);
    ASSERT_TRUE(user);
    EXPECT_EQ(*user, user_);
    const std::vector<Preset> mine = scan(*user, true);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].name, "mine");
    EXPECT_TRUE(mine[0].user_content);
    EXPECT_EQ(mine[0].category, std::nullopt);
}

TEST_F(PresetTree, MissingFolderOrPlainFileScansEmpty) {
    // Neither case is an error, so from the result a caller cannot tell a missing folder from one
    // without presets.
    EXPECT_TRUE(scan(tmp_.path() / "does-not-exist", false).empty());
    EXPECT_TRUE(scan(factory_ / "b.kestrinpreset", false).empty());
}

TEST_F(PresetTree, ReadPresetFileRejectsForeignTruncatedAndMissingFiles) {
    const auto read = [&](const fs::path& file) {
        return read_preset_file(factory_, file, false, VENDOR, NAME, IDENTITY);
    };
    EXPECT_FALSE(read(factory_ / "foreign.kestrinpreset"));
    EXPECT_FALSE(read(factory_ / "truncated.kestrinpreset"));
    EXPECT_FALSE(read(factory_ / "missing.kestrinpreset"));
    EXPECT_FALSE(read(factory_ / "sub")); // a folder is not a file
    // The extension is the scan's business: a file read directly needs only valid content.
    const auto notes = read(factory_ / "notes.txt");
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->name, "notes");
    // With the file's own folder as root there is no category.
    const auto c = read_preset_file(factory_ / "sub", factory_ / "sub" / "c.veskapreset", true,
                                    VENDOR, NAME, IDENTITY);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->category, std::nullopt);
}

TEST_F(PresetTree, PresetWithAnEnvelopeOfAnotherVersionIsSkipped) {
    Bytes envelope = envelope_for();
    // This byte belongs to the envelope; the frame is built around it afterwards and stays valid,
    // so the refusal comes from the envelope's own version.
    envelope[4] = 2;
    write_file(factory_ / "v2.kestrinpreset", preset_bytes("name=v2", envelope));
    EXPECT_FALSE(
        read_preset_file(factory_, factory_ / "v2.kestrinpreset", false, VENDOR, NAME, IDENTITY));
}

TEST(PresetScan, LinkCycleEndsAtTheDepthLimit) {
    const TempDir tmp;
    write_preset(tmp.path() / "p.kestrinpreset", "name=p");
    // The link leads back to its own folder, so p turns up again at each level: once in the root
    // and once in each of six levels below, seven in all. The same file is reported once per path,
    // not merged.
    fs::create_directory_symlink(".", tmp.path() / "loop");
    // "loop" sorts before "p": the walk goes down first, so the deepest copy comes first.
    const std::vector<Preset> found =
        scan_presets(tmp.path(), false, VENDOR, NAME, IDENTITY, EXTENSION);
    ASSERT_EQ(found.size(), 7u);
    EXPECT_EQ(found.back().path, tmp.path() / "p.kestrinpreset");
    EXPECT_EQ(found.front().path, tmp.path() / "loop/loop/loop/loop/loop/loop/p.kestrinpreset");
    EXPECT_EQ(found.front().category, "loop");
}

TEST(PresetScan, FifoWithAPresetNameIsSkippedWithoutBlocking) {
    const TempDir tmp;
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a scan
    // that opened the file before checking its type would hang.
    ASSERT_EQ(::mkfifo((tmp.path() / "pipe.kestrinpreset").c_str(), 0600), 0);
    write_preset(tmp.path() / "real.kestrinpreset", "name=real");
    EXPECT_EQ(names_of(scan_presets(tmp.path(), false, VENDOR, NAME, IDENTITY, EXTENSION)),
              (std::vector<std::string>{"real"}));
}

TEST(PresetScan, FileAboveTheSizeBoundIsNotRead) {
    const TempDir tmp;
    Bytes big = preset_bytes("name=big", envelope_for());
    // The parser ignores bytes after the frame, so this padding leaves a valid preset that is one
    // byte too large. The size alone can be the reason for leaving it out.
    big.resize(static_cast<std::size_t>(MAX_PRESET_FILE_BYTES) + 1, 0); // trailing bytes
    write_file(tmp.path() / "big.kestrinpreset", big);
    write_preset(tmp.path() / "small.kestrinpreset", "name=small");
    EXPECT_EQ(names_of(scan_presets(tmp.path(), false, VENDOR, NAME, IDENTITY, EXTENSION)),
              (std::vector<std::string>{"small"}));
}

} // namespace
} // namespace veska
