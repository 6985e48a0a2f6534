// A logging-facade sink that records every line, installed for one test.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "veska/core/log.hpp"

namespace veska::test {

struct LogLine {
    veska::LogLevel level;
    std::string target;
    std::string message;
};

class RecordingLogSink final : public veska::LogSink {
public:
    void write(veska::LogLevel level, std::string_view target, std::string_view message) override {
        const std::lock_guard lock(mutex);
        lines.push_back({level, std::string(target), std::string(message)});
    }
    std::mutex mutex;
    std::vector<LogLine> lines;
};

// Installs a sink that takes lines up to level, and removes it afterwards.
class LogSinkScope {
public:
    explicit LogSinkScope(veska::LogLevel level) { veska::set_log_sink(&sink, level); }
    ~LogSinkScope() { veska::set_log_sink(nullptr, veska::LogLevel::Off); }
    LogSinkScope(const LogSinkScope&) = delete;
    LogSinkScope& operator=(const LogSinkScope&) = delete;
    RecordingLogSink sink;
};

} // namespace veska::test
