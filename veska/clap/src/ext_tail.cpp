// The CLAP tail extension: the instance's tail, which is 0. Main thread, unguarded.

#include "veska/clap/extensions.hpp"
#include "veska/clap/instance.hpp"

namespace veska {

namespace {

std::uint32_t tail_get(const clap_plugin_t* plugin) noexcept {
    return with_instance(plugin, std::uint32_t{0},
                         [](const ClapInstance& self) { return self.tail(); });
}

} // namespace

const clap_plugin_tail_t TAIL_EXTENSION = {tail_get};

} // namespace veska
