/*
 * Finds, reads and names preset files on disk. A scan walks a folder in sorted order, filters
 * entries by extension and hands each match to the reader, which bounds the size, checks the
 * framing and text, has the state envelope read against the given identity, and only then builds a
 * Preset with its URI. A file that fails at one of these steps is left out without an error. The
 * factory folder is derived from a library path stored once under a mutex, the user folder from
 * environment values and sanitized names. One UTF-8 decoder backs the validity check, trimming and
 * sanitizing.
 */
#include "veska/clap/preset_store.hpp"

#include "le_bytes.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <variant>

#include "veska/clap/state_envelope.hpp"

namespace veska {

namespace fs = std::filesystem;
using le::get_u32;
using le::get_u64;

namespace {

constexpr std::array<std::uint8_t, 4> PRESET_MAGIC = {'V', 'K', 'P', 'S'};
// The 8-byte envelope length that follows the header text is not counted here.
constexpr std::size_t PRESET_FRAME_BYTES = 12; // magic, version, n
// Counted in bytes after trimming; an accepted extension is pure ASCII, so for it bytes and
// characters agree.
constexpr std::size_t MAX_EXTENSION_BYTES = 64;
// A walk at this depth returns at once: the root and six levels of subfolders are searched.
constexpr int SCAN_DEPTH_LIMIT = 7;

// ---- UTF-8 ----

// The length of the well-formed UTF-8 sequence at `at` and its code point, or 0 when the bytes
// there are not one (overlong forms, surrogates and values above U+10FFFF are ill-formed).
std::size_t decode_utf8(std::string_view s, std::size_t at, char32_t& cp) noexcept {
    // The cast matters because char may be signed, and the range tests below need values from 0 to
    // 255.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t b0 = byte(at);
    const std::size_t left = s.size() - at;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len = 0;
    char32_t min = 0;
    // C0 and C1 could only start overlong two-byte forms, so the accepted leads begin at C2.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is rejected before a continuation byte is read
    // past it.
    if (left < len) {
        return 0;
    }
    for (std::size_t i = 1; i < len; ++i) {
        const std::uint8_t b = byte(at + i);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC gives 0x02, then 0x82, then 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // The lead byte cannot exclude these cases: E0 80 80 decodes to 0, below the three-byte
    // minimum of 0x800, and F4 90 80 80 decodes to 0x110000.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

} // namespace

// Steps over one sequence at a time and stops at the first ill-formed one; an empty text is valid.
bool is_valid_utf8(std::string_view s) noexcept {
    std::size_t at = 0;
    while (at < s.size()) {
        char32_t cp = 0;
        const std::size_t len = decode_utf8(s, at, cp);
        if (len == 0) {
            return false;
        }
        at += len;
    }
    return true;
}

namespace {

std::string_view as_text(std::span<const std::uint8_t> bytes) noexcept {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Unicode White_Space.
bool is_unicode_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// One character of a text: a well-formed sequence, or a single stray byte (kept verbatim and
// never matched by any class).
struct Char {
    // A byte offset into the text that was split, so a Char means something only together with
    // that text.
    std::size_t at = 0;
    std::size_t len = 0;
    std::optional<char32_t> cp;
};

// The entries cover the input without gaps. After a bad byte decoding resumes one byte further on,
// so E2 82 followed by "a" gives two stray bytes and then the letter.
std::vector<Char> split_chars(std::string_view s) {
    std::vector<Char> out;
    std::size_t at = 0;
    while (at < s.size()) {
        char32_t cp = 0;
        const std::size_t len = decode_utf8(s, at, cp);
        if (len == 0) {
            out.push_back({at, 1, std::nullopt});
            at += 1;
        } else {
            out.push_back({at, len, cp});
            at += len;
        }
    }
    return out;
}

// Trims whole characters, so a multi-byte one is never cut in half, and a stray byte at either end
// stops the trimming there. The result is a view into s and must not outlive its storage.
template <typename Pred> std::string_view trim_chars(std::string_view s, Pred drop) {
    const std::vector<Char> chars = split_chars(s);
    std::size_t first = 0;
    std::size_t last = chars.size();
    while (first < last && chars[first].cp && drop(*chars[first].cp)) {
        ++first;
    }
    while (last > first && chars[last - 1].cp && drop(*chars[last - 1].cp)) {
        --last;
    }
    // Nothing is left, or the text was empty; the lines below need at least one remaining
    // character.
    if (first == last) {
        return {};
    }
    const std::size_t begin = chars[first].at;
    const std::size_t end = chars[last - 1].at + chars[last - 1].len;
    return s.substr(begin, end - begin);
}

std::string_view trim_space(std::string_view s) {
    return trim_chars(s, is_unicode_space);
}

char ascii_lower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// The size test must come first, because std::equal reads b for the full length of a.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

bool is_ascii_alnum(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_forbidden_in_file_name(char32_t c) noexcept {
    switch (c) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
        return true;
    default:
        return c < 0x20 || (c >= 0x7F && c <= 0x9F); // NUL is below 0x20
    }
}

// ---- paths ----

// The components that same_path_components compares.
std::vector<std::string> path_components(const fs::path& p) {
    // Empty parts, such as the one after a trailing slash, and "." are skipped, so "a/./b/" equals
    // "a/b". A ".." part is kept and links are not resolved: this compares text, not places on
    // disk.
    std::vector<std::string> out;
    for (const fs::path& part : p) {
        const std::string& s = part.native();
        if (s.empty() || s == ".") {
            continue;
        }
        out.push_back(s);
    }
    return out;
}

// The text after the last "." of a file name; none when there is no "." or the only one leads.
std::optional<std::string_view> file_extension(std::string_view name) noexcept {
    // ".hidden" has no extension and "a.tar.gz" has "gz", while "name." has an empty extension
    // rather than none.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    return name.substr(dot + 1);
}

// What stays the same through the recursion. It holds a reference and views, so the strings and
// the path passed in must outlive the walk.
struct ScanSettings {
    const fs::path& root;
    bool user_content;
    std::string_view vendor;
    std::string_view plugin_name;
    std::uint64_t identity;
    std::string_view extension;
};

// Appends to out depth first, entering a subfolder at its sorted place among the files. A folder
// that cannot be opened adds nothing, and the rest of the scan goes on.
void walk(const ScanSettings& settings, const fs::path& folder, int depth,
          std::vector<Preset>& out) {
    // Since links to folders are followed, this limit is also what ends a walk through a link that
    // leads back to a parent folder.
    if (depth >= SCAN_DEPTH_LIMIT) {
        return;
    }
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        return;
    }
    // Collected before any is handled, because a directory iterator gives entries in no specified
    // order and the result should not depend on it.
    std::vector<fs::path> entries;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            break;
        }
        entries.push_back(it->path());
    }
    // Name bytes compared as unsigned chars; a prefix sorts first.
    std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().native() < b.filename().native();
    });
    for (const fs::path& entry : entries) {
        std::error_code dir_ec;
        if (fs::is_directory(entry, dir_ec)) { // follows links
            walk(settings, entry, depth + 1, out);
            continue;
        }
        const std::string name = entry.filename().native();
        const auto ext = file_extension(name);
        // Only the extension has to be valid UTF-8 here; the rest of the name may hold other
        // bytes.
        if (!ext || !is_valid_utf8(*ext)) {
            continue;
        }
        if (!equals_ignore_ascii_case(*ext, settings.extension) &&
            !equals_ignore_ascii_case(*ext, LEGACY_PRESET_EXTENSION)) {
            continue;
        }
        if (auto preset =
                read_preset_file(settings.root, entry, settings.user_content, settings.vendor,
                                 settings.plugin_name, settings.identity)) {
            out.push_back(std::move(*preset));
        }
    }
}

std::mutex& plugin_path_mutex() {
    static std::mutex m;
    return m;
}

// Read or write the slot only while holding plugin_path_mutex.
std::optional<std::string>& plugin_path_slot() {
    static std::optional<std::string> path;
    return path;
}

// Tells an unset variable from an empty one. The view points into the environment's own storage,
// so it is good only until that variable changes.
std::optional<std::string_view> env_value(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) {
        return std::nullopt;
    }
    return std::string_view(v);
}

// An XDG base must be an absolute path; anything else counts as unset.
bool usable_base(std::optional<std::string_view> value) {
    return value && !value->empty() && fs::path(*value).is_absolute();
}

} // namespace

bool same_path_components(const fs::path& a, const fs::path& b) {
    return path_components(a) == path_components(b);
}

// ---- file format ----

PresetHeader parse_preset_header(std::string_view text) {
    // Lines without "=" and unknown keys are ignored, and a repeated key replaces the earlier
    // value.
    PresetHeader header;
    std::size_t at = 0;
    while (at <= text.size()) {
        // With no newline left, find returns npos and min turns it into the end of the text, so
        // the last line needs no terminator. The next start is then size + 1, which ends the loop.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Splits at the first "=", so "comment=a=b" has the value "a=b". Neither side is trimmed,
        // and a key with a space before the "=" is not recognised.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);
        // For the fields that use this, an empty value counts the same as a missing key.
        const auto optional_text = [](std::string_view v) {
            return v.empty() ? std::nullopt : std::optional<std::string>(v);
        };
        if (key == "uuid") {
            header.uuid = value;
        } else if (key == "name") {
            header.name = value;
        } else if (key == "tags") {
            // A second tags line replaces the list instead of extending it. Empty pieces are
            // skipped, so "a,,b," gives "a" and "b".
            header.tags.clear();
            std::size_t from = 0;
            while (from <= value.size()) {
                const std::size_t comma = std::min(value.find(',', from), value.size());
                if (comma > from) {
                    header.tags.emplace_back(value.substr(from, comma - from));
                }
                from = comma + 1;
            }
        } else if (key == "author") {
            header.author = optional_text(value);
        } else if (key == "comment") {
            header.comment = optional_text(value);
        } else if (key == "default") {
            // Only the exact text "1" sets the flag; "true" reads as false.
            header.is_default = value == "1";
        } else if (key == "category") {
            header.category = optional_text(value);
        }
    }
    return header;
}

// The layout is the 12-byte frame, n bytes of header text, a 64-bit envelope length and the
// envelope itself. Bytes after the envelope are accepted and ignored.
std::optional<ParsedPreset> parse_preset(std::span<const std::uint8_t> bytes) {
    // The size test comes first so that the magic and the two 32-bit fields lie within the input.
    if (bytes.size() < PRESET_FRAME_BYTES ||
        !std::equal(PRESET_MAGIC.begin(), PRESET_MAGIC.end(), bytes.begin()) ||
        get_u32(bytes, 4) != PRESET_FILE_VERSION) {
        return std::nullopt;
    }
    // Held in 64 bits so that n + 20 cannot wrap. The 20 is the 12-byte frame plus the 8-byte
    // envelope length, so passing the test puts both in bounds.
    const std::uint64_t n = get_u32(bytes, 8);
    if (bytes.size() < n + 20) {
        return std::nullopt;
    }
    const std::size_t header_len = static_cast<std::size_t>(n);
    const std::string_view header_text = as_text(bytes.subspan(PRESET_FRAME_BYTES, header_len));
    if (!is_valid_utf8(header_text)) {
        return std::nullopt;
    }
    const std::size_t length_at = PRESET_FRAME_BYTES + header_len;
    const std::uint64_t envelope_len = get_u64(bytes, length_at);
    const std::size_t envelope_at = length_at + 8;
    // Written as a subtraction because envelope_at plus a huge envelope_len could wrap; the
    // earlier size test keeps the difference from going below zero. With n = 30 the envelope
    // starts at 50, so a 60-byte file can hold at most 10 envelope bytes.
    if (envelope_len > bytes.size() - envelope_at) {
        return std::nullopt;
    }
    ParsedPreset parsed;
    parsed.header = parse_preset_header(header_text);
    const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(envelope_at);
    parsed.envelope.assign(first, first + static_cast<std::ptrdiff_t>(envelope_len));
    return parsed;
}

std::optional<std::vector<std::uint8_t>> read_preset_bytes(const fs::path& file) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size > MAX_PRESET_FILE_BYTES) {
        return std::nullopt;
    }
    // file_size fails for anything but a regular file, so a FIFO never blocks the open below.
    struct Close {
        void operator()(std::FILE* f) const noexcept { std::fclose(f); }
    };
    const std::unique_ptr<std::FILE, Close> handle(std::fopen(file.c_str(), "rb"));
    if (!handle) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 8192> chunk{};
    for (;;) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), handle.get());
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
        // The file may have grown since file_size: the bound holds for what we read.
        if (bytes.size() > MAX_PRESET_FILE_BYTES) {
            return std::nullopt;
        }
        // A short read means either end of file or an error; the ferror check after the loop tells
        // them apart.
        if (got < chunk.size()) {
            break;
        }
    }
    if (std::ferror(handle.get()) != 0) {
        return std::nullopt;
    }
    return bytes;
}

// Every failure returns nothing, so a caller cannot tell an unreadable file from a malformed one
// or one whose envelope was refused.
std::optional<Preset> read_preset_file(const fs::path& root, const fs::path& file,
                                       bool user_content, std::string_view vendor,
                                       std::string_view plugin_name, std::uint64_t identity) {
    const auto bytes = read_preset_bytes(file);
    if (!bytes) {
        return std::nullopt;
    }
    auto parsed = parse_preset(*bytes);
    if (!parsed) {
        return std::nullopt;
    }
    // The decoded state is thrown away: the read serves only as a gate, and any result other than
    // a StateMessage drops the file.
    if (!std::holds_alternative<StateMessage>(StateEnvelope::read(parsed->envelope, identity))) {
        return std::nullopt;
    }
    PresetHeader& header = parsed->header;

    std::optional<std::string> category = std::move(header.category);
    // A category in the header wins. Otherwise the nearest folder names it: under the root /p, the
    // file /p/Bass/Deep/x gets "Deep", and /p/x gets none.
    if (!category) {
        const fs::path parent = file.parent_path();
        if (!parent.empty() && !same_path_components(parent, root)) {
            const std::string folder = parent.filename().native();
            if (!folder.empty() && folder != "." && folder != ".." && is_valid_utf8(folder)) {
                category = folder;
            }
        }
    }

    Preset preset;
    // Must run before the next line, which moves the uuid out of the header.
    preset.uri = preset_uri(vendor, plugin_name, header.uuid);
    preset.uuid = std::move(header.uuid);
    preset.name = std::move(header.name);
    preset.tags = std::move(header.tags);
    preset.path = file;
    preset.category = std::move(category);
    preset.author = std::move(header.author);
    preset.comment = std::move(header.comment);
    preset.is_default = header.is_default;
    preset.user_content = user_content;
    return preset;
}

std::vector<Preset> scan_presets(const fs::path& folder, bool user_content, std::string_view vendor,
                                 std::string_view plugin_name, std::uint64_t identity,
                                 std::string_view extension_setting) {
    // A bad extension setting does not stop the scan: the error text is dropped and the legacy
    // extension is searched alone.
    const PresetExtensionCheck checked = check_preset_extension(extension_setting);
    const std::string extension =
        checked.extension ? *checked.extension : std::string(LEGACY_PRESET_EXTENSION);
    // Holds a view of the local extension string, which therefore has to stay alive until walk
    // returns.
    const ScanSettings settings{folder, user_content, vendor, plugin_name, identity, extension};
    std::vector<Preset> out;
    walk(settings, folder, 0, out);
    return out;
}

// ---- folders ----

void remember_plugin_path(const char* path) noexcept {
    if (path == nullptr) {
        return;
    }
    const std::string_view text(path);
    if (text.empty() || !is_valid_utf8(text)) {
        return;
    }
    // The function is noexcept, so an exception escaping from the lock or the string copy would
    // end the process.
    try {
        const std::lock_guard lock(plugin_path_mutex());
        auto& slot = plugin_path_slot();
        // The first valid path wins; later calls leave it as it is.
        if (!slot) {
            slot.emplace(text);
        }
    } catch (...) {
        // Out of memory while storing: the factory folder stays unknown.
    }
}

// A directory is treated as a bundle and searched inside; anything else is taken as a plain file
// with its presets beside it, so /x/Foo.clap leads to /x/Foo.presets. Only a folder that exists is
// returned.
std::optional<fs::path> factory_preset_dir_for(const fs::path& library) {
    std::error_code ec;
    fs::path candidate;
    if (fs::is_directory(library, ec)) {
        candidate = library / "Contents" / "Resources" / "Presets";
    } else {
        const fs::path stem = library.stem();
        if (stem.empty() || !library.has_filename()) {
            return std::nullopt;
        }
        candidate = library.parent_path() / (stem.native() + ".presets");
    }
    std::error_code dir_ec;
    if (!fs::is_directory(candidate, dir_ec)) {
        return std::nullopt;
    }
    return candidate;
}

std::optional<fs::path> factory_preset_dir() {
    // Copied out so that the lock is not held during the file system calls that follow.
    std::optional<std::string> library;
    {
        const std::lock_guard lock(plugin_path_mutex());
        library = plugin_path_slot();
    }
    if (!library) {
        return std::nullopt;
    }
    return factory_preset_dir_for(fs::path(*library));
}

// Takes the environment values as arguments, so the result depends on the parameters alone. The
// folder is neither created nor checked for existence.
std::optional<fs::path> user_preset_dir_from(std::string_view vendor, std::string_view plugin_name,
                                             std::string_view preset_folder,
                                             std::optional<std::string_view> xdg_data_home,
                                             std::optional<std::string_view> home) {
    std::optional<fs::path> sub;
    if (!preset_folder.empty()) {
        // Gives nothing for a setting with a ".." piece or without a usable one, and the default
        // below then takes over.
        sub = preset_folder_path(preset_folder);
    }
    if (!sub) {
        // Vendor "V" and plugin "P" lead to veska/V/P/presets. A name that sanitizes to nothing is
        // left out of the path.
        fs::path fallback = "veska";
        for (const std::string& part :
             {sanitize_file_name(vendor), sanitize_file_name(plugin_name)}) {
            if (!part.empty()) {
                fallback /= part;
            }
        }
        sub = fallback / "presets";
    }

    fs::path base;
    if (usable_base(xdg_data_home)) {
        base = fs::path(*xdg_data_home);
    } else if (usable_base(home)) {
        base = fs::path(*home) / ".local" / "share";
    } else {
        return std::nullopt;
    }
    return base / *sub;
}

std::optional<fs::path> user_preset_dir(std::string_view vendor, std::string_view plugin_name,
                                        std::string_view preset_folder) {
    return user_preset_dir_from(vendor, plugin_name, preset_folder, env_value("XDG_DATA_HOME"),
                                env_value("HOME"));
}

// ---- names ----

PresetExtensionCheck check_preset_extension(std::string_view text) {
    // Trimming comes before the dots are removed, so " .abc" passes as "abc", while ". abc" keeps
    // an inner space that the character test rejects.
    std::string_view ext = trim_space(text);
    while (!ext.empty() && ext.front() == '.') {
        ext.remove_prefix(1);
    }
    PresetExtensionCheck result;
    if (ext.empty()) {
        result.error = "preset extension must not be empty";
        return result;
    }
    if (ext.size() > MAX_EXTENSION_BYTES) {
        result.error = "preset extension \"" + std::string(text) + "\" is too long (max 64 chars)";
        return result;
    }
    // The first character must be a letter or digit, so "a-b" passes and "-a" fails. Calling
    // front() relies on the empty case having returned above.
    const bool chars_ok =
        is_ascii_alnum(ext.front()) && std::all_of(ext.begin() + 1, ext.end(), [](char c) {
            return is_ascii_alnum(c) || c == '-' || c == '_';
        });
    if (!chars_ok) {
        result.error = "preset extension \"" + std::string(text) +
                       "\" may only contain ASCII letters, digits, `-`, or `_`";
        return result;
    }
    for (std::string_view reserved : {"zip", "ttl", "preset", "aupreset", "vstpreset"}) {
        if (equals_ignore_ascii_case(ext, reserved)) {
            result.error = "preset extension \"." + std::string(ext) +
                           "\" is reserved by another preset/archive format";
            return result;
        }
    }
    result.extension = std::string(ext);
    return result;
}

// Each run of forbidden characters becomes one "-", then spaces, hyphens and dots are trimmed from
// both ends: "a/:b" gives "a-b" and "../x" gives "x". The result is never "." or ".." but can be
// empty, which callers have to expect.
std::string sanitize_file_name(std::string_view text) {
    std::string replaced;
    replaced.reserve(text.size());
    bool in_run = false;
    for (const Char& c : split_chars(text)) {
        if (c.cp && is_forbidden_in_file_name(*c.cp)) {
            if (!in_run) {
                replaced.push_back('-');
            }
            in_run = true;
        } else {
            replaced.append(text.substr(c.at, c.len));
            in_run = false;
        }
    }
    return std::string(trim_chars(
        replaced, [](char32_t c) { return is_unicode_space(c) || c == U'-' || c == U'.'; }));
}

// Splits at both kinds of slash and sanitizes each piece. The result is relative, since a leading
// slash only yields an empty piece that is skipped. A ".." piece refuses the whole setting instead
// of being dropped, so the path cannot climb out of its base.
std::optional<fs::path> preset_folder_path(std::string_view setting) {
    fs::path out;
    bool any = false;
    std::size_t at = 0;
    while (at <= setting.size()) {
        const std::size_t sep = std::min(setting.find_first_of("/\\", at), setting.size());
        const std::string_view piece = trim_space(setting.substr(at, sep - at));
        at = sep + 1;
        if (piece.empty() || piece == ".") {
            continue;
        }
        if (piece == "..") {
            return std::nullopt;
        }
        // A piece such as "..." passes the tests above but sanitizes to nothing, and is then
        // skipped.
        const std::string component = sanitize_file_name(piece);
        if (!component.empty()) {
            out /= component;
            any = true;
        }
    }
    if (!any) {
        return std::nullopt;
    }
    return out;
}

// The sanitized names cannot contain a "/" of their own, while the uuid is appended as it stands.
// Both separators are written even when a name comes out empty.
std::string preset_uri(std::string_view vendor, std::string_view plugin_name,
                       std::string_view uuid) {
    std::string uri = "veska-preset://";
    uri += sanitize_file_name(vendor);
    uri += '/';
    uri += sanitize_file_name(plugin_name);
    uri += '/';
    uri += uuid;
    return uri;
}

} // namespace veska
