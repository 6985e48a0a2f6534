// A log sink that keeps every line, installed for one scope.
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

class RecordingSink final : public veska::LogSink {
public:
    void write(veska::LogLevel level, std::string_view target, std::string_view message) override {
        const std::lock_guard lock(mutex_);
        lines_.push_back({level, std::string(target), std::string(message)});
    }
    // A copy of the lines so far (other threads may still write). Any thread.
    std::vector<LogLine> lines() const {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<LogLine> lines_;
};

// Installs a sink taking lines up to level for one scope and removes it afterwards.
class SinkScope {
public:
    explicit SinkScope(veska::LogLevel level) { veska::set_log_sink(&sink, level); }
    ~SinkScope() { veska::set_log_sink(nullptr, veska::LogLevel::Off); }
    SinkScope(const SinkScope&) = delete;
    SinkScope& operator=(const SinkScope&) = delete;
    RecordingSink sink;
};

} // namespace veska::test
