// The GPU layer's shared pieces: the device-lost flag and the two GPU callbacks, and the log
// targets of the editor host.
#pragma once

#include <atomic>
#include <memory>
#include <string_view>

namespace veska {

inline constexpr std::string_view RENDERER_LOG_TARGET = "veska_editor_host::renderer";
inline constexpr std::string_view WINDOW_LOG_TARGET = "veska_editor_host::window";

// Set (from any thread) when the renderer's GPU device is lost; the window polls it every frame
// and rebuilds. Each renderer build gets a fresh flag.
using DeviceLostFlag = std::shared_ptr<std::atomic<bool>>;
DeviceLostFlag make_device_lost_flag();

// Sets the flag and logs a warning (reason and message) under RENDERER_LOG_TARGET when warnings
// pass the logging facade's filter. Any thread.
void on_device_lost(const DeviceLostFlag& flag, std::string_view reason,
                    std::string_view message) noexcept;
// Logs the error's text at error level under RENDERER_LOG_TARGET; nothing else. Any thread.
void on_uncaptured_gpu_error(std::string_view error) noexcept;

} // namespace veska
