// The logging facade: targets, levels, a level filter checked first, and no sink installed by
// default (the library never writes log lines on its own). Never call it on the audio thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace veska {

enum class LogLevel : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

class LogSink {
public:
    virtual ~LogSink() = default;
    // May be called from any thread at once; the sink serialises itself.
    virtual void write(LogLevel level, std::string_view target, std::string_view message) = 0;
};

// Installs (or, with null, removes) the process-wide sink and the most verbose level it takes.
// The caller keeps the sink alive while it is installed. Any thread.
void set_log_sink(LogSink* sink, LogLevel max_level) noexcept;

// The filter: true when a line of this level would reach a sink. Check it before formatting.
bool log_enabled(LogLevel level) noexcept;

// Hands one line to the sink when the filter lets it through. Any thread but the audio thread.
void log(LogLevel level, std::string_view target, std::string_view message) noexcept;

} // namespace veska
