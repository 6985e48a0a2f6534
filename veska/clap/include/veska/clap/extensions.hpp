// The extension tables the instance hands the host, and the pieces of the instance's behaviour
// that live beside them. One source file per extension.
#pragma once

#include <cstddef>
#include <string_view>

#include "veska/clap/clap_abi.h"

namespace veska {

class ClapInstance;

// The table for an extension id (the whole id must match); null for unknown ids.
const void* find_extension(const ClapInstance& instance, const char* id) noexcept;

// Copies text into a host buffer of capacity bytes: zeroes the buffer, takes at most
// capacity - 1 bytes cut back to a UTF-8 character boundary, and terminates it.
void copy_text(char* buffer, std::size_t capacity, std::string_view text) noexcept;

// The process callback (audio thread).
clap_process_status plugin_process(const clap_plugin_t* plugin,
                                   const clap_process_t* process) noexcept;

// Applies a state that waits in the state queue (deactivate). Main thread.
void apply_waiting_state(ClapInstance& instance);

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
