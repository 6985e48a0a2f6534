// The CLAP GUI extension: one embedded X11 editor per instance, created, sized, scaled, parented
// and destroyed on the host's main thread. The trampolines find the instance and run the GUI
// slot's operation under the guard of the entry; the slot's operations follow them.

#include <cmath>
#include <cstring>
#include <utility>

#include "veska/clap/extensions.hpp"
#include "veska/clap/gui_slot.hpp"
#include "veska/clap/instance.hpp"

namespace veska {

namespace {

// Connects the host's GUI calls to the single editor held in the instance's GUI slot. The host
// speaks in physical pixels and the editor in logical ones, so the slot converts with the last
// accepted scale. An editor must be created before it can be sized or parented. The slot's region
// marks an operation in progress: a set_size that arrives during one parks its size, and a later
// get_size hands it to the editor.
bool gui_is_api_supported(const clap_plugin_t* plugin, const char* api, bool is_floating) noexcept {
    return ClapInstance::from(plugin) != nullptr && api != nullptr &&
           std::strcmp(api, CLAP_WINDOW_API_X11) == 0 && !is_floating;
}

bool gui_get_preferred_api(const clap_plugin_t* plugin, const char** api,
                           bool* is_floating) noexcept {
    if (ClapInstance::from(plugin) == nullptr || api == nullptr || is_floating == nullptr) {
        return false;
    }
    *api = CLAP_WINDOW_API_X11;
    *is_floating = false;
    return true;
}

bool gui_create(const clap_plugin_t* plugin, const char* /*api*/, bool /*is_floating*/) noexcept {
    return with_instance_guarded(plugin, "gui_create", false, [](ClapInstance& self) {
        return self.gui().create(self.shared_params());
    });
}

void gui_destroy(const clap_plugin_t* plugin) noexcept {
    if (ClapInstance* self = ClapInstance::from(plugin)) {
        self->gui().destroy();
    }
}

bool gui_set_scale(const clap_plugin_t* plugin, double scale) noexcept {
    return with_instance_guarded(plugin, "gui_set_scale", false,
                                 [&](ClapInstance& self) { return self.gui().set_scale(scale); });
}

bool gui_get_size(const clap_plugin_t* plugin, std::uint32_t* width,
                  std::uint32_t* height) noexcept {
    return with_instance_guarded(plugin, "gui_get_size", false, [&](ClapInstance& self) {
        return self.gui().get_size(width, height);
    });
}

bool gui_can_resize(const clap_plugin_t* plugin) noexcept {
    return with_instance_guarded(plugin, "gui_can_resize", false,
                                 [](ClapInstance& self) { return self.gui().can_resize(); });
}

bool gui_get_resize_hints(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints) noexcept {
    return with_instance_guarded(plugin, "gui_get_resize_hints", false, [&](ClapInstance& self) {
        return self.gui().get_resize_hints(hints);
    });
}

bool gui_adjust_size(const clap_plugin_t* plugin, std::uint32_t* width,
                     std::uint32_t* height) noexcept {
    return with_instance_guarded(plugin, "gui_adjust_size", false, [&](ClapInstance& self) {
        return self.gui().adjust_size(width, height);
    });
}

bool gui_set_size(const clap_plugin_t* plugin, std::uint32_t width, std::uint32_t height) noexcept {
    return with_instance_guarded(plugin, "gui_set_size", false, [&](ClapInstance& self) {
        return self.gui().set_size(width, height);
    });
}

bool gui_set_parent(const clap_plugin_t* plugin, const clap_window_t* window) noexcept {
    return with_instance_guarded(plugin, "gui_set_parent", false, [&](ClapInstance& self) {
        // The context is built inside the slot, after it has found an editor and a window, so a
        // refused call makes no context.
        return self.gui().set_parent(window, [&] { return self.make_editor_context(); });
    });
}

bool gui_set_transient(const clap_plugin_t*, const clap_window_t*) noexcept {
    return false;
}

void gui_suggest_title(const clap_plugin_t*, const char*) noexcept {}

bool gui_show(const clap_plugin_t*) noexcept {
    return true;
}

bool gui_hide(const clap_plugin_t*) noexcept {
    return true;
}

} // namespace

// Entries are matched by position, so they must keep the order of clap_plugin_gui_t. Several share
// a signature, such as show and hide or get_size and adjust_size, and swapping those would still
// compile.
const clap_plugin_gui_t GUI_EXTENSION = {
    gui_is_api_supported,
    gui_get_preferred_api,
    gui_create,
    gui_destroy,
    gui_set_scale,
    gui_get_size,
    gui_can_resize,
    gui_get_resize_hints,
    gui_adjust_size,
    gui_set_size,
    gui_set_parent,
    gui_set_transient,
    gui_suggest_title,
    gui_show,
    gui_hide,
};

// --- the GUI slot ----------------------------------------------------------------------------

bool request_host_resize(const HostProxy& host, EditorSize logical, double scale) {
    const EditorSize physical = to_physical_request_size(logical, scale);
    return host.gui_request_resize(physical.width, physical.height);
}

GuiSlot::GuiSlot(EditorFactory factory, const HostProxy& host, std::string_view wrapper_type_name)
    : factory_(std::move(factory)), host_(host), wrapper_type_name_(wrapper_type_name) {}

// A second create without a destroy in between keeps the existing editor and answers true. An
// empty factory, or one that returns null, gives false.
bool GuiSlot::create(const std::shared_ptr<Params>& params) {
    RegionGuard region(region_);
    if (created_) {
        return true;
    }
    std::unique_ptr<Editor> built;
    if (factory_) {
        built = factory_(params);
    }
    editor_ = std::move(built);
    created_ = editor_ != nullptr;
    return created_;
}

void GuiSlot::destroy() noexcept {
    std::unique_ptr<Editor> taken;
    {
        RegionGuard region(region_);
        created_ = false;
        // The editor leaves the slot under the region but is closed after the region is released,
        // so a call back into the slot from close() finds neither an editor nor a held region.
        taken = std::move(editor_);
    }
    if (taken) {
        // Unguarded by definition, so nothing may escape: a failing close still lets the editor
        // be destroyed.
        try {
            taken->close();
        } catch (...) {
        }
    }
}

bool GuiSlot::set_scale(double scale) {
    // The negated form makes NaN fail too, along with zero, negative and infinite scales; the
    // previous scale then stays in force.
    if (!(std::isfinite(scale) && scale > 0.0)) {
        return false;
    }
    scale_.store(scale, std::memory_order_relaxed);
    RegionGuard region(region_);
    if (editor_) {
        editor_->set_scale(scale);
    }
    return true;
}

bool GuiSlot::get_size(std::uint32_t* width, std::uint32_t* height) {
    if (width == nullptr || height == nullptr) {
        return false;
    }
    // The host may ask for the size while another slot operation is still running, for example
    // from inside a resize request. Such a call answers from the parked size, which is already in
    // physical pixels; 0 means none is parked.
    RegionGuard region(region_, RegionGuard::TryEnter{});
    if (!region.entered()) {
        const std::uint64_t pending = pending_size_.load(std::memory_order_acquire);
        if (pending == 0) {
            return false;
        }
        const EditorSize parked = unpack_editor_size(pending);
        *width = parked.width;
        *height = parked.height;
        return true;
    }
    const double current_scale = scale();
    // The exchange takes the parked size once, so the next call cannot apply it again. It goes to
    // the editor before the size is read, so the answer reflects it. Without an editor it is
    // dropped.
    const std::uint64_t pending = pending_size_.exchange(0, std::memory_order_acq_rel);
    if (pending != 0 && editor_) {
        apply_pending_size(*editor_, unpack_editor_size(pending), current_scale);
    }
    if (!editor_) {
        return false;
    }
    const EditorSize physical = to_physical_size(editor_->size(), current_scale);
    *width = physical.width;
    *height = physical.height;
    return true;
}

// Gives the slot's own methods the protection the trampoline gives the host: a throwing get_size
// becomes false, and out is then 0 by 0.
bool GuiSlot::guarded_get_size(EditorSize& out) noexcept {
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    const bool ok =
        run_guarded("gui_get_size", wrapper_type_name_, false, [&] { return get_size(&w, &h); });
    out = {w, h};
    return ok;
}

bool GuiSlot::can_resize() {
    RegionGuard region(region_);
    return editor_ && editor_->can_resize();
}

bool GuiSlot::get_resize_hints(clap_gui_resize_hints_t* hints) {
    RegionGuard region(region_);
    if (!editor_ || !editor_->can_resize() || hints == nullptr) {
        return false;
    }
    const std::optional<AspectRatio> aspect = editor_->aspect_ratio();
    hints->can_resize_horizontally = true;
    hints->can_resize_vertically = true;
    hints->preserve_aspect_ratio = aspect.has_value();
    hints->aspect_ratio_width = aspect ? aspect->width : 0;
    hints->aspect_ratio_height = aspect ? aspect->height : 0;
    return true;
}

bool GuiSlot::adjust_size(std::uint32_t* width, std::uint32_t* height) {
    if (width == nullptr || height == nullptr) {
        return false;
    }
    RegionGuard region(region_, RegionGuard::TryEnter{});
    if (!region.entered() || !editor_) {
        return false;
    }
    if (editor_->can_resize()) {
        const double current_scale = scale();
        // The editor's limits are in logical units, so the host's size is converted, constrained
        // and converted back. The editor itself is not resized.
        const EditorSize logical = to_logical_size({*width, *height}, current_scale);
        const EditorSize constrained = host_constrained_size(logical, *editor_);
        const EditorSize physical = to_physical_request_size(constrained, current_scale);
        *width = physical.width;
        *height = physical.height;
        return true;
    }
    // get_size tries to enter the region itself; were it still held here, that call would take the
    // busy path and answer from a parked size or fail.
    region.leave();
    EditorSize current;
    if (!guarded_get_size(current)) {
        return false;
    }
    *width = current.width;
    *height = current.height;
    return true;
}

bool GuiSlot::set_size(std::uint32_t width, std::uint32_t height) {
    const double current_scale = scale();
    RegionGuard region(region_, RegionGuard::TryEnter{});
    if (!region.entered()) {
        // A newer size replaces an older parked one. True here means taken for later, when a
        // get_size enters the region and finds an editor.
        pending_size_.exchange(pack_editor_size({width, height}), std::memory_order_acq_rel);
        return true;
    }
    if (!editor_) {
        return false;
    }
    if (editor_->can_resize()) {
        const EditorSize logical = to_logical_size({width, height}, current_scale);
        const EditorSize constrained = host_constrained_size(logical, *editor_);
        const bool accepted = editor_->set_size(constrained.width, constrained.height);
        // The settled size is read while the region is held; the region is then left because the
        // host may answer a resize request with calls into this slot. If the logical offer is 500
        // by 300 and the editor settles on 480 by 300, the host is asked for the latter and the
        // call still returns true.
        const EditorSize now = editor_->size();
        region.leave();
        if (!accepted) {
            return false;
        }
        // The editor settled on another size than the host offered: tell the host.
        if (now != logical) {
            request_host_resize(host_, now, current_scale);
        }
        return true;
    }
    region.leave();
    EditorSize current;
    // A fixed-size editor accepts just its own physical size: at 800 by 600, an offer of 801 by
    // 600 is refused.
    return guarded_get_size(current) && current == EditorSize{width, height};
}

bool GuiSlot::set_parent(const clap_window_t* window,
                         const std::function<EditorContext()>& make_context) {
    RegionGuard region(region_);
    if (!editor_ || window == nullptr || window->x11 == 0) {
        return false;
    }
    const EditorContext context = make_context();
    editor_->open(ParentWindowKind::X11, window->x11, context);
    return true;
}

// A state load calls this last, so the editor is told once the new values are in place; without an
// editor nothing happens.
void GuiSlot::state_changed() {
    RegionGuard region(region_);
    if (editor_) {
        editor_->state_changed();
    }
}

} // namespace veska
