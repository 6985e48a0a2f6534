// The CLAP audio-ports extension: the buses of the selected layout. Main thread, unguarded.

#include <vector>

#include "veska/clap/extensions.hpp"
#include "veska/clap/instance.hpp"

namespace veska {

namespace {

// Describes the selected bus layout to the host port by port. Both callbacks fetch the layout
// through one lookup and treat a null layout as no ports: the count is 0 and the query fails. A
// port's index is also its id and its position in the layout's bus list for that direction.
const BusLayout* layout_of(const clap_plugin_t* plugin) noexcept {
    return with_instance(plugin, static_cast<const BusLayout*>(nullptr),
                         [](const ClapInstance& self) { return self.selected_layout(); });
}

std::uint32_t audio_ports_count(const clap_plugin_t* plugin, bool is_input) noexcept {
    const BusLayout* layout = layout_of(plugin);
    if (layout == nullptr) {
        return 0;
    }
    return static_cast<std::uint32_t>(is_input ? layout->inputs.size() : layout->outputs.size());
}

bool audio_ports_get(const clap_plugin_t* plugin, std::uint32_t index, bool is_input,
                     clap_audio_port_info_t* info) noexcept {
    const BusLayout* layout = layout_of(plugin);
    if (layout == nullptr || info == nullptr) {
        return false;
    }
    const std::vector<Bus>& buses = is_input ? layout->inputs : layout->outputs;
    if (index >= buses.size()) {
        return false;
    }
    const Bus& bus = buses[index];
    info->id = index;
    copy_text(info->name, sizeof info->name, bus.name);
    info->flags = CLAP_AUDIO_PORT_SUPPORTS_64BITS | CLAP_AUDIO_PORT_PREFERS_64BITS;
    // Port 0 of each direction is the main port, whatever the bus's auxiliary flag says.
    if (index == 0) {
        info->flags |= CLAP_AUDIO_PORT_IS_MAIN;
    }
    info->channel_count = bus.channel_count();
    info->port_type = clap_port_type(bus);
    // CLAP_INVALID_ID declares no in-place pair, so the host is not told that it may share one
    // buffer between this port and an opposite one.
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

} // namespace

const char* clap_port_type(const Bus& bus) noexcept {
    switch (bus.channels) {
    case ChannelKind::Mono:
        return CLAP_PORT_MONO;
    case ChannelKind::Stereo:
        return CLAP_PORT_STEREO;
    case ChannelKind::Count:
        break;
    }
    // Count names no real channel kind. Null is CLAP's unspecified port type, and the callers
    // store it as it is.
    return nullptr;
}

const clap_plugin_audio_ports_t AUDIO_PORTS_EXTENSION = {audio_ports_count, audio_ports_get};

} // namespace veska
