// Torvellin's description for the framework: compiled into Torvellin.clap itself.
#include "torvellin/engine/engine.hpp"
#include "torvellin/gui/editor.hpp"
#include "torvellin/torvellin_plugin.hpp"
#include "veska/clap/plugin.hpp"

namespace veska {

// The description is built on the first call and kept for the rest of the program, so the returned
// reference stays valid; C++ runs a static local's initializer once even when threads race to the
// first call.
const PluginExport& plugin_export() {
    static const PluginExport e = [] {
        PluginExport x;
        x.info.name = "Torvellin";
        x.info.vendor = "Kestrin";
        x.info.url = "https://kestrin.example/torvellin";
        x.info.version = "1.0.0";
        // Frozen: its FNV-1a 64 is in every saved state and preset.
        x.info.id = "com.kestrin.torvellin";
        x.info.subcategory = "Dynamics";
        x.info.preset_folder = "kestrin/torvellin";
        x.info.preset_extension = "kestrinpreset";
        x.info.au_subtype = "Trvl";
        // The Audio Unit type for a music effect, an effect that also takes MIDI, in line with the
        // one note input port below.
        x.info.au_type = "aumf";
        x.info.au_manufacturer = "Kstn";
        x.info.split_granularity = 32;
        x.info.note_input_ports = 1;
        x.info.note_output_ports = 0;
        x.info.category = PluginCategory::AudioEffect;
        x.info.expression_events = false;
        // Pairs a fresh engine with TorvellinParams, because the engine ignores any other
        // parameter set and its process then writes silence.
        x.create = [] {
            std::shared_ptr<torvellin::TorvellinParams> params =
                torvellin::TorvellinPlugin::create();
            return PluginParts{params, std::make_unique<torvellin::Engine>()};
        };
        // An engine alone, with no parameter set of its own: whoever runs it must pass
        // TorvellinParams to reset and process.
        x.create_engine = []() -> std::unique_ptr<PluginEngine> {
            return std::make_unique<torvellin::Engine>();
        };
        x.bus_layouts = torvellin::TorvellinPlugin::bus_layouts();
        x.editor_builder = torvellin::build_editor;
        x.wrapper_type_name = "torvellin::__veska_runtime::__HotShellWrapper";
        return x;
    }();
    return e;
}

} // namespace veska
