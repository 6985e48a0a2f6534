// The host side of preset discovery: an indexer that records what a provider declares, a
// metadata receiver that records what it reports, and a provider handle that creates, inits
// and destroys a provider through the library's preset-discovery factory.
//
// Main thread (the host calls the factory and its providers on one thread at a time).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "veska/clap/clap_abi.h"

namespace veska::host {

class PluginLibrary;

struct DeclaredFiletype {
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> file_extension;
};

struct DeclaredLocation {
    std::uint32_t flags = 0;
    std::optional<std::string> name;
    std::uint32_t kind = 0;
    std::optional<std::string> location;
};

struct DeclaredSoundpack {
    std::uint32_t flags = 0;
    std::optional<std::string> id;
    std::optional<std::string> name;
};

class PresetIndexer {
public:
    PresetIndexer();
    PresetIndexer(const PresetIndexer&) = delete;
    PresetIndexer& operator=(const PresetIndexer&) = delete;

    const clap_preset_discovery_indexer_t* indexer() const noexcept { return &indexer_; }
    // Mutable access, to null entries and play an incomplete indexer.
    clap_preset_discovery_indexer_t& record() noexcept { return indexer_; }

    // Answers of the declare callbacks (default true).
    void set_declare_answer(bool answer) noexcept { answer_ = answer; }

    const std::vector<DeclaredFiletype>& filetypes() const noexcept { return filetypes_; }
    const std::vector<DeclaredLocation>& locations() const noexcept { return locations_; }
    const std::vector<DeclaredSoundpack>& soundpacks() const noexcept { return soundpacks_; }

private:
    struct Callbacks;
    clap_preset_discovery_indexer_t indexer_{};
    bool answer_ = true;
    std::vector<DeclaredFiletype> filetypes_;
    std::vector<DeclaredLocation> locations_;
    std::vector<DeclaredSoundpack> soundpacks_;
};

struct PresetPluginId {
    std::optional<std::string> abi;
    std::optional<std::string> id;
};

// One begin_preset and everything reported after it until the next.
struct ReportedPreset {
    std::optional<std::string> name;
    std::optional<std::string> load_key;
    std::vector<PresetPluginId> plugin_ids;
    std::optional<std::string> soundpack_id;
    std::optional<std::uint32_t> flags;
    std::vector<std::string> creators;
    std::optional<std::string> description;
    std::optional<std::pair<clap_timestamp, clap_timestamp>> timestamps;
    std::vector<std::string> features;
    std::vector<std::pair<std::string, std::string>> extra_info;
};

struct ReportedError {
    std::int32_t os_error = 0;
    std::optional<std::string> message;
};

class MetadataReceiver {
public:
    MetadataReceiver();
    MetadataReceiver(const MetadataReceiver&) = delete;
    MetadataReceiver& operator=(const MetadataReceiver&) = delete;

    const clap_preset_discovery_metadata_receiver_t* receiver() const noexcept {
        return &receiver_;
    }
    clap_preset_discovery_metadata_receiver_t& record() noexcept { return receiver_; }

    // Answer of begin_preset (default true); with false the preset is still recorded.
    void set_begin_answer(bool answer) noexcept { begin_answer_ = answer; }

    const std::vector<ReportedPreset>& presets() const noexcept { return presets_; }
    const std::vector<ReportedError>& errors() const noexcept { return errors_; }
    // Metadata calls that came before any begin_preset (a provider fault).
    std::uint32_t orphan_calls() const noexcept { return orphan_calls_; }
    void clear();

private:
    struct Callbacks;
    ReportedPreset* current() noexcept;
    clap_preset_discovery_metadata_receiver_t receiver_{};
    bool begin_answer_ = true;
    std::vector<ReportedPreset> presets_;
    std::vector<ReportedError> errors_;
    std::uint32_t orphan_calls_ = 0;
};

// A provider created through a library's preset-discovery factory; destroyed with the handle.
class PresetProvider {
public:
    // Throws HostError when the library has no preset-discovery factory or create answers null.
    // The library and the indexer must outlive the provider.
    PresetProvider(const PluginLibrary& library, const PresetIndexer& indexer,
                   const std::string& provider_id);
    // The first descriptor's id of the library's factory (nullopt when there is none).
    static std::optional<std::string> first_provider_id(const PluginLibrary& library);
    ~PresetProvider();
    PresetProvider(const PresetProvider&) = delete;
    PresetProvider& operator=(const PresetProvider&) = delete;

    const clap_preset_discovery_provider_t* provider() const noexcept { return provider_; }
    bool init();
    bool get_metadata(std::uint32_t location_kind, const char* location,
                      const MetadataReceiver& receiver);

private:
    const clap_preset_discovery_provider_t* provider_ = nullptr;
};

} // namespace veska::host
