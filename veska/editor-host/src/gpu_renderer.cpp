/*
 * Chooses and creates the renderer of a window: back ends are tried in the order of
 * gpu_instance_descriptor until one succeeds, and the winner gets its size before it is returned.
 * Two process-wide atomics let tests force a back end or simulate a lost device.
 */
#include "veska/editor_host/gpu_renderer.hpp"

#include <algorithm>
#include <atomic>

#include "gles_window_renderer.hpp"
#include "vulkan_window_renderer.hpp"
#include "window_backends.hpp"

namespace veska {
namespace {

// The back end a test forced, as 1 + GpuBackend; 0 for the layer's order.
std::atomic<int> forced_backend{0};
std::atomic<bool> injected_device_loss{false};

} // namespace

ScopedWindowBackend::ScopedWindowBackend(GpuBackend backend) {
    // Adding 1 keeps an enumerator of value 0 apart from the 0 that means nothing is forced.
    forced_backend.store(1 + static_cast<int>(backend));
}

ScopedWindowBackend::~ScopedWindowBackend() {
    forced_backend.store(0);
}

void inject_window_device_loss_for_tests() {
    injected_device_loss.store(true);
}

bool take_injected_device_loss() {
    // Reads and clears in one atomic step, so a single caller consumes an injected loss.
    return injected_device_loss.exchange(false);
}

void GpuRenderer::resize(EditorSize physical) {
    if (physical.width == 0 || physical.height == 0) {
        return;
    }
    const std::uint32_t side = max_side();
    // With max_side() at 4096, a request for 5000 x 300 becomes 4096 x 300.
    size_ = {std::min(physical.width, side), std::min(physical.height, side)};
    configure(size_);
}

std::unique_ptr<GpuRenderer> create_renderer(const NativeWindow& window, EditorSize physical,
                                             DeviceLostFlag device_lost) {
    if (physical.width == 0 || physical.height == 0) {
        return nullptr;
    }
    const auto attempt = [&](GpuBackendAttempt step) {
        return step.backend == GpuBackend::Vulkan
                   ? create_vulkan_window_renderer(window, device_lost, step.software_accepted)
                   : create_gles_window_renderer(window, device_lost);
    };
    std::unique_ptr<GpuRenderer> renderer;
    if (const int forced = forced_backend.load(); forced != 0) {
        // A forced back end has no fallback: if it fails, the result is null.
        renderer = attempt({static_cast<GpuBackend>(forced - 1), true});
    } else {
        for (const GpuBackendAttempt& step : gpu_instance_descriptor().order) {
            if ((renderer = attempt(step))) {
                break;
            }
        }
    }
    if (renderer) {
        renderer->resize(physical);
    }
    return renderer;
}

std::optional<std::size_t> choose_surface_format(std::span<const SurfaceFormatInfo> formats) {
    if (formats.empty()) {
        return std::nullopt;
    }
    const auto linear = std::find_if(formats.begin(), formats.end(),
                                     [](const SurfaceFormatInfo& f) { return !f.srgb; });
    // Formats {sRGB, linear} give 1; when all are sRGB the first one, 0, is taken.
    return linear == formats.end() ? 0 : static_cast<std::size_t>(linear - formats.begin());
}

} // namespace veska
