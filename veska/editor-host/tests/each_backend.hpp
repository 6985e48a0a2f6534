// Both back ends as the parameter of a test suite, each instance named after its back end:
//   INSTANTIATE_TEST_SUITE_P(EachBackend, Suite, test::EACH_BACKEND, test::backend_name);
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "veska/editor_host/gpu.hpp"

namespace veska::test {

inline const auto EACH_BACKEND = ::testing::Values(GpuBackend::Vulkan, GpuBackend::OpenGlEs);

inline std::string backend_name(const ::testing::TestParamInfo<GpuBackend>& info) {
    return info.param == GpuBackend::Vulkan ? "Vulkan" : "OpenGlEs";
}

} // namespace veska::test
