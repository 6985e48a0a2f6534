// The OpenGL ES 3 back end of the window renderer: an EGL window surface on the child window's own
// X11 connection, drawn by GlesRenderer. Window thread only.
#pragma once

#include <memory>

#include "veska/editor_host/gpu_renderer.hpp"

namespace veska {

// None when EGL or OpenGL ES 3 is missing, or no display, config, context or surface can be made
// for the window (everything made on the way is released). The renderer's size is set by the
// caller (GpuRenderer::resize).
std::unique_ptr<GpuRenderer> create_gles_window_renderer(const NativeWindow& window,
                                                         DeviceLostFlag device_lost);

} // namespace veska
