// The CLAP GUI extension: one embedded X11 editor per instance, created, sized, scaled, parented
// and destroyed on the host's main thread.
//
// The host speaks physical pixels, the editor logical ones (physical = logical x gui_scale_). Every
// entry that touches the editor enters the GUI region. get_size, set_size and adjust_size enter it
// by compare-and-swap because a host may call them re-entrantly, from inside request_resize while
// another GUI entry holds the region: a set_size that finds the region held is parked in
// pending_size_ (and answered true), a get_size that finds it held reports the parked size, and the
// next get_size that takes the region applies it.

#include <cmath>
#include <cstring>
#include <utility>

#include "veska/clap/extensions.hpp"
#include "veska/clap/gui.hpp"
#include "veska/clap/instance.hpp"

namespace veska {

namespace {

double gui_scale(const ClapInstance& self) noexcept {
    return self.gui_scale_.load(std::memory_order_relaxed);
}

// --- the entries' bodies (inside the guard where the entry has one) ---------------------------

bool gui_create_body(ClapInstance& self) {
    RegionGuard region(self.gui_region_);
    if (self.gui_created_) {
        return true;
    }
    std::unique_ptr<Editor> built;
    if (self.editor_factory_) {
        built = self.editor_factory_(self.params_);
    }
    self.editor_ = std::move(built);
    self.gui_created_ = self.editor_ != nullptr;
    return self.gui_created_;
}

bool gui_set_scale_body(ClapInstance& self, double scale) {
    if (!(std::isfinite(scale) && scale > 0.0)) {
        return false;
    }
    self.gui_scale_.store(scale, std::memory_order_relaxed);
    RegionGuard region(self.gui_region_);
    if (self.editor_) {
        self.editor_->set_scale(scale);
    }
    return true;
}

bool gui_get_size_body(ClapInstance& self, std::uint32_t* width, std::uint32_t* height) {
    if (width == nullptr || height == nullptr) {
        return false;
    }
    RegionGuard region(self.gui_region_, RegionGuard::TryEnter{});
    if (!region.entered()) {
        const std::uint64_t pending = self.pending_size_.load(std::memory_order_acquire);
        if (pending == 0) {
            return false;
        }
        const EditorSize parked = unpack_editor_size(pending);
        *width = parked.width;
        *height = parked.height;
        return true;
    }
    const double scale = gui_scale(self);
    const std::uint64_t pending = self.pending_size_.exchange(0, std::memory_order_acq_rel);
    if (pending != 0 && self.editor_) {
        apply_pending_size(*self.editor_, unpack_editor_size(pending), scale);
    }
    if (!self.editor_) {
        return false;
    }
    const EditorSize physical = to_physical_size(self.editor_->size(), scale);
    *width = physical.width;
    *height = physical.height;
    return true;
}

// get_size as a nested guarded call: a fixed-size editor's set_size and adjust_size answer from it.
bool guarded_get_size(ClapInstance& self, EditorSize& out) noexcept {
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    const bool ok = run_guarded("gui_get_size", self.wrapper_type_name(), false,
                                [&] { return gui_get_size_body(self, &w, &h); });
    out = {w, h};
    return ok;
}

bool gui_can_resize_body(ClapInstance& self) {
    RegionGuard region(self.gui_region_);
    return self.editor_ && self.editor_->can_resize();
}

bool gui_get_resize_hints_body(ClapInstance& self, clap_gui_resize_hints_t* hints) {
    RegionGuard region(self.gui_region_);
    if (!self.editor_ || !self.editor_->can_resize() || hints == nullptr) {
        return false;
    }
    const std::optional<AspectRatio> aspect = self.editor_->aspect_ratio();
    hints->can_resize_horizontally = true;
    hints->can_resize_vertically = true;
    hints->preserve_aspect_ratio = aspect.has_value();
    hints->aspect_ratio_width = aspect ? aspect->width : 0;
    hints->aspect_ratio_height = aspect ? aspect->height : 0;
    return true;
}

bool gui_adjust_size_body(ClapInstance& self, std::uint32_t* width, std::uint32_t* height) {
    if (width == nullptr || height == nullptr) {
        return false;
    }
    RegionGuard region(self.gui_region_, RegionGuard::TryEnter{});
    if (!region.entered() || !self.editor_) {
        return false;
    }
    if (self.editor_->can_resize()) {
        const double scale = gui_scale(self);
        const EditorSize logical = to_logical_size({*width, *height}, scale);
        const EditorSize constrained = host_constrained_size(logical, *self.editor_);
        const EditorSize physical = to_physical_request_size(constrained, scale);
        *width = physical.width;
        *height = physical.height;
        return true;
    }
    region.leave();
    EditorSize current;
    if (!guarded_get_size(self, current)) {
        return false;
    }
    *width = current.width;
    *height = current.height;
    return true;
}

bool gui_set_size_body(ClapInstance& self, std::uint32_t width, std::uint32_t height) {
    const double scale = gui_scale(self);
    RegionGuard region(self.gui_region_, RegionGuard::TryEnter{});
    if (!region.entered()) {
        self.pending_size_.exchange(pack_editor_size({width, height}), std::memory_order_acq_rel);
        return true;
    }
    if (!self.editor_) {
        return false;
    }
    if (self.editor_->can_resize()) {
        const EditorSize logical = to_logical_size({width, height}, scale);
        const EditorSize constrained = host_constrained_size(logical, *self.editor_);
        const bool accepted = self.editor_->set_size(constrained.width, constrained.height);
        const EditorSize now = self.editor_->size();
        region.leave();
        if (!accepted) {
            return false;
        }
        // The editor settled on another size than the host offered: tell the host.
        if (now != logical) {
            request_host_resize(self.host_, now, scale);
        }
        return true;
    }
    region.leave();
    EditorSize current;
    return guarded_get_size(self, current) && current == EditorSize{width, height};
}

bool gui_set_parent_body(ClapInstance& self, const clap_window_t* window) {
    RegionGuard region(self.gui_region_);
    if (!self.editor_ || window == nullptr || window->x11 == 0) {
        return false;
    }
    const EditorContext context = make_clap_editor_context(self);
    self.editor_->open(ParentWindowKind::X11, window->x11, context);
    return true;
}

// --- trampolines ------------------------------------------------------------------------------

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

// A guarded entry: false for a pointer that is not one of our instances, else body's answer
// under the run guard, labelled with the entry's name.
template <typename Body>
bool guarded_entry(const clap_plugin_t* plugin, std::string_view callback, Body&& body) noexcept {
    ClapInstance* self = ClapInstance::from(plugin);
    if (self == nullptr) {
        return false;
    }
    return run_guarded(callback, self->wrapper_type_name(), false, [&] { return body(*self); });
}

bool gui_create(const clap_plugin_t* plugin, const char* /*api*/, bool /*is_floating*/) noexcept {
    return guarded_entry(plugin, "gui_create",
                         [&](ClapInstance& self) { return gui_create_body(self); });
}

void gui_destroy(const clap_plugin_t* plugin) noexcept {
    ClapInstance* self = ClapInstance::from(plugin);
    if (self == nullptr) {
        return;
    }
    std::unique_ptr<Editor> taken;
    {
        RegionGuard region(self->gui_region_);
        self->gui_created_ = false;
        taken = std::move(self->editor_);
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

bool gui_set_scale(const clap_plugin_t* plugin, double scale) noexcept {
    return guarded_entry(plugin, "gui_set_scale",
                         [&](ClapInstance& self) { return gui_set_scale_body(self, scale); });
}

bool gui_get_size(const clap_plugin_t* plugin, std::uint32_t* width,
                  std::uint32_t* height) noexcept {
    return guarded_entry(plugin, "gui_get_size", [&](ClapInstance& self) {
        return gui_get_size_body(self, width, height);
    });
}

bool gui_can_resize(const clap_plugin_t* plugin) noexcept {
    return guarded_entry(plugin, "gui_can_resize",
                         [&](ClapInstance& self) { return gui_can_resize_body(self); });
}

bool gui_get_resize_hints(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints) noexcept {
    return guarded_entry(plugin, "gui_get_resize_hints", [&](ClapInstance& self) {
        return gui_get_resize_hints_body(self, hints);
    });
}

bool gui_adjust_size(const clap_plugin_t* plugin, std::uint32_t* width,
                     std::uint32_t* height) noexcept {
    return guarded_entry(plugin, "gui_adjust_size", [&](ClapInstance& self) {
        return gui_adjust_size_body(self, width, height);
    });
}

bool gui_set_size(const clap_plugin_t* plugin, std::uint32_t width, std::uint32_t height) noexcept {
    return guarded_entry(plugin, "gui_set_size", [&](ClapInstance& self) {
        return gui_set_size_body(self, width, height);
    });
}

bool gui_set_parent(const clap_plugin_t* plugin, const clap_window_t* window) noexcept {
    return guarded_entry(plugin, "gui_set_parent",
                         [&](ClapInstance& self) { return gui_set_parent_body(self, window); });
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

bool request_host_resize(const HostProxy& host, EditorSize logical, double scale) noexcept {
    const EditorSize physical = to_physical_request_size(logical, scale);
    return host.gui_request_resize(physical.width, physical.height);
}

void ClapInstance::editor_state_changed() {
    RegionGuard region(gui_region_);
    if (editor_) {
        editor_->state_changed();
    }
}

} // namespace veska
