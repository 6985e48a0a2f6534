// Vulkan validation for a test: while a capture lives, every Vulkan instance the test makes
// enables the Khronos validation layer (when installed) and the capture collects each warning
// and error; any message fails the test when the capture ends.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vulkan_device.hpp"

namespace veska::test {

class ValidationCapture {
public:
    ValidationCapture() {
        auto state = state_;
        set_vulkan_validation_for_tests(
            std::make_shared<const VulkanMessageSink>([state](std::string_view message) {
                std::lock_guard lock(state->mutex);
                state->messages.emplace_back(message);
            }));
    }
    ~ValidationCapture() {
        set_vulkan_validation_for_tests(nullptr);
        for (const std::string& m : messages()) {
            ADD_FAILURE() << "Vulkan validation: " << m;
        }
    }
    ValidationCapture(const ValidationCapture&) = delete;
    ValidationCapture& operator=(const ValidationCapture&) = delete;

    std::vector<std::string> messages() const {
        std::lock_guard lock(state_->mutex);
        return state_->messages;
    }
    // Forgets what was collected (for a test that provokes messages on purpose).
    void clear() {
        std::lock_guard lock(state_->mutex);
        state_->messages.clear();
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> messages;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace veska::test
