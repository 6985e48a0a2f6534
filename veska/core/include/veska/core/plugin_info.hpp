// The static description of a plug-in, and the four-character codes it carries.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace veska {

enum class PluginCategory : std::uint8_t {
    AudioEffect = 0,
    Instrument = 1,
    NoteEffect = 2,
    Analyzer = 3,
    Utility = 4,
};

// The CLAP feature list of a category (any unknown value counts as AudioEffect).
std::span<const char* const> category_features(PluginCategory category) noexcept;

// Four bytes of text as a 32-bit word; the first character lands in the lowest byte.
struct FourCC {
    std::uint32_t word = 0;
    // Throws std::invalid_argument("FourCC must be exactly 4 bytes") for any other length: it is a
    // declaration error of the plug-in description, never host input.
    static FourCC make(std::string_view text);
};

struct PluginInfo {
    std::string_view name;
    std::string_view vendor;
    std::string_view url;
    std::string_view version;
    std::string_view id;
    std::optional<std::string_view> clap_name; // replaces name in the CLAP descriptor when set
    std::string_view subcategory;
    std::string_view preset_folder;
    std::string_view preset_extension;
    std::string_view au_subtype;
    std::string_view au_type;
    std::string_view au_manufacturer;
    std::uint32_t split_granularity = 32; // samples
    std::uint8_t note_input_ports = 0;
    std::uint8_t note_output_ports = 0;
    PluginCategory category = PluginCategory::AudioEffect;
    bool expression_events = false;
};

} // namespace veska
