// The declaration table of param_table.inc as compile-time data: one ParamDecl per parameter in
// declaration order, the descriptor each record is built from, and the identifier index that the
// parameter set searches on the audio thread. The checks at the end of this file run at compile
// time, so a table edit that repeats an identifier, leaves the 24-bit range or gives an impossible
// default does not build.
//
// Constant data: any thread, no allocation.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "torvellin/enums.hpp"
#include "veska/core/numeric.hpp"
#include "veska/params/param_info.hpp"
#include "veska/params/smoother.hpp"

namespace torvellin {

enum class RecordKind : std::uint8_t { Float, Enum, Bool };

struct ParamDecl {
    std::string_view code; // the member name in TorvellinParams
    std::string_view name;
    std::uint32_t id = 0;
    RecordKind kind = RecordKind::Float;
    veska::ParamRange range;
    double default_value = 0.0;
    veska::ParamUnit unit = veska::ParamUnit::None;
    // The plain value is a percentage already (-100 to 100 or 0 to 100): printed as "{}%" of the
    // value itself, while the descriptor still carries the unit Percent.
    bool value_in_percent = false;
    veska::SmoothingStyle smoothing;     // float records only
    const EnumType* enum_type = nullptr; // enumeration records only
    // Position among the records of the same kind (0 to 40, 45 or 44).
    std::uint32_t kind_index = 0;
};

namespace param_decls_detail {

enum class Law { Linear, Logarithmic };
enum class FloatUnit { None, Decibels, Hertz, Milliseconds, Seconds, Percent, ValuePercent };

inline constexpr veska::SmoothingStyle Exp5ms = veska::SmoothingStyle::exponential(5.0);
inline constexpr veska::SmoothingStyle NoSmoothing = veska::SmoothingStyle::none();

constexpr veska::ParamUnit param_unit(FloatUnit unit) {
    switch (unit) {
    case FloatUnit::None:
        return veska::ParamUnit::None;
    case FloatUnit::Decibels:
        return veska::ParamUnit::Decibels;
    case FloatUnit::Hertz:
        return veska::ParamUnit::Hertz;
    case FloatUnit::Milliseconds:
        return veska::ParamUnit::Milliseconds;
    case FloatUnit::Seconds:
        return veska::ParamUnit::Seconds;
    case FloatUnit::Percent:
    case FloatUnit::ValuePercent:
        return veska::ParamUnit::Percent;
    }
    return veska::ParamUnit::None;
}

constexpr ParamDecl float_decl(std::string_view code, std::string_view name, std::uint32_t id,
                               Law law, double min, double max, double default_value,
                               FloatUnit unit, veska::SmoothingStyle smoothing) {
    ParamDecl s;
    s.code = code;
    s.name = name;
    s.id = id;
    s.kind = RecordKind::Float;
    s.range = law == Law::Linear ? veska::ParamRange::linear(min, max)
                                 : veska::ParamRange::logarithmic(min, max);
    s.default_value = default_value;
    s.unit = param_unit(unit);
    s.value_in_percent = unit == FloatUnit::ValuePercent;
    s.smoothing = smoothing;
    return s;
}

constexpr ParamDecl enum_decl(std::string_view code, std::string_view name, std::uint32_t id,
                              const EnumType& type, double default_index) {
    ParamDecl s;
    s.code = code;
    s.name = name;
    s.id = id;
    s.kind = RecordKind::Enum;
    s.range = veska::ParamRange::enumeration(type.variant_count());
    s.default_value = default_index;
    s.enum_type = &type;
    return s;
}

constexpr ParamDecl bool_decl(std::string_view code, std::string_view name, std::uint32_t id,
                              bool default_on) {
    ParamDecl s;
    s.code = code;
    s.name = name;
    s.id = id;
    s.kind = RecordKind::Bool;
    s.range = veska::ParamRange::integer(0, 1);
    s.default_value = default_on ? 1.0 : 0.0;
    return s;
}

inline constexpr ParamDecl ROWS[] = {
#define TORVELLIN_FLOAT(code, name, id, law, min, max, default_value, unit, smoothing)             \
    float_decl(#code, name, id, Law::law, min, max, default_value, FloatUnit::unit, smoothing),
#define TORVELLIN_ENUM(code, name, id, type, default_index)                                        \
    enum_decl(#code, name, id, ENUM_TYPE<type>, default_index),
#define TORVELLIN_BOOL(code, name, id, default_on) bool_decl(#code, name, id, default_on),
#include "torvellin/param_table.inc"
};

constexpr std::array<ParamDecl, std::size(ROWS)> with_kind_indices() {
    std::array<ParamDecl, std::size(ROWS)> out{};
    std::uint32_t next[3] = {0, 0, 0};
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = ROWS[i];
        out[i].kind_index = next[static_cast<std::size_t>(ROWS[i].kind)]++;
    }
    return out;
}

} // namespace param_decls_detail

inline constexpr std::size_t PARAM_COUNT = 132;
inline constexpr std::size_t FLOAT_COUNT = 41;
inline constexpr std::size_t ENUM_COUNT = 46;
inline constexpr std::size_t BOOL_COUNT = 45;
inline constexpr std::size_t METER_COUNT = 90;

// Every parameter in declaration order.
inline constexpr std::array<ParamDecl, std::size(param_decls_detail::ROWS)> PARAM_DECLS =
    param_decls_detail::with_kind_indices();

// Flags of every parameter of the plug-in: the word 0x11.
inline constexpr std::uint32_t PARAM_FLAGS =
    veska::ParamFlags::AUTOMATABLE | veska::ParamFlags::SPLITS_BLOCKS;

// The descriptor of a row: short name = name, no group.
constexpr veska::ParamInfo info_of(const ParamDecl& decl) {
    veska::ParamInfo info;
    info.range = decl.range;
    info.name = decl.name;
    info.short_name = decl.name;
    info.group = {};
    info.default_value = decl.default_value;
    info.id = decl.id;
    info.flags = PARAM_FLAGS;
    switch (decl.kind) {
    case RecordKind::Float:
        info.kind = veska::ParamKind::Float;
        break;
    case RecordKind::Enum:
        info.kind = veska::ParamKind::Enum;
        break;
    case RecordKind::Bool:
        info.kind = veska::ParamKind::Bool;
        break;
    }
    info.unit = decl.unit;
    return info;
}

// One entry of the identifier index: where the record of an identifier lives.
struct IdEntry {
    std::uint32_t id = 0;
    RecordKind kind = RecordKind::Float;
    std::uint32_t kind_index = 0; // among the records of its kind
    std::uint32_t order = 0;      // its position in PARAM_DECLS
};

// The identifiers sorted increasingly, for a binary search. Identifiers are unique (checked
// below), so the entry found is the first record in declaration order that carries the id.
inline constexpr std::array<IdEntry, PARAM_DECLS.size()> ID_INDEX = [] {
    std::array<IdEntry, PARAM_DECLS.size()> out{};
    for (std::size_t i = 0; i < PARAM_DECLS.size(); ++i) {
        out[i] = IdEntry{PARAM_DECLS[i].id, PARAM_DECLS[i].kind, PARAM_DECLS[i].kind_index,
                         static_cast<std::uint32_t>(i)};
    }
    std::sort(out.begin(), out.end(),
              [](const IdEntry& a, const IdEntry& b) { return a.id < b.id; });
    return out;
}();

// The record of an identifier, or null for a foreign one (meter identifiers included). At most
// eight comparisons; any thread, no allocation.
constexpr const IdEntry* find_param(std::uint32_t id) noexcept {
    const auto* it = std::lower_bound(ID_INDEX.begin(), ID_INDEX.end(), id,
                                      [](const IdEntry& e, std::uint32_t v) { return e.id < v; });
    return it != ID_INDEX.end() && it->id == id ? it : nullptr;
}

// The row of an identifier; only for compile-time use in the member declarations, where an
// unknown identifier is a build error.
consteval const ParamDecl& decl_of(std::uint32_t id) {
    for (const ParamDecl& d : PARAM_DECLS) {
        if (d.id == id) {
            return d;
        }
    }
    throw "unknown parameter identifier";
}

// The identifier of the parameter named name. Meant for constant initialisers (tables of the
// editor that name parameters by their names), where an unknown name is a build error; evaluated
// at run time it throws std::logic_error for an unknown name.
constexpr std::uint32_t param_id(std::string_view name) {
    for (const ParamDecl& d : PARAM_DECLS) {
        if (d.name == name) {
            return d.id;
        }
    }
    throw std::logic_error("unknown parameter name");
}

// ---- compile-time checks of the table ----------------------------------------------------------

namespace param_decls_detail {

constexpr std::size_t count_kind(RecordKind kind) {
    std::size_t n = 0;
    for (const ParamDecl& s : PARAM_DECLS) {
        n += s.kind == kind ? 1 : 0;
    }
    return n;
}

constexpr bool ids_unique() {
    for (std::size_t i = 1; i < ID_INDEX.size(); ++i) {
        if (ID_INDEX[i - 1].id == ID_INDEX[i].id) {
            return false;
        }
    }
    return true;
}

constexpr bool ids_below_meter_base() {
    for (const ParamDecl& s : PARAM_DECLS) {
        if (!(s.id < veska::METER_ID_BASE)) {
            return false;
        }
    }
    return true;
}

constexpr bool names_unique() {
    for (std::size_t i = 0; i < PARAM_DECLS.size(); ++i) {
        for (std::size_t j = i + 1; j < PARAM_DECLS.size(); ++j) {
            if (PARAM_DECLS[i].name == PARAM_DECLS[j].name) {
                return false;
            }
        }
    }
    return true;
}

// The same conditions that FloatParam, EnumParam and BoolParam check (or silently repair) at
// construction: a float default inside its range and a logarithmic range above zero, an
// enumeration default that is a whole variant index, a switch default of exactly 0 or 1.
constexpr bool defaults_valid() {
    for (const ParamDecl& s : PARAM_DECLS) {
        const double d = s.default_value;
        switch (s.kind) {
        case RecordKind::Float:
            if (!(s.range.min < s.range.max && d >= s.range.min && d <= s.range.max)) {
                return false;
            }
            if (s.range.tag == veska::ParamRange::Tag::Logarithmic && !(s.range.min > 0.0)) {
                return false;
            }
            break;
        case RecordKind::Enum:
            if (!(d >= 0.0 && d < static_cast<double>(s.range.count)) ||
                static_cast<double>(veska::saturating_cast<std::uint32_t>(d)) != d) {
                return false;
            }
            break;
        case RecordKind::Bool:
            if (!(d == 0.0 || d == 1.0)) {
                return false;
            }
            break;
        }
    }
    return true;
}

static_assert(PARAM_DECLS.size() == PARAM_COUNT, "the table must hold 132 parameters");
static_assert(count_kind(RecordKind::Float) == FLOAT_COUNT);
static_assert(count_kind(RecordKind::Enum) == ENUM_COUNT);
static_assert(count_kind(RecordKind::Bool) == BOOL_COUNT);
static_assert(ids_unique(), "two parameters share an identifier");
static_assert(ids_below_meter_base(), "parameter identifiers must lie below 2^24");
static_assert(names_unique(), "two parameters share a name");
static_assert(defaults_valid(), "a default lies outside its range or variants");

} // namespace param_decls_detail

} // namespace torvellin
