// The plug-in factory and its descriptor. Compiled into each plug-in module (like the exported
// entry), because it reaches the plug-in's own plugin_export().
#include "veska/clap/entry.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "veska/clap/instance.hpp"
#include "veska/clap/preset_store.hpp"
#include "veska/core/run_guard.hpp"

namespace veska {

namespace {

// Texts of the descriptor, owned for as long as the library is loaded (a static object, so an
// unload frees it).
struct StaticDescriptors {
    // The record points into this object's own strings and vector, so a copied record would still
    // point at the source object.
    StaticDescriptors(const StaticDescriptors&) = delete;
    explicit StaticDescriptors(const PluginInfo& info);

    std::string id, name, vendor, url, version;
    std::vector<const char*> features;
    clap_plugin_descriptor_t plugin{};
};

// Fills the owned strings first and then points the C record at them. A throw from here passes
// through descriptors() and becomes null in plugin_descriptor().
StaticDescriptors::StaticDescriptors(const PluginInfo& info) {
    // Validated whenever a description is made: a bad code is a declaration error.
    FourCC::make(info.au_subtype);
    FourCC::make(info.au_type);
    FourCC::make(info.au_manufacturer);
    StaticDescriptors* s = this;
    {
        s->id = info.id;
        // An absent or empty clap_name falls back to the general name.
        s->name = info.clap_name && !info.clap_name->empty() ? *info.clap_name : info.name;
        s->vendor = info.vendor;
        s->url = info.url;
        s->version = info.version;
        for (const char* f : category_features(info.category)) {
            s->features.push_back(f);
        }
        // The C array ends at a null pointer. It must be added before data() is taken below, since
        // push_back may move the storage.
        s->features.push_back(nullptr);
        s->plugin.clap_version = CLAP_VERSION_INIT;
        s->plugin.id = s->id.c_str();
        s->plugin.name = s->name.c_str();
        s->plugin.vendor = s->vendor.c_str();
        s->plugin.url = s->url.c_str();
        s->plugin.manual_url = nullptr;
        s->plugin.support_url = s->url.c_str();
        s->plugin.version = s->version.c_str();
        s->plugin.description = nullptr;
        s->plugin.features = s->features.data();
    }
}

// Built on first use. If the constructor throws, the static stays unbuilt and the next call tries
// again.
StaticDescriptors& descriptors() {
    static StaticDescriptors d(plugin_export().info);
    return d;
}

} // namespace

// Builds the descriptor early, so a plug-in with a bad declaration fails at load. The path is
// remembered only after that has worked.
bool entry_init(const char* path) noexcept {
    if (plugin_descriptor() == nullptr) {
        return false;
    }
    remember_plugin_path(path);
    return true;
}

void entry_deinit() noexcept {}

namespace {

std::uint32_t factory_count(const clap_plugin_factory_t*) noexcept { return 1; }

const clap_plugin_descriptor_t* factory_descriptor(const clap_plugin_factory_t*,
                                                   std::uint32_t index) noexcept {
    return index == 0 ? plugin_descriptor() : nullptr;
}

// Creates an instance only for this module's exact plug-in id; a null or different id gives null.
// A failure during construction also gives null, the fallback passed to run_guarded.
const clap_plugin_t* factory_create(const clap_plugin_factory_t*, const clap_host_t* host,
                                    const char* plugin_id) noexcept {
    const clap_plugin_descriptor_t* desc = plugin_descriptor();
    if (plugin_id == nullptr || desc == nullptr || std::strcmp(plugin_id, desc->id) != 0) {
        return nullptr;
    }
    const PluginExport& plugin = plugin_export();
    return run_guarded("create", plugin.wrapper_type_name,
                       static_cast<const clap_plugin_t*>(nullptr), [&]() -> const clap_plugin_t* {
                           // Not deleted here: the instance lives on behind the returned C record.
                           auto* instance = new ClapInstance(plugin, host, desc);
                           return instance->clap_plugin();
                       });
}

const clap_plugin_factory_t g_plugin_factory = {factory_count, factory_descriptor,
                                                factory_create};

} // namespace

// Turns a throw into null, because callers reach this through C function pointers that cannot
// carry exceptions.
const clap_plugin_descriptor_t* plugin_descriptor() noexcept {
    try {
        return &descriptors().plugin;
    } catch (...) {
        return nullptr;
    }
}

const clap_plugin_factory_t* plugin_factory() noexcept { return &g_plugin_factory; }

// The current and the compat preset-discovery ids return the same table. Unknown ids give null.
const void* entry_get_factory(const char* factory_id) noexcept {
    if (factory_id == nullptr) {
        return nullptr;
    }
    if (std::strcmp(factory_id, CLAP_PLUGIN_FACTORY_ID) == 0) {
        return &g_plugin_factory;
    }
    if (std::strcmp(factory_id, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0 ||
        std::strcmp(factory_id, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0) {
        return preset_discovery_factory();
    }
    return nullptr;
}

} // namespace veska

