// The one exported CLAP symbol. Compiled into each plug-in module, never into a static library.
#include "veska/clap/entry.hpp"

extern "C" {
__attribute__((visibility("default"))) extern const clap_plugin_entry_t clap_entry;
const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, veska::entry_init,
                                        veska::entry_deinit, veska::entry_get_factory};
}
