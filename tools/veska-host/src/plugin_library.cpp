/*
 * Loads a CLAP shared library with dlopen, checks and initializes its entry table, and hands out
 * the factories it offers. The constructor either ends with an initialized entry or unloads the
 * library and throws. Factories and descriptors point into the library, so they must not be used
 * after close(), which the destructor also runs.
 */
#include "veska_host/plugin_library.hpp"

#include <dlfcn.h>

#include <cstring>

#include "veska_host/host_error.hpp"
#include "veska_host/text.hpp"

namespace veska::host {

namespace {

// dlerror may return null, which must not reach the string constructor. Reading it also clears the
// stored error, so call this once per failure.
std::string last_dl_error() {
    const char* text = dlerror();
    return text == nullptr ? std::string("unknown dynamic loader error") : std::string(text);
}

} // namespace

PluginLibrary::PluginLibrary(std::string path) : path_(std::move(path)) {
    dlerror();
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call, and RTLD_LOCAL keeps
    // the library's symbols from serving others.
    handle_ = dlopen(path_.c_str(), RTLD_LOCAL | RTLD_NOW);
    if (handle_ == nullptr) {
        throw HostError("cannot load " + path_ + ": " + last_dl_error());
    }
    // The destructor does not run when a constructor throws, so the handle has to be released
    // here. Callers build the message first, while the entry's version can still be read.
    auto fail = [this](const std::string& message) {
        dlclose(handle_);
        handle_ = nullptr;
        throw HostError(path_ + ": " + message);
    };
    dlerror();
    void* symbol = dlsym(handle_, CLAP_ENTRY_SYMBOL);
    if (symbol == nullptr) {
        fail("no clap_entry symbol");
    }
    entry_ = static_cast<const clap_plugin_entry_t*>(symbol);
    if (!clap_version_is_compatible(entry_->clap_version)) {
        fail("incompatible CLAP version " + format_uint(entry_->clap_version.major) + "." +
             format_uint(entry_->clap_version.minor) + "." +
             format_uint(entry_->clap_version.revision));
    }
    if (entry_->init == nullptr || entry_->deinit == nullptr || entry_->get_factory == nullptr) {
        fail("clap_entry has a null function");
    }
    if (!entry_->init(path_.c_str())) {
        fail("clap_entry.init answered false");
    }
}

std::unique_ptr<PluginLibrary> PluginLibrary::try_open(const std::string& path,
                                                       std::string& error) {
    try {
        return std::make_unique<PluginLibrary>(path);
    } catch (const HostError& e) {
        error = e.what();
        return nullptr;
    }
}

PluginLibrary::~PluginLibrary() {
    close();
}

// The handle check matters after close(), when entry_ is null as well.
const void* PluginLibrary::factory(const char* factory_id) const noexcept {
    if (handle_ == nullptr) {
        return nullptr;
    }
    return entry_->get_factory(factory_id);
}

const clap_plugin_factory_t* PluginLibrary::plugin_factory() const noexcept {
    return static_cast<const clap_plugin_factory_t*>(factory(CLAP_PLUGIN_FACTORY_ID));
}

const clap_preset_discovery_factory_t* PluginLibrary::preset_discovery_factory() const noexcept {
    const void* f = factory(CLAP_PRESET_DISCOVERY_FACTORY_ID);
    if (f == nullptr) {
        f = factory(CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT);
    }
    return static_cast<const clap_preset_discovery_factory_t*>(f);
}

std::vector<const clap_plugin_descriptor_t*> PluginLibrary::descriptors() const {
    std::vector<const clap_plugin_descriptor_t*> out;
    const clap_plugin_factory_t* f = plugin_factory();
    if (f == nullptr || f->get_plugin_count == nullptr || f->get_plugin_descriptor == nullptr) {
        return out;
    }
    const std::uint32_t count = f->get_plugin_count(f);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Null descriptors are kept, so a position in the result equals the factory's index.
        out.push_back(f->get_plugin_descriptor(f, i));
    }
    return out;
}

// Repeated calls return the remembered answer. False means the library is still resident, for
// example through another dlopen reference.
bool PluginLibrary::close() {
    if (handle_ == nullptr) {
        return unloaded_;
    }
    entry_->deinit();
    entry_ = nullptr;
    dlclose(handle_);
    handle_ = nullptr;
    unloaded_ = !is_loaded(path_);
    return unloaded_;
}

bool PluginLibrary::is_loaded(const std::string& path) {
    // RTLD_NOLOAD makes this a pure query, which does not load an absent library.
    void* probe = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (probe == nullptr) {
        return false;
    }
    // The probe took a reference of its own; give it back.
    dlclose(probe);
    return true;
}

} // namespace veska::host
