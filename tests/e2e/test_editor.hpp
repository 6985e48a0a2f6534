// The test plug-in's editor as the end-to-end tests drive it: its settings go into
// VESKA_TEST_EDITOR, its call log into a file of its own, both for one scope.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "e2e_support.hpp"

namespace e2e {

// Sets VESKA_TEST_EDITOR and VESKA_TEST_EDITOR_LOG for its lifetime. Declare it before the
// plug-in instance, so the editor's last lines ("drop") still land in the log.
class TestEditorScope {
public:
    explicit TestEditorScope(const std::string& settings) {
        static std::atomic<int> counter{0};
        path_ = testing::TempDir() + "veska_test_editor_" + std::to_string(::getpid()) + "_" +
                std::to_string(counter.fetch_add(1)) + ".log";
        std::remove(path_.c_str());
        ::setenv("VESKA_TEST_EDITOR", settings.c_str(), 1);
        ::setenv("VESKA_TEST_EDITOR_LOG", path_.c_str(), 1);
    }
    ~TestEditorScope() {
        ::unsetenv("VESKA_TEST_EDITOR");
        ::unsetenv("VESKA_TEST_EDITOR_LOG");
        std::remove(path_.c_str());
    }
    TestEditorScope(const TestEditorScope&) = delete;
    TestEditorScope& operator=(const TestEditorScope&) = delete;

    // Every line the editor has logged so far.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::ifstream in(path_);
        for (std::string line; std::getline(in, line);) {
            out.push_back(line);
        }
        return out;
    }
    // The logged lines that start with prefix.
    std::vector<std::string> lines_starting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : lines()) {
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }

private:
    std::string path_;
};

// A parent window record as a host hands it to set_parent.
inline clap_window_t x11_window(unsigned long id) {
    clap_window_t w{};
    w.api = CLAP_WINDOW_API_X11;
    w.x11 = id;
    return w;
}

} // namespace e2e
