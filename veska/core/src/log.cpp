/*
 * Passes log messages to one process-wide sink. The sink pointer and the highest level let through
 * are separate atomics, so the functions here take no lock.
 */
#include "veska/core/log.hpp"

#include <atomic>
#include <mutex>

namespace veska {

namespace {

std::atomic<LogSink*> g_sink{nullptr};
std::atomic<std::uint8_t> g_max_level{static_cast<std::uint8_t>(LogLevel::Off)};

} // namespace

void set_log_sink(LogSink* sink, LogLevel max_level) noexcept {
    g_sink.store(sink, std::memory_order_release);
    g_max_level.store(sink != nullptr ? static_cast<std::uint8_t>(max_level) : 0,
                      std::memory_order_release);
}

bool log_enabled(LogLevel level) noexcept {
    return level != LogLevel::Off &&
           static_cast<std::uint8_t>(level) <= g_max_level.load(std::memory_order_acquire);
}

void log(LogLevel level, std::string_view target, std::string_view message) noexcept {
    if (!log_enabled(level)) {
        return;
    }
    // The sink may have been removed since the level check, hence the null test. It is not owned
    // here and must outlive calls already using it.
    if (LogSink* sink = g_sink.load(std::memory_order_acquire)) {
        try {
            sink->write(level, target, message);
        } catch (...) {
            // A failing sink must not take the caller down.
        }
    }
}

} // namespace veska
