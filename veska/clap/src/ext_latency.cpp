// The CLAP latency extension: the latency last read from the engine (at create, activate, reset
// or process). Main thread, unguarded.

#include "veska/clap/extensions.hpp"
#include "veska/clap/instance.hpp"

namespace veska {

namespace {

std::uint32_t latency_get(const clap_plugin_t* plugin) noexcept {
    return with_instance(plugin, std::uint32_t{0},
                         [](const ClapInstance& self) { return self.latency(); });
}

} // namespace

const clap_plugin_latency_t LATENCY_EXTENSION = {latency_get};

} // namespace veska
