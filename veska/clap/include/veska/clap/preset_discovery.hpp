// CLAP preset discovery: the provider descriptor, the one provider of the preset-discovery
// factory (it declares the preset file types and the factory and user folders to the host's
// indexer, and reports the presets it finds there to the host's metadata receiver), and the
// reporting of one preset.
//
// This part of the library is generic over the plug-in: every entry takes the PluginExport it
// serves. The factory table itself, whose C callbacks carry no context and must reach the
// module's own plugin_export(), lives in veska/clap/export/preset_discovery_factory.cpp.
//
// Threads: the host calls the factory and its providers on one thread at a time (its main thread
// or an indexing thread); everything here runs on that thread, allocates and reads files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "veska/clap/clap_abi.h"
#include "veska/clap/plugin.hpp"
#include "veska/clap/preset_store.hpp"

namespace veska {

// The location names and the file-type texts of the legacy extension, as the host shows them.
inline constexpr std::string_view FACTORY_LOCATION_NAME = "Factory";
inline constexpr std::string_view USER_LOCATION_NAME = "User";
inline constexpr std::string_view LEGACY_FILETYPE_NAME = "Legacy preset";
inline constexpr std::string_view LEGACY_FILETYPE_DESCRIPTION =
    "Legacy veska plugin preset (.veskapreset)";

// A text as it may cross the C ABI: a copy, or an empty text when it holds a NUL (the host would
// see only the part before it). Any thread that may allocate.
std::string c_abi_text(std::string_view text);

// The provider descriptor: CLAP 1.2.2, id "{plug-in id}.presets", name "{plug-in name} presets",
// the vendor; every text through c_abi_text. The record points into this object, so it lives as
// long as the object (the factory keeps one for the whole process).
class PresetProviderDescriptor {
public:
    explicit PresetProviderDescriptor(const PluginInfo& info);
    PresetProviderDescriptor(const PresetProviderDescriptor&) = delete;
    PresetProviderDescriptor& operator=(const PresetProviderDescriptor&) = delete;

    const clap_preset_discovery_provider_descriptor_t* record() const noexcept { return &record_; }

private:
    std::string id_;
    std::string name_;
    std::string vendor_;
    clap_preset_discovery_provider_descriptor_t record_{};
};

// The factory's create: null for a null indexer, a null provider id or an id that differs from
// the descriptor's in any byte; otherwise a new provider, owned by the host until it calls the
// provider's destroy. `plugin` and `descriptor` must outlive the provider. Never throws (out of
// memory answers null).
const clap_preset_discovery_provider_t*
create_preset_provider(const PluginExport& plugin, const PresetProviderDescriptor& descriptor,
                       const clap_preset_discovery_indexer_t* indexer,
                       const char* provider_id) noexcept;

// The answer of emit_preset_metadata.
enum class EmitAnswer : std::uint8_t {
    Next, // reported (or skipped because its name cannot cross the ABI): go on with the next one
    Stop, // the receiver declined the preset: make no further call into it during this call
    Fail, // the receiver cannot take presets (no begin_preset): the call fails
};

// Reports one preset: begin_preset(name, load key = uuid), then, when offered, add_plugin_id
// ("clap", plug-in id), add_creator(author) and set_description(comment). Tags, category and the
// default and user-content flags are not reported. A name holding a NUL skips the preset; a uuid
// holding one gives an empty load key; an author or comment holding one is left out.
EmitAnswer emit_preset_metadata(const clap_preset_discovery_metadata_receiver_t& receiver,
                                const Preset& preset, std::string_view plugin_id);

} // namespace veska
