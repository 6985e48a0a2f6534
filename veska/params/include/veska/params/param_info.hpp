// Static description of one parameter: range, unit, kind, flags and texts. Immutable after
// construction, copied freely; every text it points at lives as long as the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veska {

// Parameters lie below 2^24; meters at METER_ID_BASE + slot (0..255).
inline constexpr std::uint32_t METER_ID_BASE = 0x1000000;

enum class ParamUnit : std::uint8_t {
    None = 0,
    Decibels = 1,
    Hertz = 2,
    Milliseconds = 3,
    Seconds = 4,
    Percent = 5,
    Semitones = 6,
    Pan = 7,
    Degrees = 8,
};

enum class ParamKind : std::uint8_t { Float = 0, Int = 1, Bool = 2, Enum = 3 };

// Independent bits; the CLAP flag each one maps to is given by the parameter extension.
struct ParamFlags {
    static constexpr std::uint32_t AUTOMATABLE = 1u << 0;
    static constexpr std::uint32_t HIDDEN = 1u << 1;
    static constexpr std::uint32_t READ_ONLY = 1u << 2;
    static constexpr std::uint32_t BYPASS = 1u << 3;
    // A value or global-modulation event of this parameter ends a sub-block. Never shown to a host.
    static constexpr std::uint32_t SPLITS_BLOCKS = 1u << 4;
    static constexpr std::uint32_t MODULATABLE = 1u << 5;
    static constexpr std::uint32_t MODULATABLE_PER_NOTE_ID = 1u << 6;
};

// A tagged range. All operations are total: every double, NaN included, has a defined answer.
// A Reversed range points at another range that lives as long as the program; every operation
// follows the chain to the first range that is not Reversed.
struct ParamRange {
    enum class Tag : std::uint64_t {
        Linear = 0,
        Logarithmic = 1,
        Skewed = 2,
        SkewedCentered = 3,
        Integer = 4,
        Enum = 5,
        Reversed = 6,
    };

    Tag tag = Tag::Linear;
    double min = 0.0;      // Linear, Logarithmic, Skewed, SkewedCentered
    double max = 1.0;      // Linear, Logarithmic, Skewed, SkewedCentered
    double factor = 1.0;   // Skewed, SkewedCentered
    double center = 0.5;   // SkewedCentered
    std::int64_t int_min = 0; // Integer
    std::int64_t int_max = 0; // Integer
    std::uint64_t count = 0;  // Enum: number of variants
    const ParamRange* inner = nullptr; // Reversed

    static constexpr ParamRange linear(double lo, double hi) {
        ParamRange r;
        r.tag = Tag::Linear;
        r.min = lo;
        r.max = hi;
        return r;
    }
    static constexpr ParamRange logarithmic(double lo, double hi) {
        ParamRange r;
        r.tag = Tag::Logarithmic;
        r.min = lo;
        r.max = hi;
        return r;
    }
    static constexpr ParamRange skewed(double lo, double hi, double skew) {
        ParamRange r;
        r.tag = Tag::Skewed;
        r.min = lo;
        r.max = hi;
        r.factor = skew;
        return r;
    }
    static constexpr ParamRange skewed_centered(double lo, double hi, double skew, double mid) {
        ParamRange r;
        r.tag = Tag::SkewedCentered;
        r.min = lo;
        r.max = hi;
        r.factor = skew;
        r.center = mid;
        return r;
    }
    static constexpr ParamRange integer(std::int64_t lo, std::int64_t hi) {
        ParamRange r;
        r.tag = Tag::Integer;
        r.int_min = lo;
        r.int_max = hi;
        return r;
    }
    static constexpr ParamRange enumeration(std::uint64_t variants) {
        ParamRange r;
        r.tag = Tag::Enum;
        r.count = variants;
        return r;
    }
    static constexpr ParamRange reversed(const ParamRange& of) {
        ParamRange r;
        r.tag = Tag::Reversed;
        r.inner = &of;
        return r;
    }
    // The inner range must outlive the Reversed one; a temporary would dangle at once.
    static ParamRange reversed(const ParamRange&&) = delete;

    // Plain value to [0, 1]; NaN gives 0.0 for every variant, Reversed included.
    double normalize(double plain) const noexcept;
    // [0, 1] (clamped, NaN as 0) to a plain value.
    double denormalize(double normalized) const noexcept;
    // Bounds as doubles; a Reversed range reports its inner range's bounds unchanged.
    double min_value() const noexcept;
    double max_value() const noexcept;
    // 0 for continuous variants; Integer max - min (saturated); Enum count - 1.
    std::uint32_t step_count() const noexcept;
};

struct ParamInfo {
    ParamRange range;
    std::string_view name;
    std::string_view short_name;
    std::string_view group; // empty for none; the host's module path
    double default_value = 0.0;
    std::uint32_t id = 0;
    std::uint32_t flags = 0;
    ParamKind kind = ParamKind::Float;
    ParamUnit unit = ParamUnit::None;
};

// The unit text of a float parameter's value ("440 Hz", "1.0 kHz", "-6.0 dB", "25%", "C").
// Locale-independent; allocates (never call it on the audio thread).
std::string format_value(const ParamInfo& info, double value);

} // namespace veska
