// The interface through which the framework reaches any plug-in's parameter set without knowing
// its type. One implementation per plug-in; shared by reference counting between the instance,
// the audio path and the editor.
//
// Threads: get_*/set_*/snap_smoothers/set_sample_rate touch only atomic cells and may run on
// any thread without allocating (set_* and get_plain run on the audio thread per event).
// param_infos, meter_ids, collect_values and format_value allocate: main or window thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "veska/params/param_info.hpp"

namespace veska {

struct CollectedValues {
    std::vector<std::uint32_t> ids;
    std::vector<double> values;
};

class Params {
public:
    virtual ~Params() = default;

    // One description per parameter, in declaration order (the order the host sees).
    virtual std::vector<ParamInfo> param_infos() const = 0;
    virtual void append_param_infos(std::vector<ParamInfo>& out) const = 0;
    virtual std::uint32_t param_count() const noexcept = 0;
    virtual std::vector<std::uint32_t> meter_ids() const = 0;

    // Normalized value of the current plain value (a switch gives 1.0 or 0.0); none if unmatched.
    virtual std::optional<double> get_normalized(std::uint32_t id) const noexcept = 0;
    // Denormalizes, stores by kind and answers the resulting plain value; an unmatched id stores
    // nothing and answers the argument.
    virtual double set_normalized(std::uint32_t id, double normalized) noexcept = 0;
    // set_normalized then get_plain (0.0 for an unmatched id).
    virtual double set_normalized_get_plain(std::uint32_t id, double normalized) noexcept = 0;
    // set_normalized then get_normalized (0.0 for an unmatched id).
    virtual double set_normalized_get_normalized(std::uint32_t id, double normalized) noexcept = 0;
    // Float value, enumeration index, or 1.0/0.0 for a switch; none if unmatched.
    virtual std::optional<double> get_plain(std::uint32_t id) const noexcept = 0;
    // Stores by kind: floats drop non-finite values and clamp; enumerations round half away from
    // zero and clamp; switches store value > 0.5. Unmatched ids are ignored.
    virtual void set_plain(std::uint32_t id, double plain) noexcept = 0;
    // Unit text for floats, variant label for enumerations, "On"/"Off" for switches.
    virtual std::optional<std::string> format_value(std::uint32_t id, double plain) const = 0;
    virtual int zero_default() const noexcept { return 0; }
    virtual void snap_smoothers() noexcept = 0;
    virtual void set_sample_rate(double sample_rate) noexcept = 0;
    // Identifiers and plain values of every parameter, in declaration order.
    virtual CollectedValues collect_values() const = 0;
    // set_plain for each pair, in list order.
    virtual void restore_values(std::span<const std::pair<std::uint32_t, double>> values) noexcept = 0;
    virtual std::vector<std::uint8_t> save_extra_state() const { return {}; }
    virtual void load_extra_state(std::span<const std::uint8_t>) {}
    // Throws std::logic_error with the plug-in's fixed message on duplicate identifiers.
    virtual void validate_ids() const = 0;
};

} // namespace veska
