/*
 * Maps a plug-in category to its feature strings, and packs a four-byte text into one integer.
 */
#include "veska/core/plugin_info.hpp"

#include <stdexcept>

namespace veska {

namespace {

constexpr const char* AUDIO_EFFECT[] = {"audio-effect"};
constexpr const char* INSTRUMENT[] = {"instrument", "synthesizer"};
constexpr const char* NOTE_EFFECT[] = {"note-effect"};
constexpr const char* ANALYZER[] = {"analyzer", "audio-effect"};
constexpr const char* UTILITY[] = {"utility", "audio-effect"};

} // namespace

// The spans refer to static arrays, so they stay valid. A value outside the listed categories is
// answered as an audio effect.
std::span<const char* const> category_features(PluginCategory category) noexcept {
    switch (category) {
    case PluginCategory::Instrument:
        return INSTRUMENT;
    case PluginCategory::NoteEffect:
        return NOTE_EFFECT;
    case PluginCategory::Analyzer:
        return ANALYZER;
    case PluginCategory::Utility:
        return UTILITY;
    case PluginCategory::AudioEffect:
        break;
    }
    return AUDIO_EFFECT;
}

FourCC FourCC::make(std::string_view text) {
    if (text.size() != 4) {
        throw std::invalid_argument("FourCC must be exactly 4 bytes");
    }
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // The first byte lands lowest: "abcd" gives 0x64636261. Going through unsigned char keeps
        // bytes from 0x80 up from sign-extending over the others.
        word |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])) << (8 * i);
    }
    return FourCC{word};
}

} // namespace veska
