// A .clap file opened the way a host opens it: dlopen (RTLD_LOCAL | RTLD_NOW), look up
// "clap_entry", check its CLAP version, call init(path); on destruction deinit and dlclose.
// Everything here runs on the main thread (the thread of the test), like the entry itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "veska/clap/clap_abi.h"

namespace veska::host {

class PluginLibrary {
public:
    // Opens and initialises the library. Throws HostError when dlopen fails, the entry symbol is
    // missing, its CLAP version is not compatible, or init answers false (the library is closed
    // again before the throw, and deinit is not called after a failed init).
    explicit PluginLibrary(std::string path);

    // As the constructor, but answers null and sets `error` instead of throwing.
    static std::unique_ptr<PluginLibrary> try_open(const std::string& path, std::string& error);

    // Calls deinit and dlclose unless close() already ran.
    ~PluginLibrary();

    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const std::string& path() const noexcept { return path_; }
    const clap_plugin_entry_t& entry() const noexcept { return *entry_; }
    clap_version_t clap_version() const noexcept { return entry_->clap_version; }

    // The entry's get_factory with this id (null when the entry answers null or lacks it).
    const void* factory(const char* factory_id) const noexcept;
    // "clap.plugin-factory"; null when absent.
    const clap_plugin_factory_t* plugin_factory() const noexcept;
    // "clap.preset-discovery-factory/2", else its draft id; null when neither is offered.
    const clap_preset_discovery_factory_t* preset_discovery_factory() const noexcept;

    // Every descriptor of the plug-in factory, in index order; a null descriptor stays null.
    std::vector<const clap_plugin_descriptor_t*> descriptors() const;

    // deinit, then dlclose. Answers true when the library really left the process afterwards
    // (dlopen with RTLD_NOLOAD no longer finds it), false when it is still mapped (for example
    // because of STB_GNU_UNIQUE symbols, a thread that pins it, or another handle). Every entry
    // or factory pointer obtained before is invalid afterwards. A second call answers the
    // last answer again.
    bool close();

    bool is_open() const noexcept { return handle_ != nullptr; }

    // True when a library with this path is mapped in the process (dlopen RTLD_NOLOAD).
    static bool is_loaded(const std::string& path);

private:
    std::string path_;
    void* handle_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
    bool unloaded_ = false;
};

} // namespace veska::host
