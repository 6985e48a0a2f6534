/*
 * Holds what the window back ends share: the flag that records a lost device, the reporting of
 * losses and GPU errors to the log, and the order in which back ends are tried.
 */
#include "veska/editor_host/gpu.hpp"

#include <string>

#include "veska/core/log.hpp"

namespace veska {

DeviceLostFlag make_device_lost_flag() {
    return std::make_shared<std::atomic<bool>>(false);
}

void on_device_lost(const DeviceLostFlag& flag, std::string_view reason,
                    std::string_view message) noexcept {
    if (flag) {
        // Set before any logging, so the loss is recorded even when warnings are off.
        flag->store(true);
    }
    if (!log_enabled(LogLevel::Warn)) {
        return;
    }
    try {
        std::string line = "GPU device lost (";
        line += reason;
        line += "): ";
        line += message;
        log(LogLevel::Warn, RENDERER_LOG_TARGET, line);
    } catch (...) {
        // Out of memory while formatting a log line: the flag is set, the line is lost.
    }
}

GpuInstanceDescriptor gpu_instance_descriptor() {
    GpuInstanceDescriptor d;
    // Vulkan comes twice: first with software_accepted false, then after OpenGL ES with it true.
    d.order = {
        {{GpuBackend::Vulkan, false}, {GpuBackend::OpenGlEs, true}, {GpuBackend::Vulkan, true}}};
    return d;
}

void on_uncaptured_gpu_error(std::string_view error) noexcept {
    if (log_enabled(LogLevel::Error)) {
        log(LogLevel::Error, RENDERER_LOG_TARGET, error);
    }
}

} // namespace veska
