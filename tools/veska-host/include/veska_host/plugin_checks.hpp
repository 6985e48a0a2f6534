// The strict host: checks of a plug-in's answers against the CLAP rules, beyond what driving it
// shows. Each check answers the violations it found, one line of plain text each (empty when
// the plug-in conforms), so a test can EXPECT the list to be empty and see every fault at once.
//
// Main thread. check_audio_ports selects configurations and so needs an inactive instance.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "veska/clap/clap_abi.h"
#include "veska_host/memory_streams.hpp"

namespace veska::host {

class PluginInstance;
class PluginLibrary;

using Violations = std::vector<std::string>;

// Texts present (id, name, version), a compatible CLAP version, a terminated feature list.
Violations check_descriptor(const clap_plugin_descriptor_t* descriptor);
// The factory: count, every descriptor checked, ids unique, create with an unknown id null.
Violations check_factory(const PluginLibrary& library);
// Every extension table the plug-in offers has every function set.
Violations check_extension_tables(const PluginInstance& instance);
// Parameter infos (ids unique and valid, texts terminated, finite ranges holding the default,
// stepped ranges whole), values in range, get_info / get_value beyond the set answer false
// without writing, value_to_text terminated inside small buffers, text round trips.
Violations check_params(const PluginInstance& instance);
// Audio ports of every configuration (or of the only one): counts, indices beyond the count
// answer false without writing, texts terminated, channel counts agree with port types, ids
// unique, main port at index 0, configuration records agree with the ports they select. The
// first configuration is selected again at the end.
Violations check_audio_ports(PluginInstance& instance);
Violations check_note_ports(const PluginInstance& instance);
// Pages: texts terminated, ids unique, every parameter id known or CLAP_INVALID_ID.
Violations check_remote_controls(const PluginInstance& instance);
// save, load, save again through streams of `max_chunk` bytes per call: both saves succeed and
// give the same bytes, and every parameter value is unchanged by the load.
Violations check_state_round_trip(PluginInstance& instance,
                                  std::uint64_t max_chunk = UNLIMITED_CHUNK);
// After gui.create: adjust_size of (width, height) answered again with its own result must
// change nothing.
Violations check_gui_adjust_size(const PluginInstance& instance, std::uint32_t width,
                                 std::uint32_t height);
// Every check above that needs no editor, for an initialised, inactive instance.
Violations check_all(PluginInstance& instance);

} // namespace veska::host
