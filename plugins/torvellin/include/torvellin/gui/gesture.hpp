// The editor's parameter edits: every change is one whole gesture (begin, one value, end) through
// the EditorContext. Window thread (the context's rule).
#pragma once

#include <cstdint>

#include "veska/params/editor_context.hpp"

namespace torvellin {

// begin_edit, set_value(normalized), end_edit, one right after the other.
void send_gesture(const veska::EditorContext& context, std::uint32_t id, double normalized);

// send_gesture, unless the parameter already holds normalized at the precision the editor's
// link machinery works in (both narrowed to 32-bit floats). Answers whether it sent one.
bool set_param_if_changed(const veska::EditorContext& context, std::uint32_t id, double normalized);

} // namespace torvellin
