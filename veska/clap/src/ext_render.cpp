// The CLAP render extension: offline rendering or realtime. The engine sees the mode from the
// next activation, reset or process call on. Main thread, unguarded.

#include "veska/clap/extensions.hpp"
#include "veska/clap/instance.hpp"

namespace veska {

namespace {

bool render_has_hard_realtime_requirement(const clap_plugin_t*) noexcept {
    return false;
}

bool render_set(const clap_plugin_t* plugin, clap_plugin_render_mode mode) noexcept {
    return with_instance(plugin, false, [&](ClapInstance& self) {
        self.set_process_mode(mode == CLAP_RENDER_OFFLINE ? ProcessMode::Offline
                                                          : ProcessMode::Realtime);
        return true;
    });
}

} // namespace

const clap_plugin_render_t RENDER_EXTENSION = {render_has_hard_realtime_requirement, render_set};

} // namespace veska
