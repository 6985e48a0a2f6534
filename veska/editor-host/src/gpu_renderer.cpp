#include "veska/editor_host/gpu_renderer.hpp"

#include <algorithm>

#include "gles_window_renderer.hpp"

namespace veska {

void GpuRenderer::resize(EditorSize physical) {
    if (physical.width == 0 || physical.height == 0) {
        return;
    }
    const std::uint32_t side = max_side();
    size_ = {std::min(physical.width, side), std::min(physical.height, side)};
    configure(size_);
}

std::unique_ptr<GpuRenderer> create_renderer(const NativeWindow& window, EditorSize physical,
                                             DeviceLostFlag device_lost) {
    if (physical.width == 0 || physical.height == 0) {
        return nullptr;
    }
    // The back ends in order of preference; the first that can draw into the window is used.
    std::unique_ptr<GpuRenderer> renderer =
        create_gles_window_renderer(window, std::move(device_lost));
    if (!renderer) {
        return nullptr;
    }
    renderer->resize(physical);
    return renderer;
}

std::optional<std::size_t> choose_surface_format(std::span<const SurfaceFormatInfo> formats) {
    if (formats.empty()) {
        return std::nullopt;
    }
    const auto linear = std::find_if(formats.begin(), formats.end(),
                                     [](const SurfaceFormatInfo& f) { return !f.srgb; });
    return linear == formats.end() ? 0 : static_cast<std::size_t>(linear - formats.begin());
}

} // namespace veska
