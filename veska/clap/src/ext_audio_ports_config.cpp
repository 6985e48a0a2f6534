// The CLAP audio-ports-config extension: one configuration per bus layout, and the host's choice
// among them. Offered only for two layouts or more. Main thread, unguarded; selecting does not
// look at whether the plug-in is active.

#include <string>

#include "veska/clap/extensions.hpp"
#include "veska/clap/instance.hpp"

namespace veska {

namespace {

// Turns the instance's list of bus layouts into CLAP configurations. The host counts them, reads
// them by index, then selects one by the id it was given, which is that same index. The choice is
// kept by the instance, where the audio-ports queries look up the selected layout.
std::uint32_t ports_config_count(const clap_plugin_t* plugin) noexcept {
    return with_instance(plugin, std::uint32_t{0}, [](const ClapInstance& self) {
        return static_cast<std::uint32_t>(self.bus_layouts().size());
    });
}

bool ports_config_get(const clap_plugin_t* plugin, std::uint32_t index,
                      clap_audio_ports_config_t* config) noexcept {
    return with_instance(plugin, false, [&](const ClapInstance& self) {
        if (config == nullptr || index >= self.bus_layouts().size()) {
            return false;
        }
        const BusLayout& layout = self.bus_layouts()[index];
        config->id = index;
        // The name is made from channel numbers, not bus names: 2 from input_channels() and 1 from
        // output_channels() give "2 in / 1 out". Layouts with equal numbers share a name and
        // differ by id.
        const std::string name = std::to_string(layout.input_channels()) + " in / " +
                                 std::to_string(layout.output_channels()) + " out";
        copy_text(config->name, sizeof config->name, name);
        config->input_port_count = static_cast<std::uint32_t>(layout.inputs.size());
        config->output_port_count = static_cast<std::uint32_t>(layout.outputs.size());
        config->has_main_input = !layout.inputs.empty();
        // Bus 0 is the main port here as in audio_ports_get. The emptiness test must come before
        // inputs[0]; a layout without inputs reports 0 channels and a null type.
        config->main_input_channel_count =
            layout.inputs.empty() ? 0 : layout.inputs[0].channel_count();
        config->main_input_port_type =
            layout.inputs.empty() ? nullptr : clap_port_type(layout.inputs[0]);
        config->has_main_output = !layout.outputs.empty();
        config->main_output_channel_count =
            layout.outputs.empty() ? 0 : layout.outputs[0].channel_count();
        config->main_output_port_type =
            layout.outputs.empty() ? nullptr : clap_port_type(layout.outputs[0]);
        return true;
    });
}

bool ports_config_select(const clap_plugin_t* plugin, clap_id config_id) noexcept {
    return with_instance(plugin, false,
                         [&](ClapInstance& self) { return self.select_layout(config_id); });
}

} // namespace

const clap_plugin_audio_ports_config_t AUDIO_PORTS_CONFIG_EXTENSION = {
    ports_config_count, ports_config_get, ports_config_select};

} // namespace veska
