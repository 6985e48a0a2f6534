// The CLAP note-ports extension: the plug-in's one note input. Main thread, unguarded.

#include "veska/clap/extensions.hpp"
#include "veska/clap/instance.hpp"

namespace veska {

namespace {

std::uint32_t note_ports_count(const clap_plugin_t* plugin, bool is_input) noexcept {
    return with_instance(plugin, std::uint32_t{0}, [&](const ClapInstance& self) -> std::uint32_t {
        return is_input ? self.info().note_input_ports : self.info().note_output_ports;
    });
}

// Index 0 describes the note input whichever direction the host asks for.
bool note_ports_get(const clap_plugin_t* plugin, std::uint32_t index, bool /*is_input*/,
                    clap_note_port_info_t* info) noexcept {
    if (ClapInstance::from(plugin) == nullptr || info == nullptr || index != 0) {
        return false;
    }
    info->id = 0;
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
    copy_text(info->name, sizeof info->name, "Note Input");
    return true;
}

} // namespace

const clap_plugin_note_ports_t NOTE_PORTS_EXTENSION = {note_ports_count, note_ports_get};

} // namespace veska
