// Torvellin's description for the framework: compiled into Torvellin.clap itself.
#include "torvellin/engine/engine.hpp"
#include "torvellin/torvellin_plugin.hpp"
#include "veska/clap/plugin.hpp"
#include "veska/editor_host/gui_editor.hpp"
#include "veska/editor_host/theme.hpp"
#include "widgets/fonts.hpp"
#include "widgets/pictures.hpp"
#include "widgets/textures.hpp"

namespace torvellin {
namespace {

// The editor until its panels exist: the page at 100 % zoom (1521 x 975 logical pixels) with the
// title strip, the background picture of the two channel strips and the utilities area, all
// without controls.
constexpr std::uint32_t PAGE_WIDTH = 1521;
// The areas drawn below add up to just under this: a strip of 32, pictures of 642.5 and utilities
// of 300 end at 974.5.
constexpr std::uint32_t PAGE_HEIGHT = 975;

// Paints from back to front, so the order of the calls matters: a later shape covers an earlier
// one. The rectangles are fixed page coordinates and do not follow the size of the window.
void draw_page(veska::Ui& ui, const veska::EditorContext&) {
    using veska::Color32;
    using veska::Rect;
    widgets::install_fonts(ui.ctx());
    const auto textures = widgets::load_named_texture(ui.ctx(), widgets::EDITOR_BACKGROUND_KEY,
                                                      widgets::editor_background_png());
    veska::Painter painter = ui.painter();
    // Fills all the room there is, which also covers the half pixel below the utilities area.
    painter.rect_filled(ui.max_rect(), 0.0f, Color32::from_rgb(0x1A, 0x1A, 0x1A));
    painter.rect_filled(Rect::from_min_max({0.0f, 0.0f}, {1521.0f, 32.0f}), 0.0f,
                        Color32::from_rgb(0x14, 0x14, 0x1A));
    const Rect full_uv = Rect::from_min_max({0.0f, 0.0f}, {1.0f, 1.0f});
    // One texture is drawn twice, once per channel strip; each half is 1521 / 2 = 760.5 wide and
    // shows the full picture.
    painter.image(textures->named.id(), Rect::from_min_max({0.0f, 32.0f}, {760.5f, 674.5f}),
                  full_uv, Color32::WHITE);
    painter.image(textures->named.id(), Rect::from_min_max({760.5f, 32.0f}, {1521.0f, 674.5f}),
                  full_uv, Color32::WHITE);
    painter.rect_filled(Rect::from_min_max({0.0f, 674.5f}, {1521.0f, 974.5f}), 0.0f,
                        Color32::from_rgb(0x2B, 0x2C, 0x2B));
}

// Visuals and font are set before the editor is handed over, so it is fully styled when the caller
// gets it.
std::unique_ptr<veska::Editor> build_editor(std::shared_ptr<veska::Params> params) {
    auto editor =
        std::make_unique<veska::GuiEditor>(std::move(params), PAGE_WIDTH, PAGE_HEIGHT, draw_page);
    editor->set_visuals(veska::editor_widget_visuals());
    editor->set_font(widgets::embedded_font("Roboto Condensed Regular"));
    return editor;
}

} // namespace
} // namespace torvellin

namespace veska {

// Built once, on the first call, and shared by all later ones.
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
        // The Audio Unit type for effects that also receive MIDI, which fits the one note input
        // port declared below.
        x.info.au_type = "aumf";
        x.info.au_manufacturer = "Kstn";
        x.info.split_granularity = 32;
        x.info.note_input_ports = 1;
        x.info.note_output_ports = 0;
        x.info.category = PluginCategory::AudioEffect;
        x.info.expression_events = false;
        // Unlike the test plug-in's, this engine is built without a reference to the parameters;
        // the two only travel together in PluginParts.
        x.create = [] {
            std::shared_ptr<torvellin::TorvellinParams> params = torvellin::TorvellinPlugin::create();
            return PluginParts{params, std::make_unique<torvellin::Engine>()};
        };
        // Each call gives a new engine on its own, with no parameter set beside it.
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
