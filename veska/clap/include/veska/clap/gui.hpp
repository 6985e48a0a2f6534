// The host side of the editor: asking the host for a window size, and the editor context that
// set_parent hands an opening editor. The GUI extension itself is GUI_EXTENSION (extensions.hpp).
#pragma once

#include "veska/clap/clap_abi.h"
#include "veska/clap/host_proxy.hpp"
#include "veska/core/editor.hpp"
#include "veska/params/editor_context.hpp"

namespace veska {

class ClapInstance;

// Asks the host for a window of this logical size at this scale: the size goes out as
// to_physical_request_size(logical, scale) through HostProxy::gui_request_resize, whose answer
// comes back (false without the host's GUI table or its request_resize). Any thread; never
// allocates.
bool request_host_resize(const HostProxy& host, EditorSize logical, double scale) noexcept;

// The CLAP editor context of an instance, over its shared parameter set, edit queue, state queue,
// values-changed flag, meter slots, custom-state slot and transport cell, and plain references to
// its host proxy and to the instance itself (request_resize reads the instance's gui_scale_ at each
// call): the editor must be closed and destroyed before the instance goes away, which the GUI
// extension and the instance's destructor ensure.
//   begin_edit(id)      queue {begin, id}; request_flush when the host offers it
//   set_value(id, n)    Params::set_normalized, then queue {value, id, plain (0.0 for an id
//                       without a parameter)}; request_flush; values_changed := true and, only
//                       when it was false, the host's request_callback
//   end_edit(id)        queue {end, id}; request_flush
//   request_resize      request_host_resize with the instance's current gui_scale_
//   get_normalized, get_value   the parameter set's answers, 0.0 without a parameter
//   format_value        the parameter's text, else the value with one decimal
//   meter               MeterSlots::get; custom_state  the slot's bytes or empty
//   set_custom_state    a state message carrying only these bytes into the state queue (a message
//                       still waiting there is replaced)
//   transport           the transport cell's last block transport (all zero before the first)
// Main thread (allocates); the context's operations then run on the editor's threads.
EditorContext make_clap_editor_context(ClapInstance& instance);

} // namespace veska
