// The screenshot export. Compiled into each plug-in module, so that it renders that module's own
// plug-in; the version script exports it unmangled.

#include "veska/clap/screenshot.hpp"

#define VESKA_EXPORT __attribute__((visibility("default")))

extern "C" VESKA_EXPORT std::int32_t __veska_screenshot(const std::uint8_t* state,
                                                        std::size_t state_length,
                                                        const std::uint8_t* out_path,
                                                        std::size_t out_path_length,
                                                        double scale) noexcept {
    const veska::PluginExport* plugin = nullptr;
    try {
        plugin = &veska::plugin_export();
    } catch (...) {
        return veska::SCREENSHOT_FAILED;
    }
    return veska::screenshot_to_file(*plugin, state, state_length, out_path, out_path_length,
                                     scale);
}
