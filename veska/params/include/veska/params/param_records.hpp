// The three parameter records: a descriptor followed by a lock-free value cell.
//
// A plug-in's parameter set holds them as named members (they hold atomics, so they are neither
// copyable nor movable; build the set in place, e.g. with std::make_shared). Each record carries
// the by-kind store rules of the host path, so that a Params implementation only has to find the
// record and dispatch:
//
//   record          plain_value()        store_plain(x)
//   FloatParam      the value cell       non-finite x ignored, else clamped into the range
//   EnumParam       the index            x rounded half away from zero, NaN/negative -> 0,
//                                        at most count - 1
//   BoolParam       1.0 or 0.0           true when x > 0.5 (NaN stores false)
//
// Value cells are read and written with relaxed atomic loads and stores from any thread (audio,
// window, main); none of the value operations allocates or locks. Constructors run on the main
// thread; EnumParam and BoolParam throw std::logic_error with a fixed message when the declared
// default is impossible.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "veska/params/param_info.hpp"
#include "veska/params/smoother.hpp"

namespace veska {

static_assert(std::atomic<std::uint32_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "parameter cells must be lock-free");

// A continuous parameter (kind Float, or Int for a rounded display).
class FloatParam {
public:
    // lo/hi are the smaller and larger of the range's bounds (both the min bound when max is
    // NaN). A finite default is clamped into [lo, hi]; a non-finite one is replaced by lo. The
    // smoother starts there with the given style at 44100 Hz. info is kept as declared.
    FloatParam(const ParamInfo& info, SmoothingStyle smoothing) noexcept;

    FloatParam(const FloatParam&) = delete;
    FloatParam& operator=(const FloatParam&) = delete;

    // The target the host sees (not the smoother's current value). Any thread.
    double value() const noexcept { return value_.load(std::memory_order_relaxed); }
    // Ignores a non-finite value; otherwise clamps into [lo, hi] and stores. Any thread.
    void set_value(double plain) noexcept;

    // Bounds used for clamping. Any thread.
    double lower_bound() const noexcept { return lo_; }
    double upper_bound() const noexcept { return hi_; }

    // By-kind host store: a non-finite plain value is ignored and answered unchanged; otherwise
    // set_value, answering the value that was stored. Any thread.
    double store_plain(double plain) noexcept;
    // Denormalizes through the range, then store_plain; answers store_plain's result. Any thread.
    double store_normalized(double normalized) noexcept;
    double plain_value() const noexcept { return value(); }
    double normalized_value() const noexcept { return info.range.normalize(value()); }
    // The unit text of a value (not necessarily the stored one). Allocates: main/window thread.
    std::string format(double plain) const { return format_value(info, plain); }

    // Advances the smoother one step towards the value cell. Audio thread.
    double next_smoothed() noexcept { return smoother.next(value()); }
    // Smoother::reset to the value cell (snap after a state load or at activation).
    void snap_smoother() noexcept { smoother.reset(value()); }

    Smoother smoother;
    const ParamInfo info;

private:
    double lo_;
    double hi_;
    std::atomic<double> value_;
};

// A choice parameter: the 0-based index of the selected variant, always below the variant count.
// The variant labels belong to the plug-in's enumeration type; this record knows only the count.
class EnumParam {
public:
    // Checks the declared default d against variant_count and throws std::logic_error with:
    //   "EnumParam '<name>' default <d> is not finite"
    //   "EnumParam '<name>' default <d> is negative; enum variants are 0-indexed"
    //   "EnumParam '<name>' default <d> is non-integer; supply a 0-indexed variant index"
    //   "EnumParam '<name>' default <d> is out of range; only <count> variant(s) defined"
    // (in that order of checks). Main thread.
    EnumParam(const ParamInfo& info, std::uint32_t variant_count);

    EnumParam(const EnumParam&) = delete;
    EnumParam& operator=(const EnumParam&) = delete;

    std::uint32_t variant_count() const noexcept { return count_; }

    // Any thread.
    std::uint32_t index() const noexcept { return index_.load(std::memory_order_relaxed); }
    // Stores the index, limited to count - 1. Any thread.
    void set_index(std::uint32_t index) noexcept;

    // By-kind host store (rounded half away from zero, NaN or negative to 0, at most count - 1);
    // answers the stored index as a double. Any thread.
    double store_plain(double plain) noexcept;
    // Denormalizes through the range, then store_plain. Any thread.
    double store_normalized(double normalized) noexcept;
    double plain_value() const noexcept { return static_cast<double>(index()); }
    double normalized_value() const noexcept { return info.range.normalize(plain_value()); }

    const ParamInfo info;

private:
    std::uint32_t limited(std::uint32_t index) const noexcept;

    std::uint32_t count_;
    std::atomic<std::uint32_t> index_;
};

// An on/off switch.
class BoolParam {
public:
    // A default of exactly 0.0 gives false and exactly 1.0 gives true; anything else throws
    // std::logic_error("BoolParam '<name>' default <d> must be exactly 0.0 (false) or 1.0 (true)
    // - bool params have no halfway value"). Main thread.
    explicit BoolParam(const ParamInfo& info);

    BoolParam(const BoolParam&) = delete;
    BoolParam& operator=(const BoolParam&) = delete;

    // Any thread.
    bool get() const noexcept { return value_.load(std::memory_order_relaxed); }
    void set(bool on) noexcept { value_.store(on, std::memory_order_relaxed); }

    // By-kind host store: true when plain > 0.5 (NaN stores false); answers 1.0 or 0.0.
    // Any thread.
    double store_plain(double plain) noexcept;
    // Denormalizes through the range, then store_plain. Any thread.
    double store_normalized(double normalized) noexcept;
    double plain_value() const noexcept { return get() ? 1.0 : 0.0; }
    double normalized_value() const noexcept { return info.range.normalize(plain_value()); }
    // "On" when plain > 0.5, otherwise "Off" (NaN gives "Off"). Any thread.
    static std::string_view label(double plain) noexcept { return plain > 0.5 ? "On" : "Off"; }

    const ParamInfo info;

private:
    std::atomic<bool> value_;
};

} // namespace veska
