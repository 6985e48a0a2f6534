// The preset-discovery provider: its descriptor, its C table and the reporting of presets.

#include "veska/clap/preset_discovery.hpp"

#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "veska/core/fnv1a.hpp"
#include "veska/core/run_guard.hpp"

namespace veska {

namespace fs = std::filesystem;

// Text with an embedded NUL becomes empty instead of being cut at the zero, so "ab", NUL, "cd"
// gives "" and not "ab". The copy also supplies the terminator that a string_view does not
// promise.
std::string c_abi_text(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) {
        return {};
    }
    return std::string(text);
}

// The record points into the three strings held beside it, so the descriptor must stay in place,
// with its strings unchanged, for as long as anyone uses the record. An id of demo.synth gives the
// provider id demo.synth.presets.
PresetProviderDescriptor::PresetProviderDescriptor(const PluginInfo& info)
    : id_(c_abi_text(std::string(info.id) + ".presets")),
      name_(c_abi_text(std::string(info.name) + " presets")), vendor_(c_abi_text(info.vendor)) {
    record_.clap_version = CLAP_VERSION_INIT;
    record_.id = id_.c_str();
    record_.name = name_.c_str();
    record_.vendor = vendor_.c_str();
}

namespace {

// One provider per create; provider_data points at it.
struct PresetProvider {
    PresetProvider(const PluginExport& p, const PresetProviderDescriptor& d,
                   const clap_preset_discovery_indexer_t* i) noexcept
        : plugin(p), descriptor(d), indexer(i) {}

    // The host is handed a pointer to this member and gets back to the whole object through
    // provider_data.
    clap_preset_discovery_provider_t clap{};
    // Held by reference: the export and the descriptor must both outlive the provider.
    const PluginExport& plugin;
    const PresetProviderDescriptor& descriptor;
    // The host's indexer, valid until destroy.
    const clap_preset_discovery_indexer_t* indexer;
};

// An unset provider_data also comes out as null, so callers need only one test.
PresetProvider* provider_of(const clap_preset_discovery_provider_t* provider) noexcept {
    return provider == nullptr ? nullptr : static_cast<PresetProvider*>(provider->provider_data);
}

// A folder path that may be declared to the host: valid UTF-8 and free of NUL bytes.
std::optional<std::string> declarable_path(const fs::path& path) {
    // This binds to std::string only where native paths are made of char, as on Linux and macOS.
    const std::string& text = path.native();
    if (text.find('\0') != std::string::npos || !is_valid_utf8(text)) {
        return std::nullopt;
    }
    return text;
}

bool is_existing_directory(const fs::path& path) {
    // With an error_code, a missing or unreadable path is answered with false; the overload
    // without it would throw on errors such as denied access.
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool declare_filetype(const clap_preset_discovery_indexer_t& indexer, std::string_view name,
                      std::string_view description, std::string_view extension) {
    const std::string n = c_abi_text(name);
    const std::string d = c_abi_text(description);
    const std::string e = c_abi_text(extension);
    // The record points at the local strings above, so it is valid only during the indexer's call.
    const clap_preset_discovery_filetype_t type{n.c_str(), d.c_str(), e.c_str()};
    return indexer.declare_filetype(&indexer, &type);
}

void declare_location(const clap_preset_discovery_indexer_t& indexer, std::uint32_t flags,
                      std::string_view name, const fs::path& path) {
    const std::optional<std::string> location = declarable_path(path);
    // A path that cannot be passed as C text is left out silently, and init still succeeds.
    if (!location) {
        return;
    }
    const std::string n(name);
    const clap_preset_discovery_location_t record{
        flags, n.c_str(), CLAP_PRESET_DISCOVERY_LOCATION_FILE, location->c_str()};
    // The host's answer changes nothing for us: the other location is still worth declaring.
    indexer.declare_location(&indexer, &record);
}

bool provider_init_body(const PresetProvider& self) {
    const clap_preset_discovery_indexer_t* indexer = self.indexer;
    if (indexer == nullptr) {
        return false;
    }
    const PluginInfo& info = self.plugin.info;
    if (indexer->declare_filetype != nullptr) {
        const std::string vendor(info.vendor);
        const std::string extension(info.preset_extension);
        // A refused file type fails init, unlike a refused location. Vendor Demo with extension
        // abc gives the name "Demo preset" and the description "Demo plugin preset (.abc)".
        if (!declare_filetype(*indexer, vendor + " preset",
                              vendor + " plugin preset (." + extension + ")", extension)) {
            return false;
        }
        // A plug-in whose own extension is already the legacy one declares it just once.
        if (info.preset_extension != LEGACY_PRESET_EXTENSION &&
            !declare_filetype(*indexer, LEGACY_FILETYPE_NAME, LEGACY_FILETYPE_DESCRIPTION,
                              LEGACY_PRESET_EXTENSION)) {
            return false;
        }
    }
    // An indexer without declare_filetype is accepted, but without declare_location no preset
    // folder could be announced, so init fails.
    if (indexer->declare_location == nullptr) {
        return false;
    }
    if (const std::optional<fs::path> factory = factory_preset_dir()) {
        declare_location(*indexer, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, FACTORY_LOCATION_NAME,
                         *factory);
    }
    // The user folder is declared only if it exists at this moment; one created later is not
    // announced until another init.
    if (const std::optional<fs::path> user =
            user_preset_dir(info.vendor, info.name, info.preset_folder);
        user && is_existing_directory(*user)) {
        declare_location(*indexer, CLAP_PRESET_DISCOVERY_IS_USER_CONTENT, USER_LOCATION_NAME,
                         *user);
    }
    return true;
}

// Serves a single file as well as a folder. True means that the request was handled, even if no
// preset was reported; false is kept for unusable arguments and a receiver that fails.
bool get_metadata_body(const PresetProvider& self, std::uint32_t location_kind,
                       const char* location,
                       const clap_preset_discovery_metadata_receiver_t* receiver) {
    if (location_kind != CLAP_PRESET_DISCOVERY_LOCATION_FILE || location == nullptr ||
        receiver == nullptr || !is_valid_utf8(location)) {
        return false;
    }
    const PluginInfo& info = self.plugin.info;
    const std::uint64_t identity = fnv1a64(info.id);
    const fs::path path(location);

    // Whatever is not an existing directory takes the file branch, a path that has vanished
    // included.
    if (!is_existing_directory(path)) {
        const std::optional<Preset> preset =
            read_preset_file(path.parent_path(), path, true, info.vendor, info.name, identity);
        // A file that yields no preset is not an error: nothing is reported and the host can go
        // on.
        if (!preset) {
            return true;
        }
        // Stop counts as success here, as it does in the folder loop below.
        return emit_preset_metadata(*receiver, *preset, info.id) != EmitAnswer::Fail;
    }

    const std::optional<fs::path> factory = factory_preset_dir();
    // With no factory folder, each scanned folder counts as user content.
    const bool user_content = !(factory && same_path_components(path, *factory));
    const std::vector<Preset> presets =
        scan_presets(path, user_content, info.vendor, info.name, identity, info.preset_extension);
    for (const Preset& preset : presets) {
        // The break for Next leaves only the switch, so the loop goes on to the next preset. Stop
        // ends the scan as a success, Fail as an error.
        switch (emit_preset_metadata(*receiver, preset, info.id)) {
        case EmitAnswer::Next:
            break;
        case EmitAnswer::Stop:
            return true;
        case EmitAnswer::Fail:
            return false;
        }
    }
    return true;
}

// --- the provider's C table -----------------------------------------------------------------

bool provider_init(const clap_preset_discovery_provider_t* provider) noexcept {
    const PresetProvider* self = provider_of(provider);
    if (self == nullptr) {
        return false;
    }
    return run_guarded("preset_provider_init", self->plugin.wrapper_type_name, false,
                       [&] { return provider_init_body(*self); });
}

// Frees what create_preset_provider allocated, the C table included, so the host must not use the
// provider afterwards.
void provider_destroy(const clap_preset_discovery_provider_t* provider) noexcept {
    delete provider_of(provider);
}

bool provider_get_metadata(const clap_preset_discovery_provider_t* provider,
                           std::uint32_t location_kind, const char* location,
                           const clap_preset_discovery_metadata_receiver_t* receiver) noexcept {
    const PresetProvider* self = provider_of(provider);
    if (self == nullptr) {
        return false;
    }
    return run_guarded("preset_get_metadata", self->plugin.wrapper_type_name, false,
                       [&] { return get_metadata_body(*self, location_kind, location, receiver); });
}

// Null is CLAP's answer for an unsupported extension; this provider offers none.
const void* provider_get_extension(const clap_preset_discovery_provider_t*, const char*) noexcept {
    return nullptr;
}

} // namespace

// Gives the host a provider of its own, which lives until the host calls destroy. The id must
// match the descriptor's exactly.
const clap_preset_discovery_provider_t*
create_preset_provider(const PluginExport& plugin, const PresetProviderDescriptor& descriptor,
                       const clap_preset_discovery_indexer_t* indexer,
                       const char* provider_id) noexcept {
    if (indexer == nullptr || provider_id == nullptr ||
        std::strcmp(provider_id, descriptor.record()->id) != 0) {
        return nullptr;
    }
    // The nothrow form turns a lack of memory into a null answer; a throwing new would end the
    // process in this noexcept function.
    auto* self = new (std::nothrow) PresetProvider(plugin, descriptor, indexer);
    if (self == nullptr) {
        return nullptr;
    }
    self->clap.desc = descriptor.record();
    self->clap.provider_data = self;
    self->clap.init = provider_init;
    self->clap.destroy = provider_destroy;
    self->clap.get_metadata = provider_get_metadata;
    self->clap.get_extension = provider_get_extension;
    return &self->clap;
}

// begin_preset opens a preset and the calls after it add to that one, so it must come first. The
// result tells the caller whether to go on, stop quietly or report failure.
EmitAnswer emit_preset_metadata(const clap_preset_discovery_metadata_receiver_t& receiver,
                                const Preset& preset, std::string_view plugin_id) {
    if (receiver.begin_preset == nullptr) {
        return EmitAnswer::Fail;
    }
    // The name is required, so one that C text cannot carry costs the whole preset, and the scan
    // moves on.
    if (preset.name.find('\0') != std::string::npos) {
        return EmitAnswer::Next;
    }
    // A uuid with an embedded NUL becomes an empty key. Loading a preset goes by its location and
    // merely hands the key back to the host.
    const std::string load_key = c_abi_text(preset.uuid);
    if (!receiver.begin_preset(&receiver, preset.name.c_str(), load_key.c_str())) {
        // The receiver wants nothing more from this call, and CLAP forbids calling it again.
        return EmitAnswer::Stop;
    }
    if (receiver.add_plugin_id != nullptr) {
        const std::string id = c_abi_text(plugin_id);
        const clap_universal_plugin_id_t universal{"clap", id.c_str()};
        receiver.add_plugin_id(&receiver, &universal);
    }
    // Author and comment are optional: an absent one, or one with an embedded NUL, is left out and
    // the preset is still reported.
    const auto crosses_abi = [](const std::optional<std::string>& text) {
        return text && text->find('\0') == std::string::npos;
    };
    if (receiver.add_creator != nullptr && crosses_abi(preset.author)) {
        receiver.add_creator(&receiver, preset.author->c_str());
    }
    if (receiver.set_description != nullptr && crosses_abi(preset.comment)) {
        receiver.set_description(&receiver, preset.comment->c_str());
    }
    return EmitAnswer::Next;
}

} // namespace veska
