// A parameter set with no parameters for tests: every query answers nothing, every write is
// dropped, set_normalized answers its input. A test's fake derives from it and overrides only
// what its test looks at.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "veska/params/params.hpp"

namespace veska::test {

class StubParams : public veska::Params {
public:
    std::vector<veska::ParamInfo> param_infos() const override { return {}; }
    void append_param_infos(std::vector<veska::ParamInfo>&) const override {}
    std::uint32_t param_count() const noexcept override { return 0; }
    std::vector<std::uint32_t> meter_ids() const override { return {}; }
    std::optional<double> get_normalized(std::uint32_t) const noexcept override { return {}; }
    double set_normalized(std::uint32_t, double n) noexcept override { return n; }
    double set_normalized_get_plain(std::uint32_t, double) noexcept override { return 0.0; }
    double set_normalized_get_normalized(std::uint32_t, double) noexcept override { return 0.0; }
    std::optional<double> get_plain(std::uint32_t) const noexcept override { return {}; }
    void set_plain(std::uint32_t, double) noexcept override {}
    std::optional<std::string> format_value(std::uint32_t, double) const override { return {}; }
    void snap_smoothers() noexcept override {}
    void set_sample_rate(double) noexcept override {}
    veska::CollectedValues collect_values() const override { return {}; }
    void restore_values(std::span<const std::pair<std::uint32_t, double>>) noexcept override {}
    void validate_ids() const override {}
};

} // namespace veska::test
