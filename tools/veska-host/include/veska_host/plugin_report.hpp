// The plain-text report of `veska-host info`: the entry's version, each descriptor, and for
// each plug-in its parameters, audio ports (per configuration when it has several) and note
// ports. The format is stable (tests compare it): one item per line, two-space indentation,
// `key: value` for descriptor fields and `key=value` pairs on item lines, texts from the
// plug-in in double quotes with \" \\ and \xHH escapes, numbers through std::to_chars.
//
// Main thread.
#pragma once

#include <cstdint>
#include <string>

namespace veska::host {

class PluginLibrary;
class PluginInstance;

// Names of the set bits of a parameter's or an audio port's flags, space-separated
// ("stepped automatable"); bits without a name appear as hexadecimal.
std::string param_flag_names(std::uint32_t flags);
std::string audio_port_flag_names(std::uint32_t flags);

// The whole report. Creating or initialising a plug-in that fails is reported in the text and
// makes `ok` false; the report goes on with the next plug-in.
std::string describe_library(const PluginLibrary& library, bool& ok);

// The part of one initialised, inactive instance: parameters, audio ports, note ports. It
// selects each audio-ports configuration in turn and the first one again at the end.
std::string describe_instance(PluginInstance& instance);

} // namespace veska::host
