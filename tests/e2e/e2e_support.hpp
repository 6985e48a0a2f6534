// Shared pieces of the end-to-end tests: where the built libraries are, and the test plug-in's
// failure switch.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "veska/clap/clap_abi.h"
#include "veska_host/event_queues.hpp"
#include "veska_host/plugin_instance.hpp"
#include "veska_host/plugin_library.hpp"
#include "veska_host/process_buffers.hpp"
#include "veska_host/test_host.hpp"

namespace e2e {

inline const std::string TEST_PLUGIN = VESKA_TEST_PLUGIN_PATH;
inline const std::string TORVELLIN = VESKA_TORVELLIN_PATH;
inline const std::string HOST_CLI = VESKA_HOST_CLI_PATH;
inline constexpr const char* TEST_PLUGIN_ID = "com.kestrin.veska-test";
inline constexpr const char* TORVELLIN_ID = "com.kestrin.torvellin";

// Sets or clears VESKA_TEST_FAIL for a scope (the test plug-in reads it at each callback).
class FailOn {
public:
    explicit FailOn(const char* names) { ::setenv("VESKA_TEST_FAIL", names, 1); }
    ~FailOn() { ::unsetenv("VESKA_TEST_FAIL"); }
};

} // namespace e2e
