// The extension tables the instance hands the host (ClapInstance::get_extension), and the small
// helpers several of them share. One source file per extension: ext_params.cpp, ext_state.cpp,
// ext_latency.cpp, ext_tail.cpp, ext_audio_ports.cpp, ext_audio_ports_config.cpp,
// ext_note_ports.cpp, ext_render.cpp, ext_remote_controls.cpp, ext_preset_load.cpp and
// ext_gui.cpp; each holds its trampolines and its table, and reaches the instance only through
// ClapInstance's operations.
#pragma once

#include <cstddef>
#include <string_view>

#include "veska/clap/clap_abi.h"
#include "veska/core/bus_layout.hpp"

namespace veska {

// Copies text into a host buffer of capacity bytes: zeroes the buffer, takes at most
// capacity - 1 bytes cut back to a UTF-8 character boundary, and terminates it.
void copy_text(char* buffer, std::size_t capacity, std::string_view text) noexcept;

// The CLAP port type of a bus: "mono", "stereo", or null for an explicit channel count.
const char* clap_port_type(const Bus& bus) noexcept;

// The process callback (audio thread).
clap_process_status plugin_process(const clap_plugin_t* plugin,
                                   const clap_process_t* process) noexcept;

extern const clap_plugin_params_t PARAMS_EXTENSION;
extern const clap_plugin_state_t STATE_EXTENSION;
extern const clap_plugin_latency_t LATENCY_EXTENSION;
extern const clap_plugin_tail_t TAIL_EXTENSION;
extern const clap_plugin_audio_ports_t AUDIO_PORTS_EXTENSION;
extern const clap_plugin_audio_ports_config_t AUDIO_PORTS_CONFIG_EXTENSION;
extern const clap_plugin_note_ports_t NOTE_PORTS_EXTENSION;
extern const clap_plugin_render_t RENDER_EXTENSION;
extern const clap_plugin_remote_controls_t REMOTE_CONTROLS_EXTENSION;
extern const clap_plugin_preset_load_t PRESET_LOAD_EXTENSION;
extern const clap_plugin_gui_t GUI_EXTENSION;

} // namespace veska
