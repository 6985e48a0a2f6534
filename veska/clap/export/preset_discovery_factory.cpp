// The preset-discovery factory table. Compiled into each plug-in module (like the plug-in
// factory), because its C callbacks carry no context and must reach the module's own
// plugin_export(); the provider behind it lives in the static library.
#include "veska/clap/entry.hpp"
#include "veska/clap/preset_discovery.hpp"

namespace veska {

namespace {

// Built once, on first use by any factory entry, and kept while the library is loaded: a static
// object rather than a leaked one, so unloading the library (which -fno-gnu-unique allows) frees
// it, and a host that reloads the library many times does not lose memory each time.
const PresetProviderDescriptor* provider_descriptor() noexcept {
    try {
        static const PresetProviderDescriptor d(plugin_export().info);
        return &d;
    } catch (...) {
        return nullptr;
    }
}

std::uint32_t discovery_count(const clap_preset_discovery_factory_t*) noexcept {
    return 1;
}

const clap_preset_discovery_provider_descriptor_t*
discovery_descriptor(const clap_preset_discovery_factory_t*, std::uint32_t index) noexcept {
    const PresetProviderDescriptor* d = provider_descriptor();
    return index == 0 && d != nullptr ? d->record() : nullptr;
}

const clap_preset_discovery_provider_t*
discovery_create(const clap_preset_discovery_factory_t*,
                 const clap_preset_discovery_indexer_t* indexer, const char* provider_id) noexcept {
    const PresetProviderDescriptor* d = provider_descriptor();
    if (d == nullptr) {
        return nullptr;
    }
    return create_preset_provider(plugin_export(), *d, indexer, provider_id);
}

const clap_preset_discovery_factory_t g_preset_discovery_factory = {
    discovery_count, discovery_descriptor, discovery_create};

} // namespace

const void* preset_discovery_factory() noexcept {
    return &g_preset_discovery_factory;
}

} // namespace veska
