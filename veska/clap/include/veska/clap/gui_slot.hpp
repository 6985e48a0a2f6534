// One instance's editor and what the CLAP GUI extension keeps beside it: the GUI region, the
// created flag, the host's scale and the size a re-entrant set_size parked. The extension's
// entries (GUI_EXTENSION, extensions.hpp) are thin trampolines over the operations below.
//
// The host speaks physical pixels, the editor logical ones (physical = logical x scale). Every
// operation that touches the editor enters the GUI region. get_size, set_size and adjust_size
// enter it by compare-and-swap because a host may call them re-entrantly, from inside
// request_resize while another GUI entry holds the region: a set_size that finds the region held
// is parked (and answered true), a get_size that finds it held reports the parked size, and the
// next get_size that takes the region applies it.
//
// Threads: every operation runs on the host's main thread, except scale(), which editor contexts
// read on window threads. The operations may throw (the editor's own operations may); the GUI
// extension runs each one under the guard of its entry.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "veska/clap/clap_abi.h"
#include "veska/clap/host_proxy.hpp"
#include "veska/core/editor.hpp"
#include "veska/core/run_guard.hpp"
#include "veska/params/editor_context.hpp"

namespace veska {

// Asks the host for a window of this logical size at this scale: the size goes out as
// to_physical_request_size(logical, scale) through HostProxy::gui_request_resize, whose answer
// comes back (false without the host's GUI table or its request_resize). Any thread; never
// allocates. Not noexcept, like the proxy's calls: what the host throws reaches the caller's
// guard (the GUI entry's, or the editor window's pass).
bool request_host_resize(const HostProxy& host, EditorSize logical, double scale);

class GuiSlot {
public:
    using EditorFactory = std::function<std::unique_ptr<Editor>(std::shared_ptr<Params>)>;

    // factory: the plug-in's editor builder, empty when it has none. host: asked for resizes.
    // wrapper_type_name: for the guard's line of the nested get_size (set_size, adjust_size).
    GuiSlot(EditorFactory factory, const HostProxy& host, std::string_view wrapper_type_name);
    GuiSlot(const GuiSlot&) = delete;
    GuiSlot& operator=(const GuiSlot&) = delete;

    // Builds the editor for params once; a later create answers true without building another.
    // False when the factory gives no editor.
    bool create(const std::shared_ptr<Params>& params);
    // Clears the created flag and closes and drops the editor (outside the region). A failing
    // close still lets the editor go.
    void destroy() noexcept;
    // A finite scale above 0 is stored (before the region is entered) and handed to the editor;
    // any other is refused with false.
    bool set_scale(double scale);
    // The editor's size in physical pixels; false without an editor. See the re-entrant case
    // above. Null outputs answer false.
    bool get_size(std::uint32_t* width, std::uint32_t* height);
    // Whether the editor lets the host resize it; false without an editor.
    bool can_resize();
    // The editor's ratio and both directions, when it lets the host resize; else false.
    bool get_resize_hints(clap_gui_resize_hints_t* hints);
    // The nearest size the editor takes (physical in, physical out); a fixed-size editor
    // answers its current size. False while the region is held or without an editor.
    bool adjust_size(std::uint32_t* width, std::uint32_t* height);
    // Resizes the editor to the constrained logical form of a physical size; when the editor
    // settles on another size the host is asked for that one. A fixed-size editor answers
    // whether the request is its current size.
    bool set_size(std::uint32_t width, std::uint32_t height);
    // Opens the editor in the host's X11 window with the context make_context builds; false
    // without an editor or with a window id of 0, true whatever the editor's open answers.
    bool set_parent(const clap_window_t* window,
                    const std::function<EditorContext()>& make_context);
    // Tells an open editor that the parameter state was replaced (inside the region).
    void state_changed();
    // Drops an editor the host did not destroy, without Editor::close. Main thread (destroy).
    void drop_editor() noexcept { editor_.reset(); }

    // The host's scale, 1.0 until set_scale accepts one. Any thread.
    double scale() const noexcept { return scale_.load(std::memory_order_relaxed); }

private:
    // get_size as a nested guarded call, for the fixed-size answers of set_size and adjust_size.
    bool guarded_get_size(EditorSize& out) noexcept;

    EditorFactory factory_;
    const HostProxy& host_;
    std::string_view wrapper_type_name_;
    // Entered by every operation that touches editor_ and created_.
    BusyRegion region_;
    std::unique_ptr<Editor> editor_;
    bool created_ = false;
    // Written only by set_scale; read there and by editor contexts on window threads.
    std::atomic<double> scale_{1.0};
    // A physical size (width << 32 | height) that set_size parked while the region was held, for
    // the next get_size; 0 for none. Swapped atomically.
    std::atomic<std::uint64_t> pending_size_{0};
};

} // namespace veska
