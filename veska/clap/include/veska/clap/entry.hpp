// The CLAP entry and the plug-in factory. Both are compiled into each plug-in module from
// veska/clap/export/ (symbols that come from a static library are hidden by --exclude-libs, and
// the factory reaches the module's own plugin_export()); the version script exports clap_entry.
#pragma once

#include "veska/clap/clap_abi.h"
#include "veska/clap/plugin.hpp"

namespace veska {

// The static descriptor of the plug-in, built once per process from plugin_export().info; its
// texts live as long as the process. Any thread.
const clap_plugin_descriptor_t* plugin_descriptor() noexcept;

// The three callbacks of the exported clap_entry record (export/clap_entry.cpp). Main thread.
bool entry_init(const char* path) noexcept;
void entry_deinit() noexcept;
const void* entry_get_factory(const char* factory_id) noexcept;

// The preset-discovery factory table. Any thread.
const void* preset_discovery_factory() noexcept;

// The plug-in factory table (for tests and the plain exports).
const clap_plugin_factory_t* plugin_factory() noexcept;

} // namespace veska

