// Torvellin's parameter set: the 132 parameters that the host automates and saves, the 90 meter
// identifiers under which the engine publishes its meters, and three cells that couple the engine
// and the editor but are neither parameters nor saved.
//
// The records are named members generated from param_table.inc, one per row, named by the row's
// code: the parameter's name in snake case ("Input Gain L" is input_gain_l, "Link Up/Down" is
// link_up_down, "DC Coupling" is dc_coupling). Floats are veska::FloatParam, switches
// veska::BoolParam, and enumerations EnumParamOf<T> (a veska::EnumParam that also answers its
// typed value). The engine reads values and advances smoothers through these members directly:
//
//     const double threshold_db = params.threshold_l.next_smoothed();   // audio thread
//     if (params.stereo_mode_l.get() == StereoMode::Mono) { ... }
//
// The framework reaches the same records through the veska::Params interface (implemented in
// torvellin_params.cpp): by identifier, or in declaration order for lists and state.
//
// One set exists per plug-in instance (and one per screenshot export), shared by std::shared_ptr
// between the CLAP instance, the audio path and the editor. It holds atomics, so it is neither
// copyable nor movable: build it with TorvellinPlugin::create or std::make_shared.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "torvellin/enums.hpp"
#include "torvellin/param_decls.hpp"
#include "veska/params/param_info.hpp"
#include "veska/params/param_records.hpp"
#include "veska/params/params.hpp"

namespace torvellin {

// An enumeration record that knows its type: the variant count comes from T, and get() answers
// the stored index as a T. Any thread for get(); construction on the main thread.
template <typename T> class EnumParamOf final : public veska::EnumParam {
public:
    explicit EnumParamOf(const veska::ParamInfo& info) : veska::EnumParam(info, VARIANT_COUNT<T>) {}

    T get() const noexcept { return enum_from_index<T>(index()); }
};

// The declaration checks of Params::validate_ids, on any list of descriptors and meter
// identifiers: two parameters with one identifier, a meter identifier equal to a parameter
// identifier, or two equal meter identifiers throw std::logic_error with the fixed message
// ("duplicate parameter ID {}: '{}' and '{}' ...", "meter ID {} collides with parameter ID for
// '{}'", "duplicate meter ID {} ..."). Main thread (construction).
void validate_param_ids(std::span<const veska::ParamInfo> params,
                        std::span<const std::uint32_t> meter_ids);

class TorvellinParams final : public veska::Params {
public:
    // Every parameter at its default, the meter identifiers METER_ID_BASE + 0 to + 89, the three
    // cells cleared; ends with validate_ids. Throws std::logic_error with the fixed message of a
    // failing declaration check (none fires for this table). Main thread.
    TorvellinParams();

    TorvellinParams(const TorvellinParams&) = delete;
    TorvellinParams& operator=(const TorvellinParams&) = delete;

    // ---- the 132 parameter records, in declaration order ---------------------------------------
#define TORVELLIN_FLOAT(code, name, id, ...)                                                       \
    veska::FloatParam code{info_of(decl_of(id)), decl_of(id).smoothing};
#define TORVELLIN_ENUM(code, name, id, type, ...) EnumParamOf<type> code{info_of(decl_of(id))};
#define TORVELLIN_BOOL(code, name, id, ...) veska::BoolParam code{info_of(decl_of(id))};
#include "torvellin/param_table.inc"

    // ---- cells outside the parameter interface: never listed, collected, restored or saved ----

    // The editor's zoom percentage; 0 (as built) reads as 100 %. Written by the editor's window
    // thread, read by the editor factory and wrapper on the main thread. Relaxed.
    std::atomic<std::uint32_t> gui_scale_percent{0};
    // True while the block arrives with a mono main bus. Written by the audio thread on every
    // engine call, read by the editor's window thread. Relaxed.
    std::atomic<bool> mono_layout{false};
    // The editor's compact layout; while set the engine leaves part of its meters unpublished.
    // Written by the editor's window thread; read by it, by the audio thread and by the main
    // thread. Relaxed.
    std::atomic<bool> compact_window{false};

    // ---- veska::Params -------------------------------------------------------------------------
    // Lookups by identifier are a binary search of a constant index (no allocation, no lock); a
    // foreign identifier, meter identifiers included, is answered with none or ignored.

    std::vector<veska::ParamInfo> param_infos() const override;                     // main
    void append_param_infos(std::vector<veska::ParamInfo>& out) const override;     // main
    std::uint32_t param_count() const noexcept override;                            // any
    std::vector<std::uint32_t> meter_ids() const override;                          // main
    std::optional<double> get_normalized(std::uint32_t id) const noexcept override; // any
    double set_normalized(std::uint32_t id, double normalized) noexcept override;   // any
    // Any thread.
    double set_normalized_get_plain(std::uint32_t id, double normalized) noexcept override;
    double set_normalized_get_normalized(std::uint32_t id, double normalized) noexcept override;
    std::optional<double> get_plain(std::uint32_t id) const noexcept override; // any
    void set_plain(std::uint32_t id, double plain) noexcept override;          // any
    // The text of the given value (not of the stored one). Main or window thread (allocates).
    std::optional<std::string> format_value(std::uint32_t id, double plain) const override;
    // Any thread; nothing calls it.
    int zero_default() const noexcept override {
        return 0;
    }
    // Smoother::reset of each float record to its value cell, in declaration order. Main thread
    // (activation, state load) or audio thread (reset).
    void snap_smoothers() noexcept override;
    // Smoother::set_sample_rate of each float record, in declaration order. Same threads.
    void set_sample_rate(double sample_rate) noexcept override;
    veska::CollectedValues collect_values() const override; // main
    // set_plain for each pair in list order; foreign identifiers change nothing. Any thread.
    void restore_values(std::span<const std::pair<std::uint32_t, double>> values) noexcept override;
    // No state besides the parameter values: empty, and ignored. Main thread.
    std::vector<std::uint8_t> save_extra_state() const override {
        return {};
    }
    void load_extra_state(std::span<const std::uint8_t>) override {}
    // validate_param_ids over param_infos() and meter_ids(). Main thread.
    void validate_ids() const override;

    // ---- records in declaration order, by kind (for loops over all records) -------------------
    // The pointers never change after construction. Any thread.
    std::span<veska::FloatParam* const, FLOAT_COUNT> float_records() noexcept {
        return floats_;
    }
    std::span<veska::EnumParam* const, ENUM_COUNT> enum_records() noexcept {
        return enums_;
    }
    std::span<veska::BoolParam* const, BOOL_COUNT> bool_records() noexcept {
        return bools_;
    }

private:
    const std::array<veska::FloatParam*, FLOAT_COUNT> floats_;
    const std::array<veska::EnumParam*, ENUM_COUNT> enums_;
    const std::array<veska::BoolParam*, BOOL_COUNT> bools_;
    const std::array<std::uint32_t, METER_COUNT> meter_ids_;
};

} // namespace torvellin
