// Preset files, preset folders and the folder scan. Presets are read-only here: the system never
// writes them.
//
// File layout (little-endian):
//   0 "VKPS"   4 version u32 = 1   8 n u32 (header length)   12 n bytes of UTF-8 header text
//   12+n L u64 (envelope length)   20+n L bytes of StateEnvelope      (trailing bytes ignored)
// The header text is key=value lines (line feed; a carriage return ending a line is dropped).
//
// Folders: the factory folder lies beside the library ("<stem>.presets") or inside its bundle
// ("Contents/Resources/Presets"); the user folder lies under $XDG_DATA_HOME, or under
// $HOME/.local/share. As the XDG base-directory rules say, an empty or relative XDG_DATA_HOME
// counts as unset, and an empty or relative HOME gives no user folder: a relative base would make
// the folder depend on the host's working directory.
//
// Threads: everything here runs on the main thread (or the host's preset-discovery thread, one
// call at a time); all of it allocates and touches files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veska {

inline constexpr std::uint32_t PRESET_FILE_VERSION = 1;
// The extension every build accepts beside the plug-in's own.
inline constexpr std::string_view LEGACY_PRESET_EXTENSION = "veskapreset";
// Files larger than this are not presets: a preset holds a short header and an envelope of a
// couple of kilobytes, and a stray huge file with a matching name must not be read whole.
inline constexpr std::uintmax_t MAX_PRESET_FILE_BYTES = std::uintmax_t{16} << 20;

struct PresetHeader {
    std::string uuid; // empty when missing
    std::string name; // empty when missing
    std::vector<std::string> tags;
    std::optional<std::string> author;   // an empty value counts as absent
    std::optional<std::string> comment;  // an empty value counts as absent
    std::optional<std::string> category; // an empty value counts as absent
    bool is_default = false;             // the value is exactly "1"
};

struct ParsedPreset {
    PresetHeader header;
    std::vector<std::uint8_t> envelope; // the StateEnvelope bytes, not yet checked
};

// One discovered preset. The envelope was validated during discovery and is not kept.
struct Preset {
    std::string uuid;
    std::string uri; // preset_uri(vendor, plug-in name, uuid)
    std::string name;
    std::vector<std::string> tags;
    std::filesystem::path path;
    std::optional<std::string> category;
    std::optional<std::string> author;
    std::optional<std::string> comment;
    bool is_default = false;
    bool user_content = false; // false when found by scanning the factory folder
};

// The header text's fields. Lines split at their first "="; keys compared exactly; a later line
// wins; lines without "=" and unknown keys are ignored.
PresetHeader parse_preset_header(std::string_view text);

// The header and the envelope bytes of a preset file, or none when the frame is not a preset's
// (wrong magic or version, lengths past the end, header not valid UTF-8).
std::optional<ParsedPreset> parse_preset(std::span<const std::uint8_t> file_bytes);

// The whole file, or none when it cannot be read or is larger than MAX_PRESET_FILE_BYTES. The
// preset load reads its file with this before parse_preset.
std::optional<std::vector<std::uint8_t>> read_preset_bytes(const std::filesystem::path& file);

// Reads one file: parse_preset, then the envelope checked against `identity`. Category: the
// header's, else the name of the file's parent folder when that folder is not `root`. None on any
// failure, silently.
std::optional<Preset> read_preset_file(const std::filesystem::path& root,
                                       const std::filesystem::path& file, bool user_content,
                                       std::string_view vendor, std::string_view plugin_name,
                                       std::uint64_t identity);

// Depth-first walk of `folder` (the folder and six levels below it; deeper folders, link cycles
// included, are not visited), entries sorted by name bytes. Files whose extension equals the
// extension setting (or "veskapreset" when the setting is invalid) or "veskapreset", ignoring
// ASCII case, are read with read_preset_file; the ones that are presets come back in walk order.
std::vector<Preset> scan_presets(const std::filesystem::path& folder, bool user_content,
                                 std::string_view vendor, std::string_view plugin_name,
                                 std::uint64_t identity, std::string_view extension_setting);

// Stores the library path given to the entry's init, once per process: a null pointer, invalid
// UTF-8 and empty text are ignored, and the first stored path stays. Any thread.
void remember_plugin_path(const char* path) noexcept;

// The factory folder of a library path: "<path>/Contents/Resources/Presets" for a bundle
// folder, else "<parent>/<stem>.presets"; only an existing folder counts.
std::optional<std::filesystem::path> factory_preset_dir_for(const std::filesystem::path& library);

// factory_preset_dir_for the remembered library path; none without one.
std::optional<std::filesystem::path> factory_preset_dir();

// The user folder for the given base variables (none = unset); pure, reads no environment.
// Sub-path: preset_folder_path(setting), else "veska/<vendor>/<plug-in name>/presets" with both
// names through sanitize_file_name. Whether the folder exists is not checked.
std::optional<std::filesystem::path>
user_preset_dir_from(std::string_view vendor, std::string_view plugin_name,
                     std::string_view preset_folder, std::optional<std::string_view> xdg_data_home,
                     std::optional<std::string_view> home);

// user_preset_dir_from with XDG_DATA_HOME and HOME of the process environment. An empty setting
// counts as no setting. Main thread (the environment is not guarded against writers).
std::optional<std::filesystem::path> user_preset_dir(std::string_view vendor,
                                                     std::string_view plugin_name,
                                                     std::string_view preset_folder);

struct PresetExtensionCheck {
    std::optional<std::string> extension; // set when valid: trimmed, leading dots removed
    std::string error;                    // the reason when not
};

// Normalises and validates an extension setting: trimmed of Unicode white space, leading dots
// removed, 1 to 64 bytes of ASCII letters, digits, "-" and "_" starting with a letter or digit,
// not one of the reserved archive or preset extensions (zip, ttl, preset, aupreset, vstpreset).
PresetExtensionCheck check_preset_extension(std::string_view text);

// A safe path component: each run of forbidden characters (NUL, " * / : < > ? \ |, controls
// below U+0020 and U+007F..U+009F) becomes one "-", then white space, "-" and "." are trimmed at
// both ends. May be empty.
std::string sanitize_file_name(std::string_view text);

// The setting split at "/" and "\", pieces trimmed, empty and "." pieces skipped, every other
// piece through sanitize_file_name; none when a piece is ".." or no component remains.
std::optional<std::filesystem::path> preset_folder_path(std::string_view setting);

// Whether two paths name the same folder, compared component by component: empty components (a
// trailing separator) and "." are not components, so "a/b/", "a/./b" and "a/b" are equal. Purely
// lexical (no link resolution). Used to tell root files and the factory folder apart.
bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF). Any thread.
bool is_valid_utf8(std::string_view text) noexcept;

// "veska-preset://<vendor>/<plug-in name>/<uuid>", the names through sanitize_file_name, the uuid
// unchanged.
std::string preset_uri(std::string_view vendor, std::string_view plugin_name,
                       std::string_view uuid);

} // namespace veska
