/*
 * Serves the parameters by numeric ID: listing, reading, writing, formatting, collecting and
 * restoring them. The constructor fills one pointer table per kind (float, enum, bool) and then
 * checks the IDs for clashes. Access by ID finds an entry with find_param, switches on its kind
 * and forwards to the parameter at kind_index in that kind's table. Listing and collecting walk
 * PARAM_DECLS instead, which fixes their order. The values live in the parameter objects; the
 * tables only point at them.
 */
#include "torvellin/torvellin_params.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace torvellin {

namespace {

// "{}" of a double: the shortest decimal that reads back as the same double, in fixed notation,
// without a trailing point or zero; NaN, inf and -inf for the non-finite values.
std::string shortest_text(double value) {
    // to_chars would spell this in lower case, possibly with a sign, so NaN is caught first.
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0.0 ? "inf" : "-inf";
    }
    // The longest fixed-notation double is about 330 characters (1e308 and below).
    char buf[400];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc{}) {
        return "NaN";
    }
    // to_chars writes no terminating null, so the length comes from end.
    return std::string(buf, end);
}

std::string decimal(std::uint32_t n) {
    char buf[16];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    return std::string(buf, ec == std::errc{} ? end : buf);
}

constexpr std::array<std::uint32_t, METER_COUNT> make_meter_ids() {
    std::array<std::uint32_t, METER_COUNT> ids{};
    for (std::size_t k = 0; k < ids.size(); ++k) {
        ids[k] = veska::METER_ID_BASE + static_cast<std::uint32_t>(k);
    }
    return ids;
}

} // namespace

// Compares each ID with all earlier ones and throws std::logic_error at the first clash: IDs 1, 2,
// 1 fail at the third entry, and the message names the first and third. Parameters are checked
// before meters, so a duplicate parameter is reported ahead of any meter clash. Empty lists pass.
void validate_param_ids(std::span<const veska::ParamInfo> params,
                        std::span<const std::uint32_t> meter_ids) {
    struct Seen {
        std::uint32_t id;
        std::string_view name;
    };
    std::vector<Seen> seen;
    seen.reserve(params.size());
    for (const veska::ParamInfo& info : params) {
        for (const Seen& s : seen) {
            if (s.id == info.id) {
                throw std::logic_error(
                    "duplicate parameter ID " + decimal(info.id) + ": '" + std::string(s.name) +
                    "' and '" + std::string(info.name) +
                    "' (likely a parent / nested-struct collision; the per-struct compile-time "
                    "check can't see across nested types)");
            }
        }
        seen.push_back({info.id, info.name});
    }

    std::vector<std::uint32_t> meters_seen;
    meters_seen.reserve(meter_ids.size());
    for (const std::uint32_t meter : meter_ids) {
        for (const Seen& s : seen) {
            if (s.id == meter) {
                throw std::logic_error("meter ID " + decimal(meter) +
                                       " collides with parameter ID for '" + std::string(s.name) +
                                       "'");
            }
        }
        for (const std::uint32_t m : meters_seen) {
            if (m == meter) {
                throw std::logic_error(
                    "duplicate meter ID " + decimal(meter) +
                    " (two #[nested] structs each declare a meter; nested meters aren't supported "
                    "- keep meters in a single Params struct)");
            }
        }
        meters_seen.push_back(meter);
    }
}

// param_table.inc is expanded once per kind, so its row order within a kind must match the
// kind_index values in PARAM_DECLS, or an ID would reach the wrong parameter. The tables hold
// addresses of this object's own members; a memberwise copy would still point at the source's
// parameters.
TorvellinParams::TorvellinParams()
    : floats_{{
#define TORVELLIN_FLOAT(code, ...) &code,
#include "torvellin/param_table.inc"
      }},
      enums_{{
#define TORVELLIN_ENUM(code, ...) &code,
#include "torvellin/param_table.inc"
      }},
      bools_{{
#define TORVELLIN_BOOL(code, ...) &code,
#include "torvellin/param_table.inc"
      }},
      meter_ids_(make_meter_ids()) {
    // Has to come after the tables are filled, since it reads them; a clash throws, so no object
    // with ambiguous IDs is ever constructed.
    validate_ids();
}

std::vector<veska::ParamInfo> TorvellinParams::param_infos() const {
    std::vector<veska::ParamInfo> out;
    out.reserve(PARAM_DECLS.size());
    for (const ParamDecl& decl : PARAM_DECLS) {
        switch (decl.kind) {
        case RecordKind::Float:
            out.push_back(floats_[decl.kind_index]->info);
            break;
        case RecordKind::Enum:
            out.push_back(enums_[decl.kind_index]->info);
            break;
        case RecordKind::Bool:
            out.push_back(bools_[decl.kind_index]->info);
            break;
        }
    }
    return out;
}

void TorvellinParams::append_param_infos(std::vector<veska::ParamInfo>& out) const {
    const std::vector<veska::ParamInfo> infos = param_infos();
    out.insert(out.end(), infos.begin(), infos.end());
}

std::uint32_t TorvellinParams::param_count() const noexcept {
    return static_cast<std::uint32_t>(PARAM_COUNT);
}

std::vector<std::uint32_t> TorvellinParams::meter_ids() const {
    return std::vector<std::uint32_t>(meter_ids_.begin(), meter_ids_.end());
}

std::optional<double> TorvellinParams::get_normalized(std::uint32_t id) const noexcept {
    const IdEntry* e = find_param(id);
    if (e == nullptr) {
        return std::nullopt;
    }
    switch (e->kind) {
    case RecordKind::Float:
        return floats_[e->kind_index]->normalized_value();
    case RecordKind::Enum:
        return enums_[e->kind_index]->normalized_value();
    case RecordKind::Bool:
        return bools_[e->kind_index]->normalized_value();
    }
    // Reached only if kind holds none of the three listed values.
    return std::nullopt;
}

// Returns what store_normalized answers. An unknown ID changes nothing and echoes the argument, so
// the result alone does not show whether the ID exists.
double TorvellinParams::set_normalized(std::uint32_t id, double normalized) noexcept {
    const IdEntry* e = find_param(id);
    if (e == nullptr) {
        return normalized;
    }
    switch (e->kind) {
    case RecordKind::Float:
        return floats_[e->kind_index]->store_normalized(normalized);
    case RecordKind::Enum:
        return enums_[e->kind_index]->store_normalized(normalized);
    case RecordKind::Bool:
        return bools_[e->kind_index]->store_normalized(normalized);
    }
    return normalized;
}

// Reads back after the write, so the answer reflects what was stored rather than what was asked
// for. An unknown ID gives 0.0 here, not the argument.
double TorvellinParams::set_normalized_get_plain(std::uint32_t id, double normalized) noexcept {
    set_normalized(id, normalized);
    return get_plain(id).value_or(0.0);
}

double TorvellinParams::set_normalized_get_normalized(std::uint32_t id,
                                                      double normalized) noexcept {
    set_normalized(id, normalized);
    return get_normalized(id).value_or(0.0);
}

std::optional<double> TorvellinParams::get_plain(std::uint32_t id) const noexcept {
    const IdEntry* e = find_param(id);
    if (e == nullptr) {
        return std::nullopt;
    }
    switch (e->kind) {
    case RecordKind::Float:
        return floats_[e->kind_index]->plain_value();
    case RecordKind::Enum:
        return enums_[e->kind_index]->plain_value();
    case RecordKind::Bool:
        return bools_[e->kind_index]->plain_value();
    }
    return std::nullopt;
}

// An unknown ID is ignored, which lets restore_values carry on past entries it cannot place.
void TorvellinParams::set_plain(std::uint32_t id, double plain) noexcept {
    const IdEntry* e = find_param(id);
    if (e == nullptr) {
        return;
    }
    switch (e->kind) {
    case RecordKind::Float:
        floats_[e->kind_index]->store_plain(plain);
        break;
    case RecordKind::Enum:
        enums_[e->kind_index]->store_plain(plain);
        break;
    case RecordKind::Bool:
        bools_[e->kind_index]->store_plain(plain);
        break;
    }
}

// Formats the plain value passed in, not the stored one; an unknown ID gives nullopt.
std::optional<std::string> TorvellinParams::format_value(std::uint32_t id, double plain) const {
    const IdEntry* e = find_param(id);
    if (e == nullptr) {
        return std::nullopt;
    }
    // order indexes PARAM_DECLS across all kinds, while kind_index counts within one kind; the two
    // are not interchangeable.
    const ParamDecl& decl = PARAM_DECLS[e->order];
    switch (e->kind) {
    case RecordKind::Float:
        // The number is taken as percent already and not scaled: 12.5 gives "12.5%", 0.5 gives
        // "0.5%".
        if (decl.value_in_percent) {
            return shortest_text(plain) + "%";
        }
        return floats_[e->kind_index]->format(plain);
    case RecordKind::Enum:
        // The value is rounded to an index, and one out of range falls back to variant 0: with
        // three variants, 1.5 names variant 2 and 7 names variant 0.
        return std::string(label_of(*decl.enum_type, plain));
    case RecordKind::Bool:
        return std::string(veska::BoolParam::label(plain));
    }
    return std::nullopt;
}

void TorvellinParams::snap_smoothers() noexcept {
    for (veska::FloatParam* p : floats_) {
        p->snap_smoother();
    }
}

void TorvellinParams::set_sample_rate(double sample_rate) noexcept {
    for (veska::FloatParam* p : floats_) {
        p->smoother.set_sample_rate(sample_rate);
    }
}

// The two lists run in parallel: values[k] belongs to ids[k].
veska::CollectedValues TorvellinParams::collect_values() const {
    veska::CollectedValues out;
    out.ids.reserve(PARAM_DECLS.size());
    for (const ParamDecl& decl : PARAM_DECLS) {
        out.ids.push_back(decl.id);
    }
    out.values.reserve(out.ids.size());
    for (const std::uint32_t id : out.ids) {
        const std::optional<double> v = get_plain(id);
        // Happens if find_param does not know an ID from PARAM_DECLS; skipping it would shift
        // later values against their IDs.
        if (!v) {
            throw std::logic_error("id was emitted by #[derive(Params)] and so must resolve");
        }
        out.values.push_back(*v);
    }
    return out;
}

// Pairs are applied in order, so for a repeated ID the last one stands. Parameters without a pair
// are left alone, and snap_smoothers is not called here.
void TorvellinParams::restore_values(
    std::span<const std::pair<std::uint32_t, double>> values) noexcept {
    for (const auto& [id, value] : values) {
        set_plain(id, value);
    }
}

void TorvellinParams::validate_ids() const {
    // Both temporary vectors live until the call returns, long enough for the spans that view
    // them.
    validate_param_ids(param_infos(), meter_ids());
}

} // namespace torvellin
